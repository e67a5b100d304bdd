// The signed-in person's own picture on the service: upload (PUT "v1/me/avatar") and removal
// (DELETE), through one common exchange.
//
// Contract:
// - Nothing is sent while the session is not open or without a usable bearer token
//   (Unavailable), nor for an upload that is empty, over kOwnAvatarUploadLimit bytes or of
//   another type than "image/jpeg" or "image/png" (Refused).
// - An upload is Done only with a 200 whose body is a JSON object carrying a complete, valid
//   avatar reference; a removal only with 204. Every other answer maps to a kind; 401 reports
//   the refused token to the authorization before answering Unauthorized.
// Session thread only; the cache (the calls' context) outlives the coroutine.
#pragma once

#include "kit/avatar/avatar_cache.h"
#include "kit/coroutine/task.h"
#include "kit/json/avatar_reference.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace vesk::kit {

// What a change of the signed-in person's own picture came to (uploadOwnAvatar, removeOwnAvatar).
enum class OwnAvatarKind : std::uint32_t {
    Done = 0,          // the upload was accepted (with its reference) or the removal answered 204
    Refused = 1,       // 400 to an upload, or input not acceptable before any request
    Unanswered = 2,    // no answer, 408, 425, 5xx, or an upload's 200 without valid avatar fields
    Unauthorized = 3,  // 401
    RateLimited = 4,   // 429
    Unavailable = 5,   // 403, the session is not open, or no valid bearer token
    Invalid = 6,       // any other status
};

struct OwnAvatarResult {
    OwnAvatarKind kind = OwnAvatarKind::Invalid;
    std::optional<AvatarReference> reference;  // the new picture of a Done upload
};

// An upload's body and its content type.
struct OwnAvatarBody {
    QByteArray bytes;
    QByteArray contentType;
};

Task<OwnAvatarResult> ownAvatarExchange(AvatarCache& cache, QByteArray method, std::optional<OwnAvatarBody> body);
Task<OwnAvatarResult> uploadOwnAvatar(AvatarCache& cache, QByteArray bytes, QByteArray contentType);
Task<OwnAvatarResult> removeOwnAvatar(AvatarCache& cache);

}  // namespace vesk::kit
