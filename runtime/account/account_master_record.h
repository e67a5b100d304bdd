// The account master-key record "VAM2", one per key generation, kept in the host's secure
// storage. Big-endian:
//   "VAM2" | u32 generation (1..2147483647) | u32 scope length L (1..1024) | L scope bytes | 32-byte key
// The scope is the profile name (no NUL byte). The first 12 + L bytes are the header; a stored
// record is valid only when it is exactly the header built from the requested generation and the
// profile's scope followed by 32 bytes.
#pragma once

#include "core/sensitive_bytes.h"
#include "ports/secure_storage_limits.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vesk::runtime {

// True for 1..1024 bytes without a NUL byte.
bool isAccountMasterScope(std::string_view scope) noexcept;
// The header for (generation, scope); empty when the generation is below 1 or the scope invalid.
std::optional<std::vector<std::uint8_t>> accountMasterRecordHeader(std::int32_t generation, std::string_view scope);
// The header followed by the key; empty unless the key has 32 bytes.
std::optional<SensitiveBytes> encodeAccountMasterRecord(std::span<const std::uint8_t> header,
                                                        std::span<const std::uint8_t> key);
// The 32-byte key when `record` is exactly `header` and 32 bytes; empty otherwise.
std::optional<SensitiveBytes> decodeAccountMasterRecord(std::span<const std::uint8_t> record,
                                                        std::span<const std::uint8_t> header);

}  // namespace vesk::runtime
