// The data-protection key's item in the Secret Service (the freedesktop keyring, through
// libsecret), for one configuration folder.
//
// Contract:
// - One item per configuration folder: its attributes are the program's name ("application" =
//   "halvo"), the purpose ("purpose" = "data-protection-key-v1") and the canonical path of the
//   configuration folder ("config-folder"), so tests and several configuration folders never
//   share an item. The secret is the key in lower-case hexadecimal.
// - Only asked for when the session announces a bus (session_bus.h): without one nothing touches
//   D-Bus, so no bus is started and no cached connection is made.
// - Lookups ask the keyring to unlock a locked item; an item still locked afterwards (the person
//   refused) is `locked`, never "missing".
// - Blocking: called on the threads that seal and open values, never on the GUI thread's behalf
//   while it waits on itself.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vesk::posix {

inline constexpr std::size_t kSecretServiceKeyLength = 32;
using SecretServiceKey = std::array<std::uint8_t, kSecretServiceKeyLength>;

enum class SecretServiceAnswer : std::uint32_t {
    found = 0,
    stored = 1,
    missing = 2,      // the service answered: no item for this folder
    locked = 3,       // the item or collection is locked and stays locked
    unavailable = 4,  // no bus announced, or no Secret Service answers on it
    failed = 5,       // the service answered with an error, or the item does not hold a key
};

// The key of `configFolder`'s item; filled only when `found`.
SecretServiceAnswer lookUpSecretServiceKey(const std::string& configFolder, SecretServiceKey& key);
// Stores `key` as `configFolder`'s item in the default collection (replacing the item there).
SecretServiceAnswer storeSecretServiceKey(const std::string& configFolder, const SecretServiceKey& key);

// The item's description, for the marker file and messages.
std::string secretServiceItemName(const std::string& configFolder);

}  // namespace vesk::posix
