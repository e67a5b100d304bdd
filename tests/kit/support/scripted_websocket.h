// A scripted WebSocket server on 127.0.0.1 (a port the system picks) for the kit's tests, raw
// over QTcpServer or QSslServer so that every part of the exchange is the test's to choose: it
// records each upgrade request exactly as sent (headers in order), answers it as the upgrade
// policy says (101 with the subprotocol "vesk.v1", any refusal, or silence), then speaks RFC 6455
// frames: the script sees every text message the client sends and answers through the Peer
// (text, binary, close, or dropping the TCP connection). Pings are answered with pongs unless
// answerPings is false.
#pragma once

#include "kit/support/scripted_server.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

namespace vesk::kit::testing {

// One accepted WebSocket connection, as the script sees it.
class WebSocketPeer {
public:
    explicit WebSocketPeer(QTcpSocket* socket) : socket_(socket) {}

    void sendText(const QByteArray& utf8);
    void sendBinary(const QByteArray& bytes);
    // A close frame with the code; the TCP connection is ended after the client's answer.
    void sendClose(quint16 code = 1000);
    // Ends the TCP connection without a close frame.
    void drop();

    const QStringList& received() const { return received_; }

private:
    friend class ScriptedWebSocketServer;
    void sendFrame(quint8 opcode, const QByteArray& payload);

    QTcpSocket* socket_;
    QByteArray buffer_;
    QByteArray fragments_;
    QStringList received_;
    bool closing_ = false;
};

// How the server answers an upgrade request.
struct UpgradeAnswer {
    enum class Kind { Accept, Refuse, Silent };
    Kind kind = Kind::Accept;
    QByteArray refusal;  // Refuse: the complete HTTP response

    static UpgradeAnswer accept() { return {}; }
    static UpgradeAnswer refuse(QByteArray response) { return {Kind::Refuse, std::move(response)}; }
    static UpgradeAnswer silent() { return {Kind::Silent, {}}; }
};

class ScriptedWebSocketServer : public QObject {
public:
    using UpgradePolicy = std::function<UpgradeAnswer(const RecordedRequest&)>;
    // Called after a 101 was sent, and for every text message received.
    using OpenScript = std::function<void(WebSocketPeer&)>;
    using TextScript = std::function<void(WebSocketPeer&, const QString&)>;

    // Plain when `tls` is empty; otherwise TLS with that server configuration.
    explicit ScriptedWebSocketServer(std::optional<QSslConfiguration> tls = std::nullopt);
    ~ScriptedWebSocketServer() override;

    void setUpgradePolicy(UpgradePolicy policy) { upgrade_ = std::move(policy); }
    void onOpen(OpenScript script) { open_ = std::move(script); }
    void onText(TextScript script) { text_ = std::move(script); }
    bool answerPings = true;

    // http(s)://127.0.0.1:port/v1/ws
    QUrl endpoint() const;
    const QList<RecordedRequest>& upgrades() const { return upgrades_; }
    // Text messages received on every connection, in order.
    const QStringList& received() const { return received_; }
    int pingsReceived() const { return pings_; }
    // The peer of the latest accepted connection, or null.
    WebSocketPeer* latestPeer() const { return peers_.isEmpty() ? nullptr : peers_.last().get(); }

private:
    void accept();
    void readFrom(WebSocketPeer& peer);
    void readFrames(WebSocketPeer& peer);

    std::unique_ptr<QTcpServer> server_;
    bool tls_;
    UpgradePolicy upgrade_;
    OpenScript open_;
    TextScript text_;
    QList<std::shared_ptr<WebSocketPeer>> peers_;
    QList<bool> upgraded_;
    QList<RecordedRequest> upgrades_;
    QStringList received_;
    int pings_ = 0;
};

// The frames of a session handshake that completes: "session.resume.complete" (resumed false, or
// true with the cursor offered in `resume`) and "session.ready" with the five capabilities.
QList<QByteArray> completingHandshake(const QString& resume);

}  // namespace vesk::kit::testing
