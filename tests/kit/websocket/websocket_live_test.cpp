// The WebSocket against the loopback service: an enrolled device connects over TLS with its
// device token, resumes without a cursor and becomes Ready; a later connection offers the cursor
// the runtime stored and is resumed from it; the service's test-control drop ends it.
#include "kit/http/api_endpoints.h"
#include "kit/network/net_log.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"
#include "kit/support/live_fixture.h"
#include "kit/websocket/websocket.h"

#include <vesk/runtime.h>

#include <QJsonDocument>

namespace vesk::kit::testing {
namespace {

constexpr int kLiveDeadlineMs = 30000;

QStringList* liveLines = nullptr;

void captureLive(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (liveLines != nullptr && context.category != nullptr && QByteArray(context.category) == "vesk.net") {
        liveLines->append(message);
    }
}

class WebSocketLive : public LiveServiceTest {
protected:
    void SetUp() override {
        LiveServiceTest::SetUp();
        liveLines = &lines_;
        previous_ = qInstallMessageHandler(captureLive);
    }
    void TearDown() override {
        qInstallMessageHandler(previous_);
        liveLines = nullptr;
    }

    std::unique_ptr<WebSocket> socketFor(EnrolledAccount& account, Runtime& runtime, RuntimeGeneration generation) {
        auto socket = std::make_unique<WebSocket>(runtime, generation, account.profile().userId, account.deviceId(),
                                                  account.authentication(), 2, WebSocketTimings{}, nullptr,
                                                  client()->tlsConfigurationFor(service().baseUrl()));
        socket->setEventHandler([this](const WebSocketEvent& event) { events_.append(event.type); });
        return socket;
    }

    bool ready(WebSocket& socket) {
        Task<void> attempt = socket.connectSocket(endpointPath(endpoints(), QStringLiteral("v1/ws")), true);
        if (!runTask(attempt, kLiveDeadlineMs, "connect")) return false;
        if (attempt.exception()) {
            try {
                std::rethrow_exception(attempt.exception());
            } catch (const WebSocketFailure& failure) {
                ADD_FAILURE() << "the attempt failed: " << failureText(failure).toStdString() << "\n"
                              << lines_.join('\n').toStdString();
            }
            return false;
        }
        return socket.state().kind == WebSocketStateKind::Ready;
    }

    QStringList lines_;
    QStringList events_;

private:
    QtMessageHandler previous_ = nullptr;
};

TEST_F(WebSocketLive, AnEnrolledDeviceConnectsResumesAndIsDropped) {
    std::unique_ptr<EnrolledAccount> account =
        EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Socket Tester"));
    ASSERT_TRUE(account);
    RuntimeGeneration generation;
    std::unique_ptr<Runtime> runtime = account->openRuntime(generation);
    ASSERT_TRUE(runtime);
    const QString userId = account->profile().userId;
    const QString deviceId = account->deviceId();

    // First connection: no cursor is held, so none is offered and the service does not resume.
    {
        std::unique_ptr<WebSocket> socket = socketFor(*account, *runtime, generation);
        ASSERT_TRUE(ready(*socket));
        EXPECT_EQ(socket->handshakeState(), HandshakeState::Resumed);
    }
    EXPECT_TRUE(lines_.contains(QStringLiteral("ws stop")));

    // A durable record made while the device is away; the runtime holds its cursor as handled.
    const std::optional<HttpAnswer> pushed =
        control("POST", QStringLiteral("events"),
                QJsonObject{{"userId", userId},
                            {"type", "chat.unread"},
                            {"payload", QJsonObject{{"chatId", "c4a70000-0000-4000-8000-000000000001"}, {"unreadCount", 1}}}});
    ASSERT_TRUE(pushed);
    ASSERT_EQ(pushed->status, 200) << pushed->body.constData();
    const QString cursor = QJsonDocument::fromJson(pushed->body).object().value("resumeCursor").toString();
    ASSERT_FALSE(cursor.isEmpty());
    const RuntimeResult<std::uint32_t> stored = runtime->advanceResumeCursor(
        numberOf(ResumeBoundary::Resumed), userId, deviceId, cursor, generation);
    ASSERT_TRUE(stored.value);
    ASSERT_EQ(*stored.value, static_cast<std::uint32_t>(VESK_RUNTIME_ADVANCE_MOVED));

    // Second connection: the stored cursor is offered and the service resumes from it, so nothing
    // is replayed and the cursor stays.
    std::unique_ptr<WebSocket> socket = socketFor(*account, *runtime, generation);
    ASSERT_TRUE(ready(*socket));
    EXPECT_FALSE(lines_.contains(QStringLiteral("ws resume cursor refused; resetting")));
    EXPECT_TRUE(events_.isEmpty()) << "the record at the offered cursor is not replayed";
    const RuntimeResult<InboundRecovery> recovered = runtime->recoverInbound(userId, deviceId, generation);
    ASSERT_TRUE(recovered.value);
    EXPECT_EQ(recovered.value->cursor, cursor);

    // The service's test-control drop: lost by the server's doing.
    const std::optional<HttpAnswer> dropped = control("POST", QStringLiteral("devices/%1/drop").arg(deviceId));
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->body, QByteArray(R"({"dropped":true})"));
    ASSERT_TRUE(runUntil([&] { return socket->state().kind == WebSocketStateKind::Closed; }, kLiveDeadlineMs,
                         "dropped"));
    EXPECT_TRUE(lines_.contains(QStringLiteral("ws dropped byServer=1"))) << lines_.join('\n').toStdString();
    EXPECT_EQ(socket->takeTransportHint(), std::nullopt);
    socket.reset();
    runtime.reset();
}

}  // namespace
}  // namespace vesk::kit::testing
