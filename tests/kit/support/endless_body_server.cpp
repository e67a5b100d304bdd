/*
 * Answers a request with a response head and then keeps topping up the socket's write queue for as
 * long as the client stays connected. accept() wires up each new connection, feed() fills its
 * queue, and every bytesWritten signal both adds to the count and calls feed() again. The client's
 * reading therefore sets the pace, and no timer or thread is involved.
 */
#include "kit/support/endless_body_server.h"

#include "kit/support/scripted_server.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <stdexcept>

namespace vesk::kit::testing {
namespace {

constexpr qsizetype kEndlessChunkBytes = 64 * 1024;
// More than the socket holds at once is never queued, so the count follows the client's reading.
constexpr qint64 kEndlessQueueBytes = 2 * kEndlessChunkBytes;

QByteArray endlessHead(EndlessBodyFraming framing) {
    if (framing == EndlessBodyFraming::Chunked) return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    return "HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\n";
}

// In chunked framing the size line is hexadecimal: 65536 bytes are announced as "10000", and with
// both line ends the piece is 65545 bytes long. With a Content-Length the body has no framing, so
// the bare bytes go out.
QByteArray endlessPiece(EndlessBodyFraming framing) {
    const QByteArray bytes(kEndlessChunkBytes, 'x');
    if (framing == EndlessBodyFraming::HugeContentLength) return bytes;
    return QByteArray::number(kEndlessChunkBytes, 16) + "\r\n" + bytes + "\r\n";
}

}  // namespace

EndlessBodyServer::EndlessBodyServer(EndlessBodyFraming framing)
    : framing_(framing), server_(std::make_unique<QTcpServer>()) {
    // Port 0 lets the system pick a free port, which baseUrl() reads back from the server.
    if (!server_->listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("the endless server cannot listen");
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, &EndlessBodyServer::accept);
}

EndlessBodyServer::~EndlessBodyServer() = default;

QUrl EndlessBodyServer::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server_->serverPort()));
}

void EndlessBodyServer::accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        // The buffer collects a request that may arrive in several reads, so it has to outlive
        // this call; the disconnected handler below deletes it.
        auto* received = new QByteArray;
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            received->append(socket->readAll());
            if (received->isEmpty() || !takeRequest(*received)) return;
            socket->write(endlessHead(framing_));
            feed(socket);
            connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket](qint64 bytes) {
                written_ += bytes;
                feed(socket);
            });
        });
        connect(socket, &QTcpSocket::disconnected, socket, [this, socket, received] {
            ++disconnections_;
            delete received;
            socket->deleteLater();
        });
    }
}

void EndlessBodyServer::feed(QTcpSocket* socket) {
    // The limit is checked before each write, so the queue can pass it by less than one piece.
    // From an empty queue two pieces are written: after the first, 65536 is below 131072, after
    // the second it no longer is.
    while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < kEndlessQueueBytes) {
        socket->write(endlessPiece(framing_));
    }
}

}  // namespace vesk::kit::testing
