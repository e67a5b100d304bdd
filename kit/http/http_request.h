// The records of one HTTP exchange: what is asked (HttpRequest), what the service answered
// (HttpAnswer) and the exchange's result (HttpOutcome: an answer, or a failure text).
// Plain values: copied and moved freely; a request carries no connection state.
#pragma once

#include "kit/limits.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace vesk::kit {

using HttpHeader = QPair<QByteArray, QByteArray>;  // (name, value)

struct HttpRequest {
    QUrl url;                                   // full request URL
    QByteArray method = "GET";                  // sent unchanged
    QString bearer;                             // empty: no Authorization header
    std::optional<QByteArray> jsonBody;         // compact serialised JSON
    std::int64_t responseBound = kDefaultResponseBound;        // largest accepted answer body, in bytes
    QList<HttpHeader> headers;                  // extra request headers, in order
    QByteArray accept = "application/json";     // value of the Accept header
    std::optional<QByteArray> rawBody;          // sent unchanged
    QByteArray rawContentType = "application/octet-stream";
    bool background = true;                     // may be marked as background activity
};

struct HttpAnswer {
    int status = 0;
    QByteArray body;                        // never longer than the request's bound
    std::optional<std::int64_t> retryAfter; // seconds, from Retry-After
    QUrl url;                               // the request's URL, not a redirect target
    QList<HttpHeader> headers;              // raw response header pairs, in the order received

    // The value of the first header whose name equals `name` ignoring ASCII case; empty if none.
    QByteArray header(const QByteArray& name) const;
    // The Content-Type header, cut at the first ";" and trimmed of white space, equals `mediaType`
    // ignoring ASCII case; a missing header compares as empty.
    bool hasContentType(const QByteArray& mediaType) const;
};

struct HttpOutcome {
    std::optional<HttpAnswer> answer;
    QString error;  // empty exactly when an answer is present
};

// Failure texts of an exchange besides the transport's own error strings.
inline constexpr char kAmbiguousRequestBody[] = "ambiguous request body";
inline constexpr char kExchangeTookTooLong[] = "the exchange took too long";
inline constexpr char kResponseExceedsBound[] = "the response exceeds its bound";
inline constexpr char kNoAnswer[] = "no answer";
inline constexpr char kConflictingContentLength[] = "the answer's Content-Length headers disagree";
inline constexpr char kBodyShorterThanLength[] = "the answer's body is shorter than its Content-Length";

}  // namespace vesk::kit
