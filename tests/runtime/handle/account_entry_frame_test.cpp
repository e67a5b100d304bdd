// The account entries' frame: the order of the struct checks (request wholly before result, both
// before the handle), what a refused call leaves untouched, the prefill a closing handle leaves,
// the status mapping and the view rules.
#include "handle/account_entry_frame.h"
#include "runtime/handle/account_structs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime {
namespace {

using testing::CallerStruct;

// All eight bytes differ, so a generation that was cut to 32 bits or had its halves swapped would
// not compare equal.
constexpr std::uint64_t kFrameGeneration = 0x1122334455667788u;

TEST(AccountEntryFrame, AccountStatusIsTheRuntimeStatusPlusOne) {
    struct Case {
        std::uint32_t runtime;
        std::uint32_t abi;
    };
    // Runtime status 10 is the last that maps to itself plus one. From 11 on the answer is 8, the
    // same as for status 7. Without that limit 0xFFFFFFFF plus one would wrap round to 0.
    for (const Case c : {Case{0, 1}, Case{2, 3}, Case{7, 8}, Case{10, 11}, Case{11, 8}, Case{0xFFFFFFFFu, 8}}) {
        EXPECT_EQ(toAbiAccountStatus(static_cast<AccountSecurityStatus>(c.runtime)), c.abi) << c.runtime;
    }
}

// The limit is inclusive, and a refused copy leaves the output empty, so a caller never sees old
// or partial content. Views may hold any byte, texts may not hold a NUL.
TEST(AccountEntryFrame, ViewsAreEmptyOnlyByLengthAndTextsRefuseNul) {
    // The old content shows that a successful copy of an empty view clears the output.
    std::string out = "stale";
    EXPECT_TRUE(copyBoundedView(VeskRuntimeText{nullptr, 0}, 36, out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(copyBoundedView(VeskRuntimeText{"x", 0}, 36, out));
    EXPECT_FALSE(copyBoundedView(VeskRuntimeText{nullptr, 1}, 36, out));
    EXPECT_FALSE(copyBoundedText(VeskRuntimeText{nullptr, 1}, 36, out));
    // The explicit length of 3 keeps the NUL and the character after it.
    const std::string withNul("a\0b", 3);
    EXPECT_TRUE(copyBoundedView(testing::viewOf(withNul), 3, out));
    EXPECT_EQ(out, withNul);
    // The output still holds the three bytes from the view copy, so finding it empty afterwards
    // shows that the refusal cleared it.
    EXPECT_FALSE(copyBoundedText(testing::viewOf(withNul), 3, out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(copyBoundedText(testing::viewOf("abc"), 3, out));
    EXPECT_FALSE(copyBoundedText(testing::viewOf("abcd"), 3, out));
    SensitiveBytes secret;
    // The same rules hold for the secret buffer: ten bytes fit a limit of 10. Under a limit of 9
    // they are refused, and the bytes copied before are gone too.
    EXPECT_TRUE(copyBoundedView(testing::bytesView("0123456789"), 10, secret));
    EXPECT_EQ(secret.size(), 10u);
    EXPECT_FALSE(copyBoundedView(testing::bytesView("0123456789"), 9, secret));
    EXPECT_TRUE(secret.empty());
}

// Entry shapes share one frame; the outbound create entry shows it with its extra result word.
struct OutboundCall {
    // The members are already initialised when this body runs. Clearing the word makes the call
    // pass every struct check until a case spoils it.
    OutboundCall() { result->reserved2 = 0; }
    VeskRuntimeAccountOutboundRequestV2 request = testing::requestOf<VeskRuntimeAccountOutboundRequestV2>(2);
    CallerStruct<VeskRuntimeAccountOutboundResultV3> result{3};
    std::vector<std::uint8_t> before;
    // Takes the snapshot right before the entry runs, so it includes what a case changed in the
    // result and covers the tail as well.
    std::uint32_t call(VeskRuntimeHandle* handle, bool nullRequest, bool nullResult) {
        before.assign(result.bytes.get(), result.bytes.get() + result.total);
        return vesk_runtime_handle_account_outbound_create_v2(handle, nullRequest ? nullptr : &request,
                                                              nullResult ? nullptr : result.get());
    }
    // Only meaningful after call(), which fills the snapshot. Before that it is empty.
    bool resultUntouched() const { return std::memcmp(before.data(), result.bytes.get(), result.total) == 0; }
};

// The handle is closing, so a request that passed all struct checks would return HANDLE_CLOSING.
// Any other code shows that a struct check came first.
TEST(AccountEntryFrame, StructChecksRunInOrderAndLeaveTheResultUntouched) {
    VeskRuntimeHandle closing;
    closing.closing = true;
    struct Case {
        const char* name;
        void (*spoil)(OutboundCall&);
        bool nullRequest;
        bool nullResult;
        std::uint32_t code;
    };
    // Rows with two faults show the order. A wrong request version wins over a null result, so
    // size and version of the request come first. A null result wins over the request's reserved1,
    // so the reserved words are checked after both structs.
    const Case cases[] = {
        {"request checked wholly before a null result", [](OutboundCall& c) { c.request.version = 3; }, false, true,
         VESK_RUNTIME_RETURN_VERSION_MISMATCH},
        {"null request before a closing handle", [](OutboundCall&) {}, true, false, VESK_RUNTIME_RETURN_NULL_POINTER},
        {"request one byte short", [](OutboundCall& c) { c.request.size = sizeof c.request - 1; }, false, false,
         VESK_RUNTIME_RETURN_STRUCT_TOO_SMALL},
        {"result of another version", [](OutboundCall& c) { c.result->version = 2; }, false, false,
         VESK_RUNTIME_RETURN_VERSION_MISMATCH},
        {"request reserved1 after the result checks", [](OutboundCall& c) { c.request.reserved1 = 1; }, false, true,
         VESK_RUNTIME_RETURN_NULL_POINTER},
        {"request reserved1", [](OutboundCall& c) { c.request.reserved1 = 1; }, false, false,
         VESK_RUNTIME_RETURN_RESERVED_NOT_ZERO},
        {"result word at 5312", [](OutboundCall& c) { c.result->reserved2 = 1; }, false, false,
         VESK_RUNTIME_RETURN_RESERVED_NOT_ZERO},
    };
    for (const Case& c : cases) {
        // Built anew for each row, because spoiling changes the request or the result for good.
        OutboundCall call;
        c.spoil(call);
        EXPECT_EQ(call.call(&closing, c.nullRequest, c.nullResult), c.code) << c.name;
        EXPECT_TRUE(call.resultUntouched()) << c.name;
    }
}

TEST(AccountEntryFrame, AClosingOrNullHandleLeavesThePrefillAndTheTail) {
    VeskRuntimeHandle closing;
    closing.closing = true;
    // The cast gives both elements of the list the same type. A bare nullptr would keep the list
    // from compiling.
    for (VeskRuntimeHandle* handle : {&closing, static_cast<VeskRuntimeHandle*>(nullptr)}) {
        VeskRuntimeAccountOutboundRequestV2 request = testing::requestOf<VeskRuntimeAccountOutboundRequestV2>(2);
        request.generation = kFrameGeneration;
        CallerStruct<VeskRuntimeAccountOutboundResultV3> result(3, 24);
        result->reserved2 = 0;
        const std::uint32_t code = vesk_runtime_handle_account_outbound_create_v2(handle, &request, result.get());
        // The two handles differ only in the return code. The prefilled result is the same for
        // both.
        EXPECT_EQ(code, handle == nullptr ? VESK_RUNTIME_RETURN_NULL_POINTER : VESK_RUNTIME_RETURN_HANDLE_CLOSING);
        // The size stays as the caller set it, with the 24 extra bytes counted in.
        EXPECT_EQ(result->size, sizeof(VeskRuntimeAccountOutboundResultV3) + 24);
        EXPECT_EQ(result->version, 3u);
        EXPECT_EQ(result->generation, kFrameGeneration);
        EXPECT_EQ(result->status, numberOf(AccountAbiStatus::invalid));
        EXPECT_EQ(result->outboxId[0], '\0');
        EXPECT_EQ(result->kind, 0u);
        EXPECT_TRUE(result.tailUntouched());
    }
    // A refused call must not stay counted as active on the handle.
    EXPECT_EQ(closing.activeCalls, 0u);
}

// Every call uses a closing handle, so HANDLE_CLOSING means that all struct checks passed and the
// result was prefilled.
TEST(AccountEntryFrame, EachFamilyPrefillsItsOwnShape) {
    VeskRuntimeHandle closing;
    closing.closing = true;

    VeskRuntimeAccountMutationRequestV3 mutation{};
    mutation.size = sizeof mutation;
    mutation.version = 3;
    mutation.mutationKind = VESK_RUNTIME_ACCOUNT_MUTATION_EDIT;
    mutation.base = testing::requestOf<VeskRuntimeAccountOutboundRequestV2>(2);
    mutation.base.generation = kFrameGeneration;
    CallerStruct<VeskRuntimeAccountOutboundResultV3> outbound(3);
    outbound->reserved2 = 0;
    // The embedded request's size and version are checked as well as the outer ones. Each fault is
    // undone before the next is set, so every code has a single cause.
    mutation.base.size = sizeof mutation.base - 1;
    EXPECT_EQ(vesk_runtime_handle_account_mutation_create_v3(&closing, &mutation, outbound.get()),
              VESK_RUNTIME_RETURN_STRUCT_TOO_SMALL);
    mutation.base.size = sizeof mutation.base;
    mutation.base.version = 3;
    EXPECT_EQ(vesk_runtime_handle_account_mutation_create_v3(&closing, &mutation, outbound.get()),
              VESK_RUNTIME_RETURN_VERSION_MISMATCH);
    mutation.base.version = 2;
    // This reserved word belongs to the outer struct, not to the embedded request.
    mutation.reserved2 = 1;
    EXPECT_EQ(vesk_runtime_handle_account_mutation_create_v3(&closing, &mutation, outbound.get()),
              VESK_RUNTIME_RETURN_RESERVED_NOT_ZERO);
    mutation.reserved2 = 0;
    EXPECT_EQ(vesk_runtime_handle_account_mutation_create_v3(&closing, &mutation, outbound.get()),
              VESK_RUNTIME_RETURN_HANDLE_CLOSING);
    EXPECT_EQ(outbound->generation, kFrameGeneration) << "a mutation's generation is its embedded request's";
    EXPECT_EQ(outbound->status, numberOf(AccountAbiStatus::invalid));

    // The attachment structs carry operation and status in the fourth word, which is not checked.
    VeskRuntimeAccountAttachmentRequestV2 attachment{};
    attachment.size = sizeof attachment;
    attachment.version = 2;
    // An operation of 77 still gets as far as the handle, so the struct checks do not judge the
    // operation.
    attachment.operation = 77;
    attachment.generation = kFrameGeneration;
    CallerStruct<VeskRuntimeAccountAttachmentResultV2> routed(2);
    EXPECT_EQ(vesk_runtime_handle_account_attachment_v2(&closing, &attachment, routed.get()),
              VESK_RUNTIME_RETURN_HANDLE_CLOSING);
    EXPECT_EQ(routed->status, numberOf(AccountAbiStatus::invalid));
    EXPECT_EQ(routed->generation, kFrameGeneration);
    // The outbound result inside the attachment result is prefilled too, with its own size,
    // version 3 and the generation. Its status stays 0, and only the outer status is set to
    // invalid.
    EXPECT_EQ(routed->outbound.size, sizeof(VeskRuntimeAccountOutboundResultV3));
    EXPECT_EQ(routed->outbound.version, 3u);
    EXPECT_EQ(routed->outbound.generation, kFrameGeneration);
    EXPECT_EQ(routed->outbound.status, 0u);

    // Inbox requests carry a further reserved word.
    VeskRuntimeAccountInboxRequestV2 inbox = testing::requestOf<VeskRuntimeAccountInboxRequestV2>(2);
    inbox.reserved2 = 1;
    CallerStruct<VeskRuntimeAccountInboxResultV2> record(2);
    EXPECT_EQ(vesk_runtime_handle_account_process_v2(&closing, &inbox, record.get()),
              VESK_RUNTIME_RETURN_RESERVED_NOT_ZERO);
    // With the word cleared, the same two structs go on to the handle check, so the refused call
    // left them usable.
    inbox.reserved2 = 0;
    EXPECT_EQ(vesk_runtime_handle_account_process_v2(&closing, &inbox, record.get()),
              VESK_RUNTIME_RETURN_HANDLE_CLOSING);
    EXPECT_EQ(record->status, numberOf(AccountAbiStatus::invalid));
    EXPECT_EQ(record->inboxState, 0u);
}

}  // namespace
}  // namespace vesk::runtime
