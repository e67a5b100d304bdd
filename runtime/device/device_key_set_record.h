// The device key set record, kept in the host's secure storage. Little-endian; LP is a 32-bit
// byte count and the bytes:
//   "VKS1" | LP identity public | LP identity private | LP signed-prekey public
//          | LP signed-prekey private | LP signature | u64 one-time prekey id
//          | LP one-time prekey public | LP one-time prekey private
//   "VKS2" | the same fields | LP extra public (65 bytes) | LP extra private (>= 1 byte)
//          | u32 extra key version (1)
// Nothing follows. Everything before the closing version fits in 16384 bytes. A set is written
// as "VKS2" exactly when its extra pair is present (version 1, a 65-byte point, a private key);
// otherwise as "VKS1", without the extra fields.
#pragma once

#include "core/sensitive_bytes.h"
#include "crypto/core.h"
#include "ports/device_key_set.h"

#include <cstdint>
#include <optional>
#include <span>

namespace vesk::runtime {

// Empty when the record would pass its bound. The partly written bytes are wiped.
std::optional<SensitiveBytes> encodeDeviceKeySet(const DeviceKeySet& keySet);
// Empty for anything but a whole well-formed record whose three Base64 key pairs (and, in "VKS2",
// the extra pair) belong together; `context` makes those checks. The signature is not checked.
// The caller wipes `record`.
std::optional<DeviceKeySet> decodeDeviceKeySet(crypto::CryptoCoreContext* context, std::span<const std::uint8_t> record);

}  // namespace vesk::runtime
