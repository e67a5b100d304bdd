// The three REST calls of an account recovery, each authorised with the replacement token of the
// pending sign-in entry: the account's escrowed master-key material, a recovery challenge for the
// new device, and the completion of the device replacement with the signed proof.
//
// Contract:
// - Inputs are checked before anything is sent (the token opaque, ids lower-case UUIDs, a
//   signature of 8 to 72 bytes); a failed check is Unexpected without a request.
// - One exchange each, on the current API host, never retried and never moved to another host;
//   only 200 is success, and a 200 that breaks its answer's rules is Unexpected. No answer at all
//   is Transient without a Retry-After; every other status goes through classifyRecoveryFailure.
// - A 401 refuses the replacement token, not a session: it is never reported as a sign-out.
// - The answer parsers are pure functions of outside bytes (fuzzed). Tokens are never logged.
#pragma once

#include "kit/auth/recovery_material.h"
#include "kit/coroutine/task.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/http_request.h"
#include "kit/http/network_client.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

// Why a recovery request gave no value (the three account recovery calls).
enum class RecoveryFailureKind : std::int32_t {
    Unauthorized = 0,         // the service refused the replacement token (401)
    ReplacementSettled = 1,   // the replacement was completed already, or conflicts with one that was
    RecoveryUnavailable = 2,  // recovery is not available for the account
    ProofRejected = 3,        // the proof is missing or its challenge is stale
    DeviceConflict = 4,       // the service holds a conflicting device
    Transient = 5,            // no answer, 408, 425, 429 or 5xx; carries the Retry-After
    Unexpected = 6,           // any other answer, a malformed body, or invalid input
};

struct RecoveryChallenge {
    QString challengeId;  // lower-case UUID
    QByteArray challenge;  // 32 bytes
    std::int32_t generation = 0;  // 1..2147483647

    bool operator==(const RecoveryChallenge&) const = default;
};

struct DeviceReplacement {
    QString deviceId;  // the device id that was sent
    QString token;     // the new session token

    bool operator==(const DeviceReplacement&) const = default;
};

struct RecoveryFailure {
    RecoveryFailureKind kind = RecoveryFailureKind::Unexpected;
    std::optional<std::int64_t> retryAfterSeconds;  // Transient only

    bool operator==(const RecoveryFailure&) const = default;
};

// A call's value, or the failure that says why there is none.
template <typename T>
struct RecoveryAnswer {
    std::optional<T> value;
    RecoveryFailure failure;
};

// The refusal of `answer` (any status but 200), by status and error code.
RecoveryFailure classifyRecoveryFailure(const HttpAnswer& answer);

// The value of a 200's body, or nothing when the body breaks a rule.
std::optional<RecoveryMaterial> readRecoveryMaterial(const QByteArray& body);
std::optional<RecoveryChallenge> readRecoveryChallenge(const QByteArray& body);
std::optional<DeviceReplacement> readDeviceReplacement(const QByteArray& body, const QString& sentDeviceId);

// One exchange: `method` on `url` with "Bearer " + `token` and the optional JSON body, the
// request defaults (JSON accepted, 65536-byte bound, background flag set).
Task<HttpOutcome> recoveryRequest(NetworkClient* client, QString token, QByteArray method,
                                  std::optional<QByteArray> body, QUrl url);

// GET "v1/account/recovery/material".
Task<RecoveryAnswer<RecoveryMaterial>> fetchRecoveryMaterial(const ApiEndpoints& endpoints, NetworkClient* client,
                                                             QString token);
// POST "v1/account/recovery/challenge" with {"deviceId"}.
Task<RecoveryAnswer<RecoveryChallenge>> requestRecoveryChallenge(const ApiEndpoints& endpoints,
                                                                 NetworkClient* client, QString token,
                                                                 QString deviceId);
// POST "v1/device-replacement/complete" with {"deviceId", "platform": "windows",
// "recoveryProof": {"challengeId", "signature" (padded standard Base64)}}.
Task<RecoveryAnswer<DeviceReplacement>> completeDeviceReplacement(const ApiEndpoints& endpoints,
                                                                  NetworkClient* client, QString token,
                                                                  QString deviceId, QString challengeId,
                                                                  QByteArray signature);

}  // namespace vesk::kit
