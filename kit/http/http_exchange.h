// runHttpExchange: one HTTP request through the NetworkClient, as a coroutine.
//
// Contract:
// - Nothing is sent until the Task is first awaited or started; the client must outlive the Task.
// - Any HTTP status is an answer (HttpOutcome::answer); every failure of transport, time or size
//   is a failure text (HttpOutcome::error); nothing throws. A transfer error after the status line
//   fails the exchange with its own text, whatever the status; so do Content-Length headers that
//   give different values, and a body shorter than its Content-Length (not for 1xx, 204, 304 or HEAD,
//   which carry none), checked here whatever Qt reports. Every request asks for the identity encoding (request_identity.h), so
//   no answer is inflated. The exchange never follows a redirect, never retries and never
//   changes host. (Qt 6.4 itself sends an idempotent request again, up to three times, when the
//   connection closes inside an answer it has not finished reading; never a POST.)
// - A request with both a JSON and a raw body answers "ambiguous request body" and never reaches
//   the network.
// - The answer body is bounded by HttpRequest::responseBound (a negative bound counts as 0): a
//   Content-Length above it, or a running total past it, aborts the reply at once. The reply's
//   read buffer is the bound plus one byte and the exchange reads no more than that, so the body
//   held in memory never passes bound + 1 bytes, however fast or long the server sends. The
//   exchange gives up after KitTimings::exchangeTimeoutMs. The first recorded failure text wins.
// - Qt 6.4 shows two broken chunked bodies exactly as honest endings, so they read as answers of
//   the bytes so far: a chunk-size line it cannot parse (taken as the last chunk), and, at times, a
//   chunked body cut by a closed connection (finished with no error). Readers check what they read.
// - Destroying the Task while the request is in flight aborts and releases the reply; nothing
//   resumes afterwards.
#pragma once

#include "kit/coroutine/task.h"
#include "kit/http/error_code.h"
#include "kit/http/http_request.h"
#include "kit/http/network_client.h"

#include <QMetaObject>
#include <QNetworkRequest>
#include <QString>

#include <coroutine>
#include <cstdint>

class QNetworkReply;
class QTimer;

namespace vesk::kit {

Task<HttpOutcome> runHttpExchange(NetworkClient* client, HttpRequest request);

// Sets "X-Vesk-Activity: background" when `active` is false; otherwise leaves the request alone.
void markBackgroundActivity(QNetworkRequest& request, bool active);

// One request in flight: the reply, the exchange timer, the connections made to the reply, and
// what has been received or recorded so far. Lives in the exchange's frame; its destructor
// disconnects, stops the timer, aborts the reply (harmless once finished) and releases both with
// deleteLater. Not copyable or movable: the connections capture its address.
class PendingExchange {
public:
    PendingExchange(QNetworkReply* reply, const QUrl& url, std::int64_t bound, int timeoutMs);
    ~PendingExchange();
    PendingExchange(const PendingExchange&) = delete;
    PendingExchange& operator=(const PendingExchange&) = delete;

    // Connects readyRead, the timer and finished (which resumes `waiting`) and starts the timer.
    void watch(std::coroutine_handle<> waiting);

    // Records the failure and aborts when the answer's Content-Length headers disagree or give a
    // length above the bound.
    void onHeaders();
    // Appends what is readable, up to one byte past the bound; past the bound records the bound
    // failure and aborts.
    void onReadyRead();
    // Records the time failure and aborts.
    void onTimeout();

    QNetworkReply* reply() const { return reply_; }
    bool replyFinished() const;

private:
    friend HttpOutcome classifyReply(PendingExchange& pending);

    void record(const QString& text);
    void takeReadable();

    QNetworkReply* reply_;
    QTimer* timer_;
    QList<QMetaObject::Connection> connections_;
    QUrl url_;
    std::int64_t bound_;
    QByteArray body_;
    QString error_;
};

// The outcome of the finished reply of `pending`.
HttpOutcome classifyReply(PendingExchange& pending);

}  // namespace vesk::kit
