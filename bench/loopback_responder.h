// A minimal HTTP/1.1 responder on 127.0.0.1 for the kit benchmarks (kept-alive connections): it
// reads each request's head and its Content-Length body, which it discards, and writes the answer
// its function gives for the head and the body's length. It keeps nothing of what it received.
// Session thread only; each socket's buffer holds at most one request being read.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>

namespace vesk::bench {

class LoopbackResponder : public QObject {
public:
    using Answer = std::function<QByteArray(const QByteArray& head, qint64 bodyLength)>;

    explicit LoopbackResponder(Answer answer) : answer_(std::move(answer)) {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // Answers go out at once: Nagle's wait on short answers would time the network
                // stack's delayed acknowledgements instead of the client.
                socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort())); }

    // The trimmed value of the header named `lowerName` (lower case) in a request head, or empty.
    static QByteArray headerValue(const QByteArray& head, const QByteArray& lowerName) {
        const QByteArray lower = head.toLower();
        const qsizetype at = lower.indexOf("\r\n" + lowerName + ":");
        if (at < 0) return {};
        const qsizetype start = at + 3 + lowerName.size();
        const qsizetype end = lower.indexOf("\r\n", start);
        return head.mid(start, end < 0 ? -1 : end - start).trimmed();
    }

private:
    struct Reading {
        QByteArray buffer;  // the head while it is read
        QByteArray head;
        qint64 length = 0;
        qint64 bodyLeft = -1;  // -1: still reading the head
    };

    void serve(QTcpSocket* socket) {
        Reading& reading = sockets_[socket];
        while (socket->bytesAvailable() > 0) {
            if (reading.bodyLeft < 0) {
                reading.buffer += socket->read(socket->bytesAvailable());
                const qsizetype end = reading.buffer.indexOf("\r\n\r\n");
                if (end < 0) return;
                reading.head = reading.buffer.left(end + 2);
                reading.length = headerValue(reading.head, "content-length").toLongLong();
                reading.bodyLeft = reading.length - (reading.buffer.size() - end - 4);
                reading.buffer.clear();
            } else {
                reading.bodyLeft -= socket->read(socket->bytesAvailable()).size();
            }
            if (reading.bodyLeft <= 0) {
                socket->write(answer_(reading.head, reading.length));
                reading = Reading{};
            }
        }
    }

    Answer answer_;
    QTcpServer server_;
    QHash<QTcpSocket*, Reading> sockets_;
};

}  // namespace vesk::bench
