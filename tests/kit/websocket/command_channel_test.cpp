// The command channel against the scripted WebSocket server: what is refused before anything is
// written, the pacing of the message commands, the limit of waiting commands, the reply timeout,
// and the error replies with the send decision a refusal carries.
#include "kit/auth/send_decision_name.h"
#include "kit/json/json_document.h"
#include "kit/limits.h"
#include "kit/support/event_loop.h"
#include "kit/websocket/ready_session_fixture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTimer>

#include <deque>
#include <exception>

namespace vesk::kit::testing {
namespace {

// An upper bound for waiting, not an expected time: the reply timeouts set below are 10 and 100
// ms, so they run out long before a wait gives up.
constexpr int kCommandDeadlineMs = 5000;

// The failure a finished command raised, or none when it answered.
std::optional<WebSocketFailure> failureOf(const Task<CommandReply>& command) {
    if (!command.exception()) return std::nullopt;
    try {
        std::rethrow_exception(command.exception());
    } catch (const WebSocketFailure& failure) {
        return failure;
    } catch (...) {
    }
    // An exception of another type becomes a kind that no test here expects, so the comparison
    // fails with a readable detail instead of passing as "no failure".
    return WebSocketFailure{WebSocketFailureKind::StaleLifecycle, QStringLiteral("not a WebSocketFailure")};
}

// Copies the request id out of the command the server received, since the client finds the waiting
// command by that id. Calling it later with a stored command produces a late or repeated answer.
QByteArray replyTo(const QJsonObject& command, const char* type, const QByteArray& payload) {
    return serverFrame(type, payload, nullptr, command.value(QLatin1String("requestId")).toString());
}

class CommandChannel : public ReadySessionFixture {
protected:
    // Runs one command to its end.
    Task<CommandReply>& run(const char* type, const QByteArray& payload) {
        // The task is stored before it runs, so the returned reference points into `commands_` and
        // stays usable after this call.
        commands_.push_back(socket_->sendCommand(QString::fromLatin1(type), payload, socket_->acquireLease()));
        Task<CommandReply>& command = commands_.back();
        // EXPECT, because an ASSERT can't be used in a function that returns a value. A command
        // that never ends is reported here, and the caller still gets its task.
        EXPECT_TRUE(runTask(command, kCommandDeadlineMs, type));
        return command;
    }
    // Starts a command that is left waiting.
    Task<CommandReply>& start(const char* type, const QByteArray& payload = QByteArray("{}")) {
        commands_.push_back(socket_->sendCommand(QString::fromLatin1(type), payload, socket_->acquireLease()));
        // Runs the command up to its first wait, so a refusal that needs no waiting is already
        // visible when this returns. Anything after that needs the event loop to run.
        commands_.back().start();
        return commands_.back();
    }

    // Every command is refused "BLOCKED", carrying a blocked decision for `chatId` as written.
    void refuseEveryCommandNaming(const char* chatId) {
        const QByteArray refusal = QByteArray("{\"code\":\"BLOCKED\",\"retryable\":false,\"chatId\":\"") + chatId +
                                   "\",\"messageSendDecision\":{\"code\":\"blocked\",\"relationRevision\":3,"
                                   "\"decisionVersion\":2}}";
        // The refusal is captured by value because the script is called long after this function
        // has returned.
        commandScript = [refusal](WebSocketPeer& peer, const QJsonObject& command) {
            peer.sendText(replyTo(command, "error", refusal));
        };
    }

    // A deque, because adding at its end leaves references to earlier elements valid, and tests
    // hold the references from run() and start() while they add more. Clearing it destroys the
    // tasks, which ends commands that are still waiting.
    std::deque<Task<CommandReply>> commands_;
};

TEST_F(CommandChannel, ARepliedCommandAnswersItsReply) {
    commandScript = [](WebSocketPeer& peer, const QJsonObject& command) {
        peer.sendText(replyTo(command, "account.fetched", "{\"envelopes\":[],\"hasMore\":false}"));
    };
    ASSERT_TRUE(connectReady());
    Task<CommandReply>& fetch = run("account.fetch", "{\"afterSeq\":0,\"limit\":32}");
    // value_or supplies a blank failure, so the message can be built even when the command has
    // neither a result nor an exception.
    ASSERT_TRUE(fetch.result()) << failureText(failureOf(fetch).value_or(WebSocketFailure{})).toStdString();
    EXPECT_EQ(fetch.result()->type, QStringLiteral("account.fetched"));
    EXPECT_EQ(fetch.result()->payload.value(QLatin1String("hasMore")), QJsonValue(false));
    ASSERT_EQ(commands().size(), 1);
    const QJsonObject written = commands().front();
    // QJsonObject returns its keys sorted, so this proves which members were written but not their
    // order. The raw text below checks the order.
    EXPECT_EQ(written.keys(), (QStringList{"payload", "requestId", "type"}));
    const QString text = server.received().last();
    // The request id differs on every run, so the frame is compared in two halves around it.
    EXPECT_TRUE(text.startsWith(QStringLiteral("{\"type\":\"account.fetch\",\"requestId\":\"")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("\",\"payload\":{\"afterSeq\":0,\"limit\":32}}")));
    // frameBytes counts the whole frame, envelope and request id included, not just the payload.
    // Rebuilding the reply from the written command gives the same id and so the same length.
    EXPECT_EQ(fetch.result()->frameBytes,
              static_cast<std::uint64_t>(replyTo(written, "account.fetched", "{\"envelopes\":[],\"hasMore\":false}").size()));
}

TEST_F(CommandChannel, CommandsThatBreakTheirBoundsAreRefusedUnwritten) {
    ASSERT_TRUE(connectReady());
    // The 8 is the wrapping around the filler: six characters before it and two after it.
    // object(100) therefore holds 92 times 'x' and is exactly 100 bytes long.
    const auto object = [](qsizetype size) {
        return QByteArray("{\"k\":\"") + QByteArray(size - 8, 'x') + "\"}";
    };
    struct Case {
        const char* type;
        QByteArray payload;
    };
    // The first two are one byte over the bound of their type, the next two are not JSON objects,
    // and the last is a well-formed payload under a type that is not admitted.
    const Case refused[] = {
        {"message.send", object(kMaxSendCommandPayloadBytes + 1)},
        {"account.fetch", object(kMaxCommandPayloadBytes + 1)},
        {"account.fetch", QByteArray("[1,2]")},
        {"message.send", QByteArray("not json")},
        {"message.edit", QByteArray("{}")},
    };
    for (const Case& c : refused) {
        Task<CommandReply>& command = run(c.type, c.payload);
        ASSERT_TRUE(failureOf(command)) << c.type;
        EXPECT_EQ(failureOf(command)->kind, WebSocketFailureKind::ProtocolViolation) << c.type;
    }
    // A frame written by mistake would need time to reach the server. Without this pause the check
    // for an empty list could pass too early.
    runFor(50);
    EXPECT_TRUE(commands().isEmpty()) << "nothing written";
    EXPECT_TRUE(isReady());

    // Exactly at the bound, both are written, which shows that the limits are inclusive. No script
    // answers them, so only their arrival is checked.
    start("message.send", object(kMaxSendCommandPayloadBytes));
    start("account.fetch", object(kMaxCommandPayloadBytes));
    ASSERT_TRUE(runUntil([&] { return commands().size() == 2; }, kCommandDeadlineMs, "the largest payloads"));
}

TEST_F(CommandChannel, MessageCommandsArePacedAccountCommandsAreNot) {
    QList<qint64> sendArrivals;
    QList<qint64> ackArrivals;
    QElapsedTimer clock;
    // Times are taken when a command reaches the server, and each one is answered at once, so the
    // limit of waiting commands does not distort the pacing.
    commandScript = [&](WebSocketPeer& peer, const QJsonObject& command) {
        const QString type = command.value(QLatin1String("type")).toString();
        (type == QLatin1String("message.send") ? sendArrivals : ackArrivals).append(clock.elapsed());
        peer.sendText(replyTo(command, type == QLatin1String("message.send") ? "message.ack" : "account.acknowledged",
                              "{\"senderAccountEnvelopeId\":\"e\"}"));
    };
    ASSERT_TRUE(connectReady());
    clock.start();
    // One more than the window admits, so exactly one send has to wait.
    for (int i = 0; i < 21; ++i) start("message.send");
    // More than the twenty sends a window admits, so pacing applied to account commands would
    // show. They start behind the held send and must overtake it.
    for (int i = 0; i < 25; ++i) start("account.ack");
    ASSERT_TRUE(runUntil([&] { return sendArrivals.size() == 21 && ackArrivals.size() == 25; }, kCommandDeadlineMs,
                         "every command written"));
    // Index 19 is the twentieth send, the last one that fits into the first window.
    EXPECT_LT(sendArrivals[19], kCommandRateWindowMs) << "twenty at once";
    // The client paces by its own times, but these are arrival times, and a slow first arrival
    // shortens the measured gap. The 20 ms allow for that: with a window of 1,250 ms the gap must
    // be at least 1,230 ms.
    EXPECT_GE(sendArrivals[20] - sendArrivals[0], kCommandRateWindowMs - 20)
        << "the 21st waits until the first is 1,250 ms old";
    EXPECT_LT(ackArrivals.last(), kCommandRateWindowMs) << "account commands are never paced";
    // The server has seen every command by now, but the last replies may still be on their way to
    // the client.
    ASSERT_TRUE(runUntil(
        [&] {
            for (const Task<CommandReply>& command : commands_) {
                if (!command.finished()) return false;
            }
            return true;
        },
        kCommandDeadlineMs, "every reply"));
    for (const Task<CommandReply>& command : commands_) EXPECT_TRUE(command.result());
}

TEST_F(CommandChannel, TheSixtyFifthWaiterFailsAtOnce) {
    ASSERT_TRUE(connectReady());
    // No script is set, so nothing is answered and every command keeps its waiting place.
    for (qsizetype i = 0; i < kMaxWaitingCommands; ++i) start("account.fetch");
    ASSERT_TRUE(runUntil([&] { return commands().size() == kMaxWaitingCommands; }, kCommandDeadlineMs, "64 written"));
    Task<CommandReply>& extra = start("account.fetch");
    // Checked before the loop runs again: the refusal has to come from start() itself, not from a
    // timer or a reply.
    ASSERT_TRUE(extra.finished()) << "at once";
    EXPECT_EQ(failureOf(extra)->kind, WebSocketFailureKind::TransportUnavailable);
    // Gives a wrongly written extra command time to arrive before the count is compared.
    runFor(50);
    EXPECT_EQ(commands().size(), kMaxWaitingCommands);

    // A closing connection fails every waiter with TransportUnavailable.
    socket_->closeConnection(WebSocketFailureKind::TransportUnavailable, socket_->connectionId());
    ASSERT_TRUE(runUntil([&] { return commands_.front().finished(); }, kCommandDeadlineMs, "waiters failed"));
    // The wait above ends with the first waiter. The others get a moment to resume before their
    // failures are read.
    runFor(20);
    // Stops before the last element, which is `extra`: it had failed before the connection closed.
    for (std::size_t i = 0; i + 1 < commands_.size(); ++i) {
        EXPECT_EQ(failureOf(commands_[i])->kind, WebSocketFailureKind::TransportUnavailable);
    }
}

TEST_F(CommandChannel, AnUnansweredCommandTimesOutAndItsLateReplyIsDropped) {
    timings_.commandReplyTimeout = 100;
    ASSERT_TRUE(connectReady());
    Task<CommandReply>& fetch = run("account.fetch", "{}");
    ASSERT_TRUE(failureOf(fetch));
    EXPECT_EQ(failureOf(fetch)->kind, WebSocketFailureKind::TransportUnavailable);
    EXPECT_EQ(logCount(QStringLiteral("ws command unanswered type=account.fetch")), 1);
    EXPECT_EQ(socket_->takeTransportHint(), std::optional<std::uint32_t>(numberOf(TransportHint::Stalled)));

    // Carries the id of the command that timed out, which no longer has a waiter.
    serverSendsAndSettles(replyTo(commands().front(), "account.fetched", "{}"));
    EXPECT_TRUE(isReady()) << "the late reply finds no entry and is dropped";
}

// A late answer to a command the client ended itself while it waited (at its timeout, or by destroying it: the work
// that sent it ended it) is dropped, success or error, and takes its id out: a second answer to it, like an answer
// to an id never sent, is a protocol violation. At most 64 ended ids are kept, the oldest going first, and they go
// with the connection.
TEST_F(CommandChannel, LateAnswersToCommandsTheClientEndedAreDroppedOnce) {
    timings_.commandReplyTimeout = 100;
    ASSERT_TRUE(connectReady());
    const auto lateError = [](const QJsonObject& command) {
        return replyTo(command, "error", R"({"code":"INTERNAL","retryable":true})");
    };
    // True only if the frame makes the client close with ProtocolViolation, which is how an answer
    // to an unknown id shows itself. The connection is gone afterwards, so a test has to connect
    // again before it goes on.
    const auto endsTheConnection = [&](const QByteArray& frame) {
        return serverSends(frame, [&] { return !isReady(); }) && closedWith(WebSocketFailureKind::ProtocolViolation);
    };

    Task<CommandReply>& timedOut = run("account.fetch", "{}");
    ASSERT_EQ(failureOf(timedOut)->kind, WebSocketFailureKind::TransportUnavailable);
    // Kept because the same request is answered twice: the first answer uses up the remembered id,
    // the second finds nothing.
    const QJsonObject given = commands().last();
    serverSendsAndSettles(lateError(given));
    EXPECT_TRUE(isReady()) << "a late error for a command given up at its timeout";
    EXPECT_TRUE(endsTheConnection(lateError(given))) << "answered already";

    // Ended while they waited: 65 of them, the first going out when the 65th comes in.
    ASSERT_TRUE(connectReady());
    // Marks where this round begins, so that mid(before) later yields just its 65 commands, with
    // ended[0] the oldest.
    const qsizetype before = commands().size();
    // Only 64 commands may wait at once, so 65 ended ids need two rounds. The first ends 64 and
    // fills the memory, the second ends one more and pushes out ended[0].
    for (const qsizetype count : {kMaxWaitingCommands, qsizetype{1}}) {
        const qsizetype written = commands().size() + count;
        for (qsizetype i = 0; i < count; ++i) start("account.ack");
        // The commands must have reached the server before they are destroyed, because the late
        // answers below are built from their request ids.
        ASSERT_TRUE(runUntil([&] { return commands().size() == written; }, kCommandDeadlineMs, "written"));
        // Destroying the tasks ends the commands and frees their waiting places for the next
        // round. It also destroys `timedOut`, which must not be used from here on.
        commands_.clear();
    }
    ASSERT_EQ(WebSocketProbe::waitingCommands(*socket_), 0);
    const QList<QJsonObject> ended = commands().mid(before);
    ASSERT_EQ(ended.size(), kMaxWaitingCommands + 1);
    // Each of these four answers goes to a different id, since a second answer to the same one
    // would close the connection. They cover a success, two final refusals and a retryable error.
    serverSendsAndSettles(replyTo(ended[1], "account.acknowledged", "{}"));
    serverSendsAndSettles(replyTo(ended[2], "error", R"({"code":"ACCOUNT_ENVELOPE_NOT_FOUND","retryable":false})"));
    serverSendsAndSettles(replyTo(ended[3], "error", R"({"code":"INVALID_INPUT","retryable":false})"));
    serverSendsAndSettles(lateError(ended.last()));
    EXPECT_TRUE(isReady());
    EXPECT_TRUE(endsTheConnection(lateError(ended[0]))) << "the oldest went when the 65th was ended";
    ASSERT_TRUE(connectReady());
    // ended[4] was neither answered nor pushed out, so only the change of connection can have made
    // it unknown.
    EXPECT_TRUE(endsTheConnection(lateError(ended[4]))) << "ended on the connection before";
}

TEST_F(CommandChannel, ATimeoutAfterTheConnectionEndedLeavesNoLine) {
    timings_.commandReplyTimeout = 10;
    ASSERT_TRUE(connectReady());
    // Must start before the timer below is set. Both run for 10 ms, and the case depends on the
    // command's own timer being the first to fire.
    Task<CommandReply>& fetch = start("account.fetch");
    // Fires right after the command's own timer, before the command resumes.
    QTimer::singleShot(10, Qt::PreciseTimer, socket_.get(), [this] {
        socket_->closeConnection(WebSocketFailureKind::TransportUnavailable, socket_->connectionId());
    });
    ASSERT_TRUE(runUntil([&] { return fetch.finished(); }, kCommandDeadlineMs, "the command ends"));
    EXPECT_EQ(failureOf(fetch)->kind, WebSocketFailureKind::TransportUnavailable);
    // On a live connection the same timeout logs one line and leaves the hint Stalled. Here the
    // connection has already closed when the command resumes, so neither may appear.
    EXPECT_EQ(logCount(QStringLiteral("ws command unanswered type=account.fetch")), 0);
    EXPECT_FALSE(socket_->takeTransportHint());
}

TEST_F(CommandChannel, ErrorRepliesByCode) {
    QByteArray errorPayload;
    // Captures errorPayload by reference, so the script sends whatever the current case stored
    // just before its command.
    commandScript = [&](WebSocketPeer& peer, const QJsonObject& command) {
        peer.sendText(replyTo(command, "error", errorPayload));
    };
    ASSERT_TRUE(connectReady());
    struct Case {
        const char* payload;
        WebSocketFailureKind kind;
        const char* detail;
    };
    // For an unknown code the retryable flag decides: true gives a transport failure without
    // detail, false a rejection that keeps the code. The two account codes are rejections even
    // when marked retryable.
    const Case cases[] = {
        {"{\"code\":\"SOMETHING_NEW\",\"retryable\":true}", WebSocketFailureKind::TransportUnavailable, ""},
        {"{\"code\":\"SOMETHING_NEW\",\"retryable\":false}", WebSocketFailureKind::ServerRejected, "SOMETHING_NEW"},
        {"{\"code\":\"ACCOUNT_FEATURE_DISABLED\",\"retryable\":true}", WebSocketFailureKind::ServerRejected,
         "ACCOUNT_FEATURE_DISABLED"},
        {"{\"code\":\"ACCOUNT_ENVELOPE_NOT_FOUND\",\"retryable\":true}", WebSocketFailureKind::ServerRejected,
         "ACCOUNT_ENVELOPE_NOT_FOUND"},
    };
    for (const Case& c : cases) {
        errorPayload = c.payload;
        Task<CommandReply>& command = run("account.ack", "{}");
        ASSERT_TRUE(failureOf(command)) << c.payload;
        EXPECT_EQ(*failureOf(command), (WebSocketFailure{c.kind, QString::fromLatin1(c.detail)})) << c.payload;
        EXPECT_TRUE(isReady()) << "the connection stays open";
    }

    // Comes last because this refusal closes the connection, unlike the cases above.
    errorPayload = "{\"code\":\"UNAUTHORIZED\",\"retryable\":false}";
    Task<CommandReply>& refused = run("account.ack", "{}");
    EXPECT_EQ(failureOf(refused)->kind, WebSocketFailureKind::AuthenticationRequired);
    EXPECT_TRUE(closedWith(WebSocketFailureKind::AuthenticationRequired));
}

// A message command about the chat that the refusals below name.
constexpr char kRefusedChatSend[] = "{\"chatId\":\"c4a70000-0000-4000-8000-0000000000ab\"}";

TEST_F(CommandChannel, ARefusedSendAdoptsItsDecisionUnderTheLowerCasedChat) {
    // Upper case here and lower case in the command: the refusal is adopted only if the two ids
    // are compared without regard to case.
    refuseEveryCommandNaming("C4A70000-0000-4000-8000-0000000000AB");
    ASSERT_TRUE(connectReady());
    Task<CommandReply>& send = run("message.send", kRefusedChatSend);
    EXPECT_EQ(*failureOf(send), (WebSocketFailure{WebSocketFailureKind::ServerRejected, QStringLiteral("BLOCKED")}));

    const QString chat = QStringLiteral("c4a70000-0000-4000-8000-0000000000ab");
    const RuntimeResult<DirectRelationDecisionRead> stored =
        profile.runtime().readDirectRelationDecision(chat, profile.generation());
    // A value only says that the read worked. Whether a decision is stored is told by its outcome,
    // checked next.
    ASSERT_TRUE(stored.value);
    EXPECT_EQ(stored.value->outcome, static_cast<std::int32_t>(DecisionReadOutcome::Found));
    EXPECT_EQ(stored.value->decision, numberOf(SendDecisionCode::Blocked));
    EXPECT_EQ(stored.value->relationRevision, 3);
    EXPECT_EQ(stored.value->decisionVersion, 2);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.front().type, QStringLiteral("chat.message_send_decision"));
    // The members are in alphabetical order, not in the order the refusal used, and the chat id is
    // in lower case.
    EXPECT_EQ(events.front().payload,
              QByteArray("{\"payload\":{\"chatId\":\"c4a70000-0000-4000-8000-0000000000ab\",\"messageSendDecision\":"
                         "{\"code\":\"blocked\",\"decisionVersion\":2,\"relationRevision\":3}},"
                         "\"type\":\"chat.message_send_decision\"}"));

    // The same decision again changes nothing and raises nothing.
    Task<CommandReply>& again = run("message.send", kRefusedChatSend);
    EXPECT_EQ(failureOf(again)->kind, WebSocketFailureKind::ServerRejected);
    EXPECT_EQ(events.size(), 1);
}

TEST_F(CommandChannel, ARefusalNeverRewritesTheDecisionOfAnotherChat) {
    // Every refusal names chat ...ab; only a command about that chat may adopt what it carries.
    refuseEveryCommandNaming("c4a70000-0000-4000-8000-0000000000ab");
    ASSERT_TRUE(connectReady());
    struct Case {
        const char* name;
        const char* type;
        const char* payload;
    };
    // The third chat id begins like the named one but is too short for a UUID, and the last
    // command names no chat at all. None of them may count as being about the named chat.
    const Case cases[] = {
        {"a send to another chat", "message.send", "{\"chatId\":\"c4a70000-0000-4000-8000-0000000000cd\"}"},
        {"a hide in another chat", "message.hide", "{\"chatId\":\"c4a70000-0000-4000-8000-0000000000cd\"}"},
        {"a send whose chat is no UUID", "message.send", "{\"chatId\":\"c4a70000-ab\"}"},
        {"a command about no chat", "account.ack", "{}"},
    };
    const QString named = QStringLiteral("c4a70000-0000-4000-8000-0000000000ab");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log keeps growing from case to case, so each case compares with the count taken
        // before its own command.
        const qsizetype linesBefore = logCount(QStringLiteral("send decision not adopted source=refusal outcome=other_chat"));
        Task<CommandReply>& refused = run(c.type, c.payload);
        EXPECT_EQ(*failureOf(refused), (WebSocketFailure{WebSocketFailureKind::ServerRejected, QStringLiteral("BLOCKED")}))
            << "the command's own outcome is unchanged";
        const RuntimeResult<DirectRelationDecisionRead> stored =
            profile.runtime().readDirectRelationDecision(named, profile.generation());
        ASSERT_TRUE(stored.value);
        // Reads the chat named in the refusal, not the one in the command, since that is the entry
        // a wrong adoption would create.
        EXPECT_NE(stored.value->outcome, static_cast<std::int32_t>(DecisionReadOutcome::Found));
        EXPECT_TRUE(events.isEmpty());
        EXPECT_EQ(logCount(QStringLiteral("send decision not adopted source=refusal outcome=other_chat")), linesBefore + 1);
    }
    EXPECT_TRUE(isReady());
}

}  // namespace
}  // namespace vesk::kit::testing
