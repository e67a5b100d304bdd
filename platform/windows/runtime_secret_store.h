// The runtime secret files: the secure storage behind the runtime's readSecret and writeSecret
// callbacks. Each secret of a profile is one file in "<root>/<profile>", where root is the
// data folder's "runtime-secrets-v1": "<F>.secret", F the 64 lower-case hexadecimal digits of
// SHA-256 over the secret's name, so a file name does not reveal the name. A file holds the
// protected container (protected_data.h) whose entropy is the fixed secret label, a zero byte,
// the profile name, a zero byte and the secret's name: a file copied to another name or another
// profile does not open.
//
// Limits: names 1 to 1024 bytes (any bytes); values 0 to 1,048,576 bytes; a file is read only
// when it holds at most 1,049,600 bytes. Answers are the host callback answers: success,
// notFound, failure (input/output, protection, digest), invalidArgument, conflict. A file that
// does not open answers failure and is never removed or replaced by a load or a compare-and-swap.
//
// One process-wide mutex, shared by every store object (and not by the sign-in store), is held
// around every open, load, put and removeAll, so the existence test of create and replace and the
// read-compare-write of compare-and-swap are atomic within the process; other processes are kept
// out by the data folder's instance lock. A store keeps no descriptor between calls.
#pragma once

#include "windows/host_callback_answer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::posix {
class UserKeyRing;
}

namespace vesk::windows_platform {

// The highest key generation whose secret name a re-seal tries.
inline constexpr std::int32_t kMaximumResealGeneration = 4096;

class RuntimeSecretStore {
public:
    // The store of `profile` (isValidProfileName) under `root`, a normal absolute path whose
    // parent exists. Creates root and the profile's folder (0700) when missing.
    static std::unique_ptr<RuntimeSecretStore> open(std::string_view root, std::string_view profile);

    RuntimeSecretStore(const RuntimeSecretStore&) = delete;
    RuntimeSecretStore& operator=(const RuntimeSecretStore&) = delete;

    // `out` is emptied first and receives the value with success; notFound when there is no file.
    HostCallbackAnswer load(std::span<const std::uint8_t> name, std::vector<std::uint8_t>& out) const;

    // `mode` is a SecretWriteMode number. Compare-and-swap takes an unsigned 64-bit little-endian
    // length E, E expected bytes (at least 1) and the new value (at least 1 byte); it answers
    // conflict when the secret is missing or differs, and invalidArgument for any other form.
    HostCallbackAnswer put(std::span<const std::uint8_t> name, const std::uint8_t* data, std::size_t length,
                           std::uint32_t mode) const;

    // Removes the profile's folder with every secret in it; root stays.
    HostCallbackAnswer removeAll() const;

    // Seals again under the current key every secret whose file only a previous key of `ring`
    // opens (each replaced atomically, so a kill leaves every file openable). A file's name is
    // found among `names`, then among `generationName(g)` for g = 1, 2, ... until every secret
    // file is matched or g passes kMaximumResealGeneration; a file no name matches is left as it
    // is. False when a matched file could not be read or replaced.
    bool resealUnderCurrentKey(const posix::UserKeyRing& ring, const std::vector<std::string>& names,
                               const std::function<std::string(std::int32_t)>& generationName) const;

    const std::string& root() const noexcept { return root_; }
    const std::string& folder() const noexcept { return folder_; }

private:
    RuntimeSecretStore(std::string root, std::string profile);

    struct SecretFile {
        std::string path;
        bool exists = false;
    };

    std::string filePath(std::span<const std::uint8_t> name) const;
    // The secret's file and whether it exists; nothing when the path cannot be formed or probed.
    std::optional<SecretFile> locate(std::span<const std::uint8_t> name) const;
    std::vector<std::uint8_t> entropy(std::span<const std::uint8_t> name) const;
    HostCallbackAnswer loadLocked(std::span<const std::uint8_t> name, std::vector<std::uint8_t>& out) const;
    HostCallbackAnswer writeLocked(std::span<const std::uint8_t> name, std::span<const std::uint8_t> value,
                                   bool failIfExists) const;

    std::string root_;
    std::string folder_;
    std::string scope_;
};

}  // namespace vesk::windows_platform
