// The drain's pages against the scripted service: fetch from sequence 0, adoption of real
// envelopes, the page rules (a broken page adopts nothing), capacity refusals, the limit of pages,
// the fetch cursor a drain stopped at the overall cap leaves for the next, and the history pages
// from the runtime's frontier.
#include "kit/account_sync/inbox_fixture.h"
#include "kit/auth/stored_profile.h"
#include "kit/json/json_document.h"
#include "kit/limits.h"
#include "kit/runtime/account_limits.h"
#include "kit/runtime/account_status.h"
#include "kit/session/network_session_fixture.h"
#include "kit/session/session_fixture.h"
#include "kit/support/scripted_reachability.h"
#include "kit/support/sign_in_store_folder.h"
#include "runtime/support/fillable_disk.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <utility>

namespace vesk::kit::testing {
namespace {

using DrainKind = AccountInboxDrainKind;

QJsonObject payloadOf(const QJsonObject& command) { return command.value(QLatin1String("payload")).toObject(); }

std::int64_t afterSeqOf(const QJsonObject& command) {
    return payloadOf(command).value(QLatin1String("afterSeq")).toInteger();
}

QJsonObject withSeq(QJsonObject envelope, std::int64_t seq) {
    envelope.insert(QStringLiteral("seq"), static_cast<qint64>(seq));
    return envelope;
}

class InboxPages : public InboxFixture {};

TEST_F(InboxPages, AnEmptyInboxFetchesOnceFromZeroThenAsksHistoryFromTheFrontier) {
    const DrainEnd end = drain();
    ASSERT_TRUE(end.outcome);
    EXPECT_EQ(*end.outcome, (AccountInboxDrainOutcome{DrainKind::Settled, false}));
    const QList<QJsonObject> sent = commands();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].value(QLatin1String("type")).toString(), QStringLiteral("account.fetch"));
    EXPECT_EQ(payloadOf(sent[0]), (QJsonObject{{"afterSeq", 0}, {"limit", 32}}));
    int written = 0;
    for (const QString& frame : server.received()) {
        if (frame.startsWith(QStringLiteral("{\"type\":\"account.fetch\","))) {
            EXPECT_TRUE(frame.endsWith(QStringLiteral("\"payload\":{\"afterSeq\":0,\"limit\":32}}")));
            ++written;
        }
    }
    EXPECT_EQ(written, 1);
    EXPECT_EQ(sent[1].value(QLatin1String("type")).toString(), QStringLiteral("account.history"));
    EXPECT_EQ(payloadOf(sent[1]), (QJsonObject{{"afterSeq", 0}, {"limit", 32}}));
}

TEST_F(InboxPages, TextsOfATrustedSenderAreAdoptedAnsweredAndConfirmed) {
    ASSERT_NO_FATAL_FAILURE(profile.trust(sender));
    const QList<QJsonObject> copies = sendTexts(3);
    ASSERT_EQ(copies.size(), 3);

    const DrainEnd end = drain();
    ASSERT_TRUE(end.outcome) << failureText(end.failure.value_or(WebSocketFailure{})).toStdString();
    // Drained, answered, and history (which brings the same copies back as duplicates) complete.
    EXPECT_EQ(*end.outcome, (AccountInboxDrainOutcome{DrainKind::Settled, false}));
    EXPECT_EQ(logCount(QStringLiteral("account inbox received count=3")), 1);
    const QList<QJsonObject> acks = commandsOf(QStringLiteral("account.ack"));
    ASSERT_EQ(acks.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(payloadOf(acks[i]),
                  (QJsonObject{{"accountEnvelopeId", copies[i].value(QLatin1String("accountEnvelopeId"))}}));
    }
    EXPECT_TRUE(nothingDueInB());
    const QList<QJsonObject> history = commandsOf(QStringLiteral("account.history"));
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(afterSeqOf(history[0]), 0);

    // The next drain asks history from the advanced frontier and answers nothing again.
    const DrainEnd again = drain();
    ASSERT_TRUE(again.outcome);
    EXPECT_EQ(again.outcome->kind, DrainKind::Settled);
    EXPECT_EQ(commandsOf(QStringLiteral("account.ack")).size(), 3);
    EXPECT_EQ(afterSeqOf(commandsOf(QStringLiteral("account.history")).last()),
              copies.last().value(QLatin1String("seq")).toInteger());
}

TEST_F(InboxPages, APageOfDuplicatesLogsNoReceivedCount) {
    ASSERT_NO_FATAL_FAILURE(profile.trust(sender));
    const QList<QJsonObject> copies = sendTexts(2);
    for (const QJsonObject& copy : copies) ASSERT_TRUE(profile.receive(copy));
    answeredIds.clear();  // the service still lists them

    const DrainEnd end = drain();
    ASSERT_TRUE(end.outcome);
    EXPECT_FALSE(loggedStartingWith(QStringLiteral("account inbox received count=")));
    EXPECT_EQ(commandsOf(QStringLiteral("account.ack")).size(), 2) << "confirmed before: answered again";
}

// Copies this device settled and confirmed before, which the service lists again (it lost the answers), are answered
// again from their page as they were answered then: an applied copy with "account.ack", a rejected one with
// "account.reject" and the same reason; nothing is confirmed again. Copies the runtime still holds unsettled are
// answered only by the answer loop, once it has settled them.
TEST_F(InboxPages, ConfirmedCopiesListedAgainAreAnsweredAgainAsThenAndNoOtherEarly) {
    ASSERT_NO_FATAL_FAILURE(profile.trust(sender));
    const QList<QJsonObject> copies = sendTexts(3);
    ASSERT_EQ(copies.size(), 3);
    QString ciphertext = inbox[1].value(QLatin1String("ciphertext")).toString();  // the runtime rejects this one
    const qsizetype middle = ciphertext.size() / 2;
    ciphertext[middle] = ciphertext[middle] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    inbox[1].insert(QStringLiteral("ciphertext"), ciphertext);
    pageSize = 3;
    const auto idsOf = [](const QList<QJsonObject>& commands) {
        QStringList ids;
        for (const QJsonObject& command : commands) {
            ids.append(payloadOf(command).value("accountEnvelopeId").toString());
        }
        return ids;
    };
    const QString first = copies[0].value("accountEnvelopeId").toString();
    const QString rejected = copies[1].value("accountEnvelopeId").toString();
    const QString third = copies[2].value("accountEnvelopeId").toString();

    // One answer round of one record: the first copy is settled and answered, the other two wait unprocessed.
    const DrainEnd partly = drain(64, 1, 1);
    ASSERT_TRUE(partly.outcome) << failureText(partly.failure.value_or(WebSocketFailure{})).toStdString();
    EXPECT_EQ(idsOf(commandsOf(QStringLiteral("account.ack"))), QStringList{first});
    EXPECT_TRUE(commandsOf(QStringLiteral("account.reject")).isEmpty());

    // The service lost that answer: the first copy is answered again from its page; the other two only once the
    // answer loop has settled them.
    answeredIds.clear();
    const DrainEnd settling = drain();
    ASSERT_TRUE(settling.outcome) << failureText(settling.failure.value_or(WebSocketFailure{})).toStdString();
    EXPECT_EQ(idsOf(commandsOf(QStringLiteral("account.ack"))), (QStringList{first, first, third}));
    const QList<QJsonObject> rejects = commandsOf(QStringLiteral("account.reject"));
    ASSERT_EQ(idsOf(rejects), QStringList{rejected});
    const QJsonValue reason = payloadOf(rejects[0]).value("reason");
    EXPECT_EQ(logCount(QStringLiteral("account inbox answers confirmed copies again count=1")), 1);
    EXPECT_TRUE(nothingDueInB());

    // It lost every answer: each copy is answered again as then, and nothing new happened.
    answeredIds.clear();
    const DrainEnd again = drain();
    ASSERT_TRUE(again.outcome) << failureText(again.failure.value_or(WebSocketFailure{})).toStdString();
    EXPECT_EQ(*again.outcome, (AccountInboxDrainOutcome{DrainKind::Settled, false}));
    EXPECT_EQ(idsOf(commandsOf(QStringLiteral("account.ack"))), (QStringList{first, first, third, first, third}));
    const QList<QJsonObject> rejectsAgain = commandsOf(QStringLiteral("account.reject"));
    ASSERT_EQ(idsOf(rejectsAgain), (QStringList{rejected, rejected}));
    EXPECT_EQ(payloadOf(rejectsAgain[1]).value("reason"), reason) << "the reason given then";
    EXPECT_EQ(logCount(QStringLiteral("account inbox answers confirmed copies again count=3")), 1);
    EXPECT_TRUE(nothingDueInB());
}

// Pages of confirmed copies the service lists again do not use up the drain's bound: the text behind them arrives.
TEST_F(InboxPages, PagesOfConfirmedCopiesListedAgainDoNotCountTowardsTheBound) {
    ASSERT_NO_FATAL_FAILURE(profile.trust(sender));
    const QList<QJsonObject> copies = sendTexts(4);
    ASSERT_EQ(copies.size(), 4);
    inbox = copies.mid(0, 3);
    pageSize = 1;
    ASSERT_TRUE(drain().outcome);
    ASSERT_EQ(commandsOf(QStringLiteral("account.ack")).size(), 3);

    answeredIds.clear();
    inbox.append(copies[3]);
    const DrainEnd past = drain(2);
    ASSERT_TRUE(past.outcome) << failureText(past.failure.value_or(WebSocketFailure{})).toStdString();
    const QList<QJsonObject> acks = commandsOf(QStringLiteral("account.ack"));
    ASSERT_EQ(acks.size(), 7) << "three answered again, then the text behind them";
    EXPECT_EQ(payloadOf(acks.last()).value("accountEnvelopeId"), copies[3].value("accountEnvelopeId"));
    EXPECT_EQ(past.outcome->kind, DrainKind::Settled) << "the drain reached the end";
}

// The confirmed copies of a page listed again are answered all at once: every answer reaches the service before it
// replies to any, the replies may come in any order, each is checked, and nothing is confirmed again. When one reply
// fails, the answers still in flight are ended with the drain, which ends with that failure; a reply that comes for
// one of them later finds nobody waiting.
TEST_F(InboxPages, ConfirmedCopiesOfAPageAreAnsweredAgainTogetherAndOneFailedReplyEndsTheRest) {
    ASSERT_NO_FATAL_FAILURE(profile.trust(sender));
    ASSERT_EQ(sendTexts(3).size(), 3);
    ASSERT_TRUE(drain().outcome);
    ASSERT_EQ(commandsOf(QStringLiteral("account.ack")).size(), 3);

    // Holds every "account.ack" until all three are in, then answers them with `answer`.
    QList<QJsonObject> held;
    std::function<void(WebSocketPeer&, const QList<QJsonObject>&)> answer;
    pageScript = [&](WebSocketPeer& peer, const QJsonObject& command) {
        if (command.value(QLatin1String("type")).toString() != QLatin1String("account.ack")) return false;
        held.append(command);
        if (held.size() == 3) answer(peer, held);
        return true;
    };
    const auto accepted = [](const QJsonObject& command, const QJsonValue& id) {
        return replyTo(command, "account.acknowledged",
                       compactJson(QJsonObject{{"accountEnvelopeId", id}, {"status", "accepted"}}));
    };
    const auto idOf = [](const QJsonObject& command) { return payloadOf(command).value("accountEnvelopeId"); };

    answer = [&](WebSocketPeer& peer, const QList<QJsonObject>& commands) {
        for (qsizetype i = commands.size() - 1; i >= 0; --i) peer.sendText(accepted(commands[i], idOf(commands[i])));
    };
    answeredIds.clear();
    const DrainEnd together = drain();
    ASSERT_TRUE(together.outcome) << failureText(together.failure.value_or(WebSocketFailure{})).toStdString();
    EXPECT_EQ(held.size(), 3) << "every answer of the page reached the service before it replied to one";
    EXPECT_EQ(*together.outcome, (AccountInboxDrainOutcome{DrainKind::Settled, false})) << "nothing confirmed again";

    // Each case fails the second answer, accepts the first and leaves the third waiting.
    using Failing = void (*)(WebSocketPeer& peer, const QJsonObject& second);
    struct Case {
        const char* name;
        Failing fail;
        std::optional<WebSocketFailure> failure;  // the kind the drain ends with; none: Unreadable
    };
    const QList<Case> cases{
        {"refused",
         [](WebSocketPeer& peer, const QJsonObject& second) {
             peer.sendText(replyTo(second, "error", R"({"code":"INVALID_INPUT","retryable":false})"));
         },
         WebSocketFailure{WebSocketFailureKind::ServerRejected, QStringLiteral("INVALID_INPUT")}},
        {"another envelope's reply",
         [](WebSocketPeer& peer, const QJsonObject& second) {
             peer.sendText(replyTo(second, "account.acknowledged",
                                   R"({"accountEnvelopeId":"d0000000-0000-4000-8000-000000000009","status":"accepted"})"));
         },
         std::nullopt},
        // Last: the connection is gone after it.
        {"the connection lost", [](WebSocketPeer& peer, const QJsonObject&) { peer.drop(); },
         WebSocketFailure{WebSocketFailureKind::TransportUnavailable, QString()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        held.clear();
        answer = [&](WebSocketPeer& peer, const QList<QJsonObject>& commands) {
            peer.sendText(accepted(commands[0], idOf(commands[0])));
            c.fail(peer, commands[1]);
        };
        answeredIds.clear();
        const DrainEnd failed = drain();
        ASSERT_EQ(held.size(), 3);
        if (c.failure) {
            ASSERT_TRUE(failed.failure);
            EXPECT_EQ(failed.failure->kind, c.failure->kind) << failureText(*failed.failure).toStdString();
        } else {
            ASSERT_TRUE(failed.outcome);
            EXPECT_EQ(*failed.outcome, (AccountInboxDrainOutcome{DrainKind::Unreadable, false}));
        }
        EXPECT_EQ(WebSocketProbe::waitingCommands(*socket_), 0) << "the answer left waiting ended with the drain";
        if (isReady()) {
            serverSendsAndSettles(accepted(held[2], idOf(held[2])));
            EXPECT_TRUE(isReady()) << "its late reply found nobody waiting";
        }
    }
    EXPECT_TRUE(nothingDueInB()) << "nothing was confirmed again";
}

// The answer left waiting when another reply of its page fails the drain (here one that cannot be read, which keeps the
// connection) was ended by the client: its late reply, success or error, is dropped and the next drain runs on the
// same connection; a late "UNAUTHORIZED" still signs out, and an error for an id never sent still ends it.
TEST_F(InboxPages, ALateReplyToAnAnswerTheDrainEndedKeepsTheConnection) {
    ASSERT_NO_FATAL_FAILURE(profile.trust(sender));
    ASSERT_EQ(sendTexts(3).size(), 3);
    ASSERT_TRUE(drain().outcome);

    QList<QJsonObject> held;
    pageScript = [&](WebSocketPeer& peer, const QJsonObject& command) {
        if (command.value(QLatin1String("type")).toString() != QLatin1String("account.ack")) return false;
        held.append(command);
        if (held.size() < 3) return true;
        peer.sendText(replyTo(held[0], "account.acknowledged",
                              compactJson(QJsonObject{{"accountEnvelopeId", payloadOf(held[0]).value("accountEnvelopeId")},
                                                      {"status", "accepted"}})));
        peer.sendText(replyTo(held[1], "account.acknowledged",
                              R"({"accountEnvelopeId":"d0000000-0000-4000-8000-000000000009","status":"accepted"})"));
        return true;
    };
    struct Case {
        const char* name;
        const char* type;
        const char* payload;
        bool signsOut;
    };
    const Case cases[] = {
        {"success", "account.acknowledged", nullptr, false},
        {"retryable", "error", R"({"code":"INTERNAL","retryable":true})", false},
        {"no longer held", "error", R"({"code":"ACCOUNT_ENVELOPE_NOT_FOUND","retryable":false})", false},
        {"refused", "error", R"({"code":"INVALID_INPUT","retryable":false})", false},
        {"unauthorised", "error", R"({"code":"UNAUTHORIZED","retryable":false})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!isReady()) {
            ASSERT_TRUE(connectReady());
        }
        held.clear();
        answeredIds.clear();
        const DrainEnd ended = drain();
        ASSERT_EQ(held.size(), 3);
        ASSERT_TRUE(ended.outcome);
        EXPECT_EQ(ended.outcome->kind, DrainKind::Unreadable);
        const std::uint64_t connection = socket_->connectionId();
        const QByteArray late =
            c.payload ? QByteArray(c.payload)
                      : compactJson(QJsonObject{{"accountEnvelopeId", payloadOf(held[2]).value("accountEnvelopeId")},
                                                {"status", "accepted"}});
        if (c.signsOut) {
            ASSERT_TRUE(serverSends(replyTo(held[2], c.type, late), [&] { return !isReady(); }));
            EXPECT_TRUE(closedWith(WebSocketFailureKind::AuthenticationRequired));
            continue;
        }
        serverSendsAndSettles(replyTo(held[2], c.type, late));
        EXPECT_TRUE(isReady()) << "the late reply was dropped";
        auto script = std::exchange(pageScript, nullptr);
        const DrainEnd next = drain();
        pageScript = std::move(script);
        ASSERT_TRUE(next.outcome) << failureText(next.failure.value_or(WebSocketFailure{})).toStdString();
        EXPECT_EQ(socket_->connectionId(), connection) << "the next drain ran on the same connection";
    }
    ASSERT_TRUE(connectReady());
    ASSERT_TRUE(serverSends(serverFrame("error", R"({"code":"INTERNAL","retryable":true})", nullptr,
                                        QStringLiteral("d0000000-0000-4000-8000-0000000000ff")),
                            [&] { return !isReady(); }));
    EXPECT_TRUE(closedWith(WebSocketFailureKind::ProtocolViolation)) << "an error for an id never sent";
    EXPECT_TRUE(nothingDueInB());
}

// Fetch pages that run out at the bound after something new end the drain Progressed, so that the sync drains again
// at once; pages that run out after nothing new end it MoreListed, for the paced retry. An unreadable copy rejected
// again on the same connection (the service did not take the first rejection) is nothing new, nor is a confirmed
// copy answered again.
TEST_F(InboxPages, PagesThatRunOutAfterSomethingNewDrainAgainAtOnceAndOthersWaitForTheRetry) {
    ASSERT_NO_FATAL_FAILURE(profile.trust(sender));
    const QList<QJsonObject> copies = sendTexts(1);
    ASSERT_EQ(copies.size(), 1);
    ASSERT_TRUE(drain().outcome);
    inbox = {withSeq(copies[0], 1)};
    for (int i = 0; i < 3; ++i) {
        inbox.append(QJsonObject{{"seq", 2 + i},
                                 {"accountEnvelopeId", QStringLiteral("d0000000-0000-4000-8000-00000000002%1").arg(i)},
                                 {"copyOwnerUserId", profile.userId()}});
    }
    pageSize = 1;
    answeredIds.clear();

    // The confirmed copy's page does not count; two pages of unreadable copies, rejected for the first time, do.
    const DrainEnd first = drain(2);
    ASSERT_TRUE(first.outcome) << failureText(first.failure.value_or(WebSocketFailure{})).toStdString();
    EXPECT_EQ(*first.outcome, (AccountInboxDrainOutcome{DrainKind::Progressed, false}));
    EXPECT_EQ(commandsOf(QStringLiteral("account.reject")).size(), 2);

    // The service took none of the answers: the same pages again, nothing new.
    answeredIds.clear();
    const DrainEnd again = drain(2);
    ASSERT_TRUE(again.outcome) << failureText(again.failure.value_or(WebSocketFailure{})).toStdString();
    EXPECT_EQ(*again.outcome, (AccountInboxDrainOutcome{DrainKind::MoreListed, false}));
    EXPECT_EQ(commandsOf(QStringLiteral("account.reject")).size(), 4);
    EXPECT_EQ(commandsOf(QStringLiteral("account.ack")).size(), 3) << "the confirmed copy answered on each drain";
    EXPECT_EQ(logCount(QStringLiteral("account inbox deferred backlog capacitySkips=0 drained=0")), 1);

    // It takes them now: the last one is rejected and the fetch pages reach the end (history, two pages a drain,
    // goes on).
    const DrainEnd last = drain(2);
    ASSERT_TRUE(last.outcome) << failureText(last.failure.value_or(WebSocketFailure{})).toStdString();
    EXPECT_EQ(last.outcome->kind, DrainKind::HistoryAdvanced);
    EXPECT_EQ(commandsOf(QStringLiteral("account.reject")).size(), 5);
}

// What the connection remembers of rejected copies outlives a drain that ends without reading its pages (Unreadable,
// the connection kept) and one that rejects nothing: a copy rejected before either is nothing new after it.
TEST_F(InboxPages, AnUnreadableCopyRejectedBeforeADrainThatTookNothingIsNothingNewAfterIt) {
    const QString id = QStringLiteral("d0000000-0000-4000-8000-000000000051");
    inbox = {QJsonObject{{"seq", 1}, {"accountEnvelopeId", id}, {"copyOwnerUserId", profile.userId()}},
             QJsonObject{{"seq", 2}, {"accountEnvelopeId", QStringLiteral("d0000000-0000-4000-8000-000000000052")},
                         {"copyOwnerUserId", profile.userId()}}};
    pageSize = 1;
    const DrainEnd first = drain(1);
    ASSERT_TRUE(first.outcome) << failureText(first.failure.value_or(WebSocketFailure{})).toStdString();
    EXPECT_EQ(first.outcome->kind, DrainKind::Progressed) << "rejected for the first time";

    bool broken = true;
    pageScript = [&broken](WebSocketPeer& peer, const QJsonObject& command) {
        if (!broken || command.value(QLatin1String("type")).toString() != QLatin1String("account.fetch")) return false;
        broken = false;
        peer.sendText(replyTo(command, "account.fetched", R"({"envelopes":{},"hasMore":false})"));
        return true;
    };
    answeredIds.clear();  // the service keeps listing it
    const DrainEnd unread = drain(1);
    ASSERT_TRUE(unread.outcome);
    EXPECT_EQ(unread.outcome->kind, DrainKind::Unreadable);

    for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(again);
        answeredIds.clear();
        const DrainEnd next = drain(1);
        ASSERT_TRUE(next.outcome) << failureText(next.failure.value_or(WebSocketFailure{})).toStdString();
        EXPECT_EQ(next.outcome->kind, DrainKind::MoreListed) << "rejected again: nothing new";
    }
    EXPECT_EQ(commandsOf(QStringLiteral("account.reject")).size(), 3);
    EXPECT_TRUE(isReady());
}

// Each case answers the first page command with a page that breaks a rule as a whole; the drain ends Unreadable,
// nothing of the page reaches the runtime and the connection stays.
TEST_F(InboxPages, APageThatBreaksARuleAdoptsNothingAndEndsTheDrainUnreadable) {
    ASSERT_NO_FATAL_FAILURE(profile.trust(sender));
    const QList<QJsonObject> copies = sendTexts(2);
    ASSERT_EQ(copies.size(), 2);
    QList<QJsonObject> tooMany;
    for (int seq = 1; seq <= 33; ++seq) tooMany.append(withSeq(copies[0], seq));

    struct Case {
        const char* name;
        const char* command;  // the command whose first reply breaks the rule
        const char* type;
        QByteArray payload;
    };
    const QList<Case> cases{
        {"more with no envelopes", "account.fetch", "account.fetched", pagePayload({}, true)},
        {"seq 5 then 5", "account.fetch", "account.fetched",
         pagePayload({withSeq(copies[0], 5), withSeq(copies[1], 5)}, false)},
        {"seq falling", "account.fetch", "account.fetched",
         pagePayload({withSeq(copies[0], 6), withSeq(copies[1], 5)}, false)},
        {"33 envelopes", "account.fetch", "account.fetched", pagePayload(tooMany, false)},
        {"history reply to a fetch", "account.fetch", "account.history", pagePayload({copies[0]}, false, 9)},
        {"hasMore not a boolean", "account.fetch", "account.fetched", R"({"envelopes":[],"hasMore":"false"})"},
        {"an unreadable element's seq repeated", "account.fetch", "account.fetched",
         pagePayload({withSeq(copies[0], 5), QJsonObject{{"seq", 5}}}, false)},
        {"only unreadable elements without a seq, and more", "account.fetch", "account.fetched",
         R"({"envelopes":[1,{}],"hasMore":true})"},
        {"history envelope above nextAfterSeq", "account.history", "account.history",
         pagePayload({withSeq(copies[0], 3), withSeq(copies[1], 4)}, false, 3)},
        {"history more without progress", "account.history", "account.history", pagePayload({}, true, 0)},
        {"history nextAfterSeq below afterSeq", "account.history", "account.history", pagePayload({}, false, -1)},
        {"history nextAfterSeq a fraction", "account.history", "account.history",
         R"({"envelopes":[],"hasMore":false,"nextAfterSeq":1.5})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inbox.clear();
        pageScript = [&c](WebSocketPeer& peer, const QJsonObject& command) {
            if (command.value(QLatin1String("type")).toString() != QLatin1String(c.command)) return false;
            peer.sendText(replyTo(command, c.type, c.payload));
            return true;
        };
        const qsizetype unreadableLines = logCount(QStringLiteral("account inbox reply unreadable; the sync tries again later"));
        const DrainEnd end = drain();
        ASSERT_TRUE(end.outcome) << failureText(end.failure.value_or(WebSocketFailure{})).toStdString();
        EXPECT_EQ(*end.outcome, (AccountInboxDrainOutcome{DrainKind::Unreadable, false}));
        EXPECT_EQ(logCount(QStringLiteral("account inbox reply unreadable; the sync tries again later")),
                  unreadableLines + 1);
        EXPECT_TRUE(nothingDueInB());
        EXPECT_TRUE(isReady()) << "a broken page fails the drain, not the connection";
    }
}

// Envelopes that break a rule are contained to themselves: a fetched copy of B's own with a lower-case UUID id is
// answered "content_rejected" (and never confirmed locally), every other one is skipped; the valid envelopes around
// them are adopted and answered, paging passes them by seq, and later drains over the same page (the skipped ones
// stay listed) do the same.
TEST_F(InboxPages, EnvelopesThatBreakARuleAreContainedAndTheRestOfTheirPageIsAdopted) {
    ASSERT_NO_FATAL_FAILURE(profile.trust(sender));
    const QList<QJsonObject> copies = sendTexts(3);
    ASSERT_EQ(copies.size(), 3);
    const QString oversizedId = QStringLiteral("d0000000-0000-4000-8000-000000000001");
    const QString membersMissingId = QStringLiteral("d0000000-0000-4000-8000-000000000002");
    QJsonObject foreign = withSeq(copies[1], 11);
    foreign.insert(QStringLiteral("accountEnvelopeId"), QStringLiteral("d0000000-0000-4000-8000-000000000003"));
    foreign.insert(QStringLiteral("copyOwnerUserId"), sender.userId());
    foreign.insert(QStringLiteral("recipientUserId"), sender.userId());
    QJsonObject oversized = withSeq(copies[1], 12);
    oversized.insert(QStringLiteral("accountEnvelopeId"), oversizedId);
    oversized.insert(QStringLiteral("ciphertext"), QString(kMaxEnvelopeCiphertextBytes + 1, u'A'));
    const QJsonObject membersMissing{
        {"seq", 13}, {"accountEnvelopeId", membersMissingId}, {"copyOwnerUserId", profile.userId()}};
    const QJsonObject upperCaseId{
        {"seq", 15}, {"accountEnvelopeId", oversizedId.toUpper()}, {"copyOwnerUserId", profile.userId()}};
    // An unreadable element that carries the id of a readable envelope of its page is not that envelope's rejection.
    const QJsonObject borrowedId{{"seq", 17},
                                 {"accountEnvelopeId", copies[2].value("accountEnvelopeId")},
                                 {"copyOwnerUserId", profile.userId()}};
    inbox = {withSeq(copies[0], 10), foreign, oversized, membersMissing, withSeq(copies[1], 14), upperCaseId,
             withSeq(copies[2], 16), borrowedId};
    pageSize = 4;

    // First the service no longer holds the rejected ones: that ends there, with nothing to confirm.
    pageScript = [](WebSocketPeer& peer, const QJsonObject& command) {
        if (command.value(QLatin1String("type")).toString() != QLatin1String("account.reject")) return false;
        peer.sendText(replyTo(command, "error", R"({"code":"ACCOUNT_ENVELOPE_NOT_FOUND","retryable":false})"));
        return true;
    };
    const DrainEnd first = drain();
    ASSERT_TRUE(first.outcome) << failureText(first.failure.value_or(WebSocketFailure{})).toStdString();
    EXPECT_NE(first.outcome->kind, DrainKind::Unreadable);
    EXPECT_TRUE(isReady());
    const QList<QJsonObject> acks = commandsOf(QStringLiteral("account.ack"));
    ASSERT_EQ(acks.size(), 3) << "every valid envelope was adopted and answered";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(payloadOf(acks[i]).value(QLatin1String("accountEnvelopeId")),
                  copies[i].value(QLatin1String("accountEnvelopeId")));
    }
    QList<QJsonObject> rejects = commandsOf(QStringLiteral("account.reject"));
    ASSERT_EQ(rejects.size(), 2);
    std::sort(rejects.begin(), rejects.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return payloadOf(a).value("accountEnvelopeId").toString() < payloadOf(b).value("accountEnvelopeId").toString();
    });
    EXPECT_EQ(payloadOf(rejects[0]),
              (QJsonObject{{"accountEnvelopeId", oversizedId}, {"reason", QStringLiteral("content_rejected")}}));
    EXPECT_EQ(payloadOf(rejects[1]),
              (QJsonObject{{"accountEnvelopeId", membersMissingId}, {"reason", QStringLiteral("content_rejected")}}));
    EXPECT_EQ(logCount(QStringLiteral("account inbox skips unreadable envelopes count=3 rejected=2")), 1);
    EXPECT_EQ(logCount(QStringLiteral("account inbox skips unreadable envelopes count=2 rejected=0")), 2)
        << "the second fetch page, then the second history page";
    EXPECT_FALSE(loggedStartingWith(QStringLiteral("account inbox account.reject obligation gone")));
    QList<std::int64_t> fetchedAfter;
    for (const QJsonObject& fetch : commandsOf(QStringLiteral("account.fetch"))) fetchedAfter.append(afterSeqOf(fetch));
    EXPECT_EQ(fetchedAfter, (QList<std::int64_t>{0, 13})) << "paging goes on by seq past the contained ones";
    EXPECT_TRUE(nothingDueInB());

    // Now the service takes the rejections; then the page with the skipped ones is met again and changes nothing.
    pageScript = nullptr;
    const DrainEnd second = drain();
    ASSERT_TRUE(second.outcome);
    EXPECT_NE(second.outcome->kind, DrainKind::Unreadable);
    EXPECT_EQ(commandsOf(QStringLiteral("account.reject")).size(), 4);
    EXPECT_TRUE(answeredIds.contains(oversizedId) && answeredIds.contains(membersMissingId));
    EXPECT_EQ(logCount(QStringLiteral("account inbox skips unreadable envelopes count=4 rejected=2")), 1);
    const DrainEnd third = drain();
    ASSERT_TRUE(third.outcome);
    EXPECT_NE(third.outcome->kind, DrainKind::Unreadable);
    EXPECT_EQ(commandsOf(QStringLiteral("account.reject")).size(), 4);
    EXPECT_EQ(commandsOf(QStringLiteral("account.ack")).size(), 3);
    EXPECT_EQ(logCount(QStringLiteral("account inbox skips unreadable envelopes count=2 rejected=0")), 3)
        << "the foreign copy and the one with an upper-case id stay listed";
    EXPECT_TRUE(nothingDueInB());
}

TEST_F(InboxPages, APageFrameOfExactlyTheBoundIsRead) {
    ASSERT_NO_FATAL_FAILURE(profile.trust(sender));
    const QList<QJsonObject> copies = sendTexts(1);
    ASSERT_EQ(copies.size(), 1);
    pageScript = [&](WebSocketPeer& peer, const QJsonObject& command) {
        if (command.value(QLatin1String("type")).toString() != QLatin1String("account.fetch")) return false;
        // A member the page does not know pads the frame to exactly the bound.
        const QByteArray empty = replyTo(command, "account.fetched",
                                         R"({"envelopes":[)" + QJsonDocument(copies[0]).toJson(QJsonDocument::Compact) +
                                             R"(],"hasMore":false,"pad":""})");
        const qsizetype pad = static_cast<qsizetype>(kMaxAccountInboxPageFrameBytes) - empty.size();
        peer.sendText(replyTo(command, "account.fetched",
                              R"({"envelopes":[)" + QJsonDocument(copies[0]).toJson(QJsonDocument::Compact) +
                                  R"(],"hasMore":false,"pad":")" + QByteArray(pad, 'x') + R"("})"));
        return true;
    };
    const DrainEnd end = drain();
    ASSERT_TRUE(end.outcome) << failureText(end.failure.value_or(WebSocketFailure{})).toStdString();
    EXPECT_EQ(commandsOf(QStringLiteral("account.ack")).size(), 1);
}

TEST_F(InboxPages, ACapacityRefusalIsCountedLoggedAndSuppressesHistory) {
    ASSERT_NO_FATAL_FAILURE(profile.trust(sender));
    ASSERT_EQ(sendTexts(1).size(), 1);
    answers.adopt = {numberOf(AccountStatus::Exhausted)};

    const DrainEnd end = drain();
    ASSERT_TRUE(end.outcome);
    EXPECT_EQ(*end.outcome, (AccountInboxDrainOutcome{DrainKind::Settled, false}));
    EXPECT_EQ(logCount(QStringLiteral("account inbox adopt refused status=10")), 1);
    EXPECT_EQ(logCount(QStringLiteral("account inbox deferred backlog capacitySkips=1 drained=1")), 1);
    EXPECT_TRUE(commandsOf(QStringLiteral("account.history")).isEmpty());
    EXPECT_TRUE(commandsOf(QStringLiteral("account.ack")).isEmpty());
}

TEST_F(InboxPages, FetchPagesThatNeverEndGetOneFinalAnswerLoopAndNoHistory) {
    ASSERT_NO_FATAL_FAILURE(profile.trust(sender));
    ASSERT_EQ(sendTexts(65).size(), 65);
    pageSize = 1;

    const DrainEnd end = drain();
    ASSERT_TRUE(end.outcome) << failureText(end.failure.value_or(WebSocketFailure{})).toStdString();
    EXPECT_EQ(end.outcome->kind, DrainKind::Progressed);
    EXPECT_EQ(commandsOf(QStringLiteral("account.fetch")).size(), 64);
    EXPECT_EQ(commandsOf(QStringLiteral("account.ack")).size(), 64);
    EXPECT_TRUE(commandsOf(QStringLiteral("account.history")).isEmpty());
}

// Pages the service fills with envelopes nobody here can take (another owner's copies, which stay listed) do not use
// up the bound: the text behind them still arrives. Pages that do count and run out while the service lists more
// leave work for a later drain.
TEST_F(InboxPages, OnlyPagesWithSomethingToTakeCountTowardsTheBound) {
    ASSERT_NO_FATAL_FAILURE(profile.trust(sender));
    const QList<QJsonObject> copies = sendTexts(3);
    ASSERT_EQ(copies.size(), 3);
    QList<QJsonObject> foreign;
    for (int i = 0; i < 4; ++i) {
        QJsonObject copy = withSeq(copies[1], 10 + i);
        copy.insert(QStringLiteral("accountEnvelopeId"), QStringLiteral("d0000000-0000-4000-8000-00000000001%1").arg(i));
        copy.insert(QStringLiteral("copyOwnerUserId"), sender.userId());
        copy.insert(QStringLiteral("recipientUserId"), sender.userId());
        foreign.append(copy);
    }
    inbox = foreign;
    inbox.append(withSeq(copies[0], 20));
    pageSize = 1;

    const DrainEnd past = drain(2);
    ASSERT_TRUE(past.outcome) << failureText(past.failure.value_or(WebSocketFailure{})).toStdString();
    EXPECT_EQ(commandsOf(QStringLiteral("account.fetch")).size(), 5);
    const QList<QJsonObject> acks = commandsOf(QStringLiteral("account.ack"));
    ASSERT_EQ(acks.size(), 1) << "the text behind the skipped pages";
    EXPECT_EQ(payloadOf(acks[0]).value(QLatin1String("accountEnvelopeId")), copies[0].value("accountEnvelopeId"));
    EXPECT_FALSE(commandsOf(QStringLiteral("account.history")).isEmpty()) << "the drain reached the end";

    // Two pages refused for capacity count, and a third is still listed: not Settled.
    inbox = {withSeq(copies[1], 21), withSeq(copies[2], 22), withSeq(foreign[0], 23)};
    answers.adopt = {numberOf(AccountStatus::Exhausted), numberOf(AccountStatus::Exhausted)};
    const DrainEnd bounded = drain(2);
    ASSERT_TRUE(bounded.outcome) << failureText(bounded.failure.value_or(WebSocketFailure{})).toStdString();
    EXPECT_EQ(*bounded.outcome, (AccountInboxDrainOutcome{DrainKind::MoreListed, false}));
    EXPECT_EQ(commandsOf(QStringLiteral("account.fetch")).size(), 7);
    EXPECT_EQ(logCount(QStringLiteral("account inbox deferred backlog capacitySkips=2 drained=0")), 1);
}

// Pages left uncounted do not hold a drain open for ever: after the overall cap of fetch pages it ends while the
// service still lists more, with nothing new, so the paced retry comes next.
TEST_F(InboxPages, ADrainReadsNoMoreThanItsOverallCapOfFetchPages) {
    ASSERT_NO_FATAL_FAILURE(profile.trust(sender));
    const QList<QJsonObject> copies = sendTexts(1);
    ASSERT_EQ(copies.size(), 1);
    QJsonObject foreign = copies[0];
    foreign.insert(QStringLiteral("copyOwnerUserId"), sender.userId());
    foreign.insert(QStringLiteral("recipientUserId"), sender.userId());
    inbox.clear();
    for (int i = 1; i <= kMaxAccountInboxFetchPagesPerDrain; ++i) inbox.append(withSeq(foreign, i));
    inbox.append(withSeq(copies[0], kMaxAccountInboxFetchPagesPerDrain + 1));
    pageSize = 1;

    const DrainEnd capped = drain();
    ASSERT_TRUE(capped.outcome) << failureText(capped.failure.value_or(WebSocketFailure{})).toStdString();
    EXPECT_EQ(*capped.outcome, (AccountInboxDrainOutcome{DrainKind::MoreListed, false}));
    EXPECT_EQ(commandsOf(QStringLiteral("account.fetch")).size(), kMaxAccountInboxFetchPagesPerDrain);
    EXPECT_TRUE(commandsOf(QStringLiteral("account.ack")).isEmpty()) << "the text lies past the cap";
}

// The fetch cursor across drains. The service lists B's own copies (the fixture's inbox, one per page) among a run of
// another owner's copies that nothing here can take; this script lists that run itself, so that the thousands of
// pages a cap needs cost one envelope each.
class InboxPagesPastTheCap : public InboxPages {
protected:
    // Another owner's copy of `copy` at each seq of first..last, listed by "account.fetch" with B's unanswered copies.
    void listForeignRun(QJsonObject copy, std::int64_t first, std::int64_t last) {
        copy.insert(QStringLiteral("copyOwnerUserId"), sender.userId());
        copy.insert(QStringLiteral("recipientUserId"), sender.userId());
        pageScript = [this, copy, first, last](WebSocketPeer& peer, const QJsonObject& command) {
            if (command.value(QLatin1String("type")).toString() != QLatin1String("account.fetch")) return false;
            const std::int64_t after = afterSeqOf(command);
            QList<QJsonObject> listed;  // the next two listed after `after`, at most
            for (const QJsonObject& own : inbox) {
                const std::int64_t seq = own.value(QLatin1String("seq")).toInteger();
                if (seq > after && !answeredIds.contains(own.value(QLatin1String("accountEnvelopeId")).toString())) {
                    listed.append(own);
                }
            }
            for (std::int64_t seq = std::max(after + 1, first); seq <= last && seq <= after + 2; ++seq) {
                listed.append(withSeq(copy, seq));
            }
            std::sort(listed.begin(), listed.end(), [](const QJsonObject& a, const QJsonObject& b) {
                return a.value(QLatin1String("seq")).toInteger() < b.value(QLatin1String("seq")).toInteger();
            });
            peer.sendText(replyTo(command, "account.fetched", pagePayload(listed.mid(0, 1), listed.size() > 1)));
            return true;
        };
    }

    // The afterSeq of the first "account.fetch" after the first `before` of them.
    std::int64_t firstFetchAfter(qsizetype before) const {
        const QList<QJsonObject> fetches = commandsOf(QStringLiteral("account.fetch"));
        return fetches.size() > before ? afterSeqOf(fetches[before]) : -1;
    }

    QList<QString> ackedIds() const {
        QList<QString> ids;
        for (const QJsonObject& ack : commandsOf(QStringLiteral("account.ack"))) {
            ids.append(payloadOf(ack).value(QLatin1String("accountEnvelopeId")).toString());
        }
        return ids;
    }

    static constexpr std::int64_t kCap = kMaxAccountInboxFetchPagesPerDrain;
};

// A session's network work serving the fixture's connection: the real serve loop, with the account sync's rounds and
// its paced retry, on a signed-in sample profile's session with nothing to send (its own runtime answers the sync's
// other questions), whose inbox drains are B's over the scripted service, handed the session's fetch cursor. Once
// the session's runtime is open, the data-protection key is the fixture's (`keyHome`) again, which B's runtime reads.
class ServedConnection {
public:
    using Drain = std::function<Task<AccountInboxDrainOutcome>(WebSocket&, AccountInboxFetchResume&)>;

    ServedConnection(Drain drain, const std::string& keyHome) : drain_(std::move(drain)) {
        endpoints_.urls = {QUrl(QStringLiteral("https://127.0.0.1:9/"))};
        environment_ = folder_.environment(&endpoints_, &client_);
        folder_.storeBytes(encodeStoredProfile(sampleProfile()));
        authentication_ = std::make_unique<Authentication>(environment_);
        EXPECT_TRUE(authentication_->loadSignInRecord());
        session = std::make_unique<ApplicationSession>(environment_, *authentication_, QString::fromLatin1(kUserA),
                                                       QString::fromLatin1(kClientLabel), SessionOptions{});
        EXPECT_EQ(session->openLocalRuntime(0), ApplicationSession::OpenFailure::None);
        keyHome_ = std::make_unique<windows_platform::testing::ScopedEnvironment>("XDG_CONFIG_HOME", keyHome.c_str());
        ApplicationSession::NetworkSeams seams;
        seams.reachability = &reachability_;
        seams.random = &random_;
        seams.passes.outbox = [](Runtime&, WebSocket&, RuntimeGeneration, KeyLookupContext) -> Task<bool> {
            co_return false;
        };
        seams.passes.hides = [](Runtime&, WebSocket&, RuntimeGeneration, QSet<QString>) -> Task<HideSettlements> {
            co_return HideSettlements{};
        };
        seams.passes.inbox = [this](Runtime&, WebSocket& socket, RuntimeGeneration, KeyLookupContext,
                                    AccountInboxFetchResume& resume) { return drain_(socket, resume); };
        session->setNetworkSeams(seams);
        work_ = std::make_unique<ApplicationSession::NetworkWork>(*session, session->currentWorkId());
    }
    ~ServedConnection() {
        serving = Task<void>();
        work_.reset();
        keyHome_.reset();
        session.reset();
    }

    // Serves `socket` as the next attempt (the serving of the one before ends first).
    void serve(WebSocket& socket) {
        serving = Task<void>();
        serving = SessionProbe::serve(*work_, socket, ++attempt_);
        serving.start();
    }
    std::optional<SessionProbe::SyncRetryState> syncRetry() const { return SessionProbe(*session).syncRetry(); }

    std::unique_ptr<ApplicationSession> session;
    Task<void> serving;

private:
    Drain drain_;
    SignInStoreFolder folder_;
    NetworkClient client_{shortNetworkTimings(), {}};
    ApiEndpoints endpoints_;
    AuthenticationEnvironment environment_;
    std::unique_ptr<Authentication> authentication_;
    ScriptedReachability reachability_;
    MiddleRandom random_;
    std::unique_ptr<windows_platform::testing::ScopedEnvironment> keyHome_;
    std::unique_ptr<ApplicationSession::NetworkWork> work_;
    std::uint64_t attempt_ = 0;
};

// The drains of a served connection, as the sync ran them.
class InboxPagesPastTheCapInASync : public InboxPagesPastTheCap {
protected:
    struct Ran {
        bool fullPass = false;
        DrainKind kind = DrainKind::Settled;
        bool operator==(const Ran&) const = default;
    };

    // One real drain of B's inbox on `socket` from the session's cursor, recorded; once `drainBound` drains ran it
    // raises instead, so that a sync whose rounds would never end ends.
    Task<AccountInboxDrainOutcome> recordedDrain(WebSocket& socket, AccountInboxFetchResume& resume) {
        if (ran.size() >= drainBound) throwFailure(WebSocketFailureKind::StaleLifecycle);
        const bool fullPass = resume.afterSeq == 0;
        auto draining = drainAccountInbox(profile.runtime(), socket, profile.generation(),
                                          KeyLookupContext{&https.endpoints(), https.client()}, resume, 64, 64, 32);
        const AccountInboxDrainOutcome outcome = co_await draining;
        ran.append({fullPass, outcome.kind});
        co_return outcome;
    }

    // Runs the event loop until the served session completed `syncs` syncs in all (true), or its serving ended.
    bool syncsComplete(ServedConnection& served, std::uint64_t syncs) {
        EXPECT_TRUE(runUntil(
            [&] { return served.session->lastCompletedSync() >= syncs || served.serving.finished(); }, 60000,
            "syncs"));
        return served.session->lastCompletedSync() >= syncs && !served.serving.finished();
    }

    // The drains that ran, for a failure's message.
    std::string ranText() const {
        QStringList texts;
        for (const Ran& drain : ran) {
            texts.append(QStringLiteral("%1:%2").arg(drain.fullPass ? "full" : "tail").arg(numberOf(drain.kind)));
        }
        return texts.join(QLatin1Char(' ')).toStdString();
    }

    QList<Ran> ran;
    qsizetype drainBound = 0;
};

// A copy refused for capacity at seq 1, another owner's copies up to the cap, then a text: the capped drain leaves its
// cursor, the next drain takes the text from there without reading the cap's pages again, and since it read only the
// tail it does not settle: the full pass that follows takes the copy before the cursor, which has room now.
TEST_F(InboxPagesPastTheCap, TheDrainAfterTheCapTakesTheTextBehindItAndAFullPassTakesWhatLayBefore) {
    ASSERT_NO_FATAL_FAILURE(profile.trust(sender));
    const QList<QJsonObject> copies = sendTexts(2);
    ASSERT_EQ(copies.size(), 2);
    const QString early = copies[0].value(QLatin1String("accountEnvelopeId")).toString();
    const QString text = copies[1].value(QLatin1String("accountEnvelopeId")).toString();
    inbox = {withSeq(copies[0], 1), withSeq(copies[1], kCap + 1)};
    listForeignRun(copies[1], 2, kCap);
    answers.adopt = {numberOf(AccountStatus::Exhausted)};  // the copy at seq 1, in the first drain only

    const DrainEnd capped = drain();
    ASSERT_TRUE(capped.outcome) << failureText(capped.failure.value_or(WebSocketFailure{})).toStdString();
    EXPECT_EQ(*capped.outcome, (AccountInboxDrainOutcome{DrainKind::MoreListed, false}));
    EXPECT_EQ(commandsOf(QStringLiteral("account.fetch")).size(), kCap);
    EXPECT_EQ(firstFetchAfter(0), 0);
    EXPECT_TRUE(ackedIds().isEmpty()) << "the text lies past the cap";
    EXPECT_EQ(resume.afterSeq, kCap);

    const DrainEnd resumed = drain();
    ASSERT_TRUE(resumed.outcome) << failureText(resumed.failure.value_or(WebSocketFailure{})).toStdString();
    EXPECT_EQ(*resumed.outcome, (AccountInboxDrainOutcome{DrainKind::Progressed, false}))
        << "it confirmed an answer and read only the tail: the sync drains again at once";
    EXPECT_EQ(commandsOf(QStringLiteral("account.fetch")).size(), kCap + 1);
    EXPECT_EQ(firstFetchAfter(kCap), kCap);
    EXPECT_EQ(ackedIds(), QList<QString>{text});
    EXPECT_TRUE(commandsOf(QStringLiteral("account.history")).isEmpty()) << "only a full pass asks history";
    EXPECT_EQ(resume.afterSeq, 0);

    const DrainEnd full = drain();
    ASSERT_TRUE(full.outcome) << failureText(full.failure.value_or(WebSocketFailure{})).toStdString();
    EXPECT_EQ(firstFetchAfter(kCap + 1), 0);
    EXPECT_EQ(ackedIds(), (QList<QString>{text, early}));
    EXPECT_EQ(*full.outcome, (AccountInboxDrainOutcome{DrainKind::Settled, false}))
        << "the listing read whole from 0 and history complete";
    EXPECT_EQ(commandsOf(QStringLiteral("account.history")).size(), 1);
    EXPECT_EQ(resume.afterSeq, 0);
    EXPECT_TRUE(nothingDueInB());
}

// A drain that began at a cursor and stopped at the cap again leaves its own cursor further on, so an inbox of many
// caps is read to its end, one cap per drain.
TEST_F(InboxPagesPastTheCap, ADrainFromACursorThatReachesTheCapAgainLeavesItsOwnCursor) {
    ASSERT_NO_FATAL_FAILURE(profile.trust(sender));
    const QList<QJsonObject> copies = sendTexts(1);
    ASSERT_EQ(copies.size(), 1);
    constexpr std::int64_t kStart = 100;  // as a capped drain before left it
    inbox = {withSeq(copies[0], kStart + kCap + 1)};
    listForeignRun(copies[0], 1, kStart + kCap);
    resume.afterSeq = kStart;

    const DrainEnd again = drain();
    ASSERT_TRUE(again.outcome) << failureText(again.failure.value_or(WebSocketFailure{})).toStdString();
    EXPECT_EQ(*again.outcome, (AccountInboxDrainOutcome{DrainKind::MoreListed, false}));
    EXPECT_EQ(commandsOf(QStringLiteral("account.fetch")).size(), kCap);
    EXPECT_EQ(firstFetchAfter(0), kStart);
    EXPECT_EQ(resume.afterSeq, kStart + kCap);

    const DrainEnd tail = drain();
    ASSERT_TRUE(tail.outcome) << failureText(tail.failure.value_or(WebSocketFailure{})).toStdString();
    EXPECT_EQ(tail.outcome->kind, DrainKind::Progressed);
    EXPECT_EQ(firstFetchAfter(kCap), kStart + kCap);
    EXPECT_EQ(ackedIds(), QList<QString>{copies[0].value(QLatin1String("accountEnvelopeId")).toString()});
    EXPECT_EQ(resume.afterSeq, 0);
}

// A drain from a cursor answers only the records above its start: a copy adopted before it and left unanswered (the
// connection dropped at its answer) waits for the full pass. Reaching the end with nothing new it is MoreListed, never
// Settled, so that pass still comes (paced); only the full pass asks history and settles.
TEST_F(InboxPagesPastTheCap, ADrainFromACursorAnswersOnlyAboveItsStartAndNeverSettles) {
    ASSERT_NO_FATAL_FAILURE(profile.trust(sender));
    const QList<QJsonObject> copies = sendTexts(2);
    ASSERT_EQ(copies.size(), 2);
    const QString early = copies[0].value(QLatin1String("accountEnvelopeId")).toString();
    const QString text = copies[1].value(QLatin1String("accountEnvelopeId")).toString();
    inbox = {withSeq(copies[0], 1), withSeq(copies[1], 10)};
    pageSize = 1;
    pageScript = [](WebSocketPeer& peer, const QJsonObject& command) {
        if (command.value(QLatin1String("type")).toString() != QLatin1String("account.ack")) return false;
        peer.drop();
        return true;
    };
    const DrainEnd dropped = drain();
    ASSERT_TRUE(dropped.failure);
    pageScript = nullptr;
    ASSERT_TRUE(connectReady());

    // Two drains from the cursor (as a capped drain would have left it): the first takes the text, the second finds
    // nothing new at the end of the listing.
    const QList<AccountInboxDrainKind> expected{DrainKind::Progressed, DrainKind::MoreListed};
    for (const AccountInboxDrainKind kind : expected) {
        resume.afterSeq = 5;
        const qsizetype before = commandsOf(QStringLiteral("account.fetch")).size();
        const DrainEnd tail = drain();
        ASSERT_TRUE(tail.outcome) << failureText(tail.failure.value_or(WebSocketFailure{})).toStdString();
        EXPECT_EQ(*tail.outcome, (AccountInboxDrainOutcome{kind, false}));
        EXPECT_EQ(firstFetchAfter(before), 5);
        EXPECT_EQ(resume.afterSeq, 0);
    }
    EXPECT_EQ(ackedIds(), (QList<QString>{early, text})) << "the dropped answer, then the text only";
    EXPECT_TRUE(commandsOf(QStringLiteral("account.history")).isEmpty());
    EXPECT_EQ(logCount(QStringLiteral("account inbox deferred backlog capacitySkips=0 drained=1")), 1);

    const qsizetype before = commandsOf(QStringLiteral("account.fetch")).size();
    const DrainEnd full = drain();
    ASSERT_TRUE(full.outcome) << failureText(full.failure.value_or(WebSocketFailure{})).toStdString();
    EXPECT_EQ(*full.outcome, (AccountInboxDrainOutcome{DrainKind::Settled, false}));
    EXPECT_EQ(firstFetchAfter(before), 0);
    EXPECT_EQ(ackedIds(), (QList<QString>{early, text, early})) << "the full pass answers the copy below the cursor";
    EXPECT_TRUE(nothingDueInB());
}

// A drain that fails or cannot read a reply leaves no cursor: the next one is a full pass from 0.
TEST_F(InboxPagesPastTheCap, ADrainThatEndsWithoutItsOutcomeAtTheCapLeavesTheNextAFullPass) {
    ASSERT_NO_FATAL_FAILURE(profile.trust(sender));
    ASSERT_EQ(sendTexts(1).size(), 1);
    struct Case {
        const char* name;
        std::function<void(WebSocketPeer&, const QJsonObject&)> answer;
        bool fails;  // a failure, else the outcome Unreadable
    };
    const QList<Case> cases{
        {"the connection drops", [](WebSocketPeer& peer, const QJsonObject&) { peer.drop(); }, true},
        {"an unreadable page",
         [](WebSocketPeer& peer, const QJsonObject& command) {
             peer.sendText(replyTo(command, "account.fetched", "{\"envelopes\":{},\"hasMore\":false}"));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resume.afterSeq = 7;
        pageScript = [&c](WebSocketPeer& peer, const QJsonObject& command) {
            if (command.value(QLatin1String("type")).toString() != QLatin1String("account.fetch")) return false;
            c.answer(peer, command);
            return true;
        };
        const qsizetype before = commandsOf(QStringLiteral("account.fetch")).size();
        const DrainEnd end = drain();
        pageScript = nullptr;
        EXPECT_EQ(end.failure.has_value(), c.fails);
        if (!c.fails) {
            EXPECT_EQ(end.outcome, (AccountInboxDrainOutcome{DrainKind::Unreadable, false}));
        }
        EXPECT_EQ(firstFetchAfter(before), 7);
        EXPECT_EQ(resume.afterSeq, 0);
        if (c.fails) {
            ASSERT_TRUE(connectReady());
        }
        const DrainEnd next = drain();
        ASSERT_TRUE(next.outcome) << failureText(next.failure.value_or(WebSocketFailure{})).toStdString();
        EXPECT_EQ(firstFetchAfter(before + 1), 0);
    }
}

// Past the cap the drains alternate between a full pass, which stops at the cap, and a drain from its cursor, which
// reads the tail. An unreadable copy of B's own on each side of the cap, which the service keeps listing after its
// rejection, counts as something new only the first time the connection rejects it, whichever kind of drain meets it
// again: the first sync ends within three rounds, every later drain that takes nothing ends MoreListed and the paced
// retry drains again, and a text listed behind them arrives. A new connection counts its own first rejections again.
TEST_F(InboxPagesPastTheCapInASync, UnreadableCopiesOnBothSidesOfTheCapLetTheSyncEndAndThePacedRetryFollow) {
    ASSERT_NO_FATAL_FAILURE(profile.trust(sender));
    const QList<QJsonObject> copies = sendTexts(1);
    ASSERT_EQ(copies.size(), 1);
    const QString text = copies[0].value(QLatin1String("accountEnvelopeId")).toString();
    const auto unreadable = [this](const char* id, std::int64_t seq) {
        return QJsonObject{{"seq", static_cast<qint64>(seq)}, {"accountEnvelopeId", id}, {"copyOwnerUserId", profile.userId()}};
    };
    inbox = {unreadable("d0000000-0000-4000-8000-000000000041", 1),
             unreadable("d0000000-0000-4000-8000-000000000042", kCap + 1)};
    listForeignRun(copies[0], 2, kCap);
    auto listing = std::move(pageScript);
    pageScript = [listing = std::move(listing)](WebSocketPeer& peer, const QJsonObject& command) {
        if (command.value(QLatin1String("type")).toString() != QLatin1String("account.reject")) {
            return listing(peer, command);
        }
        // Taken, and forgotten: the copy stays listed.
        const QJsonValue id = payloadOf(command).value(QLatin1String("accountEnvelopeId"));
        peer.sendText(replyTo(command, "account.rejected", compactJson(QJsonObject{{"accountEnvelopeId", id},
                                                                                   {"status", "rejected"}})));
        return true;
    };
    const Ran fullProgressed{true, DrainKind::Progressed};
    const Ran fullMoreListed{true, DrainKind::MoreListed};
    const Ran tailProgressed{false, DrainKind::Progressed};
    const Ran tailMoreListed{false, DrainKind::MoreListed};
    ServedConnection served(
        [this](WebSocket& socket, AccountInboxFetchResume& resume) { return recordedDrain(socket, resume); },
        home_.configHome());

    // Each copy rejected once (the one before the cap by the full pass, the one after it by the drain from its
    // cursor), then a full pass that takes nothing: the sync ends.
    drainBound = 6;
    served.serve(*socket_);
    ASSERT_TRUE(syncsComplete(served, 1)) << ranText();
    EXPECT_EQ(ran, (QList<Ran>{fullProgressed, tailProgressed, fullMoreListed}));
    EXPECT_EQ(commandsOf(QStringLiteral("account.reject")).size(), 3);
    ASSERT_TRUE(served.syncRetry());
    EXPECT_TRUE(served.syncRetry()->armed) << "work is left: the retry is paced";

    // The retry timer, and nothing else, brings the next sync: the drain from the cursor takes nothing either.
    drainBound = 8;
    ASSERT_TRUE(syncsComplete(served, 2)) << ranText();
    EXPECT_EQ(ran.mid(3), QList<Ran>{tailMoreListed});
    EXPECT_TRUE(served.syncRetry()->armed);
    EXPECT_TRUE(ackedIds().isEmpty());

    // A text listed behind them arrives with a later paced retry, and the sync ends after it.
    inbox.append(withSeq(copies[0], kCap + 2));
    drainBound = 14;
    // The service's own record of the answer: cheap to ask on every turn, beside the frames received.
    ASSERT_TRUE(runUntil([&] { return answeredIds.contains(text) || served.serving.finished(); }, 60000, "the text"));
    const std::uint64_t textSync = served.session->syncCounter();
    ASSERT_TRUE(syncsComplete(served, textSync)) << ranText();
    EXPECT_EQ(ackedIds(), QList<QString>{text});
    for (const Ran& drain : ran.mid(4)) {
        EXPECT_TRUE(drain == fullMoreListed || drain == tailMoreListed || drain == tailProgressed);
    }
    EXPECT_EQ(ran.count(tailProgressed), 2) << "the text's drain only, beside the first";
    EXPECT_TRUE(served.syncRetry()->armed);
    EXPECT_TRUE(nothingDueInB());

    // A new connection remembers nothing: its first rejection of each copy is something new again.
    served.serving = Task<void>();
    socket_.reset();
    ASSERT_TRUE(connectReady());
    const qsizetype before = ran.size();
    drainBound = before + 6;
    served.serve(*socket_);
    ASSERT_TRUE(syncsComplete(served, served.session->syncCounter())) << ranText();
    const QList<Ran> fresh = ran.mid(before);
    ASSERT_EQ(fresh.size(), 3);
    EXPECT_EQ(fresh[0].kind, DrainKind::Progressed);
    EXPECT_EQ(fresh[1].kind, DrainKind::Progressed);
    EXPECT_EQ(fresh[2].kind, DrainKind::MoreListed);
    EXPECT_NE(fresh[0].fullPass, fresh[1].fullPass) << "one of each kind, as they alternate";
}

TEST_F(InboxPages, AHistoryPageWithSkipsAndAdmissionsIsAskedAgainUntilARepeatAdmitsNothing) {
    ASSERT_NO_FATAL_FAILURE(profile.trust(sender));
    const QList<QJsonObject> copies = sendTexts(2);
    ASSERT_EQ(copies.size(), 2);
    answeredIds = {copies[0].value(QLatin1String("accountEnvelopeId")).toString(),
                   copies[1].value(QLatin1String("accountEnvelopeId")).toString()};  // fetch lists nothing
    // First history page: the first copy admitted, the second refused for capacity; the repeat:
    // the first a duplicate, the second refused again.
    answers.adopt = {std::nullopt, numberOf(AccountStatus::Exhausted), std::nullopt,
                     numberOf(AccountStatus::Exhausted)};

    const DrainEnd end = drain();
    ASSERT_TRUE(end.outcome) << failureText(end.failure.value_or(WebSocketFailure{})).toStdString();
    EXPECT_EQ(end.outcome->kind, DrainKind::Progressed);
    const QList<QJsonObject> history = commandsOf(QStringLiteral("account.history"));
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(afterSeqOf(history[0]), 0);
    EXPECT_EQ(afterSeqOf(history[1]), 0);
    EXPECT_EQ(logCount(QStringLiteral("account inbox adopt refused status=10")), 2);
    // The copy the service had already been told of is answered again and confirmed.
    EXPECT_EQ(commandsOf(QStringLiteral("account.ack")).size(), 1);
}

TEST_F(InboxPages, AConnectionLostBetweenPagesEndsTheDrainWithoutAnOutcome) {
    ASSERT_NO_FATAL_FAILURE(profile.trust(sender));
    ASSERT_EQ(sendTexts(2).size(), 2);
    pageSize = 1;
    int fetches = 0;
    pageScript = [&](WebSocketPeer& peer, const QJsonObject& command) {
        if (command.value(QLatin1String("type")).toString() != QLatin1String("account.fetch")) return false;
        if (++fetches < 2) return false;
        peer.drop();
        return true;
    };
    const DrainEnd end = drain();
    ASSERT_TRUE(end.failure);
    EXPECT_EQ(end.failure->kind, WebSocketFailureKind::TransportUnavailable);
    // The first page's copy was answered; the second stays on the server.
    EXPECT_EQ(commandsOf(QStringLiteral("account.ack")).size(), 1);
}

// Made before the fixture opens B's runtime database (a base before InboxFixture), gone after the
// fixture closed it.
struct FillableDiskFirst {
    runtime::testing::FillableDisk disk;
};

class InboxPagesOnAFillableDisk : protected FillableDiskFirst, public InboxFixture {};

// An adoption B's full disk refuses: the refusal's line and the failure that ends the drain name
// the store's reason, and the copy is adopted and answered by a drain once there is room.
TEST_F(InboxPagesOnAFillableDisk, AnAdoptionTheFullDiskRefusesNamesTheStoresReason) {
    ASSERT_NO_FATAL_FAILURE(profile.trust(sender));
    ASSERT_EQ(sendTexts(1).size(), 1);
    disk.fill(profile.profileFolder());
    const DrainEnd refused = drain();
    disk.empty();
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(*refused.failure, (WebSocketFailure{WebSocketFailureKind::TransportUnavailable,
                                                  QStringLiteral("database or disk is full")}));
    EXPECT_EQ(logCount(QStringLiteral("account inbox adopt refused status=%1 reason=database or disk is full")
                           .arg(numberOf(AccountStatus::Unavailable))),
              1)
        << logLines.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(disk.refusedWrites(), 0);
    EXPECT_TRUE(commandsOf(QStringLiteral("account.ack")).isEmpty());

    const DrainEnd again = drain();
    ASSERT_TRUE(again.outcome) << failureText(again.failure.value_or(WebSocketFailure{})).toStdString();
    EXPECT_EQ(commandsOf(QStringLiteral("account.ack")).size(), 1);
}

}  // namespace
}  // namespace vesk::kit::testing
