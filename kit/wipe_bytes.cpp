/*
 * The three overloads reduce their argument to a pointer and a byte count for crypto::secureWipe,
 * which is not called when there is nothing to wipe.
 */
#include "kit/wipe_bytes.h"

#include "crypto/core.h"

namespace vesk::kit {

void wipeBytes(QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    crypto::secureWipe(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

void wipeBytes(std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return;
    crypto::secureWipe(bytes.data(), bytes.size());
}

void wipeBytes(void* data, std::size_t size) {
    if (data == nullptr || size == 0) return;
    crypto::secureWipe(data, size);
}

}  // namespace vesk::kit
