/*
 * Runs the three service calls of an account recovery: fetching the escrowed material, asking for
 * a challenge, and completing the device replacement with a signature. Each call checks its
 * arguments, sends through recoveryRequest and hands the outcome to answerOf, which gives either a
 * fully checked value or a classified failure. The challenge id from the second call goes into the
 * proof of the third. No state is kept between calls, so the caller carries the token, device id
 * and challenge along.
 */
#include "kit/auth/recovery_requests.h"

#include "kit/http/error_code.h"
#include "kit/http/http_exchange.h"
#include "kit/http/http_status.h"
#include "kit/http/value_checks.h"
#include "kit/json/json_document.h"
#include "kit/json/json_readers.h"
#include "kit/limits.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <utility>

namespace vesk::kit {
namespace {

constexpr char kMaterialPath[] = "v1/account/recovery/material";
constexpr char kChallengePath[] = "v1/account/recovery/challenge";
constexpr char kCompletionPath[] = "v1/device-replacement/complete";
constexpr char kReplacementPlatform[] = "windows";

// Carries no retry delay; the transient branch of classifyRecoveryFailure builds its failure
// directly so that it can keep the answer's retryAfter.
RecoveryFailure failureOf(RecoveryFailureKind kind) { return RecoveryFailure{kind, std::nullopt}; }

// An integer generation 1..2147483647.
std::optional<std::int32_t> readRecoveryGeneration(const QJsonValue& value) {
    const std::optional<std::int64_t> number = readJsonPositiveInteger(value);
    // Checked while still 64 bits wide, so 2147483648 is refused rather than cast to a negative
    // generation.
    if (!number || *number > kMaxAccountGeneration) return std::nullopt;
    return static_cast<std::int32_t>(*number);
}

// A strict padded Base64 string of exactly `size` bytes.
std::optional<QByteArray> readFixedBase64(const QJsonValue& value, qsizetype size) {
    if (!value.isString()) return std::nullopt;
    std::optional<QByteArray> bytes = decodeStrictBase64(value.toString());
    // The size is that of the decoded bytes: a 12-byte nonce arrives as 16 Base64 characters, and
    // a text decoding to 11 or 13 bytes is refused.
    if (!bytes || bytes->size() != size) return std::nullopt;
    return bytes;
}

// The shared ending of the three calls: no answer is Transient, 200 goes to `read`, any other
// status is classified.
template <typename T, typename Read>
RecoveryAnswer<T> answerOf(const HttpOutcome& outcome, Read read) {
    if (!outcome.answer) return {std::nullopt, failureOf(RecoveryFailureKind::Transient)};
    if (outcome.answer->status != kHttpOk) return {std::nullopt, classifyRecoveryFailure(*outcome.answer)};
    std::optional<T> value = read(outcome.answer->body);
    // A 200 whose body fails its reader is Unexpected, not Transient: the service did answer, but
    // not in a usable form.
    if (!value) return {std::nullopt, failureOf(RecoveryFailureKind::Unexpected)};
    return {std::move(value), RecoveryFailure{}};
}

// Gives the same kind as an unreadable 200, so the failure alone does not tell whether a request
// was sent.
template <typename T>
RecoveryAnswer<T> refusedLocally() {
    return {std::nullopt, failureOf(RecoveryFailureKind::Unexpected)};
}

}  // namespace

// The order matters: 401 and the transient statuses are settled by status alone, before the error
// code is read. Codes count only together with their status, so "RECOVERY_PROOF_REQUIRED" under
// 409 is Unexpected, while under 403 it is ProofRejected.
RecoveryFailure classifyRecoveryFailure(const HttpAnswer& answer) {
    const int status = answer.status;
    if (status == kHttpUnauthorized) return failureOf(RecoveryFailureKind::Unauthorized);
    if (isTransientHttpStatus(status)) return RecoveryFailure{RecoveryFailureKind::Transient, answer.retryAfter};
    const QString code = readErrorCode(answer);
    if (status == kHttpForbidden) {
        return failureOf(code == QLatin1String("RECOVERY_PROOF_REQUIRED") ? RecoveryFailureKind::ProofRejected
                                                                          : RecoveryFailureKind::Unexpected);
    }
    if (status == kHttpConflict) {
        // A stale challenge ends in the same kind as a 403 that rejects the proof.
        if (code == QLatin1String("RECOVERY_CHALLENGE_STALE")) return failureOf(RecoveryFailureKind::ProofRejected);
        // Completed and conflicting replacements are deliberately not told apart in the result.
        if (code == QLatin1String("REPLACEMENT_COMPLETED") || code == QLatin1String("REPLACEMENT_CONFLICT")) {
            return failureOf(RecoveryFailureKind::ReplacementSettled);
        }
        if (code == QLatin1String("RECOVERY_UNAVAILABLE")) return failureOf(RecoveryFailureKind::RecoveryUnavailable);
        if (code == QLatin1String("DEVICE_CONFLICT")) return failureOf(RecoveryFailureKind::DeviceConflict);
    }
    return failureOf(RecoveryFailureKind::Unexpected);
}

// All or nothing: one missing, mistyped or wrongly sized field refuses the whole material, so a
// caller never gets a partly filled record.
std::optional<RecoveryMaterial> readRecoveryMaterial(const QByteArray& body) {
    const std::optional<QJsonObject> object = parseJsonObject(body);
    if (!object) return std::nullopt;
    RecoveryMaterial material;
    const std::optional<std::int32_t> generation = readRecoveryGeneration(object->value(QStringLiteral("generation")));
    const std::optional<std::int64_t> kdfVersion = readJsonInteger(object->value(QStringLiteral("kdfVersion")));
    const QJsonValue bundle = object->value(QStringLiteral("capabilityBundle"));
    // An empty optional compares unequal to a number, so this one comparison refuses a missing or
    // non-integer version as well as a different one.
    if (!generation || kdfVersion != std::int64_t{kRecoveryKdfVersion} || !bundle.isString()) return std::nullopt;
    material.generation = *generation;
    material.kdfVersion = kRecoveryKdfVersion;
    material.capabilityBundle = bundle.toString();
    // The bound counts UTF-16 units of the decoded string, not bytes of the body.
    if (material.capabilityBundle.isEmpty() || material.capabilityBundle.size() > kMaxCapabilityBundleUnits) {
        return std::nullopt;
    }
    std::optional<QByteArray> publicKey =
        readFixedBase64(object->value(QStringLiteral("publicKey")), kRecoveryPublicKeyBytes);
    std::optional<QByteArray> nonce = readFixedBase64(object->value(QStringLiteral("nonce")), kRecoveryNonceBytes);
    std::optional<QByteArray> blob = readFixedBase64(object->value(QStringLiteral("blob")), kRecoveryBlobBytes);
    std::optional<QByteArray> salt = readFixedBase64(object->value(QStringLiteral("salt")), kRecoverySaltBytes);
    if (!publicKey || !nonce || !blob || !salt) return std::nullopt;
    material.publicKey = std::move(*publicKey);
    material.nonce = std::move(*nonce);
    material.blob = std::move(*blob);
    material.salt = std::move(*salt);
    return material;
}

// The id is checked and returned exactly as sent, without the lower-casing that the password
// change applies to its challenge id.
std::optional<RecoveryChallenge> readRecoveryChallenge(const QByteArray& body) {
    const std::optional<QJsonObject> object = parseJsonObject(body);
    if (!object) return std::nullopt;
    const QJsonValue challengeId = object->value(QStringLiteral("challengeId"));
    const std::optional<std::int32_t> generation = readRecoveryGeneration(object->value(QStringLiteral("generation")));
    std::optional<QByteArray> challenge =
        readFixedBase64(object->value(QStringLiteral("challenge")), kRecoveryChallengeBytes);
    if (!challengeId.isString() || !isUuidText(challengeId.toString()) || !generation || !challenge) {
        return std::nullopt;
    }
    return RecoveryChallenge{challengeId.toString(), std::move(*challenge), *generation};
}

// The answer must repeat the device id that was sent, compared case-sensitively; a token issued
// for another id, or for the same id in different case, is dropped.
std::optional<DeviceReplacement> readDeviceReplacement(const QByteArray& body, const QString& sentDeviceId) {
    const std::optional<QJsonObject> object = parseJsonObject(body);
    if (!object) return std::nullopt;
    const QJsonValue deviceId = object->value(QStringLiteral("deviceId"));
    const QJsonValue token = object->value(QStringLiteral("token"));
    if (!deviceId.isString() || deviceId.toString() != sentDeviceId || !token.isString() ||
        !isOpaqueToken(token.toString())) {
        return std::nullopt;
    }
    return DeviceReplacement{deviceId.toString(), token.toString()};
}

// Token, method, body and URL are taken by value, so the coroutine owns them and can move them
// into the request. The client is passed on as a bare pointer, not owned or checked here. An
// absent body leaves jsonBody empty, as the material's GET does.
Task<HttpOutcome> recoveryRequest(NetworkClient* client, QString token, QByteArray method,
                                  std::optional<QByteArray> body, QUrl url) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.bearer = std::move(token);
    request.jsonBody = std::move(body);
    Task<HttpOutcome> exchange = runHttpExchange(client, std::move(request));
    co_return co_await exchange;
}

Task<RecoveryAnswer<RecoveryMaterial>> fetchRecoveryMaterial(const ApiEndpoints& endpoints, NetworkClient* client,
                                                             QString token) {
    // Checked before the token is moved into the request below; afterwards the local variable no
    // longer holds it reliably.
    if (!isOpaqueToken(token)) co_return refusedLocally<RecoveryMaterial>();
    Task<HttpOutcome> exchange = recoveryRequest(client, std::move(token), "GET", std::nullopt,
                                                 endpointPath(endpoints, QLatin1String(kMaterialPath)));
    const HttpOutcome outcome = co_await exchange;
    co_return answerOf<RecoveryMaterial>(outcome, [](const QByteArray& body) { return readRecoveryMaterial(body); });
}

Task<RecoveryAnswer<RecoveryChallenge>> requestRecoveryChallenge(const ApiEndpoints& endpoints,
                                                                 NetworkClient* client, QString token,
                                                                 QString deviceId) {
    // Both checks come before the body is built, so a malformed token or device id costs no
    // request.
    if (!isOpaqueToken(token) || !isUuidText(deviceId)) co_return refusedLocally<RecoveryChallenge>();
    QJsonObject body;
    body.insert(QStringLiteral("deviceId"), deviceId);
    Task<HttpOutcome> exchange = recoveryRequest(client, std::move(token), "POST", compactJson(body),
                                                 endpointPath(endpoints, QLatin1String(kChallengePath)));
    const HttpOutcome outcome = co_await exchange;
    co_return answerOf<RecoveryChallenge>(outcome, [](const QByteArray& bytes) { return readRecoveryChallenge(bytes); });
}

Task<RecoveryAnswer<DeviceReplacement>> completeDeviceReplacement(const ApiEndpoints& endpoints,
                                                                  NetworkClient* client, QString token,
                                                                  QString deviceId, QString challengeId,
                                                                  QByteArray signature) {
    // The signature's length is checked as a range of raw bytes, before Base64 makes it about a
    // third longer. Its content is not verified here; the service judges it and a rejection comes
    // back through classifyRecoveryFailure.
    if (!isOpaqueToken(token) || !isUuidText(deviceId) || !isUuidText(challengeId) ||
        signature.size() < kMinProofSignatureBytes || signature.size() > kMaxProofSignatureBytes) {
        co_return refusedLocally<DeviceReplacement>();
    }
    QJsonObject proof;
    proof.insert(QStringLiteral("challengeId"), challengeId);
    // Base64 text is pure ASCII, so the Latin-1 conversion loses nothing.
    proof.insert(QStringLiteral("signature"), QString::fromLatin1(signature.toBase64()));
    QJsonObject body;
    body.insert(QStringLiteral("deviceId"), deviceId);
    body.insert(QStringLiteral("platform"), QLatin1String(kReplacementPlatform));
    body.insert(QStringLiteral("recoveryProof"), proof);
    Task<HttpOutcome> exchange = recoveryRequest(client, std::move(token), "POST", compactJson(body),
                                                 endpointPath(endpoints, QLatin1String(kCompletionPath)));
    const HttpOutcome outcome = co_await exchange;
    // Capturing by reference works because answerOf calls the reader before it returns, while this
    // coroutine still holds `deviceId`. The id was copied into the body, not moved, so it is still
    // whole for the comparison.
    co_return answerOf<DeviceReplacement>(
        outcome, [&deviceId](const QByteArray& bytes) { return readDeviceReplacement(bytes, deviceId); });
}

}  // namespace vesk::kit
