// runHttpExchange against scripted servers on 127.0.0.1: answers of every status, bounds, time,
// the request's headers and body framing, and cancellation.
#include "kit/http/http_exchange.h"
#include "kit/http/request_identity.h"
#include "kit/support/endless_body_server.h"
#include "kit/support/event_loop.h"
#include "kit/support/scripted_server.h"
#include "kit/support/tls_fixture.h"

#include <QNetworkReply>

#include <gtest/gtest.h>

#include <algorithm>
#include <coroutine>
#include <optional>

namespace vesk::kit {
namespace {

using testing::httpResponse;
using testing::RecordedRequest;
using testing::runFor;
using testing::runTask;
using testing::runUntil;
using testing::ScriptedServer;

// Checks how one HTTP exchange turns a server's behaviour into either an answer or an error text.
// The usual test scripts a server on loopback, runs runHttpExchange through the fixture's client
// and compares the outcome with what the server recorded. Where the reading or the ending itself
// must be observed, a test starts the reply on the client's manager, hands it to a PendingExchange
// and asks classifyReply for the outcome. Replies progress only while runTask, runUntil or runFor
// spins the event loop, so the checks come after those calls. The deadline below is the tests' own
// patience and must stay well above the client's timings.
constexpr int kExchangeDeadlineMs = 5000;

// The exchange limit is far below the transfer limit, so against a silent server the exchange's
// own timer (300 ms) ends the wait before the transfer timeout (2000 ms) can. Both lie under
// kExchangeDeadlineMs, so a timed-out exchange still finishes within runTask.
KitTimings shortExchangeTimings() {
    KitTimings timings;
    timings.exchangeTimeoutMs = 300;
    timings.transferTimeoutMs = 2000;
    return timings;
}

class HttpExchangeTest : public ::testing::Test {
protected:
    // The empty second argument gives this client no extra trust; the test that needs TLS builds
    // its own client.
    HttpExchangeTest() : client_(shortExchangeTimings(), {}) {}

    // The path starts with a slash, so resolving it replaces whatever path the server's base URL
    // has and keeps scheme, host and port.
    HttpRequest requestTo(const ScriptedServer& server, const QString& path = QStringLiteral("/v1/me")) {
        HttpRequest request;
        request.url = server.baseUrl().resolved(QUrl(path));
        return request;
    }

    // Runs the exchange to its end on the event loop and returns a copy of the result, because the
    // task dies with this function. If the deadline passes, the caller gets an empty outcome with
    // neither answer nor error, so a test that expects a certain error text fails as well.
    HttpOutcome exchange(HttpRequest request, const std::string& step) {
        Task<HttpOutcome> task = runHttpExchange(&client_, std::move(request));
        if (!runTask(task, kExchangeDeadlineMs, step)) return {};
        return *task.result();
    }

    NetworkClient client_;
};

// The bound is inclusive: with a bound of 64, a 64-byte body is answered whole, while 65 bytes
// give an error and no partial answer.
TEST_F(HttpExchangeTest, ABodyOfExactlyTheBoundIsAcceptedAndOneMoreByteIsRefused) {
    constexpr int kBound = 64;
    for (const int size : {kBound, kBound + 1}) {
        ScriptedServer server([size](const RecordedRequest&) { return httpResponse(200, QByteArray(size, 'x')); });
        HttpRequest request = requestTo(server);
        request.responseBound = kBound;
        const HttpOutcome outcome = exchange(request, "bounded answer");
        if (size == kBound) {
            ASSERT_TRUE(outcome.answer) << outcome.error.toStdString();
            EXPECT_EQ(outcome.answer->body.size(), kBound);
            EXPECT_TRUE(outcome.error.isEmpty());
        } else {
            EXPECT_FALSE(outcome.answer);
            EXPECT_EQ(outcome.error, QLatin1String(kResponseExceedsBound));
        }
    }
}

// Drives PendingExchange directly, because the reply's buffer has to be watched while the body is
// still arriving. Both framings matter: a chunked body announces no size at all, and a huge
// Content-Length announces one that never completes.
TEST_F(HttpExchangeTest, AnEndlessBodyIsCutOffWithoutEverHoldingMoreThanOneBytePastTheBound) {
    constexpr std::int64_t kBound = 1000;
    // What the kernel's socket buffers on loopback take before the client goes away.
    constexpr std::int64_t kFewMebibytes = 8 * 1024 * 1024;
    const testing::EndlessBodyFraming framings[] = {testing::EndlessBodyFraming::Chunked,
                                                    testing::EndlessBodyFraming::HugeContentLength};
    for (const testing::EndlessBodyFraming framing : framings) {
        SCOPED_TRACE(static_cast<int>(framing));
        testing::EndlessBodyServer server(framing);
        QNetworkReply* reply = client_.manager().get(QNetworkRequest(server.baseUrl()));
        // The 60000 limit lies far beyond the 5000 ms the test waits, so the bound has to be what
        // ends this reply, not the timer.
        PendingExchange pending(reply, server.baseUrl(), kBound, 60000);
        // Connected before the exchange's own handler, so it sees each batch before it is taken.
        qint64 largestBuffered = 0;
        QObject::connect(reply, &QNetworkReply::readyRead, reply,
                         [&] { largestBuffered = std::max(largestBuffered, reply->bytesAvailable()); });
        // No coroutine waits for this exchange, so the handle to resume at the end is one that
        // does nothing.
        pending.watch(std::noop_coroutine());
        ASSERT_TRUE(runUntil([&] { return pending.replyFinished(); }, kExchangeDeadlineMs, "endless body cut off"));
        const HttpOutcome outcome = classifyReply(pending);
        EXPECT_FALSE(outcome.answer);
        EXPECT_EQ(outcome.error, QLatin1String(kResponseExceedsBound));
        // One byte past the bound is enough to tell an oversized body from one that fits exactly:
        // at 1001 buffered bytes the answer is already lost and nothing more needs to be held.
        EXPECT_LE(largestBuffered, kBound + 1);
        // Recording the failure is not enough: the connection must really close, or the server
        // would go on sending.
        ASSERT_TRUE(runUntil([&] { return server.disconnections() == 1; }, kExchangeDeadlineMs, "client went away"));
        EXPECT_LT(server.bodyBytesWritten(), kFewMebibytes);
    }
}

// The same cut-off seen through the whole coroutine. No responseBound is set, so the request's
// default has to stop the body, and it has to do so before the 300 ms exchange timer, since the
// first failure recorded is the one reported.
TEST_F(HttpExchangeTest, AnEndlessBodyEndsTheExchangeWithTheBoundFailure) {
    testing::EndlessBodyServer server(testing::EndlessBodyFraming::Chunked);
    HttpRequest request;
    request.url = server.baseUrl();
    const HttpOutcome outcome = exchange(request, "endless exchange");
    EXPECT_FALSE(outcome.answer);
    EXPECT_EQ(outcome.error, QLatin1String(kResponseExceedsBound));
}

TEST_F(HttpExchangeTest, TheFirstRecordedFailureWinsWhenTheTimerFiresAfterTheBound) {
    // The server sends more than the bound and keeps the connection open; the handlers are
    // driven by hand so that the timer's turn comes after the bound was exceeded.
    ScriptedServer server([](const RecordedRequest&) {
        // Only 100 of the 1000 promised bytes are sent, so the reply cannot finish by itself, yet
        // 100 is already well past the bound of 10.
        return QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n") + QByteArray(100, 'x');
    });
    QNetworkReply* reply = client_.manager().get(QNetworkRequest(server.baseUrl()));
    PendingExchange pending(reply, server.baseUrl(), 10, 60000);
    // Waits for at least 11 bytes, the smallest amount that exceeds the bound; calling onReadyRead
    // earlier would find a body that still fits.
    ASSERT_TRUE(runUntil([reply] { return reply->bytesAvailable() > 10; }, kExchangeDeadlineMs,
                         "oversized body arrives"));
    // The order is the point of the test: onReadyRead records the bound failure, and onTimeout
    // must then leave it in place instead of replacing it with the time failure.
    pending.onReadyRead();
    pending.onTimeout();
    const HttpOutcome outcome = classifyReply(pending);
    EXPECT_FALSE(outcome.answer);
    EXPECT_EQ(outcome.error, QLatin1String(kResponseExceedsBound));
}

// An error status is still an answer, with its status and body intact; only transport or framing
// trouble makes an exchange fail. readErrorCode is a separate step that must cope with any body.
TEST_F(HttpExchangeTest, ErrorStatusesAreAnswersAndTheErrorCodeIsRead) {
    struct Case {
        int status;
        QByteArray body;
        QString code;
    };
    // The code is read only from a string at error.code in a top-level object. A number (7), an
    // error that is itself a string, text that is not JSON and an object wrapped in an array all
    // give an empty code rather than a failure.
    const Case cases[] = {
        {404, R"({"error":{"code":"USER_NOT_FOUND"}})", QStringLiteral("USER_NOT_FOUND")},
        {500, R"({"error":{"code":"INTERNAL"}})", QStringLiteral("INTERNAL")},
        {409, R"({"error":{"code":7}})", QString()},
        {400, R"({"error":"BAD"})", QString()},
        {401, "not json", QString()},
        {403, R"([{"error":{"code":"X"}}])", QString()},
    };
    for (const Case& c : cases) {
        ScriptedServer server([&c](const RecordedRequest&) { return httpResponse(c.status, c.body); });
        const HttpOutcome outcome = exchange(requestTo(server), "error status " + std::to_string(c.status));
        ASSERT_TRUE(outcome.answer) << c.status << ": " << outcome.error.toStdString();
        EXPECT_EQ(outcome.answer->status, c.status);
        EXPECT_EQ(outcome.answer->body, c.body);
        EXPECT_EQ(readErrorCode(*outcome.answer), c.code) << c.status;
    }
}

// The body of a gzip member (RFC 1952) around Qt's zlib stream: header, the raw deflate data, CRC-32 and length.
QByteArray gzipped(const QByteArray& data) {
    const QByteArray zlib = qCompress(data, 9).mid(4);  // past Qt's length prefix: RFC 1950 header, deflate, Adler-32
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        // The cast to an unsigned byte matters where char is signed: 0xFF would otherwise widen to
        // 0xFFFFFFFF and disturb the upper 24 bits of the checksum.
        crc ^= static_cast<std::uint8_t>(byte);
        // One step of the bitwise, reflected CRC-32. Subtracting the low bit from zero gives a
        // mask of all ones when the bit is 1 and zero when it is 0, so the polynomial is applied
        // only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    // Taking 6 off the size drops both zlib wrappers at once: the 2-byte header skipped at the
    // front and the 4-byte Adler-32 at the end. What remains is the raw deflate data a gzip member
    // needs.
    QByteArray member = QByteArray::fromHex("1f8b08000000000002ff") + zlib.mid(2, zlib.size() - 6);
    for (const std::uint32_t word : {crc, static_cast<std::uint32_t>(data.size())}) {
        // Gzip stores both trailer words least significant byte first: a length of 16 MiB,
        // 0x01000000, is appended as 00 00 00 01.
        for (int shift = 0; shift < 32; shift += 8) member.append(static_cast<char>((word >> shift) & 0xFF));
    }
    return member;
}

// Writes the headers exactly as given and adds no Content-Length, so a caller can promise a length
// the body does not have. Each header line passed in must end with its own CRLF, since the
// Connection line follows directly.
QByteArray headedResponse(int status, const QByteArray& headers, const QByteArray& body) {
    return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n" + headers + "Connection: close\r\n\r\n" + body;
}

// The length counts the bytes as sent, after compression, so the HTTP framing is correct and only
// the content coding is left to go wrong.
QByteArray encodedResponse(int status, const QByteArray& encoding, const QByteArray& body) {
    return headedResponse(status,
                          "Content-Encoding: " + encoding + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                              "\r\n",
                          body);
}

// A server that breaks the body after a sound status line: every such answer fails the exchange, whatever the
// status, and nothing the server compressed is inflated. Two framings Qt 6.4 cannot tell from an honest ending
// (its QNetworkReply shows nothing more): a chunk-size line it cannot parse reads as the last chunk, and a chunked
// body cut by a closed connection sometimes ends as a finished reply with the bytes so far and no error. The
// exchange then answers those bytes under their status; the table asserts only that, never Qt's timing.
TEST_F(HttpExchangeTest, AHostileServerBodyFailsTheExchangeAndNothingIsInflated) {
    // 16 MiB of zeros compresses to a tiny fraction of its size. The compressed form is expected
    // back as an answer, so it has to fit the request's default bound.
    const QByteArray bomb = QByteArray(16 * 1024 * 1024, '\0');
    const QByteArray gzipBomb = gzipped(bomb);
    const QByteArray deflateBomb = qCompress(bomb, 9).mid(4);
    const QByteArray gzipText = gzipped(QByteArray(R"({"ok":true,"padding":")") + QByteArray(4000, 'p') + "\"}");
    // Half a gzip member is still a complete HTTP body, because encodedResponse announces the
    // half's own size. Only code that tried to inflate it would notice the cut.
    const QByteArray halfGzip = gzipText.left(gzipText.size() / 2);
    struct Case {
        const char* name;
        QByteArray response;
        std::optional<QByteArray> answeredBody;  // answered as sent; none: the exchange fails with `error`
        QString error;
        bool qtMayAnswerSoFar = false;  // Qt may instead end it as an answer holding `answeredBody`
    };
    const QString closed = QStringLiteral("Connection closed");
    const QString cut = QLatin1String(kBodyShorterThanLength);
    // The numbers carry the cases. Three bytes sent against a promised 10 are a cut body; a chunk
    // announced as 5 bytes delivers 2. Lengths 5 and 7 contradict each other although the 7 bytes
    // sent match one of them, so the exchange fails instead of choosing; 5 given twice counts as a
    // single length, and "hello" is answered.
    const Case cases[] = {
        {"plain body cut short", headedResponse(200, "Content-Length: 10\r\n", "abc"), std::nullopt, cut},
        {"error body cut short", headedResponse(500, "Content-Length: 10\r\n", "abc"), std::nullopt, cut},
        {"chunked body cut short", headedResponse(500, "Transfer-Encoding: chunked\r\n", "5\r\nab"),
         QByteArray("ab"), closed, true},
        {"gzip bomb", encodedResponse(200, "gzip", gzipBomb), gzipBomb, {}},
        {"deflate bomb", encodedResponse(200, "deflate", deflateBomb), deflateBomb, {}},
        {"gzip body cut in half", encodedResponse(200, "gzip", halfGzip), halfGzip, {}},
        {"two lengths that differ", headedResponse(200, "Content-Length: 5\r\nContent-Length: 7\r\n", "hello, "),
         std::nullopt, QLatin1String(kConflictingContentLength)},
        {"two lengths that agree", headedResponse(200, "Content-Length: 5\r\nContent-Length: 5\r\n", "hello"),
         QByteArray("hello"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&c](const RecordedRequest&) { return c.response; });
        const HttpOutcome outcome = exchange(requestTo(server), c.name);
        // Qt sends an idempotent request again, up to three times, when the connection closes inside an
        // answer it had not finished reading; each copy met the same answer.
        ASSERT_GE(server.requests().size(), 1);
        // Four is the first request plus the three repeats.
        ASSERT_LE(server.requests().size(), 4);
        for (const RecordedRequest& sent : server.requests()) {
            // Asking for identity also keeps Qt from inflating: it decompresses by itself only
            // when the caller has not set Accept-Encoding. That is why the bombs above come back
            // byte for byte.
            EXPECT_EQ(sent.header("Accept-Encoding"), QByteArray("identity"));
        }
        // Both endings are accepted here, but each is pinned down: an answer must hold status 500
        // and exactly "ab", and a failure must carry the closed-connection text.
        if (c.qtMayAnswerSoFar) {
            if (outcome.answer) {
                EXPECT_EQ(outcome.answer->status, 500);
                EXPECT_EQ(outcome.answer->body, *c.answeredBody);
            } else {
                EXPECT_EQ(outcome.error, c.error);
            }
        } else if (c.answeredBody) {
            ASSERT_TRUE(outcome.answer) << outcome.error.toStdString();
            EXPECT_EQ(outcome.answer->body, *c.answeredBody);
        } else {
            EXPECT_FALSE(outcome.answer) << outcome.answer->status << " with " << outcome.answer->body.size()
                                         << " bytes";
            EXPECT_EQ(outcome.error, c.error);
        }
    }
}

// A Content-Length beside a status or method that carries no body promises none: those answers are whole. (HEAD
// through Qt's head(): a custom "HEAD" verb makes Qt itself wait for the body.)
TEST_F(HttpExchangeTest, ALengthBesideNoBodyIsNoCutBody) {
    // Of the six combinations only a GET answered with 200 owes the 10 promised bytes. HEAD never
    // carries a body, and neither do 204 and 304 under any method.
    for (const int status : {200, 204, 304}) {
        for (const bool head : {false, true}) {
            SCOPED_TRACE(std::to_string(status) + (head ? " HEAD" : " GET"));
            ScriptedServer server(
                [status](const RecordedRequest&) { return headedResponse(status, "Content-Length: 10\r\n", {}); });
            const QNetworkRequest request(server.baseUrl());
            // The reply is started on the manager because HEAD has to go through Qt's own head();
            // PendingExchange then treats it like any other reply.
            QNetworkReply* reply = head ? client_.manager().head(request) : client_.manager().get(request);
            PendingExchange pending(reply, server.baseUrl(), kDefaultResponseBound, 60000);
            pending.watch(std::noop_coroutine());
            ASSERT_TRUE(runUntil([&] { return pending.replyFinished(); }, kExchangeDeadlineMs, "no body"));
            const HttpOutcome outcome = classifyReply(pending);
            // The control case: the same header does count as a cut body here, which shows that
            // the other five pass because of their status or method and not because the length is
            // ignored.
            if (!head && status == 200) {
                EXPECT_FALSE(outcome.answer);
                EXPECT_EQ(outcome.error, QLatin1String(kBodyShorterThanLength));
                continue;
            }
            ASSERT_TRUE(outcome.answer) << outcome.error.toStdString();
            EXPECT_EQ(outcome.answer->status, status);
            EXPECT_TRUE(outcome.answer->body.isEmpty());
        }
    }
}

// A reply Qt inflates itself (no Accept-Encoding asked for) whose body fails to inflate carries Qt's content error
// beside its 200: the reply is no answer, whatever its status.
TEST_F(HttpExchangeTest, AnErrorBesideASuccessStatusFailsTheReply) {
    const QByteArray bomb = gzipped(QByteArray(16 * 1024 * 1024, '\0'));
    ScriptedServer server([&](const RecordedRequest&) { return encodedResponse(200, "gzip", bomb); });
    // A plain get() sets no Accept-Encoding, so Qt negotiates compression and inflates the body
    // itself, unlike in a request built by runHttpExchange.
    QNetworkReply* reply = client_.manager().get(QNetworkRequest(server.baseUrl()));
    PendingExchange pending(reply, server.baseUrl(), kDefaultResponseBound, 60000);
    pending.watch(std::noop_coroutine());
    ASSERT_TRUE(runUntil([&] { return pending.replyFinished(); }, kExchangeDeadlineMs, "the inflated reply ends"));
    // A precondition: if Qt had reported no error, the checks below would say nothing about an
    // error standing beside a 200.
    ASSERT_NE(reply->error(), QNetworkReply::NoError);
    const HttpOutcome outcome = classifyReply(pending);
    EXPECT_FALSE(outcome.answer);
    // Qt's own text is passed on unchanged, so the cause stays visible to the caller.
    EXPECT_EQ(outcome.error, reply->errorString());
}

// The 302 comes back as an ordinary answer: its URL is still the one asked for, and the Location
// value is handed over as sent, not resolved.
TEST_F(HttpExchangeTest, ARedirectIsReturnedUnfollowed) {
    ScriptedServer server([](const RecordedRequest&) {
        return httpResponse(302, {}, {{"Location", "/v1/elsewhere"}});
    });
    HttpRequest request = requestTo(server);
    const QUrl asked = request.url;
    const HttpOutcome outcome = exchange(request, "redirect");
    ASSERT_TRUE(outcome.answer) << outcome.error.toStdString();
    EXPECT_EQ(outcome.answer->status, 302);
    EXPECT_EQ(outcome.answer->url, asked);
    EXPECT_EQ(outcome.answer->header("location"), QByteArray("/v1/elsewhere"));
    // A followed redirect would be sent only after the answer arrived, so the loop spins a little
    // longer before the requests are counted.
    runFor(30);
    EXPECT_EQ(server.requests().size(), 1);
}

// A POST, PUT or PATCH without a body must say "Content-Length: 0", while GET and DELETE must not
// have the header at all; the optional length keeps "absent" apart from "0".
TEST_F(HttpExchangeTest, ContentLengthFollowsTheMethodAndTheBody) {
    struct Case {
        QByteArray method;
        std::optional<QByteArray> json;
        std::optional<QByteArray> raw;
        std::optional<QByteArray> length;  // none: no Content-Length header
        QByteArray contentType;
    };
    // The lower-case "post" gets no length, because methods are compared case-sensitively and sent
    // as written. The JSON text {"a":1} is 7 bytes, and the raw body passes its size of 3
    // explicitly so that it is taken as bytes and not as a C string.
    const Case cases[] = {
        {"GET", {}, {}, {}, {}},
        {"DELETE", {}, {}, {}, {}},
        {"POST", {}, {}, QByteArray("0"), {}},
        {"PUT", {}, {}, QByteArray("0"), {}},
        {"PATCH", {}, {}, QByteArray("0"), {}},
        {"post", {}, {}, {}, {}},
        {"POST", QByteArray(R"({"a":1})"), {}, QByteArray("7"), "application/json"},
        {"PUT", {}, QByteArray("\x01\x02\x03", 3), QByteArray("3"), "application/octet-stream"},
    };
    for (const Case& c : cases) {
        ScriptedServer server([](const RecordedRequest&) { return httpResponse(204, {}); });
        HttpRequest request = requestTo(server);
        request.method = c.method;
        request.jsonBody = c.json;
        request.rawBody = c.raw;
        const HttpOutcome outcome = exchange(request, "method " + c.method.toStdString());
        ASSERT_TRUE(outcome.answer) << c.method.toStdString() << ": " << outcome.error.toStdString();
        // Exactly one request must have arrived before front() is read; on an empty list that
        // access would be invalid.
        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest& sent = server.requests().front();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.hasHeader("Content-Length"), c.length.has_value()) << c.method.toStdString();
        if (c.length) {
            EXPECT_EQ(sent.header("Content-Length"), *c.length) << c.method.toStdString();
        }
        EXPECT_EQ(sent.body, c.json.value_or(c.raw.value_or(QByteArray())));
        // An empty contentType in the table means the header is not checked for that case.
        if (!c.contentType.isEmpty()) {
            EXPECT_EQ(sent.header("Content-Type"), c.contentType);
        }
    }
}

// Setting both jsonBody and rawBody is refused before any connection is opened, rather than one
// body silently winning.
TEST_F(HttpExchangeTest, ARequestWithTwoBodiesNeverReachesTheNetwork) {
    ScriptedServer server([](const RecordedRequest&) { return httpResponse(200, {}); });
    HttpRequest request = requestTo(server);
    request.method = "POST";
    request.jsonBody = QByteArray("{}");
    request.rawBody = QByteArray("raw");
    const HttpOutcome outcome = exchange(request, "two bodies");
    EXPECT_FALSE(outcome.answer);
    EXPECT_EQ(outcome.error, QLatin1String(kAmbiguousRequestBody));
    // Gives a connection that was started anyway time to show up before the count is taken.
    runFor(30);
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(HttpExchangeTest, RetryAfterIsReadFromTheDelaySecondsFormOnly) {
    struct Case {
        QByteArray name;
        QByteArray value;
        std::optional<std::int64_t> seconds;
    };
    // Surrounding spaces and the case of the header name do not matter. "0" is a real value and
    // must stay distinct from no value; a negative number, an HTTP date and "12s" give none, so a
    // numeric prefix is not enough.
    const Case cases[] = {
        {"Retry-After", " 30 ", 30},
        {"retry-after", "5", 5},
        {"Retry-After", "0", 0},
        {"Retry-After", "-1", std::nullopt},
        {"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
        {"Retry-After", "12s", std::nullopt},
    };
    for (const Case& c : cases) {
        ScriptedServer server([&c](const RecordedRequest&) { return httpResponse(429, {}, {{c.name, c.value}}); });
        const HttpOutcome outcome = exchange(requestTo(server), "retry after " + c.value.toStdString());
        ASSERT_TRUE(outcome.answer) << outcome.error.toStdString();
        EXPECT_EQ(outcome.answer->retryAfter, c.seconds) << c.value.toStdString();
    }
}

TEST_F(HttpExchangeTest, BackgroundActivityIsMarkedOnlyForABackgroundRequestWhileInactive) {
    struct Case {
        bool active;
        bool background;
        bool marked;
    };
    // All four combinations of the two flags; the header appears only when the request is in the
    // background and the client is not active.
    const Case cases[] = {{true, true, false}, {true, false, false}, {false, false, false}, {false, true, true}};
    for (const Case& c : cases) {
        ScriptedServer server([](const RecordedRequest&) { return httpResponse(200, {}); });
        // The same client serves all the cases, so its active flag has to be read for each request
        // and not fixed when the client is built.
        client_.active = c.active;
        HttpRequest request = requestTo(server);
        request.background = c.background;
        ASSERT_TRUE(exchange(request, "activity").answer);
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(server.requests().front().hasHeader("X-Vesk-Activity"), c.marked) << c.active << c.background;
        if (c.marked) {
            EXPECT_EQ(server.requests().front().header("X-Vesk-Activity"), QByteArray("background"));
        }
    }
}

TEST_F(HttpExchangeTest, TheStandardHeadersAreSetAndAnExtraAcceptReplacesTheDefault) {
    ScriptedServer server([](const RecordedRequest&) { return httpResponse(200, {}); });
    HttpRequest request = requestTo(server);
    request.bearer = QStringLiteral("token-1");
    // The caller's Accept must take the place of the default, not join it; the count of 1 below
    // would catch a header sent twice.
    request.headers = {{"Accept", "application/octet-stream"}, {"X-Vesk-Device-Id", "device"}};
    ASSERT_TRUE(exchange(request, "headers").answer);
    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest& sent = server.requests().front();
    EXPECT_EQ(sent.headerCount("Accept"), 1);
    EXPECT_EQ(sent.header("Accept"), QByteArray("application/octet-stream"));
    EXPECT_EQ(sent.header("Cache-Control"), QByteArray("no-store"));
    EXPECT_EQ(sent.header("Authorization"), QByteArray("Bearer token-1"));
    EXPECT_EQ(sent.header("X-Vesk-Device-Id"), QByteArray("device"));
    EXPECT_EQ(sent.target, QByteArray("/v1/me"));

    // The counterpart: without extra headers Accept falls back to JSON, and without a bearer there
    // is no Authorization header, not an empty one.
    ScriptedServer plain([](const RecordedRequest&) { return httpResponse(200, {}); });
    ASSERT_TRUE(exchange(requestTo(plain), "default headers").answer);
    EXPECT_EQ(plain.requests().front().header("Accept"), QByteArray("application/json"));
    EXPECT_FALSE(plain.requests().front().hasHeader("Authorization"));
}

TEST_F(HttpExchangeTest, EveryRequestNamesTheProductOnlyAGivenLanguageAndStaysOnHttp1) {
    // The server offers HTTP/2 first: a client that allowed it would open with the HTTP/2 preface
    // ("PRI * HTTP/2.0") instead of an HTTP/1.1 request line.
    const testing::TlsFixture tls;
    QSslConfiguration offersHttp2 = tls.serverConfiguration();
    offersHttp2.setAllowedNextProtocols({QSslConfiguration::ALPNProtocolHTTP2, QSslConfiguration::NextProtocolHttp1_1});
    ScriptedServer server([](const RecordedRequest&) { return httpResponse(200, {}); }, offersHttp2);
    // The fixture's client has no extra trust and would refuse this certificate, so the test needs
    // a client that trusts the fixture's CA.
    NetworkClient secure(shortExchangeTimings(), tls.trust());

    struct LanguageCase {
        const char* name;
        QList<HttpHeader> headers;
        QByteArray language;
    };
    // Left to itself, Qt fills in Accept-Language from the system locale. The first case shows
    // that the fixed kAnyLanguage goes out instead; the second, that a caller's language replaces
    // it.
    const LanguageCase cases[] = {
        {"no language named", {}, kAnyLanguage},
        {"a named language", {{"Accept-Language", "de-CH"}}, "de-CH"},
    };
    for (const LanguageCase& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request = requestTo(server);
        request.headers = c.headers;
        Task<HttpOutcome> task = runHttpExchange(&secure, request);
        ASSERT_TRUE(runTask(task, kExchangeDeadlineMs, c.name));
        ASSERT_TRUE(task.result()->answer) << task.result()->error.toStdString();
        // One server records the requests of both cases, so the latest entry belongs to the
        // current one.
        const RecordedRequest& sent = server.requests().back();
        EXPECT_TRUE(sent.raw.startsWith("GET /v1/me HTTP/1.1\r\n")) << sent.raw.left(40).constData();
        EXPECT_EQ(sent.header("User-Agent"), QByteArray(kServiceUserAgent));
        EXPECT_EQ(sent.headerCount("User-Agent"), 1);
        EXPECT_EQ(sent.header("Accept-Language"), c.language);
        EXPECT_EQ(sent.headerCount("Accept-Language"), 1);
    }
}

// The server accepts the request but its script answers with no bytes, so the 300 ms exchange
// timer ends the wait and its own error text is reported.
TEST_F(HttpExchangeTest, AStalledServerGivesTheTimeFailure) {
    ScriptedServer server([](const RecordedRequest&) { return QByteArray(); });
    const HttpOutcome outcome = exchange(requestTo(server), "stalled exchange");
    EXPECT_FALSE(outcome.answer);
    EXPECT_EQ(outcome.error, QLatin1String(kExchangeTookTooLong));
}

TEST_F(HttpExchangeTest, NoListenerGivesTheTransportErrorText) {
    quint16 closedPort = 0;
    {
        // Listening once yields a port that was free a moment ago; when the block closes the
        // server is gone and nothing should be listening there.
        ScriptedServer server([](const RecordedRequest&) { return QByteArray(); });
        closedPort = server.port();
    }
    HttpRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/v1/me").arg(closedPort));
    const HttpOutcome outcome = exchange(request, "refused connection");
    EXPECT_FALSE(outcome.answer);
    // The wording comes from the network layer, so only its presence is checked.
    EXPECT_FALSE(outcome.error.isEmpty());
}

TEST_F(HttpExchangeTest, DestroyedWhileAwaitingAnExchangeAbortsItAndNothingResumes) {
    ScriptedServer server([](const RecordedRequest&) { return QByteArray(); });
    bool resumed = false;
    // The coroutine reaches its captures through this lambda object, so the lambda must outlive
    // the task; that is why it stands outside the block that destroys the task. The inner exchange
    // lives in the coroutine's frame and is destroyed with it.
    auto caller = [&]() -> Task<void> {
        Task<HttpOutcome> exchange = runHttpExchange(&client_, requestTo(server));
        HttpOutcome outcome = co_await exchange;
        resumed = true;
    };
    {
        Task<void> task = caller();
        task.start();
        // Waits until the request is really under way, so that the destruction at the end of the
        // block hits an exchange suspended on the network and not one that never began.
        ASSERT_TRUE(runUntil([&] { return server.requests().size() == 1; }, kExchangeDeadlineMs,
                             "request reaches the server"));
    }
    ASSERT_TRUE(runUntil([&] { return server.disconnections() == 1; }, kExchangeDeadlineMs,
                         "aborted connection closes"));
    // A timer left running would fire at 300 ms and try to resume a frame that no longer exists;
    // waiting 400 ms gives it the chance to show itself.
    runFor(400);  // past the exchange timer
    EXPECT_FALSE(resumed);
}

}  // namespace
}  // namespace vesk::kit
