// The stand-in for the user-scope data protection interface: a value is sealed with AES-256-GCM
// (crypto/local_protection.h) under one random 32-byte key per user and configuration folder.
// The caller's label is the associated data, never key material: a value sealed under one label
// does not open under another, and the key alone decides who can open anything.
//
// Where the key is kept, in the folder "halvo" (0700) of the configuration folder
// ("$XDG_CONFIG_HOME", "$HOME/.config" when the variable is unset, empty or relative; taken with
// links on the way resolved, it must exist or is created when it is the default; below it
// nothing is followed):
// - In the Secret Service (secret_service_key.h) when the session has one: one item for the
//   canonical configuration folder, named by the marker file "protection-v1.keyring" beside it.
//   A key file found there is moved in once (stored, read back and compared; then the marker is
//   written and the file removed), so no secret is lost.
// - With the marker present, only the keyring's item will do: no Secret Service, no item, or a
//   locked keyring the person does not unlock is an error (one line on stderr), never a new key.
// - No marker and no Secret Service (no session bus announced, or the service cannot keep it):
//   "protection-v1.key", exactly 32 bytes, a regular owner-only file (0600) with one link, made
//   once and published create-only, so two first uses never leave two keys; the program says so
//   once on stderr. An existing key file that cannot be read, or is not exactly such a file, is
//   an error and is never replaced. A locked keyring with no key anywhere is an error too.
//
// The key is read at every call and wiped after use; one process-wide mutex serialises finding
// and making it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vesk::posix {

inline constexpr char kProtectionFolderName[] = "halvo";
inline constexpr char kProtectionKeyFileName[] = "protection-v1.key";
inline constexpr char kProtectionMarkerFileName[] = "protection-v1.keyring";
inline constexpr char kProtectionLockFileName[] = "protection-v1.lock";

// The key file's path with the configuration folder canonicalised; empty when there is no usable
// configuration folder, or it stands where another user can change it (trusted_folders.h; said
// once on stderr). Creates the default configuration folder when it is missing.
std::string protectionKeyPath();

// The folder that makes the configuration folder unsafe (trusted_folders.h), or empty.
std::string unsafeConfigurationFolder();

// The sealed form of `value` under `label`; nothing when the key cannot be had or sealing fails.
std::optional<std::vector<std::uint8_t>> protectWithUserKey(std::span<const std::uint8_t> label,
                                                            std::span<const std::uint8_t> value);

// The value of a sealed form, or nothing when there is no key file (nothing is created then),
// the key cannot be read, or the form does not open under this key and label. The caller wipes
// the value it receives.
std::optional<std::vector<std::uint8_t>> unprotectWithUserKey(std::span<const std::uint8_t> label,
                                                              std::span<const std::uint8_t> sealed);

// The user's keys held for one pass over many sealed values: the start step of a data folder
// that seals again, under the current key, what only a previous key opens (a key moved into the
// keyring, a racing first use's key). Loaded once; every key is wiped when it goes.
class UserKeyRing {
public:
    // The current key and the previous ones; nothing when the current key cannot be had (none is
    // made). Without previous keys there is nothing to seal again.
    static std::optional<UserKeyRing> load();

    UserKeyRing(UserKeyRing&& other) noexcept;
    UserKeyRing& operator=(UserKeyRing&&) = delete;
    UserKeyRing(const UserKeyRing&) = delete;
    UserKeyRing& operator=(const UserKeyRing&) = delete;
    ~UserKeyRing();

    bool hasPreviousKeys() const noexcept { return !previous_.empty(); }

    // `sealed` sealed again under the current key with `label`, when it opens only under a previous
    // key; nothing when it opens under the current key, under none, or sealing fails.
    std::optional<std::vector<std::uint8_t>> resealed(std::span<const std::uint8_t> label,
                                                      std::span<const std::uint8_t> sealed) const;

private:
    UserKeyRing() = default;
    std::vector<std::uint8_t> current_;
    std::vector<std::vector<std::uint8_t>> previous_;
};

}  // namespace vesk::posix
