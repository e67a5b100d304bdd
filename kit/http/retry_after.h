// Reading of the Retry-After response header. Only the delay-seconds form is read: the value,
// stripped of surrounding white space, must be a base-10 signed 64-bit integer of 0 or more.
// A date form, a negative or malformed number gives none. Pure; outside input.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace vesk::kit {

std::optional<std::int64_t> parseRetryAfterSeconds(const QByteArray& value);

}  // namespace vesk::kit
