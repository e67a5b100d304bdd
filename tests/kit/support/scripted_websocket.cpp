/*
 * Plays the server side of a WebSocket: it answers the HTTP upgrade, then decodes client frames
 * and hands finished text messages to a callback. readFrom chooses by the connection's upgraded_
 * flag whether the buffered bytes are a request or frames, and both readers consume the same
 * buffer_ of the peer. peers_ and upgraded_ are parallel lists, so an index must mean the same
 * connection in both. completingHandshake stands apart and builds the replies to a session resume
 * message.
 */
#include "kit/support/scripted_websocket.h"

#include "kit/json/json_document.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>


namespace vesk::kit::testing {
namespace {

constexpr quint8 kContinuation = 0x0;
constexpr quint8 kTextOpcode = 0x1;
constexpr quint8 kBinary = 0x2;
constexpr quint8 kClose = 0x8;
constexpr quint8 kPing = 0x9;
constexpr quint8 kPong = 0xA;

// The protocol wants the raw digest in base64, not its hex text; a client compares this value and
// rejects the upgrade on a mismatch.
QByteArray acceptKey(const QByteArray& key) {
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
}

}  // namespace

// Sends each message as one final frame (bit 0x80) without a mask, as the protocol requires of a
// server. A size up to 125 fits the second byte; 300 becomes 126, 0x01, 0x2C; from 65536 on, 127
// and eight bytes follow, highest first.
void WebSocketPeer::sendFrame(quint8 opcode, const QByteArray& payload) {
    QByteArray frame;
    frame.append(char(0x80 | opcode));
    const quint64 size = quint64(payload.size());
    if (size < 126) {
        frame.append(char(size));
    } else if (size < 65536) {
        frame.append(char(126));
        frame.append(char((size >> 8) & 0xFF));
        frame.append(char(size & 0xFF));
    } else {
        frame.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8) frame.append(char((size >> shift) & 0xFF));
    }
    frame.append(payload);
    socket_->write(frame);
}

void WebSocketPeer::sendText(const QByteArray& utf8) { sendFrame(kTextOpcode, utf8); }

void WebSocketPeer::sendBinary(const QByteArray& bytes) { sendFrame(kBinary, bytes); }

void WebSocketPeer::sendClose(quint16 code) {
    // Marks that this side began the close, so readFrames does not answer the client's close frame
    // with another one.
    closing_ = true;
    QByteArray payload;
    // The code goes highest byte first: 1000 becomes 0x03 0xE8.
    payload.append(char(code >> 8));
    payload.append(char(code & 0xFF));
    sendFrame(kClose, payload);
}

// Cuts the connection without a close frame and discards unsent data, as a lost network would
// look.
void WebSocketPeer::drop() { socket_->abort(); }

ScriptedWebSocketServer::ScriptedWebSocketServer(std::optional<QSslConfiguration> tls)
    : server_(listeningServer(tls)), tls_(tls.has_value()) {
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, &ScriptedWebSocketServer::accept);
}

ScriptedWebSocketServer::~ScriptedWebSocketServer() = default;

QUrl ScriptedWebSocketServer::endpoint() const {
    QUrl url;
    url.setScheme(tls_ ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(server_->serverPort());
    url.setPath(QStringLiteral("/v1/ws"));
    return url;
}

void ScriptedWebSocketServer::accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        auto peer = std::make_shared<WebSocketPeer>(socket);
        peers_.append(peer);
        // Must be appended together with peers_ to keep the indexes equal.
        upgraded_.append(false);
        WebSocketPeer* raw = peer.get();
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { readFrom(*raw); });
        if (socket->bytesAvailable() > 0) readFrom(*raw);
    }
}

void ScriptedWebSocketServer::readFrom(WebSocketPeer& peer) {
    peer.buffer_ += peer.socket_->readAll();
    qsizetype index = 0;
    for (; index < peers_.size(); ++index) {
        if (peers_[index].get() == &peer) break;
    }
    if (upgraded_.value(index)) {
        readFrames(peer);
        return;
    }
    const std::optional<RecordedRequest> request = takeRequest(peer.buffer_);
    if (!request) return;
    upgrades_.append(*request);
    const UpgradeAnswer answer = upgrade_ ? upgrade_(*request) : UpgradeAnswer::accept();
    switch (answer.kind) {
    // The request is already consumed and the flag stays false, so later bytes are parsed as
    // another request.
    case UpgradeAnswer::Kind::Silent:
        return;
    case UpgradeAnswer::Kind::Refuse:
        peer.socket_->write(answer.refusal);
        peer.socket_->disconnectFromHost();
        return;
    case UpgradeAnswer::Kind::Accept:
        break;
    }
    QByteArray response = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
    response += "Sec-WebSocket-Accept: " + acceptKey(request->header("Sec-WebSocket-Key")) + "\r\n";
    // Named only when the client offered a subprotocol, because a client must fail the connection
    // on one it did not ask for.
    if (request->hasHeader("Sec-WebSocket-Protocol")) response += "Sec-WebSocket-Protocol: vesk.v1\r\n";
    response += "\r\n";
    peer.socket_->write(response);
    upgraded_[index] = true;
    // Called after the 101 response is written, so frames sent by the callback follow it on the
    // wire.
    if (open_) open_(peer);
    // Frames that came in the same read as the upgrade would otherwise wait for the next
    // readyRead.
    if (!peer.buffer_.isEmpty()) readFrames(peer);
}

// Decodes as many whole frames as the buffer holds. An incomplete frame returns before anything is
// removed, and is parsed again from its first byte when more data arrives.
void ScriptedWebSocketServer::readFrames(WebSocketPeer& peer) {
    QByteArray& buffer = peer.buffer_;
    for (;;) {
        if (buffer.size() < 2) return;
        const auto first = quint8(buffer[0]);
        const auto second = quint8(buffer[1]);
        const quint8 opcode = first & 0x0F;
        const bool masked = (second & 0x80) != 0;
        quint64 size = second & 0x7F;
        qsizetype offset = 2;
        if (size == 126) {
            if (buffer.size() < 4) return;
            size = (quint64(quint8(buffer[2])) << 8) | quint8(buffer[3]);
            offset = 4;
        } else if (size == 127) {
            if (buffer.size() < 10) return;
            size = 0;
            for (int i = 0; i < 8; ++i) size = (size << 8) | quint8(buffer[2 + i]);
            offset = 10;
        }
        const qsizetype maskOffset = offset;
        if (masked) offset += 4;
        // A masked frame with 5 payload bytes has its key at offset 2 and its payload at 6, so it
        // needs 11 bytes in all.
        if (quint64(buffer.size()) < quint64(offset) + size) return;
        QByteArray payload = buffer.mid(offset, qsizetype(size));
        if (masked) {
            // The key is read from buffer, so this must come before the remove below.
            for (qsizetype i = 0; i < payload.size(); ++i) payload[i] = char(payload[i] ^ buffer[maskOffset + (i % 4)]);
        }
        buffer.remove(0, offset + qsizetype(size));
        const bool final = (first & 0x80) != 0;

        switch (opcode) {
        case kPing:
            ++pings_;
            // With answerPings off, pings are still counted but get no pong, which lets a test
            // play a dead connection.
            if (answerPings) peer.sendFrame(kPong, payload);
            break;
        case kPong:
            break;
        case kClose:
            // Echoes just the two-byte status code, without the reason text.
            if (!peer.closing_) peer.sendFrame(kClose, payload.left(2));
            peer.closing_ = true;
            peer.socket_->disconnectFromHost();
            return;
        case kTextOpcode:
        case kBinary:
        case kContinuation:
            peer.fragments_ += payload;
            if (final) {
                // Decoded only when the final fragment is in, since a UTF-8 character may be split
                // between two frames.
                const QString text = QString::fromUtf8(peer.fragments_);
                peer.fragments_.clear();
                if (opcode == kBinary) break;
                peer.received_.append(text);
                received_.append(text);
                if (text_) text_(peer, text);
            }
            break;
        default:
            break;
        }
    }
}

// A payload with a resumeCursor gives "resumed": true and the same cursor back; without one, or
// with text that is not JSON, "resumed" is false and no cursor is sent. The list must be sent in
// order, completion before "session.ready".
QList<QByteArray> completingHandshake(const QString& resume) {
    const QJsonObject offered = QJsonDocument::fromJson(resume.toUtf8()).object().value("payload").toObject();
    QJsonObject outcome{{"resumed", offered.contains("resumeCursor")}};
    if (offered.contains("resumeCursor")) outcome.insert("resumeCursor", offered.value("resumeCursor"));
    const QJsonArray capabilities{"resume.explicit_outcome", "replay.boundary_before_ready", "replay.cursor_ack",
                                  "ack.sender_commit", "runtime.single_active_owner"};
    return {compactJson(QJsonObject{{"type", "session.resume.complete"}, {"payload", outcome}}),
            compactJson(
                QJsonObject{{"type", "session.ready"}, {"payload", QJsonObject{{"capabilities", capabilities}}}})};
}

}  // namespace vesk::kit::testing
