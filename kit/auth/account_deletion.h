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
#include "kit/numbers.h"
#include "kit/random_source.h"

#include <QByteArray>
#include <QString>

namespace vesk::kit {

// {"deletionId": ..., "password": ...}, compact, keys in sorted order.
QByteArray deletionBody(const QString& deletionId, const QString& password);

DeletionOutcome evaluateDeletionAnswer(const HttpAnswer& answer);

// A new random (version 4) UUID: 36 lower-case characters, no braces.
QString newDeletionId(RandomSource& random);

}  // namespace vesk::kit
