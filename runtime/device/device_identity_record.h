// The device identity record "VDI1", kept in the host's secure storage. Little-endian:
//   "VDI1" | LP deviceId (>= 1 byte) | LP kind name | LP userId (>= 1 byte) | u64 generation
// where LP is a 32-bit byte count and the bytes. Nothing follows; the whole record is at most
// 4096 bytes. The kind is stored by name and a stored "unknown" does not decode.
#pragma once

#include "core/sensitive_bytes.h"
#include "ports/device_identity.h"

#include <cstdint>
#include <optional>
#include <span>

namespace vesk::runtime {

// Empty when an id is empty, the kind is not a known kind other than kUnknown, or the record
// would pass 4096 bytes.
std::optional<SensitiveBytes> encodeDeviceIdentity(const DeviceIdentity& identity);
// Empty for anything but a whole well-formed record.
std::optional<DeviceIdentity> decodeDeviceIdentity(std::span<const std::uint8_t> record);

}  // namespace vesk::runtime
