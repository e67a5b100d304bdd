// The account entries on a handle a test host opened and bound through the C entries: requests
// refused before the runtime, empty lists, the enrolment preparation and the registration key, and
// the frame's answer to a result that cannot hold what the runtime gave.
#include "handle/account_entry_frame.h"
#include "runtime/handle/account_structs.h"
#include "runtime/support/runtime_test_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

constexpr char kHandleSecurityId[] = "3003";

// Gives each test a handle with an open generation and a bound profile. The steps depend on each
// other: opening yields the handle, the handle yields the generation, and the bind request must
// name that generation.
class AccountEntriesOnAHandle : public ::testing::Test {
protected:
    // The assertions are fatal, so when one step fails the later steps and the test body are
    // skipped.
    void SetUp() override {
        ASSERT_EQ(host_.open(&handle_).result.status, VESK_RUNTIME_OPEN_OPENED);
        // The caller fills in size and version before the call, and the entry writes the rest.
        VeskRuntimeOpenGenerationResultV1 opened{sizeof opened, 1, 0, 0, 0, 0, 0};
        ASSERT_EQ(vesk_runtime_handle_open_generation_v1(handle_, &opened), VESK_RUNTIME_RETURN_RAN);
        generation_ = opened.generation;
        auto bind = requestOf<VeskRuntimeBindProfileRequestV2>(2);
        bind.generation = generation_;
        // The view points into the member string, which outlives every request built from it.
        bind.userId = viewOf(userId_);
        bind.clientKind = VESK_RUNTIME_CLIENT_WINDOWS;
        VeskRuntimeBindProfileResultV1 bound{sizeof bound, 1, 0, 0, 0, 0, 0};
        ASSERT_EQ(vesk_runtime_handle_bind_profile_v2(handle_, &bind, &bound), VESK_RUNTIME_RETURN_RAN);
        ASSERT_EQ(bound.status, VESK_RUNTIME_BIND_BOUND);
    }
    // GoogleTest runs this also when an assertion stopped SetUp halfway.
    void TearDown() override { vesk_runtime_handle_close(&handle_); }

    // A well-formed registration request under the live generation. Tests that need a bad one
    // change single fields of the copy. Its views point into fixture members and a constant, so it
    // stays usable for the whole test.
    VeskRuntimeAccountCeremonyRequestV2 registration() {
        auto request = requestOf<VeskRuntimeAccountCeremonyRequestV2>(2);
        request.generation = generation_;
        request.enrollmentText = viewOf(host_.profile);
        request.userId = viewOf(userId_);
        request.securityAccountId = viewOf(kHandleSecurityId);
        request.bootstrapMode = VESK_RUNTIME_BOOTSTRAP_REGISTRATION;
        request.escrowKdfVersion = 2;
        return request;
    }

    // Passes the mode on unchecked, so a test can also send one that does not exist. The call must
    // return RAN either way, and the callers judge the status. The request always names the live
    // generation.
    VeskRuntimeRegistrationKeyResultV1 registrationKey(std::uint32_t mode) {
        const VeskRuntimeRegistrationKeyRequestV1 request{sizeof request, 1, mode, 0, generation_};
        VeskRuntimeRegistrationKeyResultV1 result{};
        result.size = sizeof result;
        result.version = 1;
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns a result.
        EXPECT_EQ(vesk_runtime_handle_account_registration_key_v1(handle_, &request, &result), VESK_RUNTIME_RETURN_RAN);
        return result;
    }

    // TearDown closes the handle before any member is destroyed, so the host is still alive at
    // that point.
    RuntimeTestHost host_{"profile-c"};
    std::string userId_ = kTestUserId;
    VeskRuntimeHandle* handle_ = nullptr;
    std::uint64_t generation_ = 0;
};

// Every request here is malformed and names a stale generation: one that reached the runtime
// would answer STALE_GENERATION, so status 3 shows it was refused before.
TEST_F(AccountEntriesOnAHandle, MalformedRequestsLeaveStatusThreeAndNeverReachTheRuntime) {
    // SetUp opened generation_, so a number 100 higher is not the current one.
    const std::uint64_t stale = generation_ + 100;
    // The explicit length keeps the NUL. Built from the literal alone, the string would end after
    // the first character.
    const std::string withNul("e\0", 2);
    // The call is stored, not made: each row runs only in the loop at the end, and the name tells
    // which row failed.
    struct Case {
        const char* name;
        std::function<std::uint32_t()> call;  // the status the entry left
        std::uint32_t status;
    };
    // Starts from a valid observe request, lets the row spoil it, and returns the status. The
    // return code must be RAN even for a refused request, because the refusal is reported in the
    // result.
    const auto trust = [&](std::function<void(VeskRuntimeAccountTrustRequestV2&)> change, bool command) {
        auto request = requestOf<VeskRuntimeAccountTrustRequestV2>(2);
        request.generation = stale;
        request.kind = VESK_RUNTIME_TRUST_OBSERVE;
        change(request);
        CallerStruct<VeskRuntimeAccountTrustResultV2> result(2);
        // Both entries have the same signature, so one function pointer can hold either of them.
        const auto entry = command ? vesk_runtime_handle_account_trust_command_v2 : vesk_runtime_handle_account_trust_read_v2;
        EXPECT_EQ(entry(handle_, &request, result.get()), VESK_RUNTIME_RETURN_RAN);
        return result->status;
    };
    // Takes the entry as a parameter because the process, history advance and history frontier
    // entries share these request and result structs.
    const auto inbox = [&](auto entry, std::function<void(VeskRuntimeAccountInboxRequestV2&)> change) {
        auto request = requestOf<VeskRuntimeAccountInboxRequestV2>(2);
        request.generation = stale;
        change(request);
        CallerStruct<VeskRuntimeAccountInboxResultV2> result(2);
        EXPECT_EQ(entry(handle_, &request, result.get()), VESK_RUNTIME_RETURN_RAN);
        return result->status;
    };
    // The relation revision is preset to 1 because create refuses 0, so a row that spoils another
    // field is not refused for this one. The request is version 2 while the result is version 3.
    const auto outbound = [&](auto entry, std::function<void(VeskRuntimeAccountOutboundRequestV2&)> change) {
        auto request = requestOf<VeskRuntimeAccountOutboundRequestV2>(2);
        request.generation = stale;
        request.relationRevision = 1;
        change(request);
        CallerStruct<VeskRuntimeAccountOutboundResultV3> result(3);
        // The caller must clear this word. With any other value the call ends with
        // RESERVED_NOT_ZERO before the request's content is looked at.
        result->reserved2 = 0;
        EXPECT_EQ(entry(handle_, &request, result.get()), VESK_RUNTIME_RETURN_RAN);
        return result->status;
    };
    const std::string longText(4868, 't');
    // The lambdas capture by reference, which holds because they run before this scope ends. The
    // first row is the control: a well-formed request gets through and meets the stale generation,
    // so the other rows' status 3 must come from an earlier check.
    const std::vector<Case> cases = {
        {"a valid trust read reaches the runtime", [&] { return trust([](auto&) {}, false); },
         VESK_RUNTIME_ACCOUNT_STALE_GENERATION},
        {"trust kind 0", [&] { return trust([](auto& r) { r.kind = 0; }, true); }, VESK_RUNTIME_ACCOUNT_INVALID},
        {"trust kind 10", [&] { return trust([](auto& r) { r.kind = 10; }, true); }, VESK_RUNTIME_ACCOUNT_INVALID},
        {"a length-1 view without a pointer",
         [&] { return trust([](auto& r) { r.userId = VeskRuntimeText{nullptr, 1}; }, false); },
         VESK_RUNTIME_ACCOUNT_INVALID},
        {"a NUL in an inbox id",
         [&] {
             return inbox(vesk_runtime_handle_account_process_v2,
                          [&](auto& r) { r.accountEnvelopeId = viewOf(withNul); });
         },
         VESK_RUNTIME_ACCOUNT_INVALID},
        {"history advance to 0",
         [&] { return inbox(vesk_runtime_handle_account_history_advance_v2, [](auto&) {}); },
         VESK_RUNTIME_ACCOUNT_INVALID},
        {"history frontier with a sequence",
         [&] { return inbox(vesk_runtime_handle_account_history_frontier_v2, [](auto& r) { r.sequence = 1; }); },
         VESK_RUNTIME_ACCOUNT_INVALID},
        {"create under relation revision 0",
         [&] {
             // Runs after the helper preset the revision to 1, so it puts the refused value back.
             return outbound(vesk_runtime_handle_account_outbound_create_v2, [](auto& r) { r.relationRevision = 0; });
         },
         VESK_RUNTIME_ACCOUNT_INVALID},
        {"fail with failure 7",
         [&] { return outbound(vesk_runtime_handle_account_outbound_fail_v2, [](auto& r) { r.failure = 7; }); },
         VESK_RUNTIME_ACCOUNT_INVALID},
        {"fail_v3 with failure 8",
         [&] { return outbound(vesk_runtime_handle_account_outbound_fail_v3, [](auto& r) { r.failure = 8; }); },
         VESK_RUNTIME_ACCOUNT_INVALID},
        {"fail_v3 with failure 0",
         [&] { return outbound(vesk_runtime_handle_account_outbound_fail_v3, [](auto&) {}); },
         VESK_RUNTIME_ACCOUNT_INVALID},
        {"mutation create of 4868 bytes",
         [&] {
             // The mutation request wraps an outbound request. The outer struct is version 3 and
             // the embedded one version 2, and each carries its own size and version. The
             // generation is set in the embedded request.
             VeskRuntimeAccountMutationRequestV3 request{};
             request.size = sizeof request;
             request.version = 3;
             request.mutationKind = VESK_RUNTIME_ACCOUNT_MUTATION_EDIT;
             request.base = requestOf<VeskRuntimeAccountOutboundRequestV2>(2);
             request.base.generation = stale;
             request.base.relationRevision = 1;
             // The view borrows longText, which is declared outside the table and so is still
             // alive when the row runs.
             request.base.text = viewOf(longText);
             request.expectedRevision = 1;
             CallerStruct<VeskRuntimeAccountOutboundResultV3> result(3);
             result->reserved2 = 0;
             EXPECT_EQ(vesk_runtime_handle_account_mutation_create_v3(handle_, &request, result.get()),
                       VESK_RUNTIME_RETURN_RAN);
             return result->status;
         },
         VESK_RUNTIME_ACCOUNT_INVALID},
        {"mutation complete naming a target",
         [&] {
             VeskRuntimeAccountMutationRequestV3 request{};
             request.size = sizeof request;
             request.version = 3;
             request.base = requestOf<VeskRuntimeAccountOutboundRequestV2>(2);
             request.base.generation = stale;
             // The id itself is the well-formed one the fixture uses, so the refusal is not about
             // its form.
             request.targetMessageId = viewOf(kTestUserId);
             CallerStruct<VeskRuntimeAccountOutboundResultV3> result(3);
             result->reserved2 = 0;
             EXPECT_EQ(vesk_runtime_handle_account_mutation_complete_v3(handle_, &request, result.get()),
                       VESK_RUNTIME_RETURN_RAN);
             return result->status;
         },
         VESK_RUNTIME_ACCOUNT_INVALID},
        {"attachment operation 4",
         [&] {
             auto request = requestOf<VeskRuntimeAccountAttachmentRequestV2>(2);
             request.generation = stale;
             request.operation = 4;
             CallerStruct<VeskRuntimeAccountAttachmentResultV2> result(2);
             EXPECT_EQ(vesk_runtime_handle_account_attachment_v2(handle_, &request, result.get()),
                       VESK_RUNTIME_RETURN_RAN);
             return result->status;
         },
         VESK_RUNTIME_ACCOUNT_INVALID},
        {"preparation in bootstrap mode 3",
         [&] {
             // registration() names the live generation, so both that and the mode have to be
             // replaced here.
             auto request = registration();
             request.generation = stale;
             request.bootstrapMode = 3;
             CallerStruct<VeskRuntimeAccountCeremonyResultV2> result(2);
             EXPECT_EQ(vesk_runtime_handle_account_enrollment_prepare_v2(handle_, &request, result.get()),
                       VESK_RUNTIME_RETURN_RAN);
             return result->status;
         },
         VESK_RUNTIME_ACCOUNT_INVALID},
        {"registration key mode 3", [&] { return registrationKey(3).status; },
         static_cast<std::uint32_t>(VESK_RUNTIME_REGISTRATION_KEY_INVALID)},
    };
    // The rows run here. EXPECT lets the loop go on after a failure, so one run reports every row
    // that is wrong.
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.status) << c.name;
}

// SetUp stores no envelopes, outbound records or attachments, so each lookup finds nothing. That
// is an ordinary answer: the call returns RAN and the status says NOT_FOUND.
TEST_F(AccountEntriesOnAHandle, EmptyListsAnswerNotFound) {
    auto inboxRequest = requestOf<VeskRuntimeAccountInboxRequestV2>(2);
    inboxRequest.generation = generation_;
    CallerStruct<VeskRuntimeAccountInboxResultV2> inbox(2);
    ASSERT_EQ(vesk_runtime_handle_account_pending_v2(handle_, &inboxRequest, inbox.get()), VESK_RUNTIME_RETURN_RAN);
    EXPECT_EQ(inbox->status, VESK_RUNTIME_ACCOUNT_NOT_FOUND);
    // The generation is filled in even when nothing is found, while the record fields below stay
    // zero.
    EXPECT_EQ(inbox->generation, generation_);
    EXPECT_EQ(inbox->inboxState, 0u);
    EXPECT_EQ(inbox->sequence, 0);
    EXPECT_EQ(inbox->accountEnvelopeId[0], '\0');

    auto outboundRequest = requestOf<VeskRuntimeAccountOutboundRequestV2>(2);
    outboundRequest.generation = generation_;
    CallerStruct<VeskRuntimeAccountOutboundResultV3> outbound(3);
    outbound->reserved2 = 0;
    ASSERT_EQ(vesk_runtime_handle_account_outbound_pending_v2(handle_, &outboundRequest, outbound.get()),
              VESK_RUNTIME_RETURN_RAN);
    EXPECT_EQ(outbound->status, VESK_RUNTIME_ACCOUNT_NOT_FOUND);
    // A read names one record: none has this id, and an id that is no UUID is refused.
    const std::string absent = "0b000000-0000-4000-8000-000000000001";
    outboundRequest.outboxId = VeskRuntimeText{absent.data(), absent.size()};
    // The read entry has a result struct of its own, at version 1, unlike the version 3 result of
    // the pending entry.
    CallerStruct<VeskRuntimeAccountOutboundReadResultV1> read(1);
    ASSERT_EQ(vesk_runtime_handle_account_outbound_read_v2(handle_, &outboundRequest, read.get()),
              VESK_RUNTIME_RETURN_RAN);
    EXPECT_EQ(read->status, VESK_RUNTIME_ACCOUNT_NOT_FOUND);
    EXPECT_EQ(read->generation, generation_);
    // The same result struct is passed again, so INVALID has to replace the NOT_FOUND that the
    // call before left in it.
    outboundRequest.outboxId = VeskRuntimeText{"x", 1};
    ASSERT_EQ(vesk_runtime_handle_account_outbound_read_v2(handle_, &outboundRequest, read.get()),
              VESK_RUNTIME_RETURN_RAN);
    EXPECT_EQ(read->status, VESK_RUNTIME_ACCOUNT_INVALID);

    auto attachmentRequest = requestOf<VeskRuntimeAccountAttachmentRequestV2>(2);
    attachmentRequest.generation = generation_;
    attachmentRequest.operation = VESK_RUNTIME_ATTACHMENT_PENDING;
    CallerStruct<VeskRuntimeAccountAttachmentResultV2> attachment(2);
    ASSERT_EQ(vesk_runtime_handle_account_attachment_v2(handle_, &attachmentRequest, attachment.get()),
              VESK_RUNTIME_RETURN_RAN);
    // Reads the status from the raw bytes and not through the field, which pins its place in the
    // layout: three 32-bit words come first, so it starts at byte 12. A moved field would still
    // pass a check by name.
    std::uint32_t atTwelve = 0;
    std::memcpy(&atTwelve, attachment.bytes.get() + 12, 4);
    EXPECT_EQ(atTwelve, static_cast<std::uint32_t>(VESK_RUNTIME_ACCOUNT_NOT_FOUND));
    EXPECT_EQ(attachment->transferId[0], '\0');

    // The history frontier only grows.
    using InboxEntry = std::uint32_t (*)(VeskRuntimeHandle*, const VeskRuntimeAccountInboxRequestV2*,
                                         VeskRuntimeAccountInboxResultV2*);
    // One call in the sequence: the entry, the sequence number sent, and the frontier expected
    // back.
    struct Step {
        InboxEntry entry;
        std::int64_t sequence;
        std::int64_t frontier;
    };
    // The steps build on each other. The frontier starts at 0, advancing to 5 moves it to 5,
    // advancing to 3 still succeeds but leaves it at 5, and the last read confirms 5. The reads
    // send 0 because the frontier entry refuses a request that carries a sequence.
    for (const Step& step : {Step{vesk_runtime_handle_account_history_frontier_v2, 0, 0},
                             Step{vesk_runtime_handle_account_history_advance_v2, 5, 5},
                             Step{vesk_runtime_handle_account_history_advance_v2, 3, 5},
                             Step{vesk_runtime_handle_account_history_frontier_v2, 0, 5}}) {
        inboxRequest.sequence = step.sequence;
        ASSERT_EQ(step.entry(handle_, &inboxRequest, inbox.get()), VESK_RUNTIME_RETURN_RAN);
        EXPECT_EQ(inbox->status, VESK_RUNTIME_ACCOUNT_OK) << step.sequence;
        EXPECT_EQ(inbox->sequence, step.frontier) << step.sequence;
    }
}

// The order of calls is the point here: before a preparation there is no key to reveal, afterwards
// there is one, and acknowledging it must wait until the enrolment has completed.
TEST_F(AccountEntriesOnAHandle, RegistrationPreparesOneIntentAndRevealsItsKey) {
    EXPECT_EQ(registrationKey(VESK_RUNTIME_REGISTRATION_KEY_REVEAL).status,
              static_cast<std::uint32_t>(VESK_RUNTIME_REGISTRATION_KEY_NONE));
    const VeskRuntimeAccountCeremonyRequestV2 request = registration();
    std::string firstBody;
    // Sends the same request twice with a fresh result each time, so the second body cannot be
    // left over from the first call.
    for (int call = 0; call < 2; ++call) {
        CallerStruct<VeskRuntimeAccountCeremonyResultV2> result(2);
        ASSERT_EQ(vesk_runtime_handle_account_enrollment_prepare_v2(handle_, &request, result.get()),
                  VESK_RUNTIME_RETURN_RAN);
        ASSERT_EQ(result->status, VESK_RUNTIME_ACCOUNT_OK);
        EXPECT_EQ(result->outcome, static_cast<std::uint32_t>(VESK_RUNTIME_ENROLLMENT_READY));
        EXPECT_EQ(result->enrollmentValue, 1u);
        // The length of a UUID with its dashes.
        EXPECT_EQ(std::strlen(result->enrollmentId), 36u);
        // Built from pointer and length, so the body is taken exactly as long as the entry reports
        // it.
        const std::string body(result->enrollmentBody, result->enrollmentTextLength);
        EXPECT_NE(body.find("\"capabilityBundle\""), std::string::npos);
        if (call == 0) firstBody = body;
        // In the first round the body is compared with itself. Only the second round can fail.
        EXPECT_EQ(body, firstBody) << "a second preparation hands out the same intent";
    }

    const VeskRuntimeRegistrationKeyResultV1 revealed = registrationKey(VESK_RUNTIME_REGISTRATION_KEY_REVEAL);
    ASSERT_EQ(revealed.status, static_cast<std::uint32_t>(VESK_RUNTIME_REGISTRATION_KEY_REVEALED));
    EXPECT_EQ(revealed.keyState, 1u) << "the enrolment is pending";
    // Fatal because the view below takes a fixed length of 19 and would reach past the end of a
    // shorter key.
    ASSERT_EQ(std::strlen(revealed.registrationKey), 19u);
    const VeskRuntimeText keyText{revealed.registrationKey, 19};
    std::uint8_t secret[10];
    std::uint32_t parsed = 0;
    // The revealed key must be readable by the public parser in the form it is handed out, dashes
    // included.
    ASSERT_EQ(vesk_runtime_parse_recovery_key(&keyText, secret, &parsed), VESK_RUNTIME_RETURN_RAN);
    EXPECT_EQ(parsed, static_cast<std::uint32_t>(VESK_RUNTIME_ACCOUNT_OK));

    // The enrolment is still pending, so the acknowledgement is turned down. The answer carries no
    // key text, and the reveal below shows that the key was not used up.
    const VeskRuntimeRegistrationKeyResultV1 early = registrationKey(VESK_RUNTIME_REGISTRATION_KEY_ACKNOWLEDGE);
    EXPECT_EQ(early.status, static_cast<std::uint32_t>(VESK_RUNTIME_REGISTRATION_KEY_NOT_COMPLETED));
    EXPECT_EQ(early.registrationKey[0], '\0');
    EXPECT_EQ(registrationKey(VESK_RUNTIME_REGISTRATION_KEY_REVEAL).status,
              static_cast<std::uint32_t>(VESK_RUNTIME_REGISTRATION_KEY_REVEALED))
        << "the key stays revealable";
}

// What a work function leaves when the runtime's answer does not fit, or when it throws: the
// result is the prefill again with status UNAVAILABLE, never a part of the answer.
TEST_F(AccountEntriesOnAHandle, AnAnswerThatDoesNotFitLeavesAZeroedResult) {
    // Builds the frame directly so that the test can supply the work function itself. The handle
    // is the fixture's bound one, because the work must be reached.
    const auto frame = commonAccountFrame<VeskRuntimeAccountInboxRequestV2, VeskRuntimeAccountInboxResultV2, 2, 2>();
    auto request = requestOf<VeskRuntimeAccountInboxRequestV2>(2);
    request.generation = generation_;
    // The first round returns doesNotFit and the second throws. Both must leave the same bytes.
    for (bool throws : {false, true}) {
        // The caller's struct is 16 bytes longer than the type, so writes past the known part can
        // be seen.
        CallerStruct<VeskRuntimeAccountInboxResultV2> result(2, 16);
        bool reached = false;
        const std::uint32_t code = runAccountEntry(
            handle_, &request, result.get(), frame,
            [&](MobileAccountRuntimeFacade&, const VeskRuntimeAccountInboxRequestV2&,
                VeskRuntimeAccountInboxResultV2& out) {
                // The work fills in a status, a state and an id before it fails. If the frame did
                // not reset the result, these values would show up in the comparison below.
                reached = true;
                out.status = VESK_RUNTIME_ACCOUNT_OK;
                out.inboxState = 3;
                std::memcpy(out.chatId, kTestUserId, 36);
                if (throws) throw std::runtime_error("storage");
                return AccountWork::doesNotFit;
            });
        // An exception does not leave the frame: the call still returns RAN, and only the status
        // tells of the failure.
        EXPECT_EQ(code, VESK_RUNTIME_RETURN_RAN);
        // Without this, a call refused before the work function ran could be mistaken for a reset
        // result.
        EXPECT_TRUE(reached);
        VeskRuntimeAccountInboxResultV2 expected{};
        // The size keeps the caller's larger value and is not cut down to that of the known
        // struct.
        expected.size = sizeof expected + 16;
        expected.version = 2;
        expected.generation = generation_;
        expected.status = VESK_RUNTIME_ACCOUNT_UNAVAILABLE;
        // Compares the whole struct byte by byte, so a leftover in any field fails the test. The
        // 16 bytes behind it are checked separately.
        EXPECT_EQ(std::memcmp(result.get(), &expected, sizeof expected), 0) << throws;
        EXPECT_TRUE(result.tailUntouched());
    }
}

}  // namespace
}  // namespace vesk::runtime::testing
