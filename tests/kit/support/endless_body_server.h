// A plain HTTP server on 127.0.0.1 that answers every request with a body that never ends: a
// 200 with "Transfer-Encoding: chunked" whose chunks keep coming, or a 200 that announces a
// Content-Length far beyond any bound and then streams toward it. It writes the next chunk only
// once the socket has taken the previous one, so what it could write is what the client's side
// let through, and it counts those bytes until the client goes away.
#pragma once

#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <cstdint>
#include <memory>

class QTcpSocket;

namespace vesk::kit::testing {

enum class EndlessBodyFraming : std::uint32_t {
    Chunked = 1,
    HugeContentLength = 2,
};

class EndlessBodyServer : public QObject {
    Q_OBJECT

public:
    explicit EndlessBodyServer(EndlessBodyFraming framing);
    ~EndlessBodyServer() override;

    QUrl baseUrl() const;
    // Body and framing bytes the sockets took, over every connection so far.
    std::int64_t bodyBytesWritten() const { return written_; }
    // Connections the client closed or aborted.
    int disconnections() const { return disconnections_; }

private:
    void accept();
    void feed(QTcpSocket* socket);

    EndlessBodyFraming framing_;
    std::unique_ptr<QTcpServer> server_;
    std::int64_t written_ = 0;
    int disconnections_ = 0;
};

}  // namespace vesk::kit::testing
