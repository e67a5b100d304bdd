// The drain's answers against the scripted service: "account.ack" / "account.reject" sent one by
// one and confirmed to the runtime, refusals, reply checks that leave the copy due, the rounds of
// the answer loop and the confirmation's answers.
#include "kit/account_sync/inbox_fixture.h"
#include "kit/runtime/account_status.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace vesk::kit::testing {
namespace {

using DrainKind = AccountInboxDrainKind;

QString idOf(const QJsonObject& envelope) { return envelope.value(QLatin1String("accountEnvelopeId")).toString(); }

class InboxAnswers : public InboxFixture {
protected:
    void SetUp() override {
        InboxFixture::SetUp();
        // The base setup runs first, since profile and sender come from it. A fatal failure here
        // makes GoogleTest skip the test body, so no test goes on without the trusted sender.
        ASSERT_NO_FATAL_FAILURE(profile.trust(sender));
    }

    // Answers every "account.ack" with `reply` (an "error" payload when type is "error").
    void answerAcksWith(const char* type, QByteArray payload) {
        // type and payload are captured by value because the script runs later, during drain().
        // type is still a bare pointer, so callers must pass text that outlives the script, such
        // as a literal.
        pageScript = [type, payload](WebSocketPeer& peer, const QJsonObject& command) {
            // Returning false leaves any other command to the fixture, so the rest of the drain
            // runs as usual.
            if (command.value(QLatin1String("type")).toString() != QLatin1String("account.ack")) return false;
            peer.sendText(replyTo(command, type, payload));
            return true;
        };
    }
};

TEST_F(InboxAnswers, AnEnvelopeTheServiceNoLongerHoldsIsConfirmedLocally) {
    ASSERT_EQ(sendTexts(1).size(), 1);
    // With this code the error answer does not fail the drain: the service has nothing left to
    // acknowledge, so the copy is confirmed to the runtime and the drain ends Settled.
    answerAcksWith("error", R"({"code":"ACCOUNT_ENVELOPE_NOT_FOUND","retryable":false})");
    const DrainEnd end = drain();
    ASSERT_TRUE(end.outcome) << failureText(end.failure.value_or(WebSocketFailure{})).toStdString();
    EXPECT_EQ(end.outcome->kind, DrainKind::Settled);
    // The end result looks like that of an ordinary acknowledgement; the log line shows which path
    // was taken.
    EXPECT_EQ(logCount(QStringLiteral("account inbox account.ack obligation gone; confirming locally")), 1);
    EXPECT_TRUE(nothingDueInB());
}

TEST_F(InboxAnswers, AnyOtherRefusalEndsTheDrainAndLeavesTheCopyDue) {
    ASSERT_EQ(sendTexts(1).size(), 1);
    answerAcksWith("error", R"({"code":"CHAT_ACCESS_DENIED","retryable":false})");
    const DrainEnd end = drain();
    ASSERT_TRUE(end.failure);
    EXPECT_EQ(*end.failure,
              (WebSocketFailure{WebSocketFailureKind::ServerRejected, QStringLiteral("CHAT_ACCESS_DENIED")}));
    EXPECT_FALSE(nothingDueInB());
}

// A reply that cannot be read ends the drain Unreadable before the confirmation: the connection
// stays, the copy stays due and the next drain answers it again.
TEST_F(InboxAnswers, AnUnreadableReplyLeavesTheCopyToBeAnsweredAgain) {
    const QList<QJsonObject> copies = sendTexts(1);
    ASSERT_EQ(copies.size(), 1);
    const QByteArray id = idOf(copies[0]).toUtf8();
    // The replies differ from a good one in turn by another envelope's id, by the status
    // "delivered", by the type and status of a rejection, and by 1500 bytes of padding beside the
    // right id and status.
    const QList<std::pair<const char*, QByteArray>> replies{
        {"account.acknowledged", R"({"accountEnvelopeId":"c0000000-0000-4000-8000-000000000000","status":"accepted"})"},
        {"account.acknowledged", R"({"accountEnvelopeId":")" + id + R"(","status":"delivered"})"},
        {"account.rejected", R"({"accountEnvelopeId":")" + id + R"(","status":"rejected"})"},
        {"account.acknowledged",
         R"({"accountEnvelopeId":")" + id + R"(","status":"accepted","pad":")" + QByteArray(1500, 'x') + R"("})"},
    };
    for (const auto& [type, payload] : replies) {
        SCOPED_TRACE(payload.left(80).toStdString());
        answerAcksWith(type, payload);
        const DrainEnd end = drain();
        ASSERT_TRUE(end.outcome) << failureText(end.failure.value_or(WebSocketFailure{})).toStdString();
        EXPECT_EQ(end.outcome->kind, DrainKind::Unreadable);
        EXPECT_TRUE(isReady());
        EXPECT_FALSE(nothingDueInB());
    }
    // Clears the script so that the fixture's own answer to "account.ack" returns.
    pageScript = nullptr;
    const DrainEnd end = drain();
    ASSERT_TRUE(end.outcome) << failureText(end.failure.value_or(WebSocketFailure{})).toStdString();
    // The commands add up over the whole test: the four drains with bad replies sent one
    // acknowledgement each and the last drain one more, which makes 5. A higher count would mean a
    // repeat within one drain.
    EXPECT_EQ(commandsOf(QStringLiteral("account.ack")).size(), replies.size() + 1);
    EXPECT_TRUE(nothingDueInB());
}

// A copy whose ciphertext was altered on the way is rejected by the runtime; the rejection is
// sent with the runtime's reason, and a "delivered" reply (the envelope was acknowledged before)
// is taken like "rejected".
TEST_F(InboxAnswers, ARejectedCopyIsAnsweredWithItsReasonAndADeliveredReplyIsAccepted) {
    ASSERT_EQ(sendTexts(1).size(), 1);
    QString ciphertext = inbox[0].value(QLatin1String("ciphertext")).toString();
    const qsizetype middle = ciphertext.size() / 2;
    // 'A' becomes 'B' and anything else becomes 'A', so the character is sure to change while the
    // length stays the same.
    ciphertext[middle] = ciphertext[middle] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    inbox[0].insert(QStringLiteral("ciphertext"), ciphertext);
    pageScript = [](WebSocketPeer& peer, const QJsonObject& command) {
        if (command.value(QLatin1String("type")).toString() != QLatin1String("account.reject")) return false;
        // The reply echoes the id from the command, so it names the right envelope and "delivered"
        // is the only unusual part.
        const QJsonValue id =
            command.value(QLatin1String("payload")).toObject().value(QLatin1String("accountEnvelopeId"));
        peer.sendText(replyTo(command, "account.rejected",
                              QJsonDocument(QJsonObject{{"accountEnvelopeId", id}, {"status", "delivered"}})
                                  .toJson(QJsonDocument::Compact)));
        return true;
    };

    const DrainEnd end = drain();
    ASSERT_TRUE(end.outcome) << failureText(end.failure.value_or(WebSocketFailure{})).toStdString();
    const QList<QJsonObject> rejections = commandsOf(QStringLiteral("account.reject"));
    ASSERT_EQ(rejections.size(), 1);
    const QJsonObject payload = rejections[0].value(QLatin1String("payload")).toObject();
    EXPECT_EQ(payload.value(QLatin1String("accountEnvelopeId")), inbox[0].value(QLatin1String("accountEnvelopeId")));
    // Any of the three reasons passes: the test does not fix which one an altered ciphertext leads
    // to, only that one of them is sent.
    EXPECT_TRUE(QStringList({"signature_rejected", "authentication_rejected", "content_rejected"})
                    .contains(payload.value(QLatin1String("reason")).toString()))
        << payload.value(QLatin1String("reason")).toString().toStdString();
    EXPECT_TRUE(commandsOf(QStringLiteral("account.ack")).isEmpty());
    EXPECT_TRUE(nothingDueInB());
}

TEST_F(InboxAnswers, AnswerLoopsThatRunOutOfRoundsStopThePaging) {
    ASSERT_EQ(sendTexts(3).size(), 3);
    // With these arguments the first drain stops after two of the three copies. As one answer is
    // still due, it ends Progressed and must not ask for a history page.
    const DrainEnd end = drain(64, 2, 1);
    ASSERT_TRUE(end.outcome) << failureText(end.failure.value_or(WebSocketFailure{})).toStdString();
    EXPECT_EQ(end.outcome->kind, DrainKind::Progressed);
    EXPECT_EQ(commandsOf(QStringLiteral("account.ack")).size(), 2);
    EXPECT_TRUE(commandsOf(QStringLiteral("account.history")).isEmpty());

    // The rest is answered by the next drain.
    const DrainEnd next = drain();
    ASSERT_TRUE(next.outcome);
    // A total over both drains: 2 from the first and 1 from this one, so no copy was answered
    // twice.
    EXPECT_EQ(commandsOf(QStringLiteral("account.ack")).size(), 3);
    EXPECT_TRUE(nothingDueInB());
}

TEST_F(InboxAnswers, ConfirmationAnswersEitherPassUncountedOrEndTheDrain) {
    struct Case {
        std::uint32_t status;
        // Empty means the drain must end with an outcome; a value names the failure kind it must
        // end with.
        std::optional<WebSocketFailureKind> failure;
    };
    const QList<Case> cases{
        {numberOf(AccountStatus::Exhausted), std::nullopt},
        {numberOf(AccountStatus::Conflict), WebSocketFailureKind::TransportUnavailable},
        {numberOf(AccountStatus::StaleGeneration), WebSocketFailureKind::StaleLifecycle},
        {numberOf(AccountStatus::Invalid), WebSocketFailureKind::RuntimeRejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Each pass sends a copy of its own, since a confirmation takes place only when there is a
        // copy to answer.
        ASSERT_EQ(sendTexts(1).size(), 1);
        answers.confirm = {c.status};
        const DrainEnd end = drain();
        if (c.failure) {
            ASSERT_TRUE(end.failure);
            EXPECT_EQ(end.failure->kind, *c.failure);
        } else {
            ASSERT_TRUE(end.outcome);
            // Answered but not counted: nothing progressed.
            EXPECT_EQ(end.outcome->kind, DrainKind::Settled);
        }
    }
}

}  // namespace
}  // namespace vesk::kit::testing
