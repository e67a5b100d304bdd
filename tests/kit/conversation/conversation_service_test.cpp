// The conversation service over A's real profile (B the peer): send decisions written through the
// facade, texts created through the real account outbox, hides recorded by the real runtime. The
// session's side is a double that counts its calls and answers a scripted Delivery.
#include "kit/account_sync/outbox_dispatch.h"
#include "kit/conversation/conversation_service.h"
#include "kit/runtime/runtime_fixture.h"
#include "kit/support/conversation_pair.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vesk::kit::testing {
namespace {

// Calls of the account outbound creates (texts; edits and revokes) that reached the runtime, and an
// optional scripted status of a text's create.
int createCalls = 0;
// A global, since the entry below is a plain function pointer; the fixture's SetUp puts it back to
// 0 so that one test's script cannot leak into the next.
std::uint32_t scriptedCreateStatus = 0;  // 0: the real entry answers

// Stands in for the create entry: it either forwards to the real one or answers with the scripted
// status and writes no row.
std::uint32_t countedCreate(VeskRuntimeHandle* handle, const VeskRuntimeAccountOutboundRequestV2* request,
                            VeskRuntimeAccountOutboundResultV3* result) {
    // Counted before the branch, so a create that is answered by script counts as having reached
    // the runtime too.
    ++createCalls;
    if (scriptedCreateStatus == 0) return vesk_runtime_handle_account_outbound_create_v2(handle, request, result);
    result->status = scriptedCreateStatus;
    // The scripted answer repeats the request's generation, as an answer to that very request
    // would.
    result->generation = request->generation;
    return 0;
}

// Shares createCalls with the text entry, so a count of 0 rules out texts, edits and revokes
// together.
std::uint32_t countedMutationCreate(VeskRuntimeHandle* handle, const VeskRuntimeAccountMutationRequestV3* request,
                                    VeskRuntimeAccountOutboundResultV3* result) {
    ++createCalls;
    return vesk_runtime_handle_account_mutation_create_v3(handle, request, result);
}

std::uint32_t scriptedHideStatus = 0;

// Records nothing and fills in only the status, so the same ids can be sent again and again while
// each status is tried.
std::uint32_t scriptedServiceHide(VeskRuntimeHandle*, const VeskRuntimeCreateMessageMutationRequestV1*,
                           VeskRuntimeCreateMessageMutationResultV1* result) {
    result->status = scriptedHideStatus;
    return 0;
}

// Replaces just the two create entries; both forward by default, so rows are still made by the
// real runtime.
RuntimeEntries countingSendEntries() {
    RuntimeEntries entries;
    entries.accountOutboundCreateV2 = &countedCreate;
    entries.accountMutationCreateV3 = &countedMutationCreate;
    return entries;
}

// The answer is taken by value into the coroutine, so changing the double's answer later does not
// touch a wait already handed out.
Task<Delivery> settle(Delivery delivery) { co_return delivery; }

// The session's side of the service.
struct SessionDouble {
    // What the service passed to one awaitDelivery call, kept so that tests can check which id it
    // waits for and from which epoch.
    struct Wait {
        QString id;
        bool isHide = false;
        std::uint64_t epoch = 0;
    };

    std::optional<LocalRuntime> local;
    QString ownNumber;
    int deliveryRequests = 0;
    int epochReads = 0;
    // A value that could not come from a default, so finding 41 in a result or a wait shows that
    // the service passed on what it read.
    std::uint64_t epoch = 41;
    Delivery answer = Delivery::Delivered;
    std::vector<Wait> waits;

    // The callbacks capture `this` and read the fields at call time. Tests can therefore change
    // the runtime, the number or the answer between calls, but the double must outlive the
    // service.
    ConversationEnvironment environment(const QString& userId) {
        ConversationEnvironment e;
        e.localRuntime = [this] { return local; };
        e.ownNumber = [this] { return ownNumber; };
        e.userId = userId;
        e.requestDelivery = [this] { ++deliveryRequests; };
        e.reportReads = [] { ADD_FAILURE() << "no read is reported here"; };
        e.deliveryEpoch = [this] {
            ++epochReads;
            return epoch;
        };
        // The wait is recorded before it is answered, and the answer is whatever the test has set
        // by then.
        e.awaitDelivery = [this](QString id, bool isHide, std::uint64_t since) {
            waits.push_back(Wait{id, isHide, since});
            return settle(answer);
        };
        e.wakeAttachmentWork = [] { ADD_FAILURE() << "no attachment work here"; };
        return e;
    }
};

// Drives a service coroutine to its end without an event loop. That works because the double's
// delivery task never suspends; a task that is still waiting fails the test and yields T{}, so its
// missing result is not read.
template <typename T>
T run(Task<T> task) {
    task.start();
    EXPECT_TRUE(task.finished()) << "the double settles at once";
    return task.finished() && task.result() ? *task.result() : T{};
}

class ConversationServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The counter and the script are globals and survive from test to test.
        createCalls = 0;
        scriptedCreateStatus = 0;
        pair_.open();
        // Stops here when open() failed fatally, since such a failure returns only from open()
        // itself.
        ASSERT_FALSE(HasFatalFailure());
        RoadProfile& alice = pair_.alice();
        session_.local = LocalRuntime{&alice.runtime(), alice.generation(), alice.deviceId()};
        session_.ownNumber = alice.number();
        service_ = std::make_unique<ConversationService>(session_.environment(alice.userId()));
    }

    // Stores a send decision for `chat` in A's profile and insists that it was written. The
    // version rises with each call, so no two decisions of one test carry the same one.
    void decide(std::int32_t code, const QString& chat) {
        RoadProfile& alice = pair_.alice();
        const RuntimeResult<std::uint32_t> written = alice.runtime().writeDirectRelationDecision(
            SendDecision{code, 1, ++decisionVersion_}, chat, alice.userId(), alice.deviceId(), alice.generation());
        ASSERT_TRUE(written.value);
        ASSERT_EQ(*written.value, static_cast<std::uint32_t>(VESK_RUNTIME_DECISION_WRITE_STORED));
    }
    // Every text gets a fresh client message id, so a repeated body is a new message and not a
    // repeat of an earlier create.
    SendOutcome text(const QString& body, const QString& replyTo = QString()) {
        return service_->prepareText(chat_, pair_.bob().number(), body, replyTo, uuidText('1', ++ids_));
    }
    // The outbox rows still to work on, walked from the start.
    std::vector<QString> outboxIds() {
        std::vector<QString> ids;
        QString cursor;
        RoadProfile& alice = pair_.alice();
        for (;;) {
            const RuntimeResult<AccountOutboundAnswer> next =
                alice.runtime().runAccountOutbound(AccountOutboundRequest::pending(cursor), alice.generation());
            // An answer without a row marks the end of the walk; a failed read ends it in the same
            // way.
            if (!next.value || !next.value->row) return ids;
            // Each row's id is the cursor for the next read, so the walk moves on even though no
            // row is settled.
            cursor = next.value->row->outboxId;
            ids.push_back(cursor);
        }
    }
    // A's outbox row `id` while it still waits, found by walking the pending rows from the start.
    std::optional<AccountOutboundRow> pendingRow(const QString& id) {
        QString cursor;
        RoadProfile& alice = pair_.alice();
        for (;;) {
            const RuntimeResult<AccountOutboundAnswer> next =
                alice.runtime().runAccountOutbound(AccountOutboundRequest::pending(cursor), alice.generation());
            // nullopt means that the row is no longer pending, or that the read failed.
            if (!next.value || !next.value->row) return std::nullopt;
            if (next.value->row->outboxId == id) return next.value->row;
            cursor = next.value->row->outboxId;
        }
    }
    // A's settled text in the chat, to edit or revoke.
    QString sentText() {
        const std::optional<QString> message = pair_.deliverText(chat_, QStringLiteral("first"));
        EXPECT_TRUE(message);
        // Clears what delivering the text may have counted, so the test's numbers start with its
        // own edit or revoke.
        createCalls = 0;
        // ASSERT cannot be used in a function that returns a value, so a failure comes back as an
        // empty id and the callers assert on that.
        return message.value_or(QString());
    }

    const QString chat_ = QString::fromLatin1(kRoadChatId);
    ConversationPair pair_{countingSendEntries()};
    SessionDouble session_;
    // Declared after the session and the pair, so it is destroyed before the objects its callbacks
    // reach.
    std::unique_ptr<ConversationService> service_;
    std::uint64_t decisionVersion_ = 0;
    int ids_ = 0;
};

TEST_F(ConversationServiceTest, ATextOnAnAllowedChatIsCreatedAndAsksForOneDeliveryRound) {
    ASSERT_NO_FATAL_FAILURE(decide(1, chat_));
    // The intent is built by a lambda called on the spot, with a known client message id.
    const DispatchResult dispatched = service_->dispatchOutbound([&] {
        OutboundIntent intent;
        intent.clientMessageId = uuidText('1', 99);
        intent.chatId = chat_;
        intent.recipientNumber = pair_.bob().number();
        intent.text = QStringLiteral("hello");
        return intent;
    }());
    ASSERT_EQ(dispatched.outcome, SendOutcome::Queued);
    // The epoch travels back with the result, although sending a text does not itself wait.
    EXPECT_EQ(dispatched.epoch, 41u);
    EXPECT_EQ(session_.deliveryRequests, 1);
    EXPECT_EQ(session_.epochReads, 1);
    EXPECT_TRUE(session_.waits.empty()) << "a new text never waits";
    // The returned outboundId is the id of the runtime's outbox row, and that row is the only one
    // pending.
    EXPECT_EQ(outboxIds(), std::vector<QString>{dispatched.outboundId});
    EXPECT_EQ(createCalls, 1);
}

TEST_F(ConversationServiceTest, OnlyAnAllowedDecisionLetsATextThrough) {
    // One chat for each code, so no decision replaces another: code 2 uses chats[0] and code 5
    // uses chats[3].
    const QString chats[] = {uuidText('c', 2), uuidText('c', 3), uuidText('c', 4), uuidText('c', 5)};
    for (std::int32_t code = 2; code <= 5; ++code) {
        const QString& chat = chats[code - 2];
        ASSERT_NO_FATAL_FAILURE(decide(code, chat));
        EXPECT_EQ(service_->prepareText(chat, pair_.bob().number(), QStringLiteral("hi"), QString(), uuidText('1', code)),
                  SendOutcome::Rejected)
            << "decision " << code;
    }
    // A chat without any decision is told apart from a refusing one: Failed here, Rejected above.
    EXPECT_EQ(service_->prepareText(uuidText('c', 9), pair_.bob().number(), QStringLiteral("hi"), QString(),
                                    uuidText('1', 9)),
              SendOutcome::Failed)
        << "no stored decision";
    // The decision is checked before the create, so nothing was written and no delivery round was
    // asked for.
    EXPECT_EQ(createCalls, 0);
    EXPECT_TRUE(outboxIds().empty());
    EXPECT_EQ(session_.deliveryRequests, 0);
}

TEST_F(ConversationServiceTest, SessionStatesBeforeTheCreate) {
    // With sending allowed, the outcomes below can only come from the state of the session.
    ASSERT_NO_FATAL_FAILURE(decide(1, chat_));
    // One more than the open generation, so the session's handle no longer matches the runtime.
    session_.local->generation = RuntimeGeneration{session_.local->generation.value + 1};
    EXPECT_EQ(text(QStringLiteral("hi")), SendOutcome::Unavailable) << "stale generation";
    session_.local = std::nullopt;
    EXPECT_EQ(text(QStringLiteral("hi")), SendOutcome::Unavailable) << "no runtime";
    // The working runtime is put back, so that the next two outcomes depend on the own number
    // alone.
    session_.local = LocalRuntime{&pair_.alice().runtime(), pair_.alice().generation(), pair_.alice().deviceId()};
    session_.ownNumber.clear();
    EXPECT_EQ(text(QStringLiteral("hi")), SendOutcome::Skipped) << "signed out";
    // text() always writes to B, so giving A's session B's number makes sender and recipient the
    // same.
    session_.ownNumber = pair_.bob().number();
    EXPECT_EQ(text(QStringLiteral("hi")), SendOutcome::Rejected) << "own number = peer's";
    EXPECT_EQ(createCalls, 0);
}

TEST_F(ConversationServiceTest, TextRulesAreCheckedBeforeAnyWrite) {
    ASSERT_NO_FATAL_FAILURE(decide(1, chat_));
    const QString reply = uuidText('d', 1);
    struct Case {
        const char* name;
        QString body;
        QString replyTo;
        SendOutcome expected;
    };
    // The limit counts UTF-8 bytes: 4866 letters plus the two bytes of one accented letter make
    // 4868 and pass, while 4867 plus two make 4869 and fail. The failing body has just 4868
    // characters, so counting characters would let it through. The U+0000 case gives its length of
    // 3 explicitly, as the string would otherwise end at the zero.
    const Case cases[] = {
        {"4868 bytes", QString(4866, QLatin1Char('a')) + QString::fromUtf8("\xC3\xA9"), QString(), SendOutcome::Queued},
        {"4869 bytes", QString(4867, QLatin1Char('a')) + QString::fromUtf8("\xC3\xA9"), QString(), SendOutcome::Rejected},
        {"empty", QString(), QString(), SendOutcome::Rejected},
        {"U+0000", QString::fromUtf8("a\0b", 3), QString(), SendOutcome::Rejected},
        {"reply in upper case", QStringLiteral("hi"), reply.toUpper(), SendOutcome::Rejected},
        {"reply in braces", QStringLiteral("hi"), QStringLiteral("{") + reply + QStringLiteral("}"), SendOutcome::Rejected},
        {"reply as UUID", QStringLiteral("hi"), reply, SendOutcome::Queued},
    };
    int queued = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(text(c.body, c.replyTo), c.expected) << c.name;
        // Counts the expected successes from the table, so the totals below stay right when a case
        // is added.
        if (c.expected == SendOutcome::Queued) ++queued;
    }
    // One create and one delivery request for each accepted text, and none for a rejected one.
    EXPECT_EQ(createCalls, queued);
    EXPECT_EQ(session_.deliveryRequests, queued);
}

TEST_F(ConversationServiceTest, CreateStatusesMapByNumber) {
    ASSERT_NO_FATAL_FAILURE(decide(1, chat_));
    struct Case {
        std::uint32_t status;
        SendOutcome expected;
    };
    // Statuses 3 and 4 become Rejected, 5 Skipped and 9 Unavailable; the rest of the list falls to
    // Failed. The numbers are written out so that a change of the mapping shows here.
    for (const Case c : {Case{3, SendOutcome::Rejected}, Case{4, SendOutcome::Rejected}, Case{5, SendOutcome::Skipped},
                         Case{9, SendOutcome::Unavailable}, Case{2, SendOutcome::Failed}, Case{6, SendOutcome::Failed},
                         Case{7, SendOutcome::Failed}, Case{8, SendOutcome::Failed}, Case{10, SendOutcome::Failed},
                         Case{11, SendOutcome::Failed}, Case{12, SendOutcome::Failed}}) {
        scriptedCreateStatus = c.status;
        EXPECT_EQ(text(QStringLiteral("hi")), c.expected) << "status " << c.status;
    }
    // Delivery is asked for only after a create that succeeded, and none of these did.
    EXPECT_EQ(session_.deliveryRequests, 0);
}

TEST_F(ConversationServiceTest, EditsAndRevokesWaitForTheirOutboxRow) {
    ASSERT_NO_FATAL_FAILURE(decide(1, chat_));
    // Each of the three changes gets a message of its own, so an earlier pending change does not
    // bear on the next.
    const QString edited = sentText();
    const QString revoked = sentText();
    const QString longer = sentText();
    ASSERT_FALSE(edited.isEmpty() || revoked.isEmpty() || longer.isEmpty());
    const QString bob = pair_.bob().number();

    session_.answer = Delivery::Delivered;
    EXPECT_EQ(run(service_->editText(chat_, bob, edited, 1, QStringLiteral("edited"), uuidText('e', 1))),
              MutationOutcome::Applied);
    ASSERT_EQ(session_.waits.size(), 1u);
    const std::vector<QString> rows = outboxIds();
    // The double only claims delivery, so the edit's row is still pending in the real outbox and
    // can be compared; the three settled texts are not listed.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(session_.waits[0].id, rows[0]) << "the outbox row id, not the mutation id";
    EXPECT_NE(session_.waits[0].id, uuidText('e', 1));
    EXPECT_FALSE(session_.waits[0].isHide);
    // The wait starts from the epoch the service read, not from a default of 0.
    EXPECT_EQ(session_.waits[0].epoch, 41u);

    session_.answer = Delivery::Unsettled;  // the session closed during the wait
    EXPECT_EQ(run(service_->revokeMessage(chat_, bob, revoked, uuidText('e', 2))), MutationOutcome::Pending);
    session_.answer = Delivery::Refused;
    // 4765 bytes is the longest edit that gets through. Refused is the delivery's answer and
    // differs from Rejected, which the service gives by itself before any write.
    EXPECT_EQ(run(service_->editText(chat_, bob, longer, 1, QString(4765, QLatin1Char('a')), uuidText('e', 3))),
              MutationOutcome::Refused)
        << "4765 bytes are sent";
    EXPECT_EQ(session_.waits.size(), 3u);
    EXPECT_EQ(session_.deliveryRequests, 3);
    EXPECT_EQ(createCalls, 3);

    struct Case {
        const char* name;
        std::int32_t revision;
        QString body;
    };
    // Revision 0 is below the first valid one, and 2147483647 is the largest int32, which leaves
    // no room for a following revision. 4766 bytes is one more than the edit that was sent above.
    const Case refused[] = {
        {"revision 0", 0, QStringLiteral("x")},
        {"revision 2147483647", 2147483647, QStringLiteral("x")},
        {"4766 bytes", 1, QString(4766, QLatin1Char('a'))},
        {"empty", 1, QString()},
    };
    for (const Case& c : refused) {
        // All four may share one mutation id, because none of them is recorded.
        EXPECT_EQ(run(service_->editText(chat_, bob, edited, c.revision, c.body, uuidText('e', 9))),
                  MutationOutcome::Rejected)
            << c.name;
    }
    EXPECT_EQ(createCalls, 3) << "no refused edit reached the runtime";
    EXPECT_EQ(session_.waits.size(), 3u);
    session_.local = std::nullopt;
    // Without a runtime a revoke answers Failed, where a new text answers Unavailable.
    EXPECT_EQ(run(service_->revokeMessage(chat_, bob, edited, uuidText('e', 5))), MutationOutcome::Failed);
}

// An edit or revoke whose wait ended unsettled is remembered: its chat is answered once when its row
// has been given up, never for one settled or answered Refused already, and nothing without a runtime.
TEST_F(ConversationServiceTest, ADeferredChangeGivenUpIsAnsweredOnceByItsChat) {
    ASSERT_NO_FATAL_FAILURE(decide(1, chat_));
    const QString first = sentText();
    const QString second = sentText();
    ASSERT_FALSE(first.isEmpty() || second.isEmpty());
    const QString bob = pair_.bob().number();
    RoadProfile& alice = pair_.alice();

    // The waits are filled in call order: [0] is the edit of `first`, [1] the revoke of `second`,
    // [2] the edit that is refused at once.
    session_.answer = Delivery::Unsettled;
    EXPECT_EQ(run(service_->editText(chat_, bob, first, 1, QStringLiteral("deferred"), uuidText('e', 1))),
              MutationOutcome::Pending);
    EXPECT_EQ(run(service_->revokeMessage(chat_, bob, second, uuidText('e', 2))), MutationOutcome::Pending);
    session_.answer = Delivery::Refused;
    EXPECT_EQ(run(service_->editText(chat_, bob, second, 1, QStringLiteral("refused"), uuidText('e', 3))),
              MutationOutcome::Refused);
    ASSERT_EQ(session_.waits.size(), 3u);
    EXPECT_EQ(service_->takeRefusedDeferred(), QStringList{}) << "both still wait";

    // Each row fails its preparation until its limit gives it up for good: the deferred edit's and
    // the already refused edit's.
    for (const QString& id : {session_.waits[0].id, session_.waits[2].id}) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            // Read again on every attempt, so that each preparation starts from the row as the
            // last failure left it. The row must still be pending before the fiftieth attempt.
            const std::optional<AccountOutboundRow> row = pendingRow(id);
            ASSERT_TRUE(row) << "the row waits";
            ASSERT_TRUE(alice.runtime()
                            .runAccountOutbound(AccountOutboundRequest::prepare(*row, QString(), QString(), false,
                                                                                false, 0),
                                                alice.generation())
                            .value);
        }
    }
    const std::optional<LocalRuntime> local = session_.local;
    session_.local = std::nullopt;
    // This call must not use up what is remembered either: the next one, with the runtime back,
    // still has to report the chat.
    EXPECT_EQ(service_->takeRefusedDeferred(), QStringList{}) << "nothing is read without a runtime";
    session_.local = local;
    // Two rows were given up but the chat appears once: the edit at [2] was already answered
    // Refused to its caller and was never remembered.
    EXPECT_EQ(service_->takeRefusedDeferred(), QStringList{chat_}) << "the deferred edit, not the refused one";
    EXPECT_EQ(service_->takeRefusedDeferred(), QStringList{}) << "told once; the revoke still waits";
}

// Deferred changes the service answers "the message is revoked": an edit whose message's revoke A
// sent (its acknowledgement not read yet) was withdrawn by the person and is forgotten without a
// word; an edit of a message no revoke of A's names was refused, and its chat is answered once.
TEST_F(ConversationServiceTest, ADeferredEditAnsweredRevokedIsToldOnlyWhenNoRevokeOfItsMessageIsKnown) {
    ASSERT_NO_FATAL_FAILURE(decide(1, chat_));
    const QString deleted = sentText();
    const QString kept = sentText();
    ASSERT_FALSE(deleted.isEmpty() || kept.isEmpty());
    const QString bob = pair_.bob().number();
    RoadProfile& alice = pair_.alice();

    // All three changes end unsettled and are remembered: [0] the edit of `deleted`, [1] its
    // revoke, [2] the edit of `kept`.
    session_.answer = Delivery::Unsettled;
    EXPECT_EQ(run(service_->editText(chat_, bob, deleted, 1, QStringLiteral("made moot"), uuidText('e', 1))),
              MutationOutcome::Pending);
    EXPECT_EQ(run(service_->revokeMessage(chat_, bob, deleted, uuidText('e', 2))), MutationOutcome::Pending);
    EXPECT_EQ(run(service_->editText(chat_, bob, kept, 1, QStringLiteral("refused"), uuidText('e', 3))),
              MutationOutcome::Pending);
    ASSERT_EQ(session_.waits.size(), 3u);

    // Each row sealed and sent; the revoke's answer is not read, both edits meet MESSAGE_REVOKED.
    const auto answer = [&](const QString& id, OutboundRejection rejection) {
        const std::optional<AccountOutboundRow> row = pendingRow(id);
        ASSERT_TRUE(row) << "the row waits";
        const std::optional<AccountOutboundRow> sent =
            prepareAndDispatch(alice.runtime(), alice.generation(), *row, alice.bundle(), pair_.bob().bundle());
        ASSERT_TRUE(sent);
        // The failure is recorded against the row returned by the dispatch, not the pending copy
        // read before it.
        const RuntimeResult<AccountOutboundAnswer> failed = alice.runtime().runAccountOutbound(
            AccountOutboundRequest::fail(*sent, numberOf(rejection)), alice.generation());
        ASSERT_TRUE(failed.value);
    };
    // The revoke goes first, so it has been sent by the time the edit of the same message is
    // answered revoked. AcceptanceUnknown leaves its row in the outbox, as the last check shows.
    answer(session_.waits[1].id, OutboundRejection::AcceptanceUnknown);
    answer(session_.waits[0].id, OutboundRejection::MessageRevoked);
    answer(session_.waits[2].id, OutboundRejection::MessageRevoked);
    ASSERT_FALSE(HasFatalFailure());

    // Both edits got the same answer; what separates them is that A has a revoke for `deleted` and
    // none for `kept`.
    EXPECT_EQ(service_->takeRefusedDeferred(), QStringList{chat_}) << "the edit of the message A kept, once";
    EXPECT_EQ(service_->takeRefusedDeferred(), QStringList{}) << "the withdrawn edit is forgotten; the revoke waits";
    EXPECT_EQ(outboxIds(), std::vector<QString>{session_.waits[1].id}) << "only the revoke is left to send";
}

// B may write to the chat, but the text A sent there is not B's to edit: nothing reaches B's runtime or the service.
TEST_F(ConversationServiceTest, AnEditOfThePeersMessageIsRefusedBeforeAnyWrite) {
    ASSERT_NO_FATAL_FAILURE(decide(1, chat_));
    const QString message = sentText();
    ASSERT_FALSE(message.isEmpty());
    RoadProfile& bob = pair_.bob();
    // B is allowed to send in this chat, so the refusal below cannot come from the send decision.
    const RuntimeResult<std::uint32_t> allowed = bob.runtime().writeDirectRelationDecision(
        SendDecision{1, 1, 1}, chat_, bob.userId(), bob.deviceId(), bob.generation());
    ASSERT_TRUE(allowed.value && *allowed.value == static_cast<std::uint32_t>(VESK_RUNTIME_DECISION_WRITE_STORED));
    // B needs a session and a service of its own, because the fixture's service acts for A.
    SessionDouble bobs;
    bobs.local = LocalRuntime{&bob.runtime(), bob.generation(), bob.deviceId()};
    bobs.ownNumber = bob.number();
    ConversationService service(bobs.environment(bob.userId()));

    EXPECT_EQ(run(service.editText(chat_, pair_.alice().number(), message, 1, QStringLiteral("mine now"),
                                   uuidText('e', 7))),
              MutationOutcome::Rejected);
    EXPECT_EQ(createCalls, 0);
    EXPECT_EQ(bobs.deliveryRequests, 0);
    EXPECT_TRUE(bobs.waits.empty());
    // A's own edit of it still goes.
    EXPECT_EQ(run(service_->editText(chat_, bob.number(), message, 1, QStringLiteral("edited"), uuidText('e', 8))),
              MutationOutcome::Applied);
    EXPECT_EQ(createCalls, 1);
}

TEST_F(ConversationServiceTest, AHideQueuedForTheServerWaitsForItsMutation) {
    const QString chat = uuidText('c', 7);
    const std::optional<QString> message = pair_.deliverText(chat, QStringLiteral("to hide"));
    ASSERT_TRUE(message);
    RoadProfile& bob = pair_.bob();
    SessionDouble bobs;
    bobs.local = LocalRuntime{&bob.runtime(), bob.generation(), bob.deviceId()};
    bobs.ownNumber = bob.number();
    ConversationService service(bobs.environment(bob.userId()));

    // The real runtime records the hide; only the wait for the server is scripted.
    bobs.answer = Delivery::Delivered;
    EXPECT_EQ(run(service.hideMessage(chat, *message, uuidText('f', 1))), MutationOutcome::Applied);
    ASSERT_EQ(bobs.waits.size(), 1u);
    // A hide waits under the mutation id its caller gave, whereas an edit or revoke waits under
    // its outbox row id. isHide tells the two kinds apart.
    EXPECT_EQ(bobs.waits[0].id, uuidText('f', 1));
    EXPECT_TRUE(bobs.waits[0].isHide);
    EXPECT_EQ(bobs.deliveryRequests, 1);
    bobs.answer = Delivery::Unsettled;
    EXPECT_EQ(run(service.hideMessage(chat, *message, uuidText('f', 1))), MutationOutcome::Pending)
        << "already recorded under this id: waits again";
    // The id has to be in lower case; this one is turned down before any wait starts.
    EXPECT_EQ(run(service.hideMessage(chat, message->toUpper(), uuidText('f', 2))), MutationOutcome::Failed);
    bobs.local = std::nullopt;
    EXPECT_EQ(run(service.hideMessage(chat, *message, uuidText('f', 3))), MutationOutcome::Failed);
    // Only the first two hides waited; the upper-case id and the missing runtime were answered
    // directly.
    EXPECT_EQ(bobs.waits.size(), 2u);
}

TEST(ConversationServiceHide, LocalAndRefusedHidesAnswerWithoutWaiting) {
    RuntimeProfileFolder folder;
    RuntimeEntries entries;
    entries.createMessageMutationV1 = &scriptedServiceHide;
    OpenRuntimeResult opened = folder.open(0, entries);
    ASSERT_TRUE(opened.runtime);
    std::uint64_t generation = 0;
    // openGeneration writes the generation into its argument and returns something true only on
    // failure, hence ASSERT_FALSE.
    ASSERT_FALSE(opened.runtime->openGeneration(generation));
    SessionDouble session;
    session.local = LocalRuntime{opened.runtime.get(), RuntimeGeneration{generation}, uuidText('d', 0)};
    session.ownNumber = QStringLiteral("1001");
    ConversationService service(session.environment(QString::fromLatin1(kProfileUser)));

    struct Case {
        std::uint32_t status;
        MutationOutcome expected;
    };
    // Status 7 is final at once and gives Applied without a wait. 3 and 4 become Rejected, 5 and 6
    // Failed.
    for (const Case c : {Case{7, MutationOutcome::Applied}, Case{3, MutationOutcome::Rejected},
                         Case{4, MutationOutcome::Rejected}, Case{5, MutationOutcome::Failed},
                         Case{6, MutationOutcome::Failed}}) {
        scriptedHideStatus = c.status;
        EXPECT_EQ(run(service.hideMessage(uuidText('c', 1), uuidText('d', 1), uuidText('f', 1))), c.expected)
            << "status " << c.status;
    }
    // None of the five statuses leaves anything for the server, so there is neither a wait nor a
    // delivery request.
    EXPECT_TRUE(session.waits.empty());
    EXPECT_EQ(session.deliveryRequests, 0);
}

}  // namespace
}  // namespace vesk::kit::testing
