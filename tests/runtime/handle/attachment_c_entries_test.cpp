// The attachment entries through the C interface alone, on a handle opened by the test host with
// its attachment storage installed from an in-memory callback table written for the test: the
// frames' structural answers, installation once per handle, and the answers that need no account.
#include "runtime/handle/account_structs.h"
#include "runtime/support/c_attachment_storage_table.h"
#include "runtime/support/runtime_test_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {
namespace {

using testing::CAttachmentStorageTable;
using testing::RuntimeTestHost;
using testing::viewOf;

// Value-initialising zeroes every field first, so reserved words and unset pointers start at zero
// and a test only fills what it needs. The version passed has to match the suffix of the struct: 1
// for a V1 frame, 2 for a V2 frame. Only the outer frame is stamped; a struct nested inside keeps
// size 0 and version 0 until the test sets them.
template <typename Struct>
Struct framed(std::uint32_t version) {
    Struct value{};
    value.size = sizeof(Struct);
    value.version = version;
    return value;
}

// Gives each test a fresh handle with one open generation and no attachment storage, so a test
// that needs storage has to call install first.
class AttachmentCEntriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The code and the pointer are asserted separately, because the calls below pass handle_
        // on. A failure here skips the test body.
        ASSERT_EQ(host_.open(&handle_).code, 0u);
        ASSERT_NE(handle_, nullptr);
        auto opened = framed<VeskRuntimeOpenGenerationResultV1>(1);
        ASSERT_EQ(vesk_runtime_handle_open_generation_v1(handle_, &opened), 0u);
        ASSERT_EQ(opened.status, static_cast<std::uint32_t>(VESK_RUNTIME_OPEN_GENERATION_OPENED));
        generation_ = opened.generation;
    }
    // GoogleTest runs TearDown even after a failed SetUp, so handle_ may still be null here.
    // Closing here also ends the handle while storage_, whose table it may hold, is still alive.
    void TearDown() override { vesk_runtime_handle_close(&handle_); }

    // Keeps two answers apart: the return code judges the frame, the status judges the table. A
    // missing callback gives code 0 with a status, while a set reserved word gives a nonzero code.
    std::uint32_t install(const VeskRuntimeInstallAttachmentStorageRequestV3& table, std::uint32_t& status) {
        auto result = framed<VeskRuntimeInstallAttachmentStorageResultV1>(1);
        const std::uint32_t code = vesk_runtime_handle_install_attachment_storage_v3(handle_, &table, &result);
        status = result.status;
        return code;
    }

    std::uint32_t nextUploadStatus(std::uint64_t generation) {
        // 262173 bytes is 262144 plus 29, the ciphertext size of one full chunk, so capacity
        // cannot be the cause of the status returned.
        std::vector<std::uint8_t> buffer(262173);
        std::uint64_t size = 0;
        auto request = framed<VeskRuntimeNextUploadChunkRequestV2>(2);
        request.generation = generation;
        request.ciphertext = buffer.data();
        request.ciphertextCapacity = buffer.size();
        request.ciphertextSize = &size;
        auto result = framed<VeskRuntimeNextUploadChunkResultV2>(2);
        EXPECT_EQ(vesk_runtime_handle_next_upload_chunk_v2(handle_, &request, &result), 0u);
        return result.status;
    }

    RuntimeTestHost host_;
    CAttachmentStorageTable storage_;
    VeskRuntimeHandle* handle_ = nullptr;
    // Set once in SetUp and sent with every current request; generation_ + 1 serves as a
    // generation that is not open.
    std::uint64_t generation_ = 0;
};

// The order matters: answers without storage come first, then two refused tables, then the one
// that installs, then a rival. Because installation happens once, a refused table must not use up
// the chance.
TEST_F(AttachmentCEntriesTest, StorageIsInstalledOncePerHandle) {
    // The request is well formed, yet without storage the upload entry answers UNFORMED. After
    // installation the same call answers NOTHING_NOW.
    EXPECT_EQ(nextUploadStatus(generation_), static_cast<std::uint32_t>(VESK_RUNTIME_UPLOAD_UNFORMED));
    auto advance = framed<VeskRuntimeAdvanceAttachmentDownloadRequestV1>(1);
    advance.generation = generation_;
    auto advanced = framed<VeskRuntimeAdvanceAttachmentDownloadResultV1>(1);
    ASSERT_EQ(vesk_runtime_handle_advance_attachment_download_v1(handle_, &advance, &advanced), 0u);
    EXPECT_EQ(advanced.status, 7u);
    // The reason is read by its length rather than up to a terminator, as the result carries both.
    EXPECT_EQ(std::string(advanced.reason, advanced.reasonLength), "attachment_inbound_storage_unavailable");

    std::uint32_t status = 0;
    VeskRuntimeInstallAttachmentStorageRequestV3 table = storage_.request();
    table.store_source = nullptr;
    EXPECT_EQ(install(table, status), 0u);
    EXPECT_EQ(status, static_cast<std::uint32_t>(VESK_RUNTIME_ATTACHMENT_STORAGE_MISSING_CALLBACK));
    // Taking the table afresh restores store_source, so the reserved word is the only fault in the
    // next call.
    table = storage_.request();
    table.reserved3[0] = 1;
    EXPECT_EQ(install(table, status), static_cast<std::uint32_t>(VESK_RUNTIME_RETURN_RESERVED_NOT_ZERO));
    EXPECT_EQ(status, static_cast<std::uint32_t>(VESK_RUNTIME_ATTACHMENT_STORAGE_MISSING_CALLBACK));
    // Succeeds only because neither refused table was kept.
    EXPECT_EQ(install(storage_.request(), status), 0u);
    EXPECT_EQ(status, static_cast<std::uint32_t>(VESK_RUNTIME_ATTACHMENT_STORAGE_INSTALLED));
    CAttachmentStorageTable second;
    EXPECT_EQ(install(second.request(), status), 0u);
    EXPECT_EQ(status, static_cast<std::uint32_t>(VESK_RUNTIME_ATTACHMENT_STORAGE_ALREADY_INSTALLED));

    EXPECT_EQ(nextUploadStatus(generation_), static_cast<std::uint32_t>(VESK_RUNTIME_UPLOAD_NOTHING_NOW));
    EXPECT_EQ(nextUploadStatus(generation_ + 1), static_cast<std::uint32_t>(VESK_RUNTIME_UPLOAD_STALE_GENERATION));
    // The second table was complete, but it was turned away, and none of its callbacks ran during
    // the later upload requests either.
    EXPECT_EQ(second.callbacks, 0);
}

// Frame faults answer with a nonzero code and write nothing. Faults in the content answer with
// code 0 and an invalid status, and there the result is written.
TEST_F(AttachmentCEntriesTest, PrepareFrameFaultsLeaveTheResultUntouched) {
    std::uint32_t status = 0;
    ASSERT_EQ(install(storage_.request(), status), 0u);
    const std::string transferId = "transfer-c";
    auto valid = framed<VeskRuntimePrepareAccountAttachmentRequestV2>(2);
    valid.mode = VESK_RUNTIME_PREPARE_FROM_FILE;
    // The route is a frame of its own inside the request, so it needs its own size and version;
    // framed did not set them.
    valid.route.size = sizeof valid.route;
    valid.route.version = 2;
    valid.route.operation = 1;
    valid.route.transferId = viewOf(transferId);
    struct Case {
        const char* name;
        std::function<void(VeskRuntimePrepareAccountAttachmentRequestV2&, VeskRuntimePrepareAccountAttachmentResultV2&)>
            change;
        std::uint32_t code;
    };
    // Every case breaks one field of an otherwise sound frame, which ties the code to that field.
    // The route is 224 bytes, so a size of 223 is one short. Some cases alter the result instead,
    // because its frame is checked too.
    const std::vector<Case> cases = {
        {"a request one byte short", [](auto& q, auto&) { q.size -= 1; }, VESK_RUNTIME_RETURN_STRUCT_TOO_SMALL},
        {"request version 1", [](auto& q, auto&) { q.version = 1; }, VESK_RUNTIME_RETURN_VERSION_MISMATCH},
        {"request reserved0", [](auto& q, auto&) { q.reserved0 = 1; }, VESK_RUNTIME_RETURN_RESERVED_NOT_ZERO},
        {"a route one byte short", [](auto& q, auto&) { q.route.size = 223; }, VESK_RUNTIME_RETURN_STRUCT_TOO_SMALL},
        {"route version 1", [](auto& q, auto&) { q.route.version = 1; }, VESK_RUNTIME_RETURN_VERSION_MISMATCH},
        {"route reserved0", [](auto& q, auto&) { q.route.reserved0 = 1; }, VESK_RUNTIME_RETURN_RESERVED_NOT_ZERO},
        {"result version 1", [](auto&, auto& r) { r.version = 1; }, VESK_RUNTIME_RETURN_VERSION_MISMATCH},
        {"result reserved0", [](auto&, auto& r) { r.reserved0 = 1; }, VESK_RUNTIME_RETURN_RESERVED_NOT_ZERO},
        {"the reserved word at 316", [](auto& q, auto&) { q.reserved2 = 1; }, VESK_RUNTIME_RETURN_RESERVED_NOT_ZERO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VeskRuntimePrepareAccountAttachmentRequestV2 request = valid;
        auto result = framed<VeskRuntimePrepareAccountAttachmentResultV2>(2);
        // A recognisable pattern shows up writes that an all-zero outcome would hide, such as
        // clearing it. It goes in before the case makes its change.
        std::memset(&result.outcome, 0x5a, sizeof result.outcome);
        c.change(request, result);
        // The copy is taken after the change, so a case that alters the result does not count as a
        // write by the entry.
        const VeskRuntimePrepareAccountAttachmentResultV2 before = result;
        EXPECT_EQ(vesk_runtime_handle_prepare_account_attachment_v2(handle_, &request, &result), c.code);
        EXPECT_EQ(std::memcmp(&before, &result, sizeof result), 0);
    }
    EXPECT_EQ(vesk_runtime_handle_prepare_account_attachment_v2(nullptr, nullptr, nullptr),
              static_cast<std::uint32_t>(VESK_RUNTIME_RETURN_NULL_POINTER));

    // A well-formed request whose route is incomplete: invalid, with the inner record stamped.
    auto result = framed<VeskRuntimePrepareAccountAttachmentResultV2>(2);
    // A nonzero value is planted so that the 0 read below can only have been written by the entry.
    result.durableSource = 7;
    EXPECT_EQ(vesk_runtime_handle_prepare_account_attachment_v2(handle_, &valid, &result), 0u);
    EXPECT_EQ(result.outcome.status, static_cast<std::uint32_t>(VESK_RUNTIME_PREPARE_INVALID));
    // The nested outcome started with size 0 and version 0, so both numbers here come from the
    // entry.
    EXPECT_EQ(result.outcome.size, 160u);
    EXPECT_EQ(result.outcome.version, 1u);
    EXPECT_EQ(result.durableSource, 0u);
    EXPECT_EQ(storage_.callbacks, 0);
}

TEST_F(AttachmentCEntriesTest, AnswersThatNeedNoAccount) {
    std::uint32_t status = 0;
    ASSERT_EQ(install(storage_.request(), status), 0u);

    std::uint64_t size = 0;
    auto next = framed<VeskRuntimeNextUploadChunkRequestV2>(2);
    next.generation = generation_;
    auto chunk = framed<VeskRuntimeNextUploadChunkResultV2>(2);
    // ciphertextSize is still null at this point. The entry has nowhere to report a size and
    // answers with the null pointer code, while the status reads UNFORMED.
    EXPECT_EQ(vesk_runtime_handle_next_upload_chunk_v2(handle_, &next, &chunk),
              static_cast<std::uint32_t>(VESK_RUNTIME_RETURN_NULL_POINTER));
    EXPECT_EQ(chunk.status, static_cast<std::uint32_t>(VESK_RUNTIME_UPLOAD_UNFORMED));
    next.ciphertextSize = &size;

    const std::string transferId = "transfer-c";
    const std::string attemptId(32, 'a');
    // One byte more than the 262173 of a full encrypted chunk, so the record is refused for its
    // length before any storage callback runs.
    std::vector<std::uint8_t> body(262174, 1);
    auto record = framed<VeskRuntimeRecordAttachmentDownloadRequestV1>(1);
    record.generation = generation_;
    record.transferGeneration = generation_;
    record.outcome = VESK_RUNTIME_DOWNLOAD_OUTCOME_RECEIVED;
    record.transferId = viewOf(transferId);
    record.attemptId = viewOf(attemptId);
    record.ciphertext = body.data();
    record.ciphertextLength = body.size();
    auto recorded = framed<VeskRuntimeRecordAttachmentDownloadResultV1>(1);
    EXPECT_EQ(vesk_runtime_handle_record_attachment_download_v1(handle_, &record, &recorded), 0u);
    // Literal numbers are compared here and below, so renumbering a status that C callers read
    // makes the test fail.
    EXPECT_EQ(recorded.status, 12u);
    EXPECT_EQ(storage_.callbacks, 0);

    auto cancel = framed<VeskRuntimeCancelAttachmentTransferRequestV1>(1);
    cancel.generation = generation_;
    cancel.transferId = viewOf(transferId);
    auto cancelled = framed<VeskRuntimeCancelAttachmentTransferResultV1>(1);
    EXPECT_EQ(vesk_runtime_handle_cancel_attachment_transfer_v1(handle_, &cancel, &cancelled), 0u);
    // No transfer was ever prepared on this handle, so the cancel is well formed but names an
    // unknown transfer.
    EXPECT_EQ(cancelled.status, 4u);

    auto nextCleanup = framed<VeskRuntimeNextAttachmentCleanupRequestV1>(1);
    nextCleanup.generation = generation_;
    auto due = framed<VeskRuntimeNextAttachmentCleanupResultV1>(1);
    EXPECT_EQ(vesk_runtime_handle_next_attachment_cleanup_v1(handle_, &nextCleanup, &due), 0u);
    EXPECT_EQ(due.status, 2u);
    nextCleanup.generation = generation_ + 1;
    EXPECT_EQ(vesk_runtime_handle_next_attachment_cleanup_v1(handle_, &nextCleanup, &due), 0u);
    // The same result struct is used again, so the 3 has to replace the 2 of the previous answer.
    // Only the generation differs between the two calls.
    EXPECT_EQ(due.status, 3u);

    auto complete = framed<VeskRuntimeCompleteAttachmentCleanupRequestV1>(1);
    complete.generation = generation_;
    complete.cleanupGeneration = generation_;
    // 9 is not accepted as a terminal state, so the request is refused with 5. With 15 it passes
    // that check and gets 2, since no clean-up is queued.
    complete.terminalState = 9;
    complete.transferId = viewOf(transferId);
    auto completed = framed<VeskRuntimeCompleteAttachmentCleanupResultV1>(1);
    EXPECT_EQ(vesk_runtime_handle_complete_attachment_cleanup_v1(handle_, &complete, &completed), 0u);
    EXPECT_EQ(completed.status, 5u);
    complete.terminalState = 15;
    EXPECT_EQ(vesk_runtime_handle_complete_attachment_cleanup_v1(handle_, &complete, &completed), 0u);
    EXPECT_EQ(completed.status, 2u);

    auto reuse = framed<VeskRuntimeNextReuseDecisionRequestV1>(1);
    reuse.generation = generation_;
    auto pending = framed<VeskRuntimeNextReuseDecisionResultV1>(1);
    EXPECT_EQ(vesk_runtime_handle_next_reuse_decision_v1(handle_, &reuse, &pending), 0u);
    EXPECT_EQ(pending.status, 2u);

    auto variant = framed<VeskRuntimeFindMediaVariantRequestV1>(1);
    variant.generation = generation_;
    variant.transferId = viewOf(transferId);
    variant.variantKind = 1;
    auto found = framed<VeskRuntimeFindMediaVariantResultV1>(1);
    EXPECT_EQ(vesk_runtime_handle_find_media_variant_v1(handle_, &variant, &found), 0u);
    // Variant kind 1 is accepted, and the answer is that nothing was found for this transfer.
    EXPECT_EQ(found.status, 2u);
}

}  // namespace
}  // namespace vesk::runtime
