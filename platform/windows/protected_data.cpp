/*
 * Wraps values as a version byte followed by their form sealed under the user's key, with the
 * caller's entropy as label, and unwraps them again. Resealing hands the part after the version
 * byte to a key ring and puts the byte back in front of the result. The functions share no state,
 * and each refuses empty entropy.
 */
#include "windows/protected_data.h"

#include "windows/local_store_limits.h"

#include "posix/data_protection.h"

#include "crypto/core.h"

#include <optional>

namespace vesk::windows_platform {

namespace {

void wipeAndClear(std::vector<std::uint8_t>& bytes) {
    crypto::secureWipe(bytes.data(), bytes.size());
    bytes.clear();
}

}  // namespace

std::vector<std::uint8_t> protectData(std::span<const std::uint8_t> entropy, std::span<const std::uint8_t> value) {
    if (entropy.empty() || value.size() > kMaximumProtectedValueBytes) {
        // Empty is an unambiguous failure: even an empty value gives a container holding at least
        // the version byte.
        return {};
    }
    const std::optional<std::vector<std::uint8_t>> sealed = posix::protectWithUserKey(entropy, value);
    if (!sealed) {
        return {};
    }
    std::vector<std::uint8_t> container;
    container.reserve(1 + sealed->size());
    container.push_back(kProtectedContainerVersion);
    container.insert(container.end(), sealed->begin(), sealed->end());
    return container;
}

bool unprotectData(std::span<const std::uint8_t> entropy, std::span<const std::uint8_t> container,
                   std::vector<std::uint8_t>& out) {
    // `out` may hold an earlier secret, and clear() alone would leave its bytes in memory. The
    // wipe runs before `container` is read, so `container` must not be a view of `out`.
    wipeAndClear(out);
    if (entropy.empty() || container.size() < 2 || container.front() != kProtectedContainerVersion) {
        return false;
    }
    std::optional<std::vector<std::uint8_t>> value = posix::unprotectWithUserKey(entropy, container.subspan(1));
    if (!value) {
        return false;
    }
    out = std::move(*value);
    return true;
}

std::optional<std::vector<std::uint8_t>> resealedContainer(const posix::UserKeyRing& ring,
                                                           std::span<const std::uint8_t> entropy,
                                                           std::span<const std::uint8_t> container) {
    if (entropy.empty() || container.size() < 2 || container.front() != kProtectedContainerVersion) {
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> sealed = ring.resealed(entropy, container.subspan(1));
    if (!sealed) {
        return std::nullopt;
    }
    sealed->insert(sealed->begin(), kProtectedContainerVersion);
    return sealed;
}

}  // namespace vesk::windows_platform
