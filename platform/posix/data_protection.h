// The stand-in for the user-scope data protection interface: a value is sealed with AES-256-GCM
// (crypto/local_protection.h) under one random 32-byte key per user, kept in
// "$XDG_CONFIG_HOME/halvo/protection-v1.key" ("$HOME/.config" when the variable is unset, empty or
// relative). The caller's label is the associated data, never key material: a value sealed under
// one label does not open under another, and the key alone decides who can open anything.
//
// The key file: exactly 32 bytes, a regular owner-only file (0600) with one link, in the folder
// "halvo" (0700) of the configuration folder. The configuration folder itself is the user's own
// and is taken with links on the way resolved (it must exist, or is created when it is the
// default); below it nothing is followed. The key is made once, when no key file exists, and
// published create-only, so two first uses never leave two keys. An existing key file that cannot
// be read, or is not exactly such a file, is an error and is never replaced.
//
// The key is read from the file at every call and wiped after use; one process-wide mutex
// serialises making it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vesk::posix {

inline constexpr char kProtectionFolderName[] = "halvo";
inline constexpr char kProtectionKeyFileName[] = "protection-v1.key";

// The key file's path with the configuration folder canonicalised; empty when there is no usable
// configuration folder. Creates the default configuration folder when it is missing.
std::string protectionKeyPath();

// The sealed form of `value` under `label`; nothing when the key cannot be had or sealing fails.
std::optional<std::vector<std::uint8_t>> protectWithUserKey(std::span<const std::uint8_t> label,
                                                            std::span<const std::uint8_t> value);

// The value of a sealed form, or nothing when there is no key file (nothing is created then),
// the key cannot be read, or the form does not open under this key and label. The caller wipes
// the value it receives.
std::optional<std::vector<std::uint8_t>> unprotectWithUserKey(std::span<const std::uint8_t> label,
                                                              std::span<const std::uint8_t> sealed);

}  // namespace vesk::posix
