/*
 * Passes a secret to the host's write callback, and packs the old and new values of a
 * compare-and-swap into the single value that callback accepts.
 */
#include "handle/host_secret_write.h"

#include "core/enum_number.h"
#include "handle/c_views.h"
#include "handle/handle_limits.h"

#include <vector>

namespace vesk::runtime {

std::int32_t writeHostSecret(const VeskRuntimePlatformV1& platform, std::string_view name,
                             std::span<const std::uint8_t> value, HostSecretMode mode) {
    if (platform.writeSecret == nullptr || name.empty()) return numberOf(HostAnswer::hostFailure);
    const VeskRuntimeText nameView = textViewOf(name);
    const VeskRuntimeBytes valueView{value.data(), value.size()};
    return platform.writeSecret(platform.userData, &nameView, &valueView, numberOf(mode));
}

std::optional<SensitiveBytes> compareAndSwapPayload(std::span<const std::uint8_t> expected,
                                                    std::span<const std::uint8_t> next) {
    if (expected.empty() || expected.size() > kSecretMaxBytes || next.empty() || next.size() > kSecretMaxBytes) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> payload;
    // Reserving the full size keeps the vector from reallocating, which would leave copies of
    // secret bytes in freed memory.
    payload.reserve(8 + expected.size() + next.size());
    // Lowest byte first on every machine: a length of 300 gives 44, 1 and six zeros. Widening to
    // 64 bits keeps shifts of up to 56 defined.
    for (int i = 0; i < 8; ++i) payload.push_back(static_cast<std::uint8_t>(std::uint64_t{expected.size()} >> (8 * i)));
    payload.insert(payload.end(), expected.begin(), expected.end());
    payload.insert(payload.end(), next.begin(), next.end());
    return SensitiveBytes(std::move(payload));
}

}  // namespace vesk::runtime
