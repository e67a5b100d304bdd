// The attachment entries' bodies over the composition's operations, driven with the C structs as
// a client fills them: each request is checked before the runtime is reached, each answer lands
// in the result's exact fields, and the upload, reuse, download and clean-up roads run through
// the structs alone.
#include "handle/attachment_entries.h"

#include "handle/attachment_requests.h"
#include "runtime/composition/attachment_fixture.h"

#include <sqlite3.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <functional>
#include <string>
#include <vector>

namespace vesk::runtime::testing::outbound_runtime {
namespace {

using State = AttachmentTransferState;

// Stands in for the device's identity store: load returns a fixed record and save always refuses,
// so no entry can change the identity through the port. The field is public so a test can compare
// an upload's device id with it.
class FixedIdentity final : public DeviceIdentityStorePort {
public:
    std::optional<DeviceIdentity> load() override { return identity; }
    bool save(const DeviceIdentity&) override { return false; }
    std::optional<DeviceIdentity> identity =
        DeviceIdentity{"0b1c2d3e-4f50-4a61-8b72-93a4b5c6d7e8", ClientKind::kWindows, "user", 1};
};

// A view over bytes that outlive the call: a kept string or a literal.
VeskRuntimeText text(std::string_view value) { return {value.data(), value.size()}; }

// Zeroes the whole struct before stamping its size and version, so reserved words, lengths and
// pointers that a test leaves alone are zero. Nested frames are not stamped.
template <typename Struct>
Struct framed(std::uint32_t version) {
    Struct value{};
    value.size = sizeof(Struct);
    value.version = version;
    return value;
}

// Calls the entry bodies directly with a context made from the fixture's operations, identity and
// lock. The helpers build requests whose text views point into storage owned by the test object.
class AttachmentEntriesTest : public AttachmentFixture {
public:
    void SetUp() override {
        AttachmentFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here; otherwise ops_ could be dereferenced before it is set.
        if (HasFatalFailure()) return;
        context_.emplace(AttachmentEntryContext{*ops_, identity_, mutex_});
    }

    // A prepare request for the route; the strings it points to live in the test object.
    VeskRuntimePrepareAccountAttachmentRequestV2 prepareRequest(const AccountAttachmentRoute& value, std::uint32_t mode) {
        // The id is copied into keep_ first and the view is taken from the copy, so the request
        // does not depend on how long the route lives.
        keep_.push_back(value.transferId);
        const std::string& transferId = keep_.back();
        VeskRuntimePrepareAccountAttachmentRequestV2 request{};
        request.size = sizeof request;
        request.version = kAttachmentEntryVersion2;
        request.mode = mode;
        // The route carries its own size and version, which are checked separately from those of
        // the outer request.
        VeskRuntimeAccountAttachmentRequestV2& nested = request.route;
        nested.size = sizeof nested;
        nested.version = kAccountAttachmentRouteVersion;
        nested.operation = kAccountAttachmentBindOperation;
        nested.generation = generation_;
        nested.routeGeneration = static_cast<std::uint64_t>(value.generation);
        nested.transferId = text(transferId);
        const AccountOutboundIntent& intent = value.intent;
        // These nine fields are kept in exactly the order of the nine views below, because they
        // are paired by position alone. The names differ in places: submissionId fills
        // clientIntentId, senderDeviceId fills intentReferenceId and replyToMessageId fills
        // optionalReferenceId. A field added to one list must be added at the same place in the
        // other.
        for (const std::string* field : {&intent.submissionId, &intent.chatId, &intent.senderUserId,
                                         &intent.senderSecurityAccountId, &intent.senderDeviceId,
                                         &intent.recipientUserId, &intent.recipientSecurityAccountId,
                                         &intent.replyToMessageId, &value.createdAt}) {
            keep_.push_back(*field);
        }
        // Points at the first of the nine strings just kept; the transfer id sits before it. The
        // iterator is taken after the last push, as pushing to a deque invalidates iterators
        // though not references. If the lists grow, the 9 has to change with them.
        auto kept = keep_.end() - 9;
        for (VeskRuntimeText* view : {&nested.clientIntentId, &nested.chatId, &nested.senderUserId,
                                      &nested.senderSecurityAccountId, &nested.intentReferenceId,
                                      &nested.recipientUserId, &nested.recipientSecurityAccountId,
                                      &nested.optionalReferenceId, &nested.createdAt}) {
            *view = text(*kept++);
        }
        // There is a single metadata buffer, so the next call to prepareRequest overwrites or
        // moves the bytes an earlier request points to. Use each request before building another.
        metadata_ = value.metadata;
        nested.metadata = {metadata_.data(), metadata_.size()};
        return request;
    }

    // Expects the body to run whatever the request holds, because a bad value is reported in
    // outcome.status and not in the return code.
    VeskRuntimePrepareAccountAttachmentResultV2 prepare(const VeskRuntimePrepareAccountAttachmentRequestV2& request) {
        auto result = framed<VeskRuntimePrepareAccountAttachmentResultV2>(kAttachmentEntryVersion2);
        EXPECT_EQ(prepareAccountAttachmentBody(*context_, request, result), EntryReturn::ran);
        return result;
    }

    // Completes the route with what a file needs, a byte length and a path. The source identity
    // stays empty, since this mode refuses one.
    VeskRuntimePrepareAccountAttachmentRequestV2 fileRequest(const AccountAttachmentRoute& value) {
        VeskRuntimePrepareAccountAttachmentRequestV2 request = prepareRequest(value, VESK_RUNTIME_PREPARE_FROM_FILE);
        request.byteLength = kFileBytes;
        keep_.push_back(kPhotoPath);
        request.sourcePath = text(keep_.back());
        return request;
    }

    FixedIdentity identity_;
    std::mutex mutex_;
    // Optional because ops_ exists only after the base SetUp. It is declared after the identity
    // and the lock it is built from, so it is destroyed before them.
    std::optional<AttachmentEntryContext> context_;
    // A deque keeps references to its elements valid when more are pushed. In a vector, growth
    // would move the strings and leave earlier views dangling, short strings above all, as their
    // characters live inside the object.
    std::deque<std::string> keep_;
    std::vector<std::uint8_t> metadata_;
};

TEST_F(AttachmentEntriesTest, InstallTakesOneCompleteTable) {
    // A separate operations object, so the test starts with no storage installed and the fixture's
    // own operations stay out of it.
    AttachmentOperations fresh(*store_, lifecycle_, crypto_, secureKeys_, ids_, events_, std::string(kProfile));
    AttachmentEntryContext context{fresh, identity_, mutex_};
    CAttachmentStorageTable first;
    const auto install = [&](VeskRuntimeInstallAttachmentStorageRequestV3 table, std::uint32_t& status) {
        auto result = framed<VeskRuntimeInstallAttachmentStorageResultV1>(kAttachmentEntryVersion1);
        // A body that returns early may leave the status as it was, so a missing callback status
        // proves little alone. The return code and hasAttachmentStorage complete the check, while
        // the two installed statuses must have been written.
        result.status = VESK_RUNTIME_ATTACHMENT_STORAGE_MISSING_CALLBACK;
        const EntryReturn code = installAttachmentStorageBody(context, table, result);
        status = result.status;
        return code;
    };
    std::uint32_t status = 0;
    VeskRuntimeInstallAttachmentStorageRequestV3 table = first.request();
    table.cache_media = nullptr;
    EXPECT_EQ(install(table, status), EntryReturn::ran);
    EXPECT_EQ(status, numberOf(VESK_RUNTIME_ATTACHMENT_STORAGE_MISSING_CALLBACK));
    table = first.request();
    // One element of the reserved array is enough to refuse the table, and this is a return code
    // rather than a status.
    table.reserved2[3] = 1;
    EXPECT_EQ(install(table, status), EntryReturn::reservedNotZero);
    // Neither refused table was kept, not even in part, so the next install can still succeed.
    EXPECT_FALSE(fresh.hasAttachmentStorage());

    EXPECT_EQ(install(first.request(), status), EntryReturn::ran);
    EXPECT_EQ(status, numberOf(VESK_RUNTIME_ATTACHMENT_STORAGE_INSTALLED));
    CAttachmentStorageTable second;
    EXPECT_EQ(install(second.request(), status), EntryReturn::ran);
    EXPECT_EQ(status, numberOf(VESK_RUNTIME_ATTACHMENT_STORAGE_ALREADY_INSTALLED));
    // The file is put only into the first table's storage, so the prepare below can apply only if
    // that table is the one in use. Its 10 bytes match the length passed there.
    first.storage.hostFiles[kPhotoPath] = std::vector<std::uint8_t>(10, 1);
    const AccountAttachmentRoute value = route();
    EXPECT_EQ(fresh.prepareAccountAttachment(generation_, value, 10, kPhotoPath, value.metadata).status,
              AttachmentOutboundPrepareStatus::kApplied);
    EXPECT_GT(first.callbacks, 0);
    EXPECT_EQ(second.callbacks, 0) << "the first table stays in force";
}

// Requests with a sound frame but content the entry must refuse. Each is expected to give an
// invalid status, touch no storage and leave no transfer behind.
TEST_F(AttachmentEntriesTest, PrepareRequestsAreCheckedBeforeTheRuntime) {
    const AccountAttachmentRoute value = route();
    // One character under the 32 that an attachment id needs.
    const std::string shortId(31, 'a');
    const std::string reuseIdentity(64, 'b');
    struct Case {
        const char* name;
        std::function<void(VeskRuntimePrepareAccountAttachmentRequestV2&)> change;
    };
    // A case either changes one thing in a valid file request or rebuilds the request for mode 3.
    // The length limit itself is 2147483648 bytes, so the first refused value is 2147483649. The
    // path with a NUL gives its length of 3 explicitly, since counting up to the terminator would
    // stop after one character.
    const std::vector<Case> cases = {
        {"mode 1 with byte length 0", [](auto& r) { r.byteLength = 0; }},
        {"mode 1 with a source identity", [&](auto& r) { r.sourceIdentity = text(kSource); }},
        {"mode 4", [](auto& r) { r.mode = 4; }},
        {"a decision outside mode 3", [](auto& r) { r.reuseDecision = 1; }},
        {"a byte length of 2^31 + 1", [](auto& r) { r.byteLength = kAttachmentSourceMaxBytes + 1; }},
        {"a route with operation 2", [](auto& r) { r.route.operation = 2; }},
        {"a route with a cursor", [&](auto& r) { r.route.afterTransferId = text(value.transferId); }},
        {"a view with a length and no bytes", [](auto& r) { r.route.chatId.data = nullptr; }},
        {"a NUL in the path", [](auto& r) { r.sourcePath = {"a\0b", 3}; }},
        {"mode 3 with a 31-character attachment id", [&](auto& r) {
             // The file request is replaced as a whole, because its path and byte length belong to
             // mode 1. The other mode 3 fields are filled in, leaving the short id as the fault
             // under test.
             r = prepareRequest(value, VESK_RUNTIME_PREPARE_FROM_REUSE_MATERIAL);
             r.sourceIdentity = text(kSource);
             r.reuseIdentity = text(reuseIdentity);
             r.attachmentId = text(shortId);
             r.reuseDecision = 3;
         }},
        {"mode 3 with decision 0", [&](auto& r) {
             r = prepareRequest(value, VESK_RUNTIME_PREPARE_FROM_REUSE_MATERIAL);
             r.sourceIdentity = text(kSource);
             r.reuseIdentity = text(reuseIdentity);
             r.attachmentId = text(std::string(32, 'c'));
         }},
        {"mode 3 with decision 4", [&](auto& r) {
             r = prepareRequest(value, VESK_RUNTIME_PREPARE_FROM_REUSE_MATERIAL);
             r.sourceIdentity = text(kSource);
             r.reuseIdentity = text(reuseIdentity);
             r.attachmentId = text(std::string(32, 'c'));
             r.reuseDecision = 4;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for every case, so a change cannot leak into the next one.
        VeskRuntimePrepareAccountAttachmentRequestV2 request = fileRequest(value);
        c.change(request);
        const VeskRuntimePrepareAccountAttachmentResultV2 result = prepare(request);
        EXPECT_EQ(result.outcome.status, numberOf(PrepareEntryStatus::invalid));
        // The nested outcome is stamped even when the request is refused, so a client can rely on
        // its frame.
        EXPECT_EQ(result.outcome.size, sizeof(VeskRuntimeAttachmentPrepareStatusV1));
        EXPECT_EQ(result.durableSource, 0u);
    }
    EXPECT_EQ(host_.callbacks, 0);
    // All cases use the same transfer id, so this one lookup covers them all.
    EXPECT_FALSE(store_->loadAttachmentTransfer(value.transferId).transfer.has_value());
}

// Follows one file from preparation through both chunks to the uploaded state. Each stage depends
// on the one before: no chunk is ready until recovery has finished, and the second chunk comes up
// only after the first is recorded.
TEST_F(AttachmentEntriesTest, AFileTravelsThroughTheUploadEntries) {
    const AccountAttachmentRoute value = route();
    const VeskRuntimePrepareAccountAttachmentResultV2 prepared = prepare(fileRequest(value));
    EXPECT_EQ(prepared.outcome.status, numberOf(PrepareEntryStatus::prepared));
    EXPECT_EQ(prepared.durableSource, 1u);
    EXPECT_EQ(prepared.outcome.byteLength, kFileBytes);
    // Repeating the request is harmless: the same route and file find the existing transfer
    // instead of starting another.
    EXPECT_EQ(prepare(fileRequest(value)).outcome.status, numberOf(PrepareEntryStatus::alreadyPrepared));

    // One call does one piece of work, either a chunk or a change of phase, so it is repeated
    // until nothing is left. The limit of ten stops a recovery that makes no progress from looping
    // forever.
    for (int step = 0; step < 10; ++step) {
        auto request = framed<VeskRuntimeRecoverAttachmentPrepareRequestV1>(kAttachmentEntryVersion1);
        request.generation = generation_;
        auto result = framed<VeskRuntimeRecoverAttachmentPrepareResultV1>(kAttachmentEntryVersion1);
        ASSERT_EQ(recoverAttachmentPrepareBody(*context_, request, result), EntryReturn::ran);
        if (result.status == numberOf(RecoverPrepareEntryStatus::nothingToDo)) break;
        ASSERT_TRUE(result.status == numberOf(RecoverPrepareEntryStatus::chunkDone) ||
                    result.status == numberOf(RecoverPrepareEntryStatus::phaseAdvanced))
            << result.status << " " << std::string(result.reason, result.reasonLength);
    }

    // The file spans two chunks: the first holds 262144 bytes and the second the rest. Encryption
    // adds 29 bytes to each.
    for (int chunk = 0; chunk < 2; ++chunk) {
        std::vector<std::uint8_t> buffer(1);
        std::uint64_t needed = 0;
        auto request = framed<VeskRuntimeNextUploadChunkRequestV2>(kAttachmentEntryVersion2);
        request.generation = generation_;
        request.ciphertext = buffer.data();
        request.ciphertextCapacity = buffer.size();
        request.ciphertextSize = &needed;
        auto result = framed<VeskRuntimeNextUploadChunkResultV2>(kAttachmentEntryVersion2);
        // One byte short first: the size is told, the chunk is not handed out.
        const std::uint64_t expected = chunk == 0 ? 262144 + 29 : kFileBytes - 262144 + 29;
        // For the first chunk the expected size is 262173, so the buffer gets 262172 bytes.
        buffer.resize(expected - 1);
        // Resizing may move the buffer, so the pointer and capacity are set again after each
        // resize.
        request.ciphertext = buffer.data();
        request.ciphertextCapacity = buffer.size();
        // The return code reports the short buffer while the status still says a chunk is ready.
        // The token stays 0, so there is nothing yet that an upload could be recorded against.
        EXPECT_EQ(nextUploadChunkBody(*context_, request, result), EntryReturn::bufferTooSmall);
        EXPECT_EQ(result.status, numberOf(VESK_RUNTIME_UPLOAD_CHUNK_READY));
        EXPECT_EQ(needed, expected);
        EXPECT_EQ(result.uploadToken, 0u);

        // Uses the size the entry reported, the way a client would size its second attempt.
        buffer.resize(needed);
        request.ciphertext = buffer.data();
        request.ciphertextCapacity = buffer.size();
        // A fresh result, so nothing left from the short attempt can pass for an answer to this
        // one.
        result = framed<VeskRuntimeNextUploadChunkResultV2>(kAttachmentEntryVersion2);
        ASSERT_EQ(nextUploadChunkBody(*context_, request, result), EntryReturn::ran);
        ASSERT_EQ(result.status, numberOf(VESK_RUNTIME_UPLOAD_CHUNK_READY))
            << std::string(result.reason, result.reasonLength);
        EXPECT_NE(result.uploadToken, 0u);
        EXPECT_EQ(result.plan, kAttachmentUploadPlan);
        EXPECT_EQ(result.attemptIdLength, 32u);
        EXPECT_EQ(std::string(result.deviceId, result.deviceIdLength), identity_.identity->deviceId);
        // On the second pass this is 1 only because the first pass recorded chunk 0.
        EXPECT_EQ(result.chunkIndex, static_cast<std::uint32_t>(chunk));

        // Copied into strings because the record's views need a start and a length, and these must
        // stay valid through every case below.
        const std::string transferId(result.transferId, result.transferIdLength);
        const std::string attemptId(result.attemptId, result.attemptIdLength);
        const std::string identity(result.ciphertextIdentity, result.ciphertextIdentityLength);
        const std::string key(result.storageKey, result.storageKeyLength);
        auto record = framed<VeskRuntimeRecordChunkUploadRequestV2>(kAttachmentEntryVersion2);
        record.generation = generation_;
        record.transferGeneration = result.transferGeneration;
        record.byteLength = result.byteLength;
        record.ciphertextSize = needed;
        // The receipt repeats the size and, further down, the identity of the ciphertext, so the
        // accepted outcome agrees with the chunk that was handed out.
        record.receiptByteLength = needed;
        record.plan = result.plan;
        record.chunkCount = result.chunkCount;
        record.chunkIndex = result.chunkIndex;
        record.outcome = VESK_RUNTIME_UPLOAD_OUTCOME_ACCEPTED;
        record.transferId = text(transferId);
        record.attemptId = text(attemptId);
        record.ciphertextIdentity = text(identity);
        record.storageKey = text(key);
        record.receipt = text(identity);
        record.uploadToken = result.uploadToken;

        // Dropping the first character leaves 31 of 32. It has a name so that the view taken in
        // the case stays valid.
        const std::string shortAttempt = attemptId.substr(1);
        struct Case {
            const char* name;
            std::function<void(VeskRuntimeRecordChunkUploadRequestV2&)> change;
            std::uint32_t status;
        };
        // The order counts. Refused reports come first, while the chunk is still open, then the
        // true report records it, and repeating that finds it already uploaded. A ciphertext size
        // one byte off is well formed but does not match the chunk, so it is not current rather
        // than invalid.
        const std::vector<Case> cases = {
            {"token 0", [](auto& r) { r.uploadToken = 0; }, VESK_RUNTIME_RECORD_UPLOAD_INVALID},
            {"a 31-character attempt id", [&](auto& r) { r.attemptId = text(shortAttempt); },
             VESK_RUNTIME_RECORD_UPLOAD_INVALID},
            {"outcome 0", [](auto& r) { r.outcome = 0; }, VESK_RUNTIME_RECORD_UPLOAD_INVALID},
            {"outcome 7", [](auto& r) { r.outcome = 7; }, VESK_RUNTIME_RECORD_UPLOAD_INVALID},
            {"another plan", [](auto& r) { r.plan = 2; }, VESK_RUNTIME_RECORD_UPLOAD_INVALID},
            {"another ciphertext size", [](auto& r) { r.ciphertextSize -= 1; }, VESK_RUNTIME_RECORD_UPLOAD_NOT_CURRENT},
            {"the report", [](auto&) {}, VESK_RUNTIME_RECORD_UPLOAD_RECORDED},
            {"the report again", [](auto&) {}, VESK_RUNTIME_RECORD_UPLOAD_ALREADY_UPLOADED},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            VeskRuntimeRecordChunkUploadRequestV2 changed = record;
            c.change(changed);
            auto recorded = framed<VeskRuntimeRecordChunkUploadResultV1>(kAttachmentEntryVersion1);
            recorded.status = VESK_RUNTIME_RECORD_UPLOAD_INVALID;
            // Earlier steps have already used the storage, so the count is compared with its value
            // just before the call and not with zero.
            const int before = host_.callbacks;
            EXPECT_EQ(recordChunkUploadBody(*context_, changed, recorded), EntryReturn::ran);
            EXPECT_EQ(recorded.status, c.status);
            if (c.status == VESK_RUNTIME_RECORD_UPLOAD_INVALID) {
                // An invalid report must be refused before any storage callback. The check is
                // limited to that status, as the other reports get further.
                EXPECT_EQ(host_.callbacks, before);
            }
        }
    }
    std::uint64_t needed = 0;
    auto request = framed<VeskRuntimeNextUploadChunkRequestV2>(kAttachmentEntryVersion2);
    request.generation = generation_;
    // No buffer is given, only a place for the size, which is enough when no chunk is left to hand
    // out.
    request.ciphertextSize = &needed;
    auto result = framed<VeskRuntimeNextUploadChunkResultV2>(kAttachmentEntryVersion2);
    EXPECT_EQ(nextUploadChunkBody(*context_, request, result), EntryReturn::ran);
    EXPECT_EQ(result.status, numberOf(VESK_RUNTIME_UPLOAD_ALL_UPLOADED));
    EXPECT_EQ(stored(value.transferId).state, numberOf(State::Uploaded));
    // One "state" event per recorded chunk; refused, stale and repeated reports raise none.
    const std::vector<RuntimeEventRecord> events = events_.events();
    // Sixteen reports were made, eight for each chunk, and only the one that recorded each chunk
    // raised an event.
    ASSERT_EQ(events.size(), 2u);
    for (const RuntimeEventRecord& event : events) {
        EXPECT_EQ(event.label, kAttachmentEventState);
        EXPECT_EQ(event.firstId, value.transferId);
    }
}

// The first transfer makes the source known, and the second is prepared from its reuse material.
// Once the decision is applied, the second counts as uploaded without any chunk being sent.
TEST_F(AttachmentEntriesTest, AReuseDecisionOfTwoAdoptsTheServersCopy) {
    const AccountAttachmentRoute first = route("transfer-1", 1);
    VeskRuntimePrepareAccountAttachmentRequestV2 cached = fileRequest(first);
    // Starts from a file request and keeps its path and length; this mode also takes the source
    // identity that the file mode refuses.
    cached.mode = VESK_RUNTIME_PREPARE_FROM_MEDIA_CACHE;
    cached.sourceIdentity = text(kSource);
    ASSERT_EQ(prepare(cached).outcome.status, numberOf(PrepareEntryStatus::prepared));

    const MediaReuseMaterial material = materialOf(kSource);
    // Held in named strings because the request below only views them, and the same values are
    // compared with the pending decision later.
    const std::string reuseIdentity = material.accountReuseIdentity;
    const std::string attachmentId = lowerHexText(material.attachmentId);
    const AccountAttachmentRoute second = route("transfer-2", 2);
    VeskRuntimePrepareAccountAttachmentRequestV2 reused =
        prepareRequest(second, VESK_RUNTIME_PREPARE_FROM_REUSE_MATERIAL);
    reused.sourceIdentity = text(kSource);
    reused.reuseIdentity = text(reuseIdentity);
    reused.attachmentId = text(attachmentId);
    // Leaves the question open, so the transfer stops at MaterialReady and shows up as a pending
    // decision.
    reused.reuseDecision = VESK_RUNTIME_REUSE_DECISION_NOT_ASKED;
    const VeskRuntimePrepareAccountAttachmentResultV2 prepared = prepare(reused);
    ASSERT_EQ(prepared.outcome.status, numberOf(PrepareEntryStatus::prepared))
        << std::string(prepared.outcome.reason, prepared.outcome.reasonLength);
    EXPECT_EQ(stored(second.transferId).state, numberOf(State::MaterialReady));

    auto next = framed<VeskRuntimeNextReuseDecisionRequestV1>(kAttachmentEntryVersion1);
    next.generation = generation_;
    auto decision = framed<VeskRuntimeNextReuseDecisionResultV1>(kAttachmentEntryVersion1);
    ASSERT_EQ(nextReuseDecisionBody(*context_, next, decision), EntryReturn::ran);
    ASSERT_EQ(decision.status, numberOf(ReuseDecisionEntryStatus::pending));
    EXPECT_EQ(std::string(decision.transferId, decision.transferIdLength), second.transferId);
    // Both ids are read at fixed widths, 64 and 32 characters, as these fields are compared
    // without a length.
    EXPECT_EQ(std::string(decision.reuseIdentity, 64), reuseIdentity);
    EXPECT_EQ(std::string(decision.attachmentId, 32), attachmentId);
    EXPECT_EQ(decision.plaintextSize, kFileBytes);
    EXPECT_EQ(decision.chunkCount, 2u);
    EXPECT_EQ(decision.protocolVersion, kReuseDecisionProtocolVersion);

    const auto apply = [&](std::uint32_t value) {
        auto request = framed<VeskRuntimeApplyAttachmentReuseDecisionRequestV1>(kAttachmentEntryVersion1);
        request.generation = generation_;
        // The transfer's own generation has to come from the pending decision; it is a separate
        // value from the open generation above it.
        request.transferGeneration = decision.transferGeneration;
        request.decision = value;
        request.transferId = text(second.transferId);
        auto result = framed<VeskRuntimeApplyAttachmentReuseDecisionResultV1>(kAttachmentEntryVersion1);
        result.status = numberOf(ApplyReuseEntryStatus::invalid);
        EXPECT_EQ(applyReuseDecisionBody(*context_, request, result), EntryReturn::ran);
        return result.status;
    };
    // The refused value must leave the question pending, otherwise the next call could not be
    // applied.
    EXPECT_EQ(apply(0), numberOf(ApplyReuseEntryStatus::invalid));
    EXPECT_EQ(apply(VESK_RUNTIME_REUSE_DECISION_REUSE), numberOf(ApplyReuseEntryStatus::applied));
    const AttachmentTransfer adopted = stored(second.transferId);
    EXPECT_EQ(adopted.state, numberOf(State::Uploaded));
    // Chunks end as Reused, which sets them apart from chunks that were really sent.
    for (const AttachmentTransferChunk& chunk : adopted.chunks) {
        EXPECT_EQ(chunk.state, numberOf(AttachmentChunkState::Reused));
    }
    // A decision is consumed when applied, so repeating it changes nothing and finds nothing
    // pending.
    EXPECT_EQ(apply(VESK_RUNTIME_REUSE_DECISION_REUSE), numberOf(ApplyReuseEntryStatus::nothingPending));

    auto variant = framed<VeskRuntimeFindMediaVariantRequestV1>(kAttachmentEntryVersion1);
    variant.generation = generation_;
    variant.transferId = text(first.transferId);
    // The transfer exists, so it is the kind that is refused here: 2 gives invalid rather than not
    // found.
    variant.variantKind = 2;
    auto found = framed<VeskRuntimeFindMediaVariantResultV1>(kAttachmentEntryVersion1);
    found.status = numberOf(FindVariantEntryStatus::invalid);
    EXPECT_EQ(findMediaVariantBody(*context_, variant, found), EntryReturn::ran);
    EXPECT_EQ(found.status, numberOf(FindVariantEntryStatus::invalid));
}

// A cancel queues a clean-up, the client asks what is due and then reports it done. The report
// must name the transfer, the clean-up generation and the terminal state that were handed out.
TEST_F(AttachmentEntriesTest, CancelAndCleanUpThroughTheStructs) {
    const AccountAttachmentRoute value = route();
    ASSERT_EQ(prepare(fileRequest(value)).outcome.status, numberOf(PrepareEntryStatus::prepared));
    const auto cancel = [&](const std::string& transferId) {
        auto request = framed<VeskRuntimeCancelAttachmentTransferRequestV1>(kAttachmentEntryVersion1);
        request.generation = generation_;
        request.transferId = text(transferId);
        auto result = framed<VeskRuntimeCancelAttachmentTransferResultV1>(kAttachmentEntryVersion1);
        result.status = numberOf(CancelEntryStatus::invalid);
        EXPECT_EQ(cancelAttachmentTransferBody(*context_, request, result), EntryReturn::ran);
        return result.status;
    };
    const auto nextCleanup = [&] {
        auto request = framed<VeskRuntimeNextAttachmentCleanupRequestV1>(kAttachmentEntryVersion1);
        request.generation = generation_;
        auto result = framed<VeskRuntimeNextAttachmentCleanupResultV1>(kAttachmentEntryVersion1);
        // Starts from a failure value, so an answer of none or due must have been written by the
        // body.
        result.status = numberOf(NextCleanupEntryStatus::failed);
        EXPECT_EQ(nextAttachmentCleanupBody(*context_, request, result), EntryReturn::ran);
        return result;
    };
    const auto complete = [&](const std::string& transferId, std::uint64_t generation, std::uint32_t state) {
        auto request = framed<VeskRuntimeCompleteAttachmentCleanupRequestV1>(kAttachmentEntryVersion1);
        request.generation = generation_;
        request.cleanupGeneration = generation;
        request.terminalState = state;
        request.transferId = text(transferId);
        auto result = framed<VeskRuntimeCompleteAttachmentCleanupResultV1>(kAttachmentEntryVersion1);
        result.status = numberOf(CompleteCleanupEntryStatus::invalid);
        EXPECT_EQ(completeAttachmentCleanupBody(*context_, request, result), EntryReturn::ran);
        return result.status;
    };

    // Being prepared does not queue a clean-up. With nothing due, the other fields stay empty, so
    // a client has no stale id to act on.
    const VeskRuntimeNextAttachmentCleanupResultV1 none = nextCleanup();
    EXPECT_EQ(none.status, numberOf(NextCleanupEntryStatus::none));
    EXPECT_EQ(none.transferIdLength, 0u);
    EXPECT_EQ(none.cleanupGeneration, 0u);
    EXPECT_EQ(none.terminalState, 0u);

    EXPECT_EQ(cancel(value.transferId), numberOf(CancelEntryStatus::cancelled));
    // A second cancel is told apart from the first but does no harm, and only one clean-up is
    // queued.
    EXPECT_EQ(cancel(value.transferId), numberOf(CancelEntryStatus::alreadyCancelled));
    EXPECT_EQ(cancel("transfer-unknown"), numberOf(CancelEntryStatus::notFound));
    // An empty id fails the check on the request, so it is invalid and is not looked up as an
    // unknown transfer.
    EXPECT_EQ(cancel(""), numberOf(CancelEntryStatus::invalid));

    const VeskRuntimeNextAttachmentCleanupResultV1 due = nextCleanup();
    ASSERT_EQ(due.status, numberOf(NextCleanupEntryStatus::due));
    EXPECT_EQ(std::string(due.transferId, due.transferIdLength), value.transferId);
    EXPECT_EQ(due.terminalState, numberOf(State::Cancelled));
    EXPECT_EQ(complete(value.transferId, due.cleanupGeneration, 9), numberOf(CompleteCleanupEntryStatus::invalid));
    EXPECT_EQ(complete(value.transferId, 0, 15), numberOf(CompleteCleanupEntryStatus::invalid));
    // 14 passes as a terminal state but the queued one is 15, so the report is turned down and the
    // entry is still there for the matching report below.
    EXPECT_EQ(complete(value.transferId, due.cleanupGeneration, 14), numberOf(CompleteCleanupEntryStatus::otherQueued));
    EXPECT_EQ(complete(value.transferId, due.cleanupGeneration, 15), numberOf(CompleteCleanupEntryStatus::completed));
    // Completing removes the entry, so the same report a second time finds nothing queued.
    EXPECT_EQ(complete(value.transferId, due.cleanupGeneration, 15), numberOf(CompleteCleanupEntryStatus::notQueued));

    // A transfer that has completed can no longer be cancelled.
    const AccountAttachmentRoute done = route("transfer-2", 2);
    ASSERT_EQ(prepare(fileRequest(done)).outcome.status, numberOf(PrepareEntryStatus::prepared));
    // The state is written straight to the table to reach the completed state without running an
    // upload. The generation and the operations object stay the same, so the cancel has to see the
    // stored value.
    ASSERT_EQ(sqlite3_exec(db(), "UPDATE runtime_attachment_transfers SET state=12 WHERE transfer_id='transfer-2';",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(cancel(done.transferId), numberOf(CancelEntryStatus::stateClosed));
}

// Checks the line between a record refused for its shape and one that is passed on and answered
// from the stored transfers.
TEST_F(AttachmentEntriesTest, DownloadRecordsAreCheckedBeforeTheRuntime) {
    const std::string transferId = "transfer-in";
    const std::string attemptId(32, 'a');
    // One byte past the largest encrypted chunk. The same buffer serves the other calls, which
    // pass a shorter length.
    std::vector<std::uint8_t> body(kAttachmentEncryptedChunkMaxBytes + 1, 1);
    const auto record = [&](std::uint64_t length, const std::uint8_t* data, std::uint32_t outcome) {
        auto request = framed<VeskRuntimeRecordAttachmentDownloadRequestV1>(kAttachmentEntryVersion1);
        request.generation = generation_;
        request.transferGeneration = generation_;
        request.outcome = outcome;
        request.transferId = text(transferId);
        request.attemptId = text(attemptId);
        request.ciphertext = data;
        request.ciphertextLength = length;
        auto result = framed<VeskRuntimeRecordAttachmentDownloadResultV1>(kAttachmentEntryVersion1);
        // Preset to unformed, so the later notCurrent answer has to be written by the body.
        result.status = numberOf(TransitionEntryStatus::unformed);
        EXPECT_EQ(recordAttachmentDownloadBody(*context_, request, result), EntryReturn::ran);
        return result;
    };
    EXPECT_EQ(record(body.size(), body.data(), VESK_RUNTIME_DOWNLOAD_OUTCOME_RECEIVED).status,
              numberOf(TransitionEntryStatus::unformed));
    // A length with no bytes behind it is refused, whereas the length 0 with a null pointer
    // further down is accepted as an empty body.
    EXPECT_EQ(record(10, nullptr, VESK_RUNTIME_DOWNLOAD_OUTCOME_RECEIVED).status,
              numberOf(TransitionEntryStatus::unformed));
    // The bytes are fine here; outcome 5 is outside the known values.
    EXPECT_EQ(record(10, body.data(), 5).status, numberOf(TransitionEntryStatus::unformed));
    EXPECT_EQ(host_.callbacks, 0);
    // Within bounds, the service decides: there is no such download.
    const VeskRuntimeRecordAttachmentDownloadResultV1 answered =
        record(0, nullptr, VESK_RUNTIME_DOWNLOAD_OUTCOME_RECEIVED);
    EXPECT_EQ(answered.status, numberOf(TransitionEntryStatus::notCurrent));
    // The reason shows that the request got as far as a lookup, which the three refused records
    // did not.
    EXPECT_EQ(std::string(answered.reason, answered.reasonLength), "attachment_transfer_not_found");

    auto advance = framed<VeskRuntimeAdvanceAttachmentDownloadRequestV1>(kAttachmentEntryVersion1);
    advance.generation = generation_;
    auto advanced = framed<VeskRuntimeAdvanceAttachmentDownloadResultV1>(kAttachmentEntryVersion1);
    EXPECT_EQ(advanceAttachmentDownloadBody(*context_, advance, advanced), EntryReturn::ran);
    // The request is sound and storage is in place, so the answer is that no work is waiting
    // rather than that storage is unavailable.
    EXPECT_EQ(advanced.status, numberOf(AdvanceDownloadEntryStatus::nothingToDownload));
    auto assemble = framed<VeskRuntimeAssembleAttachmentRequestV1>(kAttachmentEntryVersion1);
    assemble.generation = generation_;
    auto assembled = framed<VeskRuntimeAssembleAttachmentResultV1>(kAttachmentEntryVersion1);
    EXPECT_EQ(assembleAttachmentBody(*context_, assemble, assembled), EntryReturn::ran);
    // The result's number is the inner status plus one, so a change to either numbering has to
    // keep that offset.
    EXPECT_EQ(assembled.status, numberOf(AttachmentInboundStatus::kNothingToAssemble) + 1);
}

}  // namespace
}  // namespace vesk::runtime::testing::outbound_runtime
