// A scripted HTTP/1.1 server on 127.0.0.1 (a port the system picks) for the kit's tests: plain
// (QTcpServer) or TLS (QSslServer). It reads each request whole (headers and a Content-Length
// body), records the raw bytes, and answers with what the script gives for it. An empty answer
// leaves the connection open and silent (a stalled server).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

namespace vesk::kit::testing {

struct RecordedRequest {
    QByteArray raw;  // everything received for this request, as sent
    QByteArray method;
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    bool hasHeader(const QByteArray& name) const;
    // The first header of that name (ignoring case), or empty.
    QByteArray header(const QByteArray& name) const;
    int headerCount(const QByteArray& name) const;
};

// Parses one request (headers and a Content-Length body) from the front of `buffer` when it is
// complete, and removes it there; none while it is incomplete.
std::optional<RecordedRequest> takeRequest(QByteArray& buffer);

// A server listening on 127.0.0.1 at a port the system picks: plain when `tls` is empty, else TLS
// with that configuration. Throws when it cannot listen.
std::unique_ptr<QTcpServer> listeningServer(const std::optional<QSslConfiguration>& tls);

// A complete HTTP/1.1 response with Content-Length and "Connection: close".
QByteArray httpResponse(int status, const QByteArray& body,
                        const QList<QPair<QByteArray, QByteArray>>& headers = {});

class ScriptedServer : public QObject {
    Q_OBJECT

public:
    using Script = std::function<QByteArray(const RecordedRequest&)>;

    // Plain HTTP when `tls` is empty; otherwise TLS with that server configuration.
    explicit ScriptedServer(Script script, std::optional<QSslConfiguration> tls = std::nullopt);
    ~ScriptedServer() override;

    QUrl baseUrl() const;
    quint16 port() const;
    const QList<RecordedRequest>& requests() const { return requests_; }
    int connections() const { return connections_; }
    // Connections the client closed or aborted.
    int disconnections() const { return disconnections_; }

private:
    void accept();
    void readFrom(QTcpSocket* socket);

    Script script_;
    std::unique_ptr<QTcpServer> server_;
    bool tls_;
    QHash<QTcpSocket*, QByteArray> pending_;
    QList<RecordedRequest> requests_;
    int connections_ = 0;
    int disconnections_ = 0;
};

}  // namespace vesk::kit::testing
