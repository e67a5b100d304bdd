// The WebSocket against a scripted WebSocket server on 127.0.0.1: a real runtime profile (the
// account road's RoadProfile) holding the resume cursor and the critical events, a scripted
// authorization provider, short timings, and captures of the reported states, the delivered
// events and the network log's lines.
#pragma once

#include "kit/support/account_road.h"
#include "kit/support/event_loop.h"
#include "kit/support/scripted_websocket.h"
#include "kit/support/tls_fixture.h"
#include "kit/websocket/websocket.h"

#include "platform_test_support.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <ostream>

namespace vesk::kit {

inline void PrintTo(const WebSocketFailure& failure, std::ostream* out) { *out << failureText(failure).toStdString(); }
inline void PrintTo(const WebSocketState& state, std::ostream* out) {
    *out << "{" << numberOf(state.kind) << ", " << state.value << "}";
}

// The private steps that the frame rows of the dispatch call, reached by the tests.
struct WebSocketProbe {
    static void recordCoveredCursor(WebSocket& socket, const QString& cursor) { socket.recordCoveredCursor(cursor); }
    // Commands sent on the socket whose end has not come yet.
    static qsizetype waitingCommands(const WebSocket& socket) { return socket.pendingCommands_.size(); }
};

}  // namespace vesk::kit

namespace vesk::kit::testing {

inline constexpr int kSocketDeadlineMs = 15000;

class ScriptedAuthorization : public EnrollmentAuthorizationProvider {
public:
    BearerAuthorization answer{BearerState::Available, QStringLiteral("device-token-1")};

    BearerAuthorization bearerAuthorization() override { return answer; }
    RefusedAuthorization authorizationState() override { return RefusedAuthorization::Final; }
    bool bindDevice(const QString&, const QString&) override { return false; }
};

// Timings short enough that no test waits seconds, long enough for a loaded machine.
WebSocketTimings shortTimings();

class WebSocketFixture : public ::testing::Test {
protected:
    // `entries` is the profile's table of C entries (tests that shim an entry pass their own).
    explicit WebSocketFixture(const RuntimeEntries& entries = RuntimeEntries{});
    ~WebSocketFixture() override;

    void SetUp() override;

    // A new WebSocket over the profile, with the state and event captures installed.
    std::unique_ptr<WebSocket> makeSocket(WebSocketTimings timings = shortTimings());
    // Runs one attempt to its end: nothing when the WebSocket became Ready, else the failure.
    std::optional<WebSocketFailure> connect(WebSocket& socket, bool personPresent = true,
                                            std::optional<QUrl> endpoint = std::nullopt);
    // Answers the client's "session.resume" with the given frames.
    void answerResumeWith(QList<QByteArray> frames);
    // Answers it with the completing handshake (completingHandshake).
    void completeHandshakes();

    // The cursor the runtime holds, or none.
    std::optional<QString> storedCursor();
    void storeCursor(const QString& cursor);

    bool logged(const QString& line) const { return logLines.contains(line); }
    bool loggedStartingWith(const QString& start) const;

    windows_platform::testing::ProtectionKeyHome home_;
    RoadProfile profile;
    ScriptedAuthorization authorization;
    ScriptedWebSocketServer server;
    QList<WebSocketState> states;
    QList<WebSocketEvent> events;
    QStringList logLines;

private:
    QtMessageHandler previousHandler_ = nullptr;
};

}  // namespace vesk::kit::testing
