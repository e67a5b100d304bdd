// The bounds of the media cache and reuse records. The media tables' CHECKs state the same
// numbers (they cannot include this header); stored rows depend on them.
#pragma once

#include "ports/attachment_limits.h"

#include <cstddef>
#include <cstdint>

namespace vesk::runtime {

inline constexpr std::size_t kMediaContentIdentityChars = 64;     // lower-case hexadecimal digest
inline constexpr std::size_t kMediaSourceIdentityMaxBytes = 512;  // the host's opaque source name
inline constexpr std::size_t kMediaReuseIdentityChars = 64;       // the account-wide reuse identity

}  // namespace vesk::runtime
