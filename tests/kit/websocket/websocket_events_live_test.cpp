// The WebSocket's commands and live events against the loopback service: A and B become contacts
// through the catalogue clients; A's connection stores the durable "allowed" decision of their
// chat in A's runtime and acknowledges its cursor; an "account.message.new" pushed through the
// service's test-control reaches the event handler; "account.fetch" is answered.
#include "kit/json/json_document.h"
#include "kit/support/contact_pair.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"
#include "kit/support/live_fixture.h"
#include "kit/websocket/websocket.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace vesk::kit {
namespace {

constexpr int kLiveEventsDeadlineMs = 30000;

class WebSocketEventsLiveTest : public testing::LiveServiceTest {
protected:
    // The cursor the service last saw acknowledged on the device's stream.
    std::int64_t acknowledgedCursor(const QString& deviceId) {
        const std::optional<HttpAnswer> answer =
            control("POST", QStringLiteral("devices/%1/acks").arg(deviceId), QJsonObject{{"held", false}});
        if (!answer || answer->status != 200) return -1;
        return parseJsonObject(answer->body).value_or(QJsonObject()).value(QLatin1String("acknowledged"))
            .toString()
            .toLongLong();
    }
};

TEST_F(WebSocketEventsLiveTest, DurableDecisionPushedEventAndFetch) {
    // B first: each account makes its own protection key the current one for its life, and A's
    // runtime needs A's for as long as it is open.
    const std::unique_ptr<testing::EnrolledAccount> bob =
        testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Bob"));
    ASSERT_TRUE(bob);
    const std::unique_ptr<testing::EnrolledAccount> alice =
        testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Alice"));
    ASSERT_TRUE(alice);
    RuntimeGeneration generation;
    std::unique_ptr<Runtime> runtime = alice->openRuntime(generation);
    ASSERT_TRUE(runtime);

    // A asks B, B approves: their chat exists and both may send.
    ASSERT_TRUE(testing::makeContacts(endpoints(), client(), *alice, *bob));

    {
        WebSocket socket(*runtime, generation, alice->profile().userId, alice->deviceId(), alice->authentication(), 2,
                         WebSocketTimings{}, {}, client()->tlsConfigurationFor(service().baseUrl()));
        QList<WebSocketEvent> events;
        socket.setEventHandler([&events](const WebSocketEvent& event) { events.append(event); });
        Task<void> connect = socket.connectSocket(endpointPath(endpoints(), QStringLiteral("v1/ws")), true);
        ASSERT_TRUE(testing::runTask(connect, kLiveEventsDeadlineMs, "connect"));
        ASSERT_FALSE(connect.exception());
        ASSERT_EQ(socket.state().kind, WebSocketStateKind::Ready);

        // The replay carried A's durable decision for the chat: stored as "allowed" and acknowledged.
        const auto decisionEvent = [&events]() -> std::optional<QJsonObject> {
            for (const WebSocketEvent& event : events) {
                if (event.type == QLatin1String("chat.message_send_decision")) return parseJsonObject(event.payload);
            }
            return std::nullopt;
        };
        ASSERT_TRUE(testing::runUntil([&] { return decisionEvent().has_value(); }, kLiveEventsDeadlineMs,
                                      "the decision"));
        const QJsonObject frame = *decisionEvent();
        const QString chatId = frame.value(QLatin1String("payload")).toObject().value(QLatin1String("chatId")).toString();
        const std::int64_t cursor = frame.value(QLatin1String("resumeCursor")).toString().toLongLong();
        ASSERT_GT(cursor, 0) << "a durable record";
        const RuntimeResult<DirectRelationDecisionRead> stored = runtime->readDirectRelationDecision(chatId, generation);
        ASSERT_TRUE(stored.value);
        EXPECT_EQ(stored.value->outcome, static_cast<std::int32_t>(DecisionReadOutcome::Found));
        EXPECT_EQ(stored.value->decision, numberOf(SendDecisionCode::Allowed));
        EXPECT_TRUE(testing::runUntil([&] { return acknowledgedCursor(alice->deviceId()) >= cursor; },
                                      kLiveEventsDeadlineMs, "the decision's cursor acknowledged"));

        // An "account.message.new" pushed by the service reaches the handler.
        const std::optional<HttpAnswer> pushed =
            control("POST", QStringLiteral("events"),
                    QJsonObject{{"userId", alice->profile().userId},
                                {"type", "account.message.new"},
                                {"payload", QJsonObject{{"seq", 1}}}});
        ASSERT_TRUE(pushed && pushed->status == 200);
        const QString pushedCursor =
            parseJsonObject(pushed->body).value_or(QJsonObject()).value(QLatin1String("resumeCursor")).toString();
        EXPECT_TRUE(testing::runUntil(
            [&] {
                for (const WebSocketEvent& event : events) {
                    if (event.type == QLatin1String("account.message.new") &&
                        parseJsonObject(event.payload).value_or(QJsonObject()).value(QLatin1String("resumeCursor")) ==
                            QJsonValue(pushedCursor)) {
                        return true;
                    }
                }
                return false;
            },
            kLiveEventsDeadlineMs, "the pushed account.message.new"));

        // "account.fetch" from the start is answered.
        Task<CommandReply> fetch = socket.sendCommand(QStringLiteral("account.fetch"),
                                                      QByteArray("{\"afterSeq\":0,\"limit\":32}"), socket.acquireLease());
        ASSERT_TRUE(testing::runTask(fetch, kLiveEventsDeadlineMs, "account.fetch"));
        ASSERT_TRUE(fetch.result());
        EXPECT_EQ(fetch.result()->type, QStringLiteral("account.fetched"));
        EXPECT_TRUE(fetch.result()->payload.value(QLatin1String("envelopes")).isArray());
        EXPECT_EQ(socket.state().kind, WebSocketStateKind::Ready);
    }
    runtime.reset();
}

}  // namespace
}  // namespace vesk::kit
