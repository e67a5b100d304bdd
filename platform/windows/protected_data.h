// The protected container of the sign-in record and the runtime secret files: the version byte
// 0x01, then the user-scope protected form of the value (posix/data_protection.h) with the
// store's entropy as its label. A container is accepted only when it is at least 2 bytes long,
// begins with 0x01 and opens under this user's key and exactly that entropy.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vesk::posix {
class UserKeyRing;
}

namespace vesk::windows_platform {

// The container of `value` (0 to 1,048,576 bytes); empty when the entropy is empty, the value is
// too long or protection fails.
std::vector<std::uint8_t> protectData(std::span<const std::uint8_t> entropy, std::span<const std::uint8_t> value);

// True with the value in `out` (emptied first, and left empty on failure).
bool unprotectData(std::span<const std::uint8_t> entropy, std::span<const std::uint8_t> container,
                   std::vector<std::uint8_t>& out);

// The container sealed again under the current key when only a previous key of `ring` opens it;
// nothing when it is already under the current key, does not open, or is not a container.
std::optional<std::vector<std::uint8_t>> resealedContainer(const posix::UserKeyRing& ring,
                                                           std::span<const std::uint8_t> entropy,
                                                           std::span<const std::uint8_t> container);

}  // namespace vesk::windows_platform
