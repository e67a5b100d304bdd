// Limits of the client layer's values, named as the documents name them; one home per limit.
#pragma once

#include <QtGlobal>

#include <cstdint>

namespace vesk::kit {

// Short texts (names, e-mail addresses) stay below this many UTF-8 bytes.
inline constexpr qsizetype kShortTextBytes = 256;
// A canonical decimal (a user number) has at most this many digits.
inline constexpr qsizetype kMaxDecimalDigits = 19;
// An opaque token (bearer, attempt token) has 1 to this many UTF-16 code units.
inline constexpr qsizetype kMaxOpaqueTokenUnits = 8192;
// The largest avatar revision: 2^53 - 1, exact in every JSON reader.
inline constexpr std::int64_t kMaxAvatarRevision = 9007199254740991;
// The default bound of an answer body.
inline constexpr std::int64_t kDefaultResponseBound = 65536;

}  // namespace vesk::kit
