// The stand-in for the user-scope data protection interface: a value is sealed with AES-256-GCM
// (crypto/local_protection.h) under one random 32-byte key per user and configuration folder.
// The caller's label is the associated data, never key material: a value sealed under one label
// does not open under another, and the key alone decides who can open anything.
//
// Where the key is kept, in the folder "halvo" (0700) of the configuration folder
// ("$XDG_CONFIG_HOME", "$HOME/.config" when the variable is unset, empty or relative; taken with
// links on the way resolved, it must exist or is created when it is the default, and it is
// refused when another user can change it or a folder above it (trusted_folders.h; the default is
// made only once the folders above it are judged safe, then judged itself); below it nothing is
// followed):
// - In the Secret Service (secret_service_key.h) when the session has one: the current item for
//   the canonical configuration folder, named by the marker file "protection-v1.keyring" beside
//   it, seals and opens; previous items only open (one that holds no key is passed over, left as
//   it is and said in one line; the others still open).
// - Once the folder's item was found, or stored and read back, its key serves whatever becomes of
//   the marker. When the marker cannot be written (a full disk, something in the place of its
//   temporary file), one line names it and its error; the previous keys open values as with the
//   marker; a key file there is kept as a previous key but stays until a marker is written; and
//   each later load of the process asks the keyring again and tries the marker again.
// - A key file found there without a marker is moved in once: its key is stored as a previous
//   item and read back, a new key is stored as the current item (for everything sealed from then
//   on, so a copy of the old file opens nothing new), then the marker is written and the file
//   overwritten and removed. A kill between any two steps leaves the file or the previous item
//   able to open every value; the data folders' values are sealed again under the new key when
//   each next opens (windows/protected_value_reseal.h).
// - A current item is never replaced: when the keyring already holds one for the folder (a key
//   file back from a backup made before the move, a move cut short after its new key was stored),
//   it stays the key, for what was sealed since the move opens only under it. The marker is
//   written, and the file is settled as one beside the marker. When that item stays locked (its
//   unlock prompt dismissed), the load is answered as under a locked keyring: the file's key
//   neither opens nor seals, and the file stays, until the person retries and the move is tried
//   again. Only when there is no item and storing meets a locked keyring does the file's key,
//   then the only key, keep serving.
// - A key of 32 zero bytes is no key (what the file's overwrite leaves when a kill comes before
//   its unlink, and anyone can seal under zeros): such a file is unlinked under the lock and the
//   load goes on as without one; the keyring never keeps, gives or tries such a key.
// - A key file beside the marker (a move cut short, a racing first use): equal to the item it
//   goes; otherwise it is kept as a previous item first, so what it sealed still opens.
// - With the marker present, only the keyring's items will do: no Secret Service, no item, or a
//   locked keyring the person does not unlock is an error (one line on stderr naming the cause),
//   never a new key.
// - No marker and no Secret Service (no session bus announced, or the service cannot keep it):
//   "protection-v1.key", exactly 32 bytes, a regular owner-only file (0600) with one link, made
//   once and published create-only, so two first uses never leave two keys; the program says so
//   once on stderr. An existing key file that cannot be read, or is not exactly such a file, is
//   an error and is never replaced. A locked keyring with no key anywhere is an error too.
// - Whatever the key's code finds and cannot use (the key file, its folder "halvo", the lock file,
//   the marker, a keyring item) is left as it is, the other keys serve where they can, and one line
//   on stderr names it and what is wrong with it: its size, its type, its owner, a link, the error
//   met (protection_report.h). A lock file that cannot be used also ends the short tries below.
// - Storing in the Secret Service (which may make it prompt: a keyring to create or unlock) is
//   tried at most once per process for a configuration folder, whichever way the key was needed
//   first, until the person retries; after a failure for another cause (such as no default
//   keyring) the file key serves that process.
// - Once the Secret Service answered "locked" or "prompt dismissed" in this process (its kept
//   refusal, secret_service_key.h), no load makes a key file or a new key, and each says that
//   same reason, until the person retries (allowKeyringPromptAgain): then the keyring may be
//   asked once more (a store, a key file's move), and each load again at most once.
//
// The key is read at every call and wiped after use. One process-wide mutex (the key's mutex),
// and between processes an open-file-description lock on "protection-v1.lock" in the folder,
// serialise finding, making and moving it. Lock order: the runtime secret store's mutex, then
// the key's mutex, then "protection-v1.lock", then the Secret Service calls' own mutex
// (secret_service_key.cpp); nothing here takes a store's mutex. The person's Retry takes the
// key's mutex and then the Secret Service calls' one, so it waits for a load in progress. The
// lock is held across the keyring's calls, and so across a prompt someone has yet to answer in
// the process that holds it; another process waits for it a bounded time
// (kProtectionLockWaitMilliseconds), then is answered as under a locked keyring: no key file, no
// new key, one line on stderr naming the wait, and userKeyRefusedByKeyring says so until a load
// has the lock again. No refusal is kept for it, but the loads after it only try the lock
// briefly (kProtectionLockShortTryMilliseconds) and are answered the same at once while it stays
// held, until one has it again or the person retries; then the next load waits the whole bound
// again.
#pragma once

#include "posix/trusted_folders.h"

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

// How long a load waits for "protection-v1.lock" while another process holds it.
inline constexpr std::uint32_t kProtectionLockWaitMilliseconds = 5000;
// How long a load tries for it after an earlier load waited the whole bound in vain: long enough
// for another program's ordinary hold (finding or moving the key), short beside a prompt.
inline constexpr std::uint32_t kProtectionLockShortTryMilliseconds = 250;

// Sets that bound for this process (the program keeps kProtectionLockWaitMilliseconds; tests
// shorten it).
void setProtectionLockWaitMilliseconds(std::uint32_t milliseconds);

// How many loads of this process waited the whole bound for the lock and did not have it (tests
// count them; a short try is not counted).
std::uint32_t protectionLockWaitsTimedOut();

// The key file's path with the configuration folder canonicalised; empty when there is no usable
// configuration folder, or it stands where another user can change it (trusted_folders.h; said
// once on stderr). Creates the default configuration folder when it is missing and the folders
// above it are safe.
std::string protectionKeyPath();

// The folder that makes the configuration folder unsafe and why (trusted_folders.h), or none. The
// default configuration folder, when missing, is created only when the folders above it are safe
// (a refused start leaves nothing behind), and is then judged itself.
UntrustedFolder unsafeConfigurationFolder();

// The sealed form of `value` under `label`; nothing when the key cannot be had or sealing fails.
std::optional<std::vector<std::uint8_t>> protectWithUserKey(std::span<const std::uint8_t> label,
                                                            std::span<const std::uint8_t> value);

// The value of a sealed form, or nothing when there is no key file (nothing is created then),
// the key cannot be read, or the form does not open under this key and label. The caller wipes
// the value it receives.
std::optional<std::vector<std::uint8_t>> unprotectWithUserKey(std::span<const std::uint8_t> label,
                                                              std::span<const std::uint8_t> sealed);

// True when the key cannot be had because of the keyring: the Secret Service refused it in this
// process (its keyring stayed locked or its prompt was dismissed) and the person has not retried
// since, so nothing sealed opens and nothing is made; or the last load found the key's lock held
// by another program past the wait (as while that program's unlock prompt stays open), until a
// load has the lock again.
bool userKeyRefusedByKeyring();

// The person's Retry: the refusal, the spent store tries and the short tries of the lock are
// forgotten, so the next load may ask the keyring once more (to unlock, to store a new key, to
// move a key file in) and waits the whole bound for the lock again.
void allowKeyringPromptAgain();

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
