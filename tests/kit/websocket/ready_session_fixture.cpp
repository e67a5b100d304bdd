/*
 * Plays the server's part of a session and drives one WebSocket against it. The text handler set
 * in SetUp() answers a resume with the early frames and then the handshake, collects acknowledged
 * cursors, and passes other frames to the test's script. Tests connect first, then send frames
 * through serverSends(), which runs the event loop until a condition holds, and finally look at
 * the states, events and cursors gathered on the way. The socket is kept across reconnects within
 * a test and is destroyed in TearDown() before the event loop runs a last time.
 */
#include "kit/websocket/ready_session_fixture.h"

#include "kit/json/json_document.h"

#include <QElapsedTimer>
#include <QSslConfiguration>

namespace vesk::kit::testing {
namespace {

constexpr int kSettleMs = 200;

// Text that is not a JSON object becomes an empty object with an empty type, so the handler below
// passes it to the command script and commands() lists it.
QJsonObject parsed(const QString& text) { return parseJsonObject(text.toUtf8()).value_or(QJsonObject()); }

QString typeOf(const QJsonObject& frame) { return frame.value(QLatin1String("type")).toString(); }

}  // namespace

void ReadySessionFixture::SetUp() {
    WebSocketFixture::SetUp();
    server.onText([this](WebSocketPeer& peer, const QString& text) {
        const QJsonObject frame = parsed(text);
        const QString type = typeOf(frame);
        if (type == QLatin1String("session.resume")) {
            // The early frames go out before the handshake on the same connection, which is what
            // makes them arrive before the outcome.
            for (const QByteArray& early : beforeOutcome_) peer.sendText(early);
            for (const QByteArray& handshake : completingHandshake(text)) peer.sendText(handshake);
        } else if (type == QLatin1String("session.cursor.ack")) {
            acknowledged_.append(
                frame.value(QLatin1String("payload")).toObject().value(QLatin1String("resumeCursor")).toString());
        } else if (commandScript) {
            commandScript(peer, frame);
        }
    });
}

void ReadySessionFixture::TearDown() {
    commandScript = nullptr;  // it may refer to the finished test's locals
    socket_.reset();
    runFor(kSettleMs / 4);  // waiting commands resume and closed connections go on a later turn
}

bool ReadySessionFixture::connectReady(const QList<QByteArray>& beforeOutcome) {
    const std::optional<WebSocketFailure> failure = connectFailure(beforeOutcome);
    EXPECT_FALSE(failure) << failureText(failure.value_or(WebSocketFailure{})).toStdString();
    return !failure && isReady();
}

std::optional<WebSocketFailure> ReadySessionFixture::connectFailure(const QList<QByteArray>& beforeOutcome) {
    // Must be set before connect(), because the server's handler reads it when the resume arrives.
    beforeOutcome_ = beforeOutcome;
    // The handlers are installed just once, on creation. A reconnect keeps the same object, so an
    // event handler set by a test stays in place.
    if (!socket_) {
        socket_ = std::make_unique<WebSocket>(profile.runtime(), profile.generation(), profile.userId(),
                                              profile.deviceId(), authorization, 2, timings_,
                                              [this] { ++unknownRecords_; }, QSslConfiguration::defaultConfiguration());
        socket_->setStateHandler([this](const WebSocketState& state) { states.append(state); });
        socket_->setEventHandler([this](const WebSocketEvent& event) { events.append(event); });
    }
    return connect(*socket_);
}

bool ReadySessionFixture::serverSends(const QByteArray& frame, const std::function<bool()>& done, int deadlineMs) {
    WebSocketPeer* peer = server.latestPeer();
    EXPECT_NE(peer, nullptr);
    if (peer == nullptr) return false;
    peer->sendText(frame);
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < deadlineMs) runFor(5);
    // Asks once more, so a condition met in the last turn before the deadline still counts. `done`
    // is called repeatedly and should have no side effects.
    return done();
}

void ReadySessionFixture::serverSendsAndSettles(const QByteArray& frame) {
    // The condition never holds, so the full settle time passes; the false result is expected and
    // dropped.
    serverSends(frame, [] { return false; }, kSettleMs);
}

// A closed state carries the number of its failure as its value. Needs an existing socket_, so
// connect first.
bool ReadySessionFixture::closedWith(WebSocketFailureKind kind) const {
    const WebSocketState& state = socket_->state();
    return state.kind == WebSocketStateKind::Closed && state.value == static_cast<std::uint32_t>(numberOf(kind));
}

bool ReadySessionFixture::isReady() const { return socket_ && socket_->state().kind == WebSocketStateKind::Ready; }

QList<QJsonObject> ReadySessionFixture::commands() const {
    QList<QJsonObject> found;
    for (const QString& text : server.received()) {
        const QJsonObject frame = parsed(text);
        const QString type = typeOf(frame);
        if (type != QLatin1String("session.resume") && type != QLatin1String("session.cursor.ack")) found.append(frame);
    }
    return found;
}

QByteArray serverFrame(const char* type, const QByteArray& payload, const char* cursor, const QString& requestId) {
    QByteArray frame = QByteArray("{\"type\":\"") + type + "\",\"payload\":" + payload;
    if (cursor != nullptr) frame += QByteArray(",\"resumeCursor\":\"") + cursor + "\"";
    if (!requestId.isEmpty()) frame += ",\"requestId\":\"" + requestId.toUtf8() + "\"";
    return frame + "}";
}

}  // namespace vesk::kit::testing
