// Limits of the C interface's host table and of the values the host hands back.
#pragma once

#include <cstdint>

namespace vesk::runtime {

// The profile name of the host table: a folder name the host builds paths from.
inline constexpr std::uint64_t kProfileNameMaxBytes = 1024;
// Values read through the two-call protocol, each at least 1 byte. The logout directory leaves
// room under the 4096-byte path bound for the journal and lock names joined to it.
inline constexpr std::uint64_t kLogoutDirectoryMaxBytes = 3800;
inline constexpr std::uint64_t kDatabasePathMaxBytes = 4096;
inline constexpr std::uint64_t kStorageLabelMaxBytes = 4096;
inline constexpr std::uint64_t kSecretMaxBytes = 16384;
// A compare-and-swap value: the 8-byte length, the expected value and the new value, each at most
// a secret.
inline constexpr std::uint64_t kCompareAndSwapPayloadMaxBytes = 8 + 2 * kSecretMaxBytes;
// The user id a bind (and an open with options) binds the device identity to.
inline constexpr std::uint64_t kBindUserIdMaxBytes = 256;
// The identifiers of the open options are UUID texts.
inline constexpr std::uint64_t kOpenOptionIdBytes = 36;

}  // namespace vesk::runtime
