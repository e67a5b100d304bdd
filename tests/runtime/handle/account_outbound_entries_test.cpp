// The outbound entries' conversions: intents of creates and mutation creates, prepare's
// capabilities, attachment routes, and the outbound result written only when it fits whole.
#include "handle/account_outbound_entries.h"
#include "runtime/handle/account_structs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace vesk::runtime {
namespace {

using testing::viewOf;

// Checks how outbound requests become intents, preparations and attachment routes, and how an
// outbound answer is written back into fixed C structs. The request side returns an optional that
// is empty on refusal; the result side answers written or doesNotFit. createRequest and
// recordAnswer supply valid starting values, and the tests then move one field at a time across a
// limit. Some checks read the result by byte offset, because callers of the C interface depend on
// the layout as well as on the field names.
constexpr char kSubmissionId[] = "5b000000-0000-4000-8000-000000000001";
constexpr char kTargetId[] = "70000000-0000-4000-8000-000000000001";

// The request keeps a view of the text and not a copy, so the string passed in must live as long
// as the request is used; a temporary would leave the view dangling.
VeskRuntimeAccountOutboundRequestV2 createRequest(const std::string& text) {
    auto request = testing::requestOf<VeskRuntimeAccountOutboundRequestV2>(2);
    request.relationRevision = 3;
    request.clientIntentId = viewOf(kSubmissionId);
    request.senderSecurityAccountId = viewOf("1001");
    request.text = viewOf(text);
    return request;
}

TEST(AccountOutboundEntries, CreateAndMutationCreateBoundTheirTexts) {
    // A create takes 4868 bytes, while an edit of the same length is refused and one of 4765 is
    // accepted. The mutation therefore has a tighter bound than the create request embedded in it.
    const std::string longest(4868, 't');
    const std::string longestEdit(4765, 't');
    VeskRuntimeAccountOutboundRequestV2 create = createRequest(longest);
    const std::optional<AccountOutboundIntent> intent = outboundIntentOf(create);
    ASSERT_TRUE(intent);
    EXPECT_EQ(intent->kind, "text");
    EXPECT_EQ(intent->body.size(), 4868u);
    EXPECT_EQ(intent->submissionId, kSubmissionId);
    EXPECT_EQ(intent->relationRevision, 3u);
    // Only this field changes from the request accepted above, so the refusal can come from
    // nothing else. Relation revisions start at 1 here.
    create.relationRevision = 0;
    EXPECT_FALSE(outboundIntentOf(create)) << "relation revision 0";

    VeskRuntimeAccountMutationRequestV3 mutation{};
    // A mutation carries two headers: its own, with version 3 and the size of the whole struct,
    // and the one inside base, which createRequest fills with version 2 and the size of the base
    // alone.
    mutation.size = sizeof mutation;
    mutation.version = 3;
    mutation.base = createRequest(longest);
    mutation.targetMessageId = viewOf(kTargetId);
    mutation.expectedRevision = 1;
    struct Case {
        const char* name;
        std::uint32_t kind;
        const std::string* text;
        std::uint64_t expectedRevision;
        std::uint32_t acceptedRevision;
        const char* resultKind;  // null: refused
    };
    // The rows also fix what is allowed: a revoke passes with expected revision 0 and with a text
    // present. The expected revision is 64 bits wide in the request and 32 bits signed in the
    // intent, and 2147483647 is refused although it would still fit. A mutation create also may
    // not bring an accepted revision.
    const Case cases[] = {
        {"edit of 4868 bytes", VESK_RUNTIME_ACCOUNT_MUTATION_EDIT, &longest, 1, 0, nullptr},
        {"edit of 4765 bytes", VESK_RUNTIME_ACCOUNT_MUTATION_EDIT, &longestEdit, 1, 0, "edit"},
        {"revoke", VESK_RUNTIME_ACCOUNT_MUTATION_REVOKE, &longestEdit, 0, 0, "revoke"},
        {"kind 3", 3, &longestEdit, 1, 0, nullptr},
        {"kind 0", 0, &longestEdit, 1, 0, nullptr},
        {"expected revision 2147483647", VESK_RUNTIME_ACCOUNT_MUTATION_EDIT, &longestEdit, 2147483647u, 0, nullptr},
        {"an accepted revision", VESK_RUNTIME_ACCOUNT_MUTATION_EDIT, &longestEdit, 1, 2, nullptr},
    };
    for (const Case& c : cases) {
        mutation.mutationKind = c.kind;
        mutation.base.text = viewOf(*c.text);
        mutation.expectedRevision = c.expectedRevision;
        mutation.acceptedRevision = c.acceptedRevision;
        const std::optional<AccountOutboundIntent> changed = mutationIntentOf(mutation);
        // This has to be an assertion: if a row expected to be refused were converted, its null
        // resultKind would reach the string comparison below.
        ASSERT_EQ(changed.has_value(), c.resultKind != nullptr) << c.name;
        if (!changed) continue;
        EXPECT_EQ(changed->kind, c.resultKind) << c.name;
        EXPECT_EQ(changed->targetMessageId, kTargetId) << c.name;
        // The narrowing cast loses nothing, because the rows that get this far have an expected
        // revision of 0 or 1.
        EXPECT_EQ(changed->expectedRevision, static_cast<std::int32_t>(c.expectedRevision)) << c.name;
    }
    mutation.mutationKind = VESK_RUNTIME_ACCOUNT_MUTATION_EDIT;
    mutation.base.optionalReferenceId = viewOf(kTargetId);
    EXPECT_FALSE(mutationIntentOf(mutation)) << "a mutation replies to nothing";
}

TEST(AccountOutboundEntries, PrepareTakesTheRecordRevisionAsItsSecondValue) {
    auto request = testing::requestOf<VeskRuntimeAccountOutboundRequestV2>(2);
    request.outboxId = viewOf(kSubmissionId);
    request.capabilityText3 = viewOf("{peer}");
    // The generic capability slots get their meaning in the conversion: value 1 becomes the
    // expected trust revision and value 2 the record's revision. The values 5 and 2 differ so that
    // a swap is caught.
    request.capabilityValue1 = 5;
    request.capabilityValue2 = 2;
    // Flag 3 belongs to the peer bundle, the same number as the text slot that carries it. The
    // other flags stay 0 and must come out false.
    request.capabilityFlag3 = 1;
    const std::optional<AccountOutboundPreparation> preparation = outboundPreparationOf(request);
    ASSERT_TRUE(preparation);
    EXPECT_EQ(preparation->outboxId, kSubmissionId);
    EXPECT_EQ(preparation->capabilities.peerBundle, "{peer}");
    EXPECT_EQ(preparation->capabilities.expectedTrustRevision, 5u);
    EXPECT_EQ(preparation->capabilities.revision, 2u);
    EXPECT_TRUE(preparation->capabilities.peerBundleAvailable);
    EXPECT_FALSE(preparation->capabilities.ownSigningBundleAvailable);
    // Flags are strictly 0 or 1. A 2 refuses the whole request and is not read as true.
    request.capabilityFlag1 = 2;
    EXPECT_FALSE(outboundPreparationOf(request));
}

TEST(AccountOutboundEntries, AttachmentRoutesTakeA64BitGeneration) {
    auto request = testing::requestOf<VeskRuntimeAccountAttachmentRequestV2>(2);
    request.operation = VESK_RUNTIME_ATTACHMENT_BIND;
    request.transferId = viewOf(std::string_view("transfer-1"));
    request.clientIntentId = viewOf(kSubmissionId);
    request.createdAt = viewOf("2026-12-17T10:00:00Z");
    request.metadata = testing::bytesView("image/jpeg");
    // The request's generation is unsigned and the route's is signed, so the largest value that
    // survives the conversion is 2^63 - 1.
    request.routeGeneration = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const std::optional<AccountAttachmentRoute> route = attachmentRouteOf(request);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->generation, std::numeric_limits<std::int64_t>::max());
    // The request names no kind; the conversion itself sets "attachment" on the intent.
    EXPECT_EQ(route->intent.kind, "attachment");
    EXPECT_EQ(route->intent.submissionId, kSubmissionId);
    EXPECT_EQ(route->metadata.size(), 10u);
    // Unsigned addition gives 2^63 without overflow, the first value a signed 64-bit generation
    // cannot hold.
    request.routeGeneration += 1;
    EXPECT_FALSE(attachmentRouteOf(request)) << "above INT64_MAX";
    // Goes back to a valid generation first, so that the cursor set next is the one reason left
    // for a refusal.
    request.routeGeneration = 1;
    request.afterTransferId = viewOf("x");
    EXPECT_FALSE(attachmentRouteOf(request)) << "bind names no cursor";
}

// Builds an answer that can be written whenever the kind is known. The body is 4868 bytes for
// every kind, already the longest the result takes, so one more byte is enough to spoil it. There
// is no attempt and no acceptance; tests add these when they need them.
AccountOutboundResult recordAnswer(const char* kind) {
    AccountOutboundResult answer;
    answer.status = AccountSecurityStatus::ok;
    AccountOutboundRecord& record = answer.record.emplace();
    record.intent.kind = kind;
    record.intent.submissionId = kSubmissionId;
    record.intent.senderSecurityAccountId = "1001";
    record.intent.body = SensitiveBytes(std::vector<std::uint8_t>(4868, 'b'));
    record.outboxId = "0b000000-0000-4000-8000-000000000001";
    record.messageId = kTargetId;
    record.clientId = "c1000000-0000-4000-8000-000000000001";
    record.revision = 6;
    record.state = AccountOutboxState::prepared;
    return answer;
}

TEST(AccountOutboundEntries, ResultsAreWrittenWholeOrRefused) {
    // The result has room for a submission of 49152 bytes, so it lives on the heap and not on the
    // stack. make_unique also zeroes it.
    auto result = std::make_unique<VeskRuntimeAccountOutboundResultV3>();
    ASSERT_EQ(writeOutboundResult(recordAnswer("edit"), *result), AccountWork::written);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(result.get());
    std::uint64_t revision = 0;
    // Copying raw bytes from a fixed offset checks the layout itself: a field inserted or
    // reordered in the struct would move the revision away from byte 32 even though access by name
    // still worked. memcpy also avoids reading through a wrongly typed pointer.
    std::memcpy(&revision, bytes + 32, 8);
    EXPECT_EQ(revision, 6u) << "revision at 32";
    std::uint32_t textLength = 0;
    std::memcpy(&textLength, bytes + 5316, 4);
    EXPECT_EQ(textLength, 4868u) << "textLength at 5316";
    // The string is read up to its first NUL, so this checks the terminator as well as the offset.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 175)), kSubmissionId) << "submission id at 175";
    EXPECT_EQ(result->kind, static_cast<std::uint32_t>(VESK_RUNTIME_OUTBOUND_EDIT));
    // The plain number is used and not the enum, so renumbering the prepared state would fail
    // here.
    EXPECT_EQ(result->state, 3u);
    // recordAnswer leaves out both optional parts, and their absence is reported by these flags.
    EXPECT_EQ(result->hasSubmission, 0u);
    EXPECT_EQ(result->hasAcceptance, 0u);

    struct Case {
        const char* name;
        void (*change)(AccountOutboundResult&);
        AccountWork work;
    };
    const Case cases[] = {
        {"submission of 49152",
         [](AccountOutboundResult& a) {
             // The 2 is the attempt number and the 9 its generation, checked after the call. 49152
             // bytes is the longest submission written; the next row adds one byte and is refused.
             a.attempt = AccountOutboundAttempt{a.record->outboxId, 2, 9, std::string(49152, 's')};
         },
         AccountWork::written},
        {"submission of 49153",
         [](AccountOutboundResult& a) {
             a.attempt = AccountOutboundAttempt{a.record->outboxId, 2, 9, std::string(49153, 's')};
         },
         AccountWork::doesNotFit},
        {"unknown kind", [](AccountOutboundResult& a) { a.record->intent.kind = "poll"; }, AccountWork::doesNotFit},
        {"a text of 4869 bytes",
         [](AccountOutboundResult& a) { a.record->intent.body = SensitiveBytes(std::vector<std::uint8_t>(4869, 'b')); },
         AccountWork::doesNotFit},
        {"an id of 37", [](AccountOutboundResult& a) { a.record->clientId += "0"; }, AccountWork::doesNotFit},
        {"an accepted status of 17",
         [](AccountOutboundResult& a) {
             // emplace makes the acceptance present with just its status filled in, here 17
             // characters long.
             a.record->acceptance.emplace().status = std::string(17, 's');
         },
         AccountWork::doesNotFit},
    };
    for (const Case& c : cases) {
        AccountOutboundResult answer = recordAnswer("text");
        c.change(answer);
        auto out = std::make_unique<VeskRuntimeAccountOutboundResultV3>();
        EXPECT_EQ(writeOutboundResult(answer, *out), c.work) << c.name;
        // The one written row is the submission of 49152 bytes, so its values are checked
        // directly. Another row that expects written would need its own expected values here.
        if (c.work == AccountWork::written) {
            EXPECT_EQ(out->hasSubmission, 1u) << c.name;
            EXPECT_EQ(out->submissionLength, 49152u) << c.name;
            EXPECT_EQ(out->attempt, 2u) << c.name;
            EXPECT_EQ(out->attemptGeneration, 9u) << c.name;
        }
    }
}

TEST(AccountOutboundEntries, AReadAnswersTheStateKindAndHowAGivenUpRecordEnded) {
    struct Case {
        const char* name;
        AccountOutboxState state;
        const char* failureCode;
        std::uint32_t ending;
    };
    // The ending depends on the state first and the failure code second. Records that have not
    // failed answer NONE; for failed ones "withdrawn_by_revoke" answers WITHDRAWN, and the two
    // other codes both answer REFUSED.
    const Case cases[] = {
        {"prepared", AccountOutboxState::prepared, "", VESK_RUNTIME_OUTBOUND_ENDING_NONE},
        {"accepted", AccountOutboxState::accepted, "", VESK_RUNTIME_OUTBOUND_ENDING_NONE},
        {"refused for good", AccountOutboxState::failed, "invalid_input", VESK_RUNTIME_OUTBOUND_ENDING_REFUSED},
        {"at the limit", AccountOutboxState::failed, "not_deliverable", VESK_RUNTIME_OUTBOUND_ENDING_REFUSED},
        {"withdrawn by a revoke", AccountOutboxState::failed, "withdrawn_by_revoke",
         VESK_RUNTIME_OUTBOUND_ENDING_WITHDRAWN},
    };
    for (const Case& c : cases) {
        AccountOutboundResult answer = recordAnswer("edit");
        answer.record->state = c.state;
        answer.record->failureCode = c.failureCode;
        VeskRuntimeAccountOutboundReadResultV1 out{};
        ASSERT_EQ(writeOutboundRead(answer, out), AccountWork::written) << c.name;
        EXPECT_EQ(out.status, static_cast<std::uint32_t>(VESK_RUNTIME_ACCOUNT_OK)) << c.name;
        EXPECT_EQ(out.state, static_cast<std::uint32_t>(numberOf(c.state))) << c.name;
        EXPECT_EQ(out.kind, static_cast<std::uint32_t>(VESK_RUNTIME_OUTBOUND_EDIT)) << c.name;
        EXPECT_EQ(out.ending, c.ending) << c.name;
    }
    // An answer without a record is still written: the status alone tells the caller that nothing
    // was found, and the state stays 0.
    AccountOutboundResult absent;
    absent.status = AccountSecurityStatus::notFound;
    VeskRuntimeAccountOutboundReadResultV1 out{};
    ASSERT_EQ(writeOutboundRead(absent, out), AccountWork::written);
    EXPECT_EQ(out.status, static_cast<std::uint32_t>(VESK_RUNTIME_ACCOUNT_NOT_FOUND));
    EXPECT_EQ(out.state, 0u);
    // A kind without a number is refused here too, as in the full result, and not passed on as
    // some default.
    AccountOutboundResult unknown = recordAnswer("poll");
    EXPECT_EQ(writeOutboundRead(unknown, out), AccountWork::doesNotFit);
}

}  // namespace
}  // namespace vesk::runtime
