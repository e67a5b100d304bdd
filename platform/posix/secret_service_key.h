// The data-protection key's items in the Secret Service (the freedesktop keyring, through
// libsecret), for one configuration folder.
//
// Contract:
// - The current item, one per configuration folder: its attributes are the program's name
//   ("application" = "halvo"), the purpose ("purpose" = "data-protection-key-v1") and the
//   canonical path of the configuration folder ("config-folder"), so tests and several
//   configuration folders never share an item. The secret is the key in lower-case hexadecimal.
// - Previous keys, read-only: keys that sealed values before the current one (the key file's key
//   after its move, a key file found beside the marker). Each is an item of its own with the
//   purpose "data-protection-previous-key-v1", the same application and folder, and a "key-id"
//   that tells the items apart; they only open values, never seal.
// - A key of 32 zero bytes is no key (what a key file's destruction leaves when it is cut short
//   between its overwrite and its unlink; anyone can seal under it): it is never stored, a current
//   item holding it reads `failed`, and a previous item holding it is never given and is deleted.
// - A previous item whose secret is no key's text (not 64 lower-case hexadecimal digits, or none)
//   is passed over and left as it is, said in one line (protection_report.h); the other previous
//   keys are still given. A current item that holds no key reads `failed`, so it is never
//   replaced by a new key.
// - Items are searched by these attributes only, never by the schema's name: gnome-keyring knows
//   no schema name of an item in a keyring loaded locked, so a search by it finds nothing to
//   unlock.
// - Only asked for when the session announces a bus (session_bus.h): without one nothing touches
//   D-Bus, so no bus is started and no cached connection is made.
// - A lookup asks the keyring to unlock a locked item once per running Secret Service (its bus
//   owner): a person who dismissed the unlock prompt is not asked again by every later load; the
//   item then stays `locked`, never "missing". A later unlock made elsewhere is seen at once.
// - The first `locked` or `dismissed` a running service answers (a lookup, a store) is kept for
//   this process as its refusal; while one is kept no lookup asks that service to unlock. The
//   person's Retry forgets it (allowSecretServicePromptAgain), so the service may be asked once
//   more. A new service (a login again: a new bus owner) has none.
// - Every answer names its cause by the error's code (secretServiceReason), not by its domain.
// - Blocking: called on the threads that seal and open values, never on the GUI thread's behalf
//   while it waits on itself.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::posix {

inline constexpr std::size_t kSecretServiceKeyLength = 32;
using SecretServiceKey = std::array<std::uint8_t, kSecretServiceKeyLength>;

// Zero-fills every key of `keys`, then empties the list.
void wipeSecretServiceKeys(std::vector<SecretServiceKey>& keys) noexcept;

// True when every byte of `key` is zero: no key, whoever holds it (a file or an item).
bool secretServiceKeyIsZero(const SecretServiceKey& key) noexcept;

enum class SecretServiceAnswer : std::uint32_t {
    found = 0,
    stored = 1,
    missing = 2,           // the service answered: no item for this folder
    locked = 3,            // the item or collection is locked and stays locked
    unavailable = 4,       // no bus announced, or no Secret Service answers on it
    failed = 5,            // the service answered with another error, or the item holds no key (or zeros)
    dismissed = 6,         // the person dismissed the service's prompt
    noDefaultKeyring = 7,  // the service has no default collection to store in, and none was made
    compareFailed = 8,     // what was stored read back as another key
};

// The text for a log line: why the answer is not `found` or `stored`.
const char* secretServiceReason(SecretServiceAnswer answer);

// The key of `configFolder`'s current item; filled only when `found`.
SecretServiceAnswer lookUpSecretServiceKey(const std::string& configFolder, SecretServiceKey& key);
// Stores `key` as `configFolder`'s current item in the default collection (replacing the item
// there); `failed` for a key of zeros.
SecretServiceAnswer storeSecretServiceKey(const std::string& configFolder, const SecretServiceKey& key);

// Every previous key of `configFolder` (`found` with none is possible: `missing` is not used);
// an item of zeros is left out and deleted, one that holds no key is left out and left.
SecretServiceAnswer lookUpPreviousSecretServiceKeys(const std::string& configFolder,
                                                    std::vector<SecretServiceKey>& keys);
// Stores `key` as a previous key of `configFolder` under `keyId` (replacing an item of that id).
SecretServiceAnswer storePreviousSecretServiceKey(const std::string& configFolder, const std::string& keyId,
                                                  const SecretServiceKey& key);

// The refusal kept from the running service (`locked` or `dismissed`); nothing when it gave none,
// or no bus is announced.
std::optional<SecretServiceAnswer> secretServiceRefusal();
// Forgets every kept refusal: the next lookup of a locked item asks to unlock it, once.
void allowSecretServicePromptAgain();

// The item's description, for the marker file and messages.
std::string secretServiceItemName(const std::string& configFolder);

}  // namespace vesk::posix
