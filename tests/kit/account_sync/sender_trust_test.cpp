// The trust side request against the scripted service: B holds no trust for A, so A's copies
// wait for A's keys; the drain asks the chat's account capability of A's key generation once
// per sender and generation, hands it to B's runtime and answers the copies.
#include "kit/account_sync/inbox_fixture.h"
#include "kit/runtime/account_status.h"
#include "kit/support/scripted_server.h"

#include <gtest/gtest.h>

namespace vesk::kit::testing {
namespace {

using DrainKind = AccountInboxDrainKind;

class SenderTrust : public InboxFixture {
protected:
    QList<RecordedRequest> lookups() { return https.server().requests(); }
};

TEST_F(SenderTrust, WaitsOfOneSenderAndGenerationMakeOneLookupThenTheCopiesAreAnswered) {
    const QList<QJsonObject> copies = sendTexts(2);
    ASSERT_EQ(copies.size(), 2);
    const DrainEnd end = drain();
    ASSERT_TRUE(end.outcome) << failureText(end.failure.value_or(WebSocketFailure{})).toStdString();
    EXPECT_EQ(end.outcome->kind, DrainKind::Settled);
    ASSERT_EQ(lookups().size(), 1);
    EXPECT_EQ(lookups()[0].target, QByteArray("/v1/chats/") + kRoadChatId + "/account-capability?generation=1");
    EXPECT_EQ(lookups()[0].header("Authorization"), QByteArray("Bearer device-token-1"));
    EXPECT_EQ(commandsOf(QStringLiteral("account.ack")).size(), 2);
    EXPECT_TRUE(nothingDueInB());
    EXPECT_FALSE(loggedStartingWith(QStringLiteral("account inbox skips")));
}

// Answers that leave the copy waiting: the batch logs the skip and goes on, the drain settles.
TEST_F(SenderTrust, AnswersThatCannotHelpTheCopySkipIt) {
    ASSERT_EQ(sendTexts(1).size(), 1);
    struct Case {
        const char* name;
        std::optional<std::uint32_t> trustRead;
        std::optional<std::uint32_t> trustCommand;
        QByteArray capability;
        int lookups;  // lookups made by this case
    };
    const QList<Case> cases{
        {"trust read answered 3", numberOf(AccountStatus::Invalid), std::nullopt, {}, 0},
        {"capability not found", std::nullopt, std::nullopt, httpResponse(404, "{}"), 1},
        {"capability forbidden", std::nullopt, std::nullopt, httpResponse(403, "{}"), 1},
        {"trust command answered 10", std::nullopt, numberOf(AccountStatus::Exhausted), {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = lookups().size();
        const qsizetype skips = logCount(QStringLiteral("account inbox skips envelope-scoped failure"));
        answers.trustRead = {c.trustRead};
        answers.trustCommand = {c.trustCommand};
        capabilityAnswer = c.capability;
        const DrainEnd end = drain();
        ASSERT_TRUE(end.outcome) << failureText(end.failure.value_or(WebSocketFailure{})).toStdString();
        EXPECT_EQ(end.outcome->kind, DrainKind::Settled);
        EXPECT_EQ(lookups().size() - before, c.lookups);
        EXPECT_EQ(logCount(QStringLiteral("account inbox skips envelope-scoped failure")), skips + 1);
        EXPECT_TRUE(commandsOf(QStringLiteral("account.ack")).isEmpty());
    }
    // The copy still waits and is settled once A's capability can be had.
    answers = {};
    capabilityAnswer.clear();
    const DrainEnd end = drain();
    ASSERT_TRUE(end.outcome);
    EXPECT_EQ(commandsOf(QStringLiteral("account.ack")).size(), 1);
}

// An unauthorised lookup ends the drain with AuthenticationRequired; an answer that cannot be read ends it
// Unreadable, with the connection kept.
TEST_F(SenderTrust, AnswersThatEndTheDrain) {
    ASSERT_EQ(sendTexts(1).size(), 1);
    struct Case {
        const char* name;
        QByteArray capability;
        std::optional<std::uint64_t> trustRevision;
        std::optional<WebSocketFailureKind> failure;  // none: the drain ends Unreadable
    };
    const QList<Case> cases{
        {"capability unauthorised", httpResponse(401, "{}"), std::nullopt,
         WebSocketFailureKind::AuthenticationRequired},
        {"capability of another generation", httpResponse(200, capabilityPayload(2, sender.bundle())), std::nullopt,
         std::nullopt},
        {"a trust revision no trust target carries", {}, std::uint64_t{1} << 63, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capabilityAnswer = c.capability;
        answers.trustReadRevision = c.trustRevision;
        const DrainEnd end = drain();
        if (c.failure) {
            ASSERT_TRUE(end.failure);
            EXPECT_EQ(*end.failure, (WebSocketFailure{*c.failure, QString()}));
        } else {
            ASSERT_TRUE(end.outcome) << failureText(end.failure.value_or(WebSocketFailure{})).toStdString();
            EXPECT_EQ(end.outcome->kind, DrainKind::Unreadable);
        }
        EXPECT_FALSE(nothingDueInB());
    }
}

TEST_F(SenderTrust, ADeferredLookupStopsLookupsOnTheConnectionUntilTheFlagIsCleared) {
    ASSERT_EQ(sendTexts(1).size(), 1);
    capabilityAnswer = httpResponse(503, "{}");
    const DrainEnd end = drain();
    ASSERT_TRUE(end.outcome) << failureText(end.failure.value_or(WebSocketFailure{})).toStdString();
    EXPECT_EQ(*end.outcome, (AccountInboxDrainOutcome{DrainKind::SettledKeysDeferred, false}));
    EXPECT_TRUE(socket_->inboxKeyLookupsDeferred);
    EXPECT_EQ(lookups().size(), 1);

    // A copy that arrives meanwhile is admitted and its wait only marks the deferral.
    ASSERT_EQ(sendTexts(1).size(), 1);
    capabilityAnswer.clear();
    const DrainEnd deferred = drain();
    ASSERT_TRUE(deferred.outcome);
    EXPECT_EQ(deferred.outcome->kind, DrainKind::SettledKeysDeferred);
    EXPECT_EQ(lookups().size(), 1);
    EXPECT_TRUE(commandsOf(QStringLiteral("account.ack")).isEmpty());

    socket_->inboxKeyLookupsDeferred = false;  // as the network work clears it
    const DrainEnd cleared = drain();
    ASSERT_TRUE(cleared.outcome);
    EXPECT_EQ(cleared.outcome->kind, DrainKind::Settled);
    EXPECT_EQ(lookups().size(), 2);
    EXPECT_EQ(commandsOf(QStringLiteral("account.ack")).size(), 2);
}

}  // namespace
}  // namespace vesk::kit::testing
