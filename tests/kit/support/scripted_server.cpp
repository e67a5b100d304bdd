/*
 * Accepts local connections, collects their bytes until a request is whole, and answers with
 * whatever the script returns. Bytes flow from accept to readFrom, which keeps one buffer per
 * socket in pending_ and lets takeRequest cut requests off its front. A non-empty answer ends the
 * connection, while an empty one leaves it open for further requests. takeRequest and
 * listeningServer hold no state of the class and serve other scripted servers too.
 */
#include "kit/support/scripted_server.h"

#include <QHostAddress>
#include <QSslServer>
#include <QTcpSocket>

#include <stdexcept>

namespace vesk::kit::testing {
namespace {

const QByteArray kHeaderEnd = "\r\n\r\n";

QByteArray reasonOf(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

}  // namespace

// Leaves the buffer untouched until the request is whole, so the caller can append more bytes and
// call again.
std::optional<RecordedRequest> takeRequest(QByteArray& buffer) {
    const qsizetype headerEnd = buffer.indexOf(kHeaderEnd);
    if (headerEnd < 0) return std::nullopt;
    RecordedRequest request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    // value() gives an empty array for a missing part, so a malformed request line yields empty
    // fields, not an out-of-range access.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Splitting on '\n' leaves a '\r' at the end of the line, which trimmed() removes.
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) contentLength = value.toLongLong();
    }
    // With the header end at 60 and a Content-Length of 5, the request takes 60 + 4 + 5 = 69
    // bytes; with 65 received, nothing is returned yet.
    const qsizetype total = headerEnd + kHeaderEnd.size() + contentLength;
    if (buffer.size() < total) return std::nullopt;
    request.body = buffer.mid(headerEnd + kHeaderEnd.size(), contentLength);
    request.raw = buffer.left(total);
    // Bytes after this request stay in front for the next call.
    buffer.remove(0, total);
    return request;
}

bool RecordedRequest::hasHeader(const QByteArray& name) const { return headerCount(name) > 0; }

QByteArray RecordedRequest::header(const QByteArray& name) const {
    for (const auto& pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0) return pair.second;
    }
    return {};
}

int RecordedRequest::headerCount(const QByteArray& name) const {
    int count = 0;
    for (const auto& pair : headers) count += pair.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    return count;
}

std::unique_ptr<QTcpServer> listeningServer(const std::optional<QSslConfiguration>& tls) {
    std::unique_ptr<QTcpServer> server;
    if (tls) {
        auto secure = std::make_unique<QSslServer>();
        secure->setSslConfiguration(*tls);
        server = std::move(secure);
    } else {
        server = std::make_unique<QTcpServer>();
    }
    // Port 0 lets the system choose, so tests running side by side do not collide; port() tells
    // the result.
    if (!server->listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("the scripted server cannot listen");
    return server;
}

QByteArray httpResponse(int status, const QByteArray& body, const QList<QPair<QByteArray, QByteArray>>& headers) {
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status) + "\r\n";
    for (const auto& pair : headers) response += pair.first + ": " + pair.second + "\r\n";
    // "Connection: close" matches readFrom, which disconnects after writing an answer.
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return response;
}

ScriptedServer::ScriptedServer(Script script, std::optional<QSslConfiguration> tls)
    : script_(std::move(script)), server_(listeningServer(tls)), tls_(tls.has_value()) {
    // For TLS this signal comes after the handshake, unlike newConnection, so accept gets sockets
    // that are ready for data.
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, &ScriptedServer::accept);
}

ScriptedServer::~ScriptedServer() = default;

quint16 ScriptedServer::port() const { return server_->serverPort(); }

QUrl ScriptedServer::baseUrl() const {
    QUrl url;
    url.setScheme(tls_ ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port());
    url.setPath(QStringLiteral("/"));
    return url;
}

void ScriptedServer::accept() {
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        ++connections_;
        socket->setParent(this);
        pending_.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Runs for each closing, including the one that follows an answer sent from here.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            ++disconnections_;
            pending_.remove(socket);
            socket->deleteLater();
        });
        // Data that arrived before the connect above will not raise readyRead again by itself.
        if (socket->bytesAvailable() > 0) readFrom(socket);
    }
}

void ScriptedServer::readFrom(QTcpSocket* socket) {
    QByteArray& buffer = pending_[socket];
    buffer += socket->readAll();
    while (std::optional<RecordedRequest> request = takeRequest(buffer)) {
        // Recorded before the script runs, so a script can already find its own request in
        // requests().
        requests_.append(*request);
        const QByteArray answer = script_(*request);
        if (answer.isEmpty()) continue;  // stalled: say nothing, keep the connection
        socket->write(answer);
        socket->disconnectFromHost();
        // disconnectFromHost can emit disconnected at once, which removes the entry that buffer
        // refers to, so buffer must not be used after it.
        return;
    }
}

}  // namespace vesk::kit::testing
