// A WebSocket made Ready against the scripted WebSocket server (WebSocketFixture's profile,
// authorization, captures and short timings), for the tests of the command channel and of the
// frame rows after the handshake.
//
// - The server answers "session.resume" with the frames of `beforeOutcome` (records the client
//   handles before the resume completed), then the completing handshake; it records the cursor of
//   every "session.cursor.ack" and hands every other frame to commandScript (none: commands stay
//   unanswered).
// - The WebSocket counts the calls of its unknown-record hook.
#pragma once

#include "kit/websocket/websocket_fixture.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vesk::kit::testing {

class ReadySessionFixture : public WebSocketFixture {
protected:
    explicit ReadySessionFixture(const RuntimeEntries& entries = RuntimeEntries{}) : WebSocketFixture(entries) {}

    void SetUp() override;
    void TearDown() override;

    // Connects (a new WebSocket with `timings_` unless one exists); true once Ready.
    bool connectReady(const QList<QByteArray>& beforeOutcome = {});
    // Connects where the attempt is to fail: the failure it raised, or none when it became Ready.
    std::optional<WebSocketFailure> connectFailure(const QList<QByteArray>& beforeOutcome);
    // The server sends `frame` on the latest connection; the event loop then runs until `done`
    // answers true (true) or `deadlineMs` pass (false, no gtest failure).
    bool serverSends(const QByteArray& frame, const std::function<bool()>& done, int deadlineMs = 3000);
    // The server sends `frame` and the event loop runs for a short while.
    void serverSendsAndSettles(const QByteArray& frame);

    bool closedWith(WebSocketFailureKind kind) const;
    bool isReady() const;
    // Cursors the client acknowledged, in order.
    const QStringList& acknowledged() const { return acknowledged_; }
    // Command frames the server received, parsed.
    QList<QJsonObject> commands() const;
    qsizetype logCount(const QString& line) const { return logLines.count(line); }

    WebSocketTimings timings_ = shortTimings();
    std::unique_ptr<WebSocket> socket_;
    int unknownRecords_ = 0;
    std::function<void(WebSocketPeer&, const QJsonObject&)> commandScript;

private:
    QList<QByteArray> beforeOutcome_;
    QStringList acknowledged_;
};

// {"type": type, "payload": payload[, "resumeCursor": cursor][, "requestId": requestId]} as
// compact JSON; `payload` is inserted as it is.
QByteArray serverFrame(const char* type, const QByteArray& payload, const char* cursor = nullptr,
                       const QString& requestId = QString());

}  // namespace vesk::kit::testing
