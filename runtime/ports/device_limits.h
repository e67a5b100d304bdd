// Sizes of the device's stored facts: the identity and key set records and the keys they hold.
// The records are a storage format read by later builds, so these numbers never shrink.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::runtime {

// The identity record "VDI1", whole.
inline constexpr std::size_t kDeviceIdentityRecordMaxBytes = 4096;
// The key set record "VKS1"/"VKS2" through its last length-prefixed field; "VKS2" adds its 4-byte
// key version after that bound.
inline constexpr std::size_t kDeviceKeySetRecordMaxBytes = 16384;
// One-time prekey ids in use: the peer protocol carries them as unsigned 32-bit numbers.
inline constexpr std::uint64_t kOneTimePrekeyIdMax = 4294967295u;
// The extra key pair: an uncompressed P-256 point and its DER private key.
inline constexpr std::size_t kDevicePublicKeyBytes = 65;

}  // namespace vesk::runtime
