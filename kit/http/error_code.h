// readErrorCode: the service's error code in an answer body of the form {"error":{"code":"..."}}.
// Callers compare it with the service's upper-snake-case codes. Pure; the body is outside input.
#pragma once

#include "kit/http/http_request.h"

#include <QString>

namespace vesk::kit {

// The codes that more than one call of the kit tells apart.
inline constexpr char kDeviceNotBoundCode[] = "DEVICE_NOT_BOUND";
inline constexpr char kInvalidPasswordCode[] = "INVALID_PASSWORD";

// The string under "code" in the object under "error" of a JSON object body; empty text for a
// body that is not JSON, not an object, or lacks either member with that type.
QString readErrorCode(const HttpAnswer& answer);

}  // namespace vesk::kit
