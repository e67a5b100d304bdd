// fetchAvatar: one person's picture of one revision, downloaded by number with the cached copy's
// entity tag, so that an unchanged picture comes back as 304 without a body.
//
// Contract:
// - The answer must be exactly the revision asked for: a 200 is taken only with the ETag
//   "\"<avatarId>:<avatarRevision>\"" (quotes included), a Content-Type of image/jpeg (parameters
//   and case aside) and a body isJpegAvatar accepts; If-None-Match is sent only when a cached
//   copy exists, and a 304 without one is refused.
// - The bearer token is read before the request and again after it; a session that closed, or
//   a token that changed, meanwhile makes the answer NoSession whatever the service said.
// - 401 reports the refused token to the authorization (once) before answering Unauthorized.
// - The cache is only read here; the caller decides what to write or remove.
// Session thread only; the cache outlives the coroutine.
#pragma once

#include "kit/avatar/avatar_cache.h"
#include "kit/coroutine/task.h"
#include "kit/json/avatar_reference.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace vesk::kit {

// What a download of a person's picture came to (fetchAvatar).
enum class AvatarFetchKind : std::uint32_t {
    Picture = 0,       // a fresh answer, or the cached copy confirmed by 304: the JPEG
    NoPicture = 1,     // 403 or 404: nothing the caller may see
    TryLater = 2,      // no answer, 408, 425, 429 or any status from 500
    Unauthorized = 3,  // 401: the sign-in is no longer valid
    NoSession = 4,     // no bearer token, or the session closed or its token changed meanwhile
    Refused = 5,       // invalid input, closed before the request, a wrong answer, any other status
};

struct AvatarFetchResult {
    AvatarFetchKind kind = AvatarFetchKind::Refused;
    QByteArray bytes;  // the JPEG with Picture; empty otherwise
};

// The entity tag the service gives the revision: a double quote, the id, ":", the revision in
// decimal and a double quote.
QByteArray avatarEntityTag(const AvatarReference& reference);

Task<AvatarFetchResult> fetchAvatar(AvatarCache& cache, QString userNumber, AvatarReference reference);

}  // namespace vesk::kit
