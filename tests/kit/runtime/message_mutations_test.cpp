// Hides and the outbound mutation queue, the stored send decision and the peer key notice: the
// road on two real profiles, and the answers a real runtime cannot give through entries that
// script them (counting their calls).
#include "kit/auth/send_decision_name.h"
#include "kit/runtime/message_mutations.h"
#include "kit/runtime/peer_key_notice.h"
#include "kit/runtime/relation_decision.h"
#include "kit/runtime/runtime_fixture.h"
#include "kit/support/conversation_pair.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vesk::kit::testing {
namespace {

// What the scripted entries answer, and how often they were called.
struct MutationScript {
    // Counts calls across the scripted entries that share this object. Tests compare it before and
    // after a call: an unchanged count proves that a bad argument or a stale generation was turned
    // away before the entry was reached.
    int calls = 0;
    VeskRuntimeCreateMessageMutationResultV1 hide{};
    VeskRuntimeListOutboundMessageMutationsResultV1 list{};
    // Kept apart from the list result because the entry hands it back through the request's
    // payloadLength pointer. A test can so report body bytes while the result itself still claims
    // none.
    std::uint64_t bodyBytes = 0;
    // A copy of the last trust request, so a test can check its fields after the call that built
    // it has returned.
    VeskRuntimeAccountTrustRequestV2 lastTrust{};
};
// The entries are plain function pointers with no context argument for a test, so the script has
// to live at namespace scope. Both fixtures replace it in SetUp, otherwise counts and answers
// would leak from one test into the next.
MutationScript mutationScript;

// Copies a scripted answer over the caller's result but keeps the size and version the caller
// filled in. The scripted structs are zeroed and leave both at 0, so a bare copy would wipe the
// caller's header. The memcpy needs Result to be a plain C struct.
template <typename Result>
void answerMutation(Result* result, const Result& scripted) {
    const std::uint32_t size = result->size;
    const std::uint32_t version = result->version;
    std::memcpy(result, &scripted, sizeof scripted);
    result->size = size;
    result->version = version;
}

// Ignores the request and returns 0, the code for a call that went through. Whether the hide
// worked is then told by the scripted status and echo alone, which is what the facade has to
// judge.
std::uint32_t scriptedMutationHide(VeskRuntimeHandle*, const VeskRuntimeCreateMessageMutationRequestV1*,
                           VeskRuntimeCreateMessageMutationResultV1* result) {
    ++mutationScript.calls;
    answerMutation(result, mutationScript.hide);
    return 0;
}

// Ignores the cursor in the request and gives the same scripted mutation every time. That lets a
// test present the cursor's own mutation as if it came next.
std::uint32_t scriptedList(VeskRuntimeHandle*, const VeskRuntimeListOutboundMessageMutationsRequestV1* request,
                           VeskRuntimeListOutboundMessageMutationsResultV1* result) {
    ++mutationScript.calls;
    answerMutation(result, mutationScript.list);
    *request->payloadLength = mutationScript.bodyBytes;
    return 0;
}

// Forwards to the real runtime after counting, so its answers come from the opened profile:
// completing a mutation that was never queued gives NotFound.
std::uint32_t countedComplete(VeskRuntimeHandle* handle, const VeskRuntimeCompleteOutboundMessageMutationRequestV1* request,
                              VeskRuntimeCompleteOutboundMessageMutationResultV1* result) {
    ++mutationScript.calls;
    return vesk_runtime_handle_complete_outbound_message_mutation_v1(handle, request, result);
}

// Counts, then reads the real profile. The count is what tells a stale answer made up by the
// facade from one given by the runtime.
std::uint32_t countedDecisionRead(VeskRuntimeHandle* handle, const VeskRuntimeReadDirectRelationDecisionRequestV1* request,
                                  VeskRuntimeReadDirectRelationDecisionResultV1* result) {
    ++mutationScript.calls;
    return vesk_runtime_handle_read_direct_relation_decision_v1(handle, request, result);
}

// Records the request and sets just the status. The other result fields stay as the caller
// prepared them.
std::uint32_t recordedMutationTrustCommand(VeskRuntimeHandle*, const VeskRuntimeAccountTrustRequestV2* request,
                                   VeskRuntimeAccountTrustResultV2* result) {
    ++mutationScript.calls;
    mutationScript.lastTrust = *request;
    result->status = VESK_RUNTIME_ACCOUNT_OK;
    return 0;
}

// Stores the UTF-8 bytes without a terminator and sets the length in bytes, not in QString
// characters. The field must be large enough for the text, since nothing is cut off here.
void putMutationText(char* field, std::uint32_t& length, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::memcpy(field, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    length = static_cast<std::uint32_t>(bytes.size());
}

// Runs hides and trust reads against two real profiles in a conversation. No scripted entry is
// installed here, so the answers come from the stored state of both sides.
class MessageMutations : public ::testing::Test {
protected:
    void SetUp() override {
        mutationScript = MutationScript{};
        pair_.open();
    }

    ConversationPair pair_;
};

// Follows one hide through the whole queue: queued, repeated, listed, completed, gone. The steps
// build on each other, as completion needs the mutation exactly as the list returned it.
TEST_F(MessageMutations, AHiddenIncomingMessageIsListedOnceAndCompleted) {
    // A fatal assertion leaves just the function it stands in, so a failure raised while the pair
    // was opened is looked up here before the profiles are used.
    ASSERT_FALSE(HasFatalFailure());
    const QString chat = uuidText('c', 1);
    const std::optional<QString> message = pair_.deliverText(chat, QStringLiteral("hide me"));
    ASSERT_TRUE(message);
    Runtime& bobs = pair_.bob().runtime();
    const RuntimeGeneration g = pair_.bob().generation();
    const QString mutationId = uuidText('f', 1);
    const QString at = QStringLiteral("2026-12-18T03:00:00.000Z");

    const RuntimeResult<std::uint32_t> hidden = bobs.hideMessage(chat, *message, mutationId, at, g);
    ASSERT_TRUE(hidden.value) << numberOf(hidden.failure.kind) << "/" << hidden.failure.code;
    ASSERT_EQ(*hidden.value, numberOf(HideOutcome::Queued));
    // The same mutation id with the same arguments is a repeat, reported as a value and not as a
    // failure. The listing below shows that it added no second entry.
    EXPECT_EQ(bobs.hideMessage(chat, *message, mutationId, at, g).value, numberOf(HideOutcome::Duplicate));

    // An empty cursor starts at the head of the queue. The outer optional is empty when the read
    // failed, the inner one when the read worked but found nothing, so both are checked before the
    // double dereference.
    const RuntimeResult<std::optional<OutboundMessageMutation>> listed = bobs.listOutboundMessageMutations(QString(), g);
    ASSERT_TRUE(listed.value && *listed.value) << numberOf(listed.failure.kind);
    const OutboundMessageMutation mutation = **listed.value;
    EXPECT_EQ(mutation.mutationId, mutationId);
    EXPECT_EQ(mutation.conversationId, chat);
    EXPECT_EQ(mutation.messageId, *message);
    // A zero here would make the mutation impossible to complete, because completion refuses
    // generation 0 as invalid input.
    EXPECT_NE(mutation.generation, 0u);
    // With the listed mutation's own id as cursor, the list looks strictly behind it. A second
    // entry left by the repeated hide would show up here.
    const RuntimeResult<std::optional<OutboundMessageMutation>> after =
        bobs.listOutboundMessageMutations(mutationId, g);
    ASSERT_TRUE(after.value);
    EXPECT_EQ(*after.value, std::nullopt) << "nothing after the cursor";

    // An accepted mutation is completed with an empty code. A code given with this result is
    // refused, as the scripted test below shows.
    const RuntimeResult<std::uint32_t> completed =
        bobs.completeOutboundMessageMutation(mutation, numberOf(MutationResult::Accepted), QString(), g);
    ASSERT_TRUE(completed.value) << numberOf(completed.failure.kind);
    EXPECT_EQ(*completed.value, numberOf(MutationCompletion::Applied));
    // Compares with a filled outer optional around an empty inner one. Comparing with a plain
    // nullopt would also pass if the read itself had failed.
    EXPECT_EQ(bobs.listOutboundMessageMutations(QString(), g).value,
              std::optional<std::optional<OutboundMessageMutation>>(std::in_place, std::nullopt));

    // A fresh mutation id keeps the repeat check out of the way, so the upper-case message id is
    // the reason for the refusal. Ids must arrive in lower case and are not folded for the caller.
    EXPECT_EQ(bobs.hideMessage(chat, message->toUpper(), uuidText('f', 2), at, g).failure.kind,
              RuntimeFailureKind::InvalidInput);
    // The time text is limited in length: 65 characters are refused, while the 24 of the timestamp
    // above pass.
    EXPECT_EQ(bobs.hideMessage(chat, *message, uuidText('f', 2), QString(65, QLatin1Char('1')), g).failure.kind,
              RuntimeFailureKind::InvalidInput);
    // QUuid would read an id in braces, but a cursor has to be the bare text.
    EXPECT_EQ(bobs.listOutboundMessageMutations(QStringLiteral("{") + mutationId + QStringLiteral("}"), g).failure.kind,
              RuntimeFailureKind::InvalidInput);
}

// Feeds hand-made results to the reader, whose arguments are the call's return code, the result
// and the mutation id that was asked for. One struct is altered step by step, so the order of the
// assignments matters.
TEST(MessageMutationAnswers, HideResultsAreCheckedByStatus) {
    const QString id = uuidText('f', 1);
    VeskRuntimeCreateMessageMutationResultV1 result{};
    result.status = VESK_RUNTIME_CREATE_MUTATION_CREATED;
    result.generation = 0;
    putMutationText(result.mutationId, result.mutationIdLength, id);
    // A malformed answer carries the status it came with as its code: 1 here, 8 further down.
    EXPECT_EQ(readHideResult(0, result, id).failure, runtimeFailure(RuntimeFailureKind::MalformedAnswer, 1))
        << "status 1 without a generation echo";
    result.generation = 7;
    EXPECT_EQ(readHideResult(0, result, id).value, 1u);
    // The result still echoes the first id while the second was asked for. An echo of another
    // mutation must not count as success for this one.
    EXPECT_EQ(readHideResult(0, result, uuidText('f', 2)).failure.kind, RuntimeFailureKind::MalformedAnswer);
    // A duplicate has to echo the id as well. Generation 7 is still set, so the emptied id alone
    // causes the refusal.
    result.status = VESK_RUNTIME_CREATE_MUTATION_DUPLICATE;
    result.mutationIdLength = 0;
    EXPECT_EQ(readHideResult(0, result, id).failure.kind, RuntimeFailureKind::MalformedAnswer);

    // Starts again from a zeroed struct: generation 0 and a foreign id would both be refused for
    // status 1, yet status 7 passes with them.
    VeskRuntimeCreateMessageMutationResultV1 local{};
    local.status = VESK_RUNTIME_CREATE_MUTATION_APPLIED_HERE;
    putMutationText(local.mutationId, local.mutationIdLength, uuidText('9', 9));
    EXPECT_EQ(readHideResult(0, local, id).value, 7u) << "a local hide echoes nothing that matters";
    // An unknown status is not passed on as a value. The failure keeps the number 8 so it can be
    // reported.
    local.status = 8;
    EXPECT_EQ(readHideResult(0, local, id).failure, runtimeFailure(RuntimeFailureKind::MalformedAnswer, 8));
    // Status 5 also needs no matching echo: the foreign id and the zero generation are still in
    // place.
    local.status = 5;
    EXPECT_EQ(readHideResult(0, local, id).value, 5u) << "the stale status is a value";
    // The length is checked even for a status whose echo is otherwise ignored, so an impossible
    // length of 65 is refused before it could be used to read the field.
    local.mutationIdLength = 65;
    EXPECT_EQ(readHideResult(0, local, id).failure.kind, RuntimeFailureKind::MalformedAnswer);
    // A nonzero return code is judged first. The bad length from the step before is still there,
    // but the failure is the interface error with code 6.
    EXPECT_EQ(readHideResult(6, local, id).failure, runtimeFailure(RuntimeFailureKind::InterfaceError, 6));
}

// Builds the smallest listed hide the reader accepts. The fields left at zero are part of that: a
// hide has no expected revision, no body and no sender device, and the table in the next test
// breaks these one at a time.
VeskRuntimeListOutboundMessageMutationsResultV1 listedHide(const QString& mutationId) {
    VeskRuntimeListOutboundMessageMutationsResultV1 result{};
    result.status = VESK_RUNTIME_LIST_MUTATION_FOUND;
    result.kind = VESK_RUNTIME_MUTATION_HIDE;
    result.generation = 3;
    putMutationText(result.mutationId, result.mutationIdLength, mutationId);
    putMutationText(result.conversationId, result.conversationIdLength, uuidText('c', 1));
    putMutationText(result.messageId, result.messageIdLength, uuidText('d', 1));
    return result;
}

// Starts from a good answer, then breaks one rule per case. The reader takes the return code, the
// result, the body byte count reported beside it and the cursor that was sent.
TEST(MessageMutationAnswers, AListedMutationMustBeAHideThatAdvancesTheCursor) {
    const QString cursor = uuidText('f', 1);
    const QString next = uuidText('f', 2);
    const RuntimeResult<std::optional<OutboundMessageMutation>> read =
        readOutboundMutationList(0, listedHide(next), 0, cursor);
    ASSERT_TRUE(read.value && *read.value);
    EXPECT_EQ(**read.value, (OutboundMessageMutation{next, uuidText('c', 1), uuidText('d', 1), 3}));

    // A case without captures converts to a plain function pointer, so the table needs no
    // std::function. The body byte count has its own field because it travels outside the result
    // struct.
    struct Case {
        const char* name;
        void (*spoil)(VeskRuntimeListOutboundMessageMutationsResultV1&);
        std::uint64_t bodyBytes;
    };
    // Each row changes one thing, so a failing name points at one rule. The upper-case row writes
    // a valid hex digit, which leaves letter case as its only offence, and the row for needed body
    // bytes leaves the result untouched.
    const Case cases[] = {
        {"edit kind", [](auto& r) { r.kind = VESK_RUNTIME_MUTATION_EDIT; }, 0},
        {"expected revision", [](auto& r) { r.expectedRevision = 1; }, 0},
        {"carries a body", [](auto& r) { r.carriesArtifact = 1; }, 0},
        {"body length", [](auto& r) { r.payloadLength = 1; }, 0},
        {"body bytes needed", [](auto&) {}, 1},
        {"sender device",
         [](auto& r) { putMutationText(r.senderDeviceId, r.senderDeviceIdLength, uuidText('e', 1)); }, 0},
        {"generation 0", [](auto& r) { r.generation = 0; }, 0},
        {"upper-case message id", [](auto& r) { r.messageId[0] = 'C'; }, 0},
        {"length beyond the field", [](auto& r) { r.conversationIdLength = 65; }, 0},
    };
    for (const Case& c : cases) {
        // A new result for each case, otherwise the damage from earlier rows would add up and hide
        // a rule that no longer works.
        VeskRuntimeListOutboundMessageMutationsResultV1 result = listedHide(next);
        c.spoil(result);
        EXPECT_EQ(readOutboundMutationList(0, result, c.bodyBytes, cursor).failure.kind,
                  RuntimeFailureKind::MalformedAnswer)
            << c.name;
    }
    // A caller that pages by passing the last id back would get the same mutation forever if this
    // were accepted. The failure carries status 1, that of a found entry.
    EXPECT_EQ(readOutboundMutationList(0, listedHide(cursor), 0, cursor).failure,
              runtimeFailure(RuntimeFailureKind::MalformedAnswer, 1))
        << "the cursor's own mutation again";
    VeskRuntimeListOutboundMessageMutationsResultV1 other{};
    other.status = VESK_RUNTIME_LIST_MUTATION_STALE;
    EXPECT_EQ(readOutboundMutationList(0, other, 0, cursor).failure.kind, RuntimeFailureKind::StaleGeneration);
    // A hide has no body, so a buffer that is too small is no cue to retry with a larger one. It
    // ends as an unexpected status with code 3, unlike the stale status, which has a failure kind
    // of its own.
    other.status = VESK_RUNTIME_LIST_MUTATION_BUFFER_TOO_SMALL;
    EXPECT_EQ(readOutboundMutationList(0, other, 0, cursor).failure,
              runtimeFailure(RuntimeFailureKind::UnexpectedStatus, 3));
}

// Opens a real runtime with five of its entries replaced. Hide, list and trust answers come from
// the script, while completion and decision reads are counted and passed on to the real profile.
class ScriptedMutations : public ::testing::Test {
protected:
    void SetUp() override {
        mutationScript = MutationScript{};
        RuntimeEntries entries;
        // The entries must be set before the folder opens the runtime, since the table is handed
        // over in that call.
        entries.createMessageMutationV1 = &scriptedMutationHide;
        entries.listOutboundMessageMutationsV1 = &scriptedList;
        entries.completeOutboundMessageMutationV1 = &countedComplete;
        entries.readDirectRelationDecisionV1 = &countedDecisionRead;
        entries.accountTrustCommandV2 = &recordedMutationTrustCommand;
        OpenRuntimeResult opened = folder_.open(0, entries);
        ASSERT_TRUE(opened.runtime);
        std::uint64_t generation = 0;
        // A true return means failure here; the new generation number comes back through the
        // argument.
        ASSERT_FALSE(opened.runtime->openGeneration(generation));
        generation_ = RuntimeGeneration{generation};
        // Moved into the member last, so opened_ stays empty if an earlier assertion ended SetUp.
        // The tests check it before use.
        opened_ = std::move(opened.runtime);
    }

    RuntimeProfileFolder folder_;
    RuntimeGeneration generation_;
    // Declared after the folder, so it is destroyed first and the runtime closes while its profile
    // folder still exists.
    std::unique_ptr<Runtime> opened_;
};

// Tracks the call count along the way: 1 after the hide, 3 after two lists, and still 3 after the
// refused completions.
TEST_F(ScriptedMutations, FacadeCallsCheckArgumentsBeforeCallingAndReadTheirAnswers) {
    ASSERT_TRUE(opened_);
    Runtime& runtime = *opened_;
    const QString mutationId = uuidText('f', 1);
    // The scripted generation stays 0 on purpose: a created hide without a generation is malformed
    // even when the id echo is right.
    mutationScript.hide.status = VESK_RUNTIME_CREATE_MUTATION_CREATED;
    putMutationText(mutationScript.hide.mutationId, mutationScript.hide.mutationIdLength, mutationId);
    EXPECT_EQ(runtime.hideMessage(uuidText('c', 1), uuidText('d', 1), mutationId, QStringLiteral("t"), generation_)
                  .failure.kind,
              RuntimeFailureKind::MalformedAnswer)
        << "status 1 with a generation echo of 0";
    // The entry was reached once, so the verdict came from reading its answer and not from an
    // argument check.
    EXPECT_EQ(mutationScript.calls, 1);

    // The scripted list returns the very id that is passed as cursor, which the reader has to
    // refuse.
    mutationScript.list = listedHide(mutationId);
    EXPECT_EQ(runtime.listOutboundMessageMutations(mutationId, generation_).failure.kind,
              RuntimeFailureKind::MalformedAnswer);
    // The list runs from an empty cursor this time, so the cursor rule cannot be what fails. The 5
    // bytes reported through payloadLength are the reason.
    mutationScript.bodyBytes = 5;
    EXPECT_EQ(runtime.listOutboundMessageMutations(QString(), generation_).failure.kind,
              RuntimeFailureKind::MalformedAnswer);
    EXPECT_EQ(mutationScript.calls, 3);

    // This mutation is well formed but was never queued in the profile, which decides the answer
    // once a completion gets through.
    const OutboundMessageMutation mutation{mutationId, uuidText('c', 1), uuidText('d', 1), generation_.value};
    struct Completion {
        std::uint32_t result;
        const char* code;
    };
    // Result 1 takes no code, 2 and 3 require one, and 0 and 4 are out of range whatever the code
    // is.
    for (const Completion c : {Completion{1, "oops"}, Completion{2, ""}, Completion{3, ""}, Completion{0, ""},
                               Completion{4, "x"}}) {
        EXPECT_EQ(runtime.completeOutboundMessageMutation(mutation, c.result, QString::fromLatin1(c.code), generation_)
                      .failure.kind,
                  RuntimeFailureKind::InvalidInput)
            << c.result << " " << c.code;
    }
    OutboundMessageMutation noGeneration = mutation;
    noGeneration.generation = 0;
    EXPECT_EQ(runtime.completeOutboundMessageMutation(noGeneration, 1, QString(), generation_).failure.kind,
              RuntimeFailureKind::InvalidInput);
    // A code is required with result 3, but 65 characters are too many.
    EXPECT_EQ(runtime.completeOutboundMessageMutation(mutation, 3, QString(65, QLatin1Char('x')), generation_)
                  .failure.kind,
              RuntimeFailureKind::InvalidInput);
    EXPECT_EQ(mutationScript.calls, 3) << "no completion reached the runtime";
    // Result 2 with a short code passes the checks and reaches the real runtime. An unknown
    // mutation is an ordinary outcome, so it comes back as a value and not as a failure.
    const RuntimeResult<std::uint32_t> unknown =
        runtime.completeOutboundMessageMutation(mutation, 2, QStringLiteral("busy"), generation_);
    ASSERT_TRUE(unknown.value) << numberOf(unknown.failure.kind);
    EXPECT_EQ(*unknown.value, numberOf(MutationCompletion::NotFound));
    // The arguments are good here, so the default generation is what makes the call stale.
    EXPECT_EQ(runtime.completeOutboundMessageMutation(mutation, 1, QString(), RuntimeGeneration{}).failure.kind,
              RuntimeFailureKind::StaleGeneration);
}

// Compares two ways of having no decision: the profile holds none, or the caller's generation is
// out of date. Both are values with an outcome, not failures.
TEST_F(ScriptedMutations, ADecisionReadWithoutAStoredDecisionIsAbsentAndAStaleOneMakesNoCall) {
    ASSERT_TRUE(opened_);
    const RuntimeResult<DirectRelationDecisionRead> absent =
        opened_->readDirectRelationDecision(uuidText('c', 1), generation_);
    ASSERT_TRUE(absent.value);
    EXPECT_EQ(absent.value->outcome, numberOf(DecisionReadOutcome::Absent));
    // Even without a stored decision the field says NotAuthorized, so a caller that looks at the
    // decision alone does not take absence for permission.
    EXPECT_EQ(absent.value->decision, numberOf(SendDecisionCode::NotAuthorized));
    EXPECT_EQ(absent.value->relationRevision, 0);
    EXPECT_EQ(mutationScript.calls, 1);
    // One above the open generation is enough to be stale. The count stays at 1 because the facade
    // answers this without asking the runtime.
    const RuntimeResult<DirectRelationDecisionRead> stale =
        opened_->readDirectRelationDecision(uuidText('c', 1), RuntimeGeneration{generation_.value + 1});
    ASSERT_TRUE(stale.value);
    EXPECT_EQ(stale.value->outcome, numberOf(DecisionReadOutcome::Stale));
    EXPECT_EQ(stale.value->decision, numberOf(SendDecisionCode::NotAuthorized));
    EXPECT_EQ(mutationScript.calls, 1) << "no call";
    // An overlong conversation id of 1025 characters is a caller's mistake and therefore a
    // failure, unlike the two outcomes above.
    EXPECT_EQ(opened_->readDirectRelationDecision(QString(1025, QLatin1Char('c')), generation_).failure.kind,
              RuntimeFailureKind::InvalidInput);
}

// A found decision is passed on only if all its numbers are in range. Otherwise the reader still
// returns a value, but with the outcome Unreadable and fixed fallback numbers.
TEST(RelationDecisionAnswers, FoundOnlyWithinRangeElseUnreadable) {
    VeskRuntimeReadDirectRelationDecisionResultV1 result{};
    result.status = VESK_RUNTIME_DECISION_READ_FOUND;
    result.decisionCode = 4;
    result.relationRevision = 2;
    result.decisionVersion = 9;
    const RuntimeResult<DirectRelationDecisionRead> found = readRelationDecisionResult(0, result);
    ASSERT_TRUE(found.value);
    EXPECT_EQ(found.value->outcome, numberOf(DecisionReadOutcome::Found));
    EXPECT_EQ(found.value->decision, 4u);
    EXPECT_EQ(found.value->relationRevision, 2);
    EXPECT_EQ(found.value->decisionVersion, 9);
    // The unary plus turns each lambda into a function pointer. Without it the four would have
    // different types and could not share one initializer list.
    for (const auto& spoil : {+[](VeskRuntimeReadDirectRelationDecisionResultV1& r) { r.decisionCode = 6; },
                              +[](VeskRuntimeReadDirectRelationDecisionResultV1& r) { r.relationRevision = 0; },
                              +[](VeskRuntimeReadDirectRelationDecisionResultV1& r) { r.decisionVersion = -1; },
                              +[](VeskRuntimeReadDirectRelationDecisionResultV1& r) { r.status = 4; }}) {
        VeskRuntimeReadDirectRelationDecisionResultV1 spoiled = result;
        spoil(spoiled);
        const RuntimeResult<DirectRelationDecisionRead> read = readRelationDecisionResult(0, spoiled);
        ASSERT_TRUE(read.value);
        EXPECT_EQ(read.value->outcome, numberOf(DecisionReadOutcome::Unreadable));
        // None of the received numbers survive: with relation revision 0 the stored code was a
        // valid 4, yet the reader reports decision 3, and with code 6 the good revision 2 is
        // reported as 0.
        EXPECT_EQ(read.value->decision, 3u);
        EXPECT_EQ(read.value->relationRevision, 0);
    }
    result.status = VESK_RUNTIME_DECISION_READ_STALE;
    EXPECT_EQ(readRelationDecisionResult(0, result).value->outcome, numberOf(DecisionReadOutcome::Stale));
    // Only a nonzero return code makes this read a failure; its code 8 is kept, and the result is
    // not looked at for an outcome.
    EXPECT_EQ(readRelationDecisionResult(8, result).failure, runtimeFailure(RuntimeFailureKind::InterfaceError, 8));
}

// A notice is reported when its key generation is higher than the dismissed one. The last argument
// is the runtime generation the answer must echo, which is a different number from the key
// generation.
TEST(PeerKeyNoticeAnswers, ANoticeNeedsANewerGenerationThanTheAcknowledgedOne) {
    auto result = std::make_unique<VeskRuntimeAccountTrustResultV2>();
    std::memset(result.get(), 0, sizeof *result);
    result->status = VESK_RUNTIME_ACCOUNT_OK;
    result->generation = 4;
    result->hasSnapshot = 1;
    result->revision = 12;
    std::memcpy(result->userId, "b2200000-0000-4000-8000-00000000000b", 36);
    // Newest 2 and dismissed 2 leave nothing to show, so the read succeeds with an empty inner
    // optional.
    result->notice = 2;
    result->dismissed = 2;
    EXPECT_EQ(readPeerKeyNotice(0, *result, 4).value, std::optional<std::optional<PeerKeyNotice>>(std::in_place, std::nullopt))
        << "newest = acknowledged";
    // With 3 against a dismissed 2 the notice appears, carrying the user id, key generation 3 and
    // revision 12.
    result->notice = 3;
    const RuntimeResult<std::optional<PeerKeyNotice>> notice = readPeerKeyNotice(0, *result, 4);
    ASSERT_TRUE(notice.value && *notice.value);
    EXPECT_EQ(**notice.value, (PeerKeyNotice{QStringLiteral("b2200000-0000-4000-8000-00000000000b"), 3, 12}));
    // The result echoes generation 4 while 5 was expected, so the otherwise good notice is
    // refused.
    EXPECT_EQ(readPeerKeyNotice(0, *result, 5).failure.kind, RuntimeFailureKind::MalformedAnswer);
    // This is 2 to the power of 31, one above the largest signed 32-bit number. It is newer than
    // the dismissed 2 but out of range, so it is malformed.
    result->notice = 2147483648u;
    EXPECT_EQ(readPeerKeyNotice(0, *result, 4).failure.kind, RuntimeFailureKind::MalformedAnswer);
    // Back to a good value first, so that the upper-case user id is the only thing wrong.
    result->notice = 3;
    result->userId[0] = 'B';
    EXPECT_EQ(readPeerKeyNotice(0, *result, 4).failure.kind, RuntimeFailureKind::MalformedAnswer);
    // The status is judged before the contents: the spoiled user id is still there, yet status 2
    // simply means that there is no notice.
    result->status = 2;
    EXPECT_EQ(readPeerKeyNotice(0, *result, 4).value, std::optional<std::optional<PeerKeyNotice>>(std::in_place, std::nullopt));
}

// Reads the peer's trust between two real profiles, where the answer is a successful read without
// a notice.
TEST_F(MessageMutations, ThePeersKeyNoticeIsAbsentOnceAcknowledged) {
    ASSERT_FALSE(HasFatalFailure());
    RoadProfile& alice = pair_.alice();
    const RuntimeResult<std::optional<PeerKeyNotice>> read =
        alice.runtime().readPeerTrust(pair_.bob().number(), alice.generation());
    ASSERT_TRUE(read.value) << numberOf(read.failure.kind) << "/" << read.failure.code;
    EXPECT_EQ(*read.value, std::nullopt);
    // A leading zero is refused, not stripped: the trust command below takes the same digits
    // without it.
    EXPECT_EQ(alice.runtime().readPeerTrust(QStringLiteral("02002"), alice.generation()).failure.kind,
              RuntimeFailureKind::InvalidInput);
}

// Checks how a notice is turned into a trust request: its generation 3 becomes the key generation
// and its revision 12 the expected revision, while the request's own generation is the open
// runtime's.
TEST_F(ScriptedMutations, ADismissalNamesTheNoticeUnderItsRevision) {
    ASSERT_TRUE(opened_);
    const PeerKeyNotice notice{uuidText('b', 2), 3, 12};
    const RuntimeResult<bool> dismissed = opened_->commandPeerTrust(QStringLiteral("2002"), notice, generation_);
    ASSERT_TRUE(dismissed.value);
    EXPECT_TRUE(*dismissed.value);
    EXPECT_EQ(mutationScript.lastTrust.kind, static_cast<std::uint32_t>(VESK_RUNTIME_TRUST_DISMISS_NOTICE));
    EXPECT_EQ(mutationScript.lastTrust.keyGeneration, 3u);
    EXPECT_EQ(mutationScript.lastTrust.expectedRevision, 12u);
    EXPECT_EQ(mutationScript.lastTrust.generation, generation_.value);
    // Each notice breaks one field: an upper-case user id, key generation 0, revision 0.
    for (const PeerKeyNotice& bad : {PeerKeyNotice{uuidText('b', 2).toUpper(), 3, 12}, PeerKeyNotice{uuidText('b', 2), 0, 12},
                                     PeerKeyNotice{uuidText('b', 2), 3, 0}}) {
        EXPECT_EQ(opened_->commandPeerTrust(QStringLiteral("2002"), bad, generation_).failure.kind,
                  RuntimeFailureKind::InvalidInput);
    }
    EXPECT_EQ(opened_->commandPeerTrust(QString(), notice, generation_).failure.kind, RuntimeFailureKind::InvalidInput);
    // One call for the good dismissal. The three bad notices and the empty number were all refused
    // before the entry.
    EXPECT_EQ(mutationScript.calls, 1);
}

}  // namespace
}  // namespace vesk::kit::testing
