#include "kit/http/http_exchange.h"

#include "kit/http/request_identity.h"
#include "kit/http/retry_after.h"

#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

namespace vesk::kit {
namespace {

constexpr char kActivityHeader[] = "X-Vesk-Activity";

QNetworkRequest buildNetworkRequest(const NetworkClient& client, const HttpRequest& request) {
    QNetworkRequest built(request.url);
    prepareServiceRequest(built);
    built.setSslConfiguration(client.tlsConfigurationFor(request.url));
    built.setRawHeader("Accept", request.accept);
    built.setRawHeader("Cache-Control", "no-store");
    if (!request.bearer.isEmpty()) built.setRawHeader("Authorization", "Bearer " + request.bearer.toLatin1());
    for (const HttpHeader& header : request.headers) built.setRawHeader(header.first, header.second);
    if (request.background) markBackgroundActivity(built, client.active);
    return built;
}

QNetworkReply* send(NetworkClient& client, QNetworkRequest& built, const HttpRequest& request) {
    std::optional<QByteArray> body;
    if (request.jsonBody) {
        built.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        body = *request.jsonBody;
    } else if (request.rawBody) {
        built.setHeader(QNetworkRequest::ContentTypeHeader, request.rawContentType);
        body = *request.rawBody;
    }
    const bool sendsLength = body || request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
    if (!sendsLength) return client.manager().sendCustomRequest(built, request.method);
    const QByteArray bytes = body.value_or(QByteArray());
    built.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
    return client.manager().sendCustomRequest(built, request.method, bytes);
}

// Qt's errors that an HTTP status explains: the reply was answered. A status below 400 explains none, so any error
// beside it came after the status line, in the body's transfer, and fails the exchange.
bool isAnsweredError(int status, QNetworkReply::NetworkError error) {
    if (error == QNetworkReply::NoError) return true;
    if (status < 400) return false;
    const int code = static_cast<int>(error);
    return (code >= 201 && code <= 299) || error == QNetworkReply::ProtocolInvalidOperationError ||
           (code >= 401 && code <= 499);
}

// Content-Length headers that give different values (Qt joins repeated headers with "," and reads the first).
bool hasConflictingContentLength(const QNetworkReply& reply) {
    const QList<QByteArray> values = reply.rawHeader("Content-Length").split(',');
    return std::any_of(values.begin(), values.end(),
                       [&](const QByteArray& value) { return value.trimmed() != values.front().trimmed(); });
}

// A reply whose status and method promise a body of the length its Content-Length gives (RFC 9110: not 1xx, 204,
// 304, nor an answer to HEAD) and that holds fewer bytes was cut. Qt 6.4 sometimes ends such a reply, cut by a
// closed connection, as finished with no error, so the length is checked here rather than trusted to Qt.
bool isCutShort(const QNetworkReply& reply, int status, qint64 bodySize) {
    if ((status >= 100 && status < 200) || status == 204 || status == 304) return false;
    if (reply.operation() == QNetworkAccessManager::HeadOperation) return false;
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() && bodySize < length.toLongLong();
}

struct ReplyFinished {
    PendingExchange& pending;
    bool await_ready() const { return pending.replyFinished(); }
    void await_suspend(std::coroutine_handle<> waiting) { pending.watch(waiting); }
    void await_resume() const noexcept {}
};

}  // namespace

QByteArray HttpAnswer::header(const QByteArray& name) const {
    for (const HttpHeader& pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0) return pair.second;
    }
    return {};
}

bool HttpAnswer::hasContentType(const QByteArray& mediaType) const {
    QByteArray value = header("Content-Type");
    const qsizetype cut = value.indexOf(';');
    if (cut >= 0) value.truncate(cut);
    return value.trimmed().compare(mediaType, Qt::CaseInsensitive) == 0;
}

void markBackgroundActivity(QNetworkRequest& request, bool active) {
    if (!active) request.setRawHeader(kActivityHeader, "background");
}

PendingExchange::PendingExchange(QNetworkReply* reply, const QUrl& url, std::int64_t bound, int timeoutMs)
    : reply_(reply), timer_(new QTimer), url_(url), bound_(std::clamp<std::int64_t>(bound, 0, std::numeric_limits<std::int64_t>::max() - 1)) {
    timer_->setSingleShot(true);
    timer_->setInterval(timeoutMs);
    // Qt reads from the socket without limit between readyRead signals unless told otherwise; one
    // byte past the bound is all it takes to know an answer is too long. (A size of 0 would mean
    // unlimited, which the +1 rules out.)
    reply_->setReadBufferSize(bound_ + 1);
}

PendingExchange::~PendingExchange() {
    for (const QMetaObject::Connection& connection : std::as_const(connections_)) QObject::disconnect(connection);
    timer_->disconnect();
    timer_->stop();
    reply_->abort();
    reply_->deleteLater();
    timer_->deleteLater();
}

bool PendingExchange::replyFinished() const { return reply_->isFinished(); }

void PendingExchange::watch(std::coroutine_handle<> waiting) {
    connections_.append(QObject::connect(reply_, &QNetworkReply::metaDataChanged, reply_, [this] { onHeaders(); }));
    connections_.append(QObject::connect(reply_, &QNetworkReply::readyRead, reply_, [this] { onReadyRead(); }));
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] { onTimeout(); });
    connections_.append(QObject::connect(reply_, &QNetworkReply::finished, reply_, [waiting] { waiting.resume(); }));
    timer_->start();
}

void PendingExchange::record(const QString& text) {
    if (error_.isEmpty()) error_ = text;
}

void PendingExchange::onHeaders() {
    if (hasConflictingContentLength(*reply_)) {
        record(QString::fromLatin1(kConflictingContentLength));
        reply_->abort();
        return;
    }
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > bound_) {
        record(QString::fromLatin1(kResponseExceedsBound));
        reply_->abort();
    }
}

void PendingExchange::takeReadable() { body_.append(reply_->read(bound_ + 1 - body_.size())); }

void PendingExchange::onReadyRead() {
    takeReadable();
    if (body_.size() > bound_) {
        record(QString::fromLatin1(kResponseExceedsBound));
        reply_->abort();
    }
}

void PendingExchange::onTimeout() {
    record(QString::fromLatin1(kExchangeTookTooLong));
    reply_->abort();
}

HttpOutcome classifyReply(PendingExchange& pending) {
    HttpOutcome outcome;
    if (!pending.error_.isEmpty()) {
        outcome.error = pending.error_;
        return outcome;
    }
    QNetworkReply* reply = pending.reply_;
    pending.takeReadable();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Before Qt's own error: whichever of the two Qt's timing gives, a cut body reads as this one failure.
    if (status.isValid() && !hasConflictingContentLength(*reply) && isCutShort(*reply, status.toInt(), pending.body_.size())) {
        outcome.error = QString::fromLatin1(kBodyShorterThanLength);
        return outcome;
    }
    if (status.isValid() && isAnsweredError(status.toInt(), reply->error())) {
        if (pending.body_.size() > pending.bound_) {
            outcome.error = QString::fromLatin1(kResponseExceedsBound);
            return outcome;
        }
        if (hasConflictingContentLength(*reply)) {
            outcome.error = QString::fromLatin1(kConflictingContentLength);
            return outcome;
        }
        HttpAnswer answer;
        answer.status = status.toInt();
        answer.body = std::move(pending.body_);
        answer.url = pending.url_;
        answer.headers = reply->rawHeaderPairs();
        answer.retryAfter = parseRetryAfterSeconds(answer.header("Retry-After"));
        outcome.answer = std::move(answer);
        return outcome;
    }
    outcome.error = reply->errorString();
    if (outcome.error.isEmpty()) outcome.error = QString::fromLatin1(kNoAnswer);
    return outcome;
}

Task<HttpOutcome> runHttpExchange(NetworkClient* client, HttpRequest request) {
    if (request.jsonBody && request.rawBody) {
        co_return HttpOutcome{std::nullopt, QString::fromLatin1(kAmbiguousRequestBody)};
    }
    QNetworkRequest built = buildNetworkRequest(*client, request);
    PendingExchange pending(send(*client, built, request), request.url, request.responseBound,
                            client->timings().exchangeTimeoutMs);
    ReplyFinished finished{pending};
    co_await finished;
    co_return classifyReply(pending);
}

}  // namespace vesk::kit
