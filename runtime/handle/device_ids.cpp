#include "handle/device_ids.h"

#include "core/text_values.h"
#include "core/context_lock.h"

#include <array>
#include <cstdint>

namespace vesk::runtime {

std::optional<std::string> randomUuidText(crypto::CryptoCoreContext* context, std::mutex* contextMutex) {
    std::array<std::uint8_t, 16> bytes{};
    const crypto::CryptoRandomStatus random =
        withContext(contextMutex, [&] { return crypto::cryptoRandomBytes(context, bytes.data(), bytes.size()); });
    if (random != crypto::kRandomOk) return std::nullopt;
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string text = lowerHexText(bytes);
    // Hyphens before bytes 4, 6, 8 and 10: after hex digits 8, 12, 16 and 20, each shifted by
    // the ones inserted before it.
    for (const std::size_t at : {8, 13, 18, 23}) text.insert(at, 1, '-');
    return text;
}

}  // namespace vesk::runtime
