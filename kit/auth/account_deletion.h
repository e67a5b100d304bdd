// The account deletion request (POST "v1/me/deletion"): its body, the mapping of the service's
// answer, and the deletion id drawn before anything is sent.
//
// The bookkeeping lives in the stored profile and is kept by Authentication (beginAccountDeletion,
// markDeletionUnanswered, clearAccountDeletion, defined in account_deletion.cpp): a deletion id
// is drawn once and written before the first request, so every repeat sends the same id and the
// service can treat it as one request; the unanswered mark is written before the first attempt
// and stays across restarts until an answer settles it.
//
// Contract: pure functions of their arguments; the answer is outside input. Only a 200 whose
// "deleted" is the JSON boolean true is Deleted; any other 200, a 408 and a 5xx are NoAnswer; a
// 401 is Unauthorized; a 403 INVALID_PASSWORD is WrongPassword; a 429 is RateLimited; every other
// status (other 403 codes, 425 included) is Failed.
#pragma once

#include "kit/http/http_request.h"
#include "kit/random_source.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace vesk::kit {

// What an account deletion request came to (Authentication::deleteAccount).
enum class DeletionOutcome : std::uint32_t {
    Deleted = 0,        // 200 with "deleted": true
    WrongPassword = 1,  // 403 INVALID_PASSWORD
    RateLimited = 2,    // 429
    Unauthorized = 3,   // 401
    NoAnswer = 4,       // no usable answer (none, 408, 5xx, another 200), or closing or busy at the start
    Failed = 5,         // preconditions not met, the unanswered mark not stored, any other status
};

// What settling an answered account deletion did (Authentication::clearAccountDeletion).
enum class DeletionSettlement : std::uint32_t {
    Kept = 0,        // the deletion was cleared and the session stays, or there was none to clear
    SignedOut = 1,   // cleared, and the refusal it had held back signed the session out
    Unanswered = 2,  // still marked unanswered: nothing changed
    NotStored = 3,   // the cleared record could not be written: nothing changed
};

// {"deletionId": ..., "password": ...}, compact, keys in sorted order.
QByteArray deletionBody(const QString& deletionId, const QString& password);

DeletionOutcome evaluateDeletionAnswer(const HttpAnswer& answer);

// A new random (version 4) UUID: 36 lower-case characters, no braces.
QString newDeletionId(RandomSource& random);

}  // namespace vesk::kit
