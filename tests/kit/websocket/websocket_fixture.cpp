/*
 * Routes the "vesk.net" log lines into the fixture's list through a process-wide Qt message
 * handler held for the fixture's life, and builds WebSockets whose handlers append states and
 * events to its other lists. A test scripts the server's answer to "session.resume", runs connect
 * to its end, then reads those captures or the cursor the runtime holds. SetUp opens the profile
 * that makeSocket and the cursor helpers draw on.
 */
#include "kit/websocket/websocket_fixture.h"

#include "kit/network/net_log.h"

#include <vesk/runtime.h>

#include <QSslConfiguration>

namespace vesk::kit::testing {
namespace {

// Qt takes a plain function as handler, with no room for a fixture pointer, so the target list is
// global and serves one fixture at a time.
QStringList* capturedSocketLines = nullptr;

void captureSocketNetLog(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (capturedSocketLines != nullptr && context.category != nullptr && QByteArray(context.category) == "vesk.net") {
        capturedSocketLines->append(message);
    }
}

}  // namespace

WebSocketTimings shortTimings() {
    WebSocketTimings timings;
    timings.connectDeadline = 5000;
    timings.firstFrameDeadline = 4000;
    timings.commandReplyTimeout = 5000;
    timings.keepAlivePeriod = 60000;
    return timings;
}

WebSocketFixture::WebSocketFixture(const RuntimeEntries& entries)
    : profile(QStringLiteral("b2200000-0000-4000-8000-0000000000c1"), QStringLiteral("2041"), entries) {
    capturedSocketLines = &logLines;
    previousHandler_ = qInstallMessageHandler(captureSocketNetLog);
}

WebSocketFixture::~WebSocketFixture() {
    // Undone before the members are destroyed: logLines goes before the server and the profile,
    // and a line logged while those end must not reach it.
    qInstallMessageHandler(previousHandler_);
    capturedSocketLines = nullptr;
}

void WebSocketFixture::SetUp() { profile.open(); }

std::unique_ptr<WebSocket> WebSocketFixture::makeSocket(WebSocketTimings timings) {
    auto socket = std::make_unique<WebSocket>(profile.runtime(), profile.generation(), profile.userId(),
                                              profile.deviceId(), authorization, 2, timings, nullptr,
                                              QSslConfiguration::defaultConfiguration());
    // Both handlers hold this fixture's address, so the socket must not outlive the fixture.
    socket->setStateHandler([this](const WebSocketState& state) { states.append(state); });
    socket->setEventHandler([this](const WebSocketEvent& event) { events.append(event); });
    return socket;
}

// An attempt still running after kSocketDeadlineMs gives a default-constructed failure, so nullopt
// is left for an attempt that ended without an exception. An exception of another type leaves this
// method.
std::optional<WebSocketFailure> WebSocketFixture::connect(WebSocket& socket, bool personPresent,
                                                          std::optional<QUrl> endpoint) {
    Task<void> attempt = socket.connectSocket(endpoint.value_or(server.endpoint()), personPresent);
    if (!runTask(attempt, kSocketDeadlineMs, "connect")) return WebSocketFailure{};
    if (std::exception_ptr raised = attempt.exception()) {
        try {
            std::rethrow_exception(raised);
        } catch (const WebSocketFailure& failure) {
            return failure;
        }
    }
    return std::nullopt;
}

void WebSocketFixture::answerResumeWith(QList<QByteArray> frames) {
    server.onText([frames](WebSocketPeer& peer, const QString& text) {
        // A match on the raw text: a space after the colon would leave the frame unanswered.
        if (!text.contains(QLatin1String("\"type\":\"session.resume\""))) return;
        for (const QByteArray& frame : frames) peer.sendText(frame);
    });
}

void WebSocketFixture::completeHandshakes() {
    server.onText([](WebSocketPeer& peer, const QString& text) {
        if (!text.contains(QLatin1String("\"type\":\"session.resume\""))) return;
        for (const QByteArray& frame : completingHandshake(text)) peer.sendText(frame);
    });
}

std::optional<QString> WebSocketFixture::storedCursor() {
    const RuntimeResult<InboundRecovery> recovered =
        profile.runtime().recoverInbound(profile.userId(), profile.deviceId(), profile.generation());
    EXPECT_TRUE(recovered.value);
    // A failed read also fails the test, while any outcome but CursorKnown just means no cursor.
    if (!recovered.value || recovered.value->outcome != static_cast<std::int32_t>(InboundRecoveryOutcome::CursorKnown)) {
        return std::nullopt;
    }
    return recovered.value->cursor;
}

void WebSocketFixture::storeCursor(const QString& cursor) {
    const RuntimeResult<std::uint32_t> advanced = profile.runtime().advanceResumeCursor(
        numberOf(ResumeBoundary::Resumed), profile.userId(), profile.deviceId(), cursor, profile.generation());
    ASSERT_TRUE(advanced.value);
    // The cursor must really move: storing one that the runtime does not advance to fails the
    // test.
    ASSERT_EQ(*advanced.value, static_cast<std::uint32_t>(VESK_RUNTIME_ADVANCE_MOVED));
}

bool WebSocketFixture::loggedStartingWith(const QString& start) const {
    for (const QString& line : logLines) {
        if (line.startsWith(start)) return true;
    }
    return false;
}

}  // namespace vesk::kit::testing
