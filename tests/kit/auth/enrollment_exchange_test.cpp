// The enrolment REST call against a scripted TLS server that gives each status exactly: every row
// of the answer table, and the request as it leaves (body byte for byte, bearer, no failover).
#include "kit/auth/enrollment_exchange.h"
#include "kit/support/account_calls.h"
#include "kit/support/scripted_https.h"

#include <gtest/gtest.h>

#include <optional>

namespace vesk::kit {
namespace {

using testing::errorBody;
using testing::httpResponse;

// The letters in this id matter: they give the upper-case row something to change. The other id
// differs just in its last two characters, so a comparison of a prefix would not tell them apart.
constexpr char kExchangeDevice[] = "0d0d0d0d-0000-4000-8000-00000000000d";
constexpr char kExchangeOtherDevice[] = "0d0d0d0d-0000-4000-8000-0000000000ff";
// Sent by the table test, where its content does not affect the result because the server's
// answers are scripted.
const QByteArray kExchangeBody = QByteArray("{\"deviceId\":\"") + kExchangeDevice + "\",\"platform\":\"windows\"}";

struct EnrollmentAnswerCase {
    const char* name;
    int status;
    QByteArray body;
    // Extra headers for the row. Content-Type is added by the loop, so rows leave it out.
    QList<QPair<QByteArray, QByteArray>> headers;
    EnrollmentAnswerClass answerClass;
    DeviceEnrollmentErrorCode code;
    // When false, the outcome's deviceId must be empty, also for a 200 that names another device.
    bool confirmed;  // the outcome carries the device id
    std::optional<std::int64_t> retryAfter;
};

// Sends one request per row through a real exchange, then classifies the answer that came back, so
// the status, headers and body are tested as the client delivers them.
TEST(EnrollmentExchangeTest, EveryAnswerIsClassified) {
    using C = EnrollmentAnswerClass;
    using E = DeviceEnrollmentErrorCode;
    // The upper-case row builds on this: toUpper also changes the key to DEVICEID, and the replace
    // restores it, so the id's letter case is the one thing left to reject.
    const QByteArray same = QByteArray("{\"deviceId\":\"") + kExchangeDevice + "\"}";
    const QByteArray retry30 = "30";
    // Status and code are judged together. DEVICE_CONFLICT is a Conflict under 409 but a retryable
    // ProtocolError under 400, and codes match by exact case. Retry-After is kept for 429 and
    // dropped for 503: the same header value 30 gives 30 in one row and nothing in the other.
    const EnrollmentAnswerCase cases[] = {
        {"201 same id", 201, same, {}, C::Accepted, E::None, true, std::nullopt},
        {"200 same id", 200, same, {}, C::Accepted, E::None, true, std::nullopt},
        {"200 another id", 200, QByteArray("{\"deviceId\":\"") + kExchangeOtherDevice + "\"}", {}, C::Retryable,
         E::ProtocolError, false, std::nullopt},
        {"201 upper-case id", 201, same.toUpper().replace("DEVICEID", "deviceId"), {}, C::Retryable,
         E::ProtocolError, false, std::nullopt},
        {"201 no id", 201, "{}", {}, C::Retryable, E::ProtocolError, false, std::nullopt},
        {"201 id not a string", 201, "{\"deviceId\":7}", {}, C::Retryable, E::ProtocolError, false, std::nullopt},
        {"201 not an object", 201, "[" + same + "]", {}, C::Retryable, E::ProtocolError, false,
         std::nullopt},
        {"201 not JSON", 201, "deviceId", {}, C::Retryable, E::ProtocolError, false, std::nullopt},
        {"401", 401, errorBody("UNAUTHORIZED"), {}, C::Unauthorized, E::AuthenticationRequired, false, std::nullopt},
        {"408", 408, {}, {}, C::Retryable, E::RetryableFailure, false, std::nullopt},
        {"425", 425, {}, {}, C::Retryable, E::RetryableFailure, false, std::nullopt},
        {"429 Retry-After 30", 429, errorBody("RATE_LIMITED"), {{"Retry-After", retry30}}, C::Retryable,
         E::RateLimited, false, 30},
        {"429 without Retry-After", 429, {}, {}, C::Retryable, E::RateLimited, false, std::nullopt},
        {"500", 500, {}, {}, C::Retryable, E::ServerUnavailable, false, std::nullopt},
        {"503 with Retry-After", 503, {}, {{"Retry-After", retry30}}, C::Retryable, E::ServerUnavailable, false,
         std::nullopt},
        {"599", 599, {}, {}, C::Retryable, E::ServerUnavailable, false, std::nullopt},
        {"409 ACCOUNT_ESCROW_CONFLICT", 409, errorBody("ACCOUNT_ESCROW_CONFLICT"), {}, C::Conflict, E::Conflict, false,
         std::nullopt},
        {"409 REGISTRATION_COMPLETED", 409, errorBody("REGISTRATION_COMPLETED"), {}, C::Unauthorized,
         E::AuthenticationRequired, false, std::nullopt},
        {"409 DEVICE_CONFLICT", 409, errorBody("DEVICE_CONFLICT"), {}, C::Conflict, E::DeviceConflict, false,
         std::nullopt},
        {"409 DEVICE_REVOKED", 409, errorBody("DEVICE_REVOKED"), {}, C::Conflict, E::DeviceRevoked, false,
         std::nullopt},
        {"409 DEVICE_LIMIT_EXCEEDED", 409, errorBody("DEVICE_LIMIT_EXCEEDED"), {}, C::Conflict,
         E::DeviceLimitExceeded, false, std::nullopt},
        {"409 lower-case code", 409, errorBody("device_conflict"), {}, C::Retryable, E::ProtocolError, false,
         std::nullopt},
        {"409 another code", 409, errorBody("SOMETHING_ELSE"), {}, C::Retryable, E::ProtocolError, false,
         std::nullopt},
        {"400 INVALID_INPUT", 400, errorBody("INVALID_INPUT"), {}, C::Invalid, E::InvalidRequest, false,
         std::nullopt},
        {"400 ACCOUNT_ESCROW_REQUIRED", 400, errorBody("ACCOUNT_ESCROW_REQUIRED"), {}, C::Invalid,
         E::PermanentRejected, false, std::nullopt},
        {"400 another code", 400, errorBody("DEVICE_CONFLICT"), {}, C::Retryable, E::ProtocolError, false,
         std::nullopt},
        {"400 without a body", 400, {}, {}, C::Retryable, E::ProtocolError, false, std::nullopt},
        {"403", 403, errorBody("DEVICE_NOT_BOUND"), {}, C::Retryable, E::ProtocolError, false, std::nullopt},
        {"204", 204, {}, {}, C::Retryable, E::ProtocolError, false, std::nullopt},
        {"302", 302, {}, {{"Location", "https://127.0.0.1/"}}, C::Retryable, E::ProtocolError, false, std::nullopt},
    };
    // Shared by all rows, so answerWith has to run before each exchange; otherwise a row would be
    // judged on the previous row's answer.
    testing::ScriptedHttps https;
    for (const EnrollmentAnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QPair<QByteArray, QByteArray>> headers = c.headers;
        headers.append(QPair<QByteArray, QByteArray>("Content-Type", "application/json"));
        https.answerWith(httpResponse(c.status, c.body, headers));
        const std::optional<HttpOutcome> outcome =
            https.exchange(enrollmentRequest(https.endpoints(), QStringLiteral("token-1"), kExchangeBody));
        // Needed before the answer is dereferenced below. When there was an outcome without an
        // answer, its error text is printed; with no outcome at all the message is empty.
        ASSERT_TRUE(outcome && outcome->answer) << (outcome ? outcome->error.toStdString() : std::string());
        // Confirms that the scripted status itself arrived. For the 302 row this also shows that
        // the redirect was handed back and not followed.
        EXPECT_EQ(outcome->answer->status, c.status);
        // The second argument is the device the answer has to name. A success status alone is not
        // enough: 200 with another id becomes Retryable with ProtocolError.
        const EnrollmentOutcome classified = evaluateEnrollmentAnswer(*outcome->answer, QLatin1String(kExchangeDevice));
        EXPECT_EQ(classified.answerClass, c.answerClass);
        EXPECT_EQ(classified.code, c.code);
        // The id is expected just in the two Accepted rows, so a caller can never take an id from
        // an answer that did not confirm it.
        EXPECT_EQ(classified.deviceId, c.confirmed ? QLatin1String(kExchangeDevice) : QString());
        EXPECT_EQ(classified.retryAfterSeconds, c.retryAfter);
    }
}

// Repeats the same call to show that a second attempt leaves exactly as the first did.
TEST(EnrollmentExchangeTest, TheRequestCarriesTheBodyAndTheBearerUnchanged) {
    testing::ScriptedHttps https;
    // A retryable status is used so that any resend inside the exchange would show up in the
    // request count.
    https.answerWith(httpResponse(503, {}));
    // A body in the runtime's own spelling (escaped slash, no spaces) is sent byte for byte.
    const QByteArray body = QByteArray("{\"deviceId\":\"") + kExchangeDevice + "\",\"platform\":\"win\\/dows\"}";
    // The request is built anew on each pass from the same token and body. A 503 still counts as
    // an answer, so both passes must yield one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::optional<HttpOutcome> outcome =
            https.exchange(enrollmentRequest(https.endpoints(), QStringLiteral("token-1"), body));
        ASSERT_TRUE(outcome && outcome->answer);
    }
    // Two exchanges must give two requests. A third would mean that an exchange sent again by
    // itself after the 503.
    ASSERT_EQ(https.server().requests().size(), 2);
    for (const testing::RecordedRequest& request : https.server().requests()) {
        EXPECT_EQ(request.method, QByteArray("POST"));
        EXPECT_EQ(request.target, QByteArray("/v1/devices/enroll"));
        EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer token-1"));
        EXPECT_EQ(request.header("Accept"), QByteArray("application/json"));
        EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
        // Compares raw bytes, not parsed JSON. Parsing and writing the body again could turn
        // win\/dows into win/dows, which is equal as JSON but fails here.
        EXPECT_EQ(request.body, body);
    }
}

}  // namespace
}  // namespace vesk::kit
