// The rules a WebSocket command obeys before it is written (type, bound, JSON object, frame
// template, request id, pacing delay) and the reading of the service's refusals.
#include "kit/http/value_checks.h"
#include "kit/json/json_document.h"
#include "kit/limits.h"
#include "kit/websocket/command_replies.h"
#include "kit/websocket/command_rules.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace vesk::kit {
namespace {

// A JSON object payload of exactly `size` bytes.
QByteArray objectOfSize(qsizetype size) {
    // The filler takes what head and tail leave over. They are 6 and 2 bytes long, so a size of 10
    // gives two 'x', and the size must be at least 8.
    const QByteArray head("{\"k\":\"");
    const QByteArray tail("\"}");
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

TEST(CommandRules, BoundsPerTypeAndOnlyJsonObjects) {
    struct Case {
        const char* type;
        qsizetype size;
        bool admitted;
    };
    // message.send is bounded at 49,152 bytes and the other admitted types at 32,768, each bound
    // inclusive. The last three payloads are only 10 bytes, so it must be the type that gets them
    // refused.
    const Case cases[] = {
        {"message.send", 49152, true},    {"message.send", 49153, false},  {"account.fetch", 32768, true},
        {"account.fetch", 32769, false},  {"account.history", 32768, true}, {"account.ack", 32769, false},
        {"account.reject", 32768, true},  {"message.mutate", 32769, false}, {"message.hide", 32768, true},
        {"message.edit", 10, false},      {"session.resume", 10, false},    {"", 10, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isAdmissibleCommand(QString::fromLatin1(c.type), objectOfSize(c.size)), c.admitted)
            << c.type << " " << c.size;
    }
    // The type is admitted and the payload is tiny, so only its form can be the reason for the
    // refusal.
    EXPECT_FALSE(isAdmissibleCommand(QStringLiteral("account.fetch"), QByteArray("[1,2]")));
    EXPECT_FALSE(isAdmissibleCommand(QStringLiteral("account.fetch"), QByteArray("not json")));
    EXPECT_FALSE(isAdmissibleCommand(QStringLiteral("account.fetch"), QByteArray()));
    EXPECT_TRUE(isAdmissibleCommand(QStringLiteral("account.fetch"), QByteArray("{}")));
    EXPECT_EQ(accountCommandTypes().size(), 7);
    // Ties pacing to the name of the type, so a new command type is checked here without a case of
    // its own.
    for (const QString& type : accountCommandTypes()) {
        EXPECT_EQ(isPacedCommand(type), type.startsWith(QLatin1String("message."))) << type.toStdString();
    }
}

TEST(CommandRules, FrameTemplateAndRequestIds) {
    // The %1 has to come through untouched, which would fail if the payload were put into the
    // template before a later placeholder is filled. The ü shows that the bytes are decoded as
    // UTF-8.
    const QByteArray payload("{\"afterSeq\":0,\"note\":\"%1 ü\"}");
    EXPECT_EQ(commandFrame(QStringLiteral("account.fetch"), QStringLiteral("r-1"), payload),
              QStringLiteral("{\"type\":\"account.fetch\",\"requestId\":\"r-1\",\"payload\":{\"afterSeq\":0,"
                             "\"note\":\"%1 ü\"}}"));
    const QString first = newCommandRequestId();
    const QString second = newCommandRequestId();
    EXPECT_TRUE(isUuidText(first)) << first.toStdString();
    // In the 8-4-4-4-12 form the third group starts at index 14, after 8 + 1 + 4 + 1 characters,
    // and its first digit is the version.
    EXPECT_EQ(first.at(14), QChar(u'4')) << "version 4";
    EXPECT_NE(first, second);
}

TEST(CommandRules, RateDelayAdmitsTwentyPerWindow) {
    std::deque<std::int64_t> times;
    // Nineteen times, 1000 to 1018, one short of the limit of 20.
    for (std::int64_t t = 0; t < 19; ++t) times.push_back(1000 + t);
    EXPECT_FALSE(commandRateDelay(times, 1100, 20, 1250)) << "19 in the window";
    times.push_back(1019);
    // The oldest entry leaves the window at 1000 + 1250 = 2250, so at 1100 the delay is 2250 -
    // 1100 = 1150.
    EXPECT_EQ(commandRateDelay(times, 1100, 20, 1250), std::optional<std::int64_t>(1150))
        << "the 21st waits until the first is 1,250 ms old";
    EXPECT_EQ(commandRateDelay(times, 2249, 20, 1250), std::optional<std::int64_t>(1));
    // An entry exactly 1,250 ms old no longer counts, which leaves 19 in the window.
    EXPECT_FALSE(commandRateDelay(times, 2250, 20, 1250)) << "the first has left the window";
    // Reversed, the oldest time is at the back. The delay must stay the same, so it can't be taken
    // from the front element.
    std::deque<std::int64_t> unsorted(times.rbegin(), times.rend());
    EXPECT_EQ(commandRateDelay(unsorted, 1100, 20, 1250), std::optional<std::int64_t>(1150));
}

TEST(CommandReplies, ErrorCodeForm) {
    EXPECT_TRUE(isErrorReplyCode(QStringLiteral("ACCOUNT_FEATURE_DISABLED")));
    EXPECT_TRUE(isErrorReplyCode(QStringLiteral("E2_9")));
    // The longest code accepted; one character more is refused.
    EXPECT_TRUE(isErrorReplyCode(QString(128, QChar(u'A'))));
    EXPECT_FALSE(isErrorReplyCode(QString(129, QChar(u'A'))));
    EXPECT_FALSE(isErrorReplyCode(QString()));
    EXPECT_FALSE(isErrorReplyCode(QStringLiteral("Unauthorized")));
    EXPECT_FALSE(isErrorReplyCode(QStringLiteral("NOT-FOUND")));
    EXPECT_FALSE(isErrorReplyCode(QStringLiteral("NOT FOUND")));
    // An upper-case letter, but outside ASCII, so a general test for upper case would wrongly
    // accept it.
    EXPECT_FALSE(isErrorReplyCode(QStringLiteral("\u00C4")));
}

TEST(CommandReplies, RefusalVerdicts) {
    struct Case {
        const char* code;
        bool retryable;
        ErrorReplyVerdict verdict;
    };
    // UNAUTHORIZED and the two account codes get their verdict whatever the flag says. Only for
    // other codes does `retryable` choose between Retry and Refused.
    const Case cases[] = {
        {"UNAUTHORIZED", true, ErrorReplyVerdict::SignedOut},
        {"UNAUTHORIZED", false, ErrorReplyVerdict::SignedOut},
        {"ACCOUNT_ENVELOPE_NOT_FOUND", true, ErrorReplyVerdict::Refused},
        {"ACCOUNT_FEATURE_DISABLED", true, ErrorReplyVerdict::Refused},
        {"SOMETHING_NEW", true, ErrorReplyVerdict::Retry},
        {"SOMETHING_NEW", false, ErrorReplyVerdict::Refused},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classifyErrorReply(QString::fromLatin1(c.code), c.retryable), c.verdict) << c.code;
    }
    EXPECT_TRUE(isAccountUnavailableCode(QStringLiteral("ACCOUNT_FEATURE_DISABLED")));
    EXPECT_FALSE(isAccountUnavailableCode(QStringLiteral("account_feature_disabled")));
}

TEST(CommandReplies, RefusalDecisionIsReadUnderTheLowerCasedChat) {
    // The chat id is in upper case and the decision has an extra member "x", to show that the
    // first is normalised and the second is tolerated.
    const QJsonObject payload = *parseJsonObject(
        "{\"code\":\"BLOCKED\",\"retryable\":false,\"chatId\":\"C4A70000-0000-4000-8000-0000000000AB\","
        "\"messageSendDecision\":{\"code\":\"blocked\",\"relationRevision\":7,\"decisionVersion\":3,\"x\":1}}");
    const RefusalDecision refusal = readRefusalDecision(payload);
    ASSERT_EQ(refusal.reading, RefusalDecisionReading::Complete);
    EXPECT_EQ(refusal.chatId, QStringLiteral("c4a70000-0000-4000-8000-0000000000ab"));
    EXPECT_EQ(refusal.decision.code, 4);
    EXPECT_EQ(refusal.decision.relationRevision, 7u);
    EXPECT_EQ(refusal.decision.decisionVersion, 3u);
    // The event carries the decision object as received, "x" included, with its members in
    // alphabetical order.
    EXPECT_EQ(refusalDecisionEvent(refusal),
              QByteArray("{\"payload\":{\"chatId\":\"c4a70000-0000-4000-8000-0000000000ab\",\"messageSendDecision\":"
                         "{\"code\":\"blocked\",\"decisionVersion\":3,\"relationRevision\":7,\"x\":1}},"
                         "\"type\":\"chat.message_send_decision\"}"));

    struct Case {
        const char* payload;
        RefusalDecisionReading reading;
    };
    // Absent means there is nothing to read: no chat id in UUID form, or a decision that is not an
    // object. Unreadable means both are there but the decision lacks a member, has an unknown code
    // or has relationRevision 0.
    const Case cases[] = {
        {"{}", RefusalDecisionReading::Absent},
        {"{\"chatId\":\"not-a-uuid\",\"messageSendDecision\":{}}", RefusalDecisionReading::Absent},
        {"{\"chatId\":\"c4a70000-0000-4000-8000-0000000000ab\",\"messageSendDecision\":[]}",
         RefusalDecisionReading::Absent},
        {"{\"chatId\":\"c4a70000-0000-4000-8000-0000000000ab\",\"messageSendDecision\":{\"code\":\"blocked\","
         "\"relationRevision\":7}}",
         RefusalDecisionReading::Unreadable},
        {"{\"chatId\":\"c4a70000-0000-4000-8000-0000000000ab\",\"messageSendDecision\":{\"code\":\"maybe\","
         "\"relationRevision\":7,\"decisionVersion\":3}}",
         RefusalDecisionReading::Unreadable},
        {"{\"chatId\":\"c4a70000-0000-4000-8000-0000000000ab\",\"messageSendDecision\":{\"code\":\"allowed\","
         "\"relationRevision\":0,\"decisionVersion\":3}}",
         RefusalDecisionReading::Unreadable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readRefusalDecision(*parseJsonObject(c.payload)).reading, c.reading) << c.payload;
    }
}

}  // namespace
}  // namespace vesk::kit
