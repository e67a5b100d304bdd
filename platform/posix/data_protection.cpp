#include "posix/data_protection.h"

#include "posix/atomic_write.h"
#include "posix/descriptor.h"
#include "posix/file_lock.h"
#include "posix/owner_only.h"
#include "posix/paths.h"
#include "posix/protection_report.h"
#include "posix/secret_service_key.h"
#include "posix/session_bus.h"
#include "posix/trusted_folders.h"
#include "posix/walk.h"

#include "core/text_values.h"
#include "crypto/core.h"
#include "crypto/local_protection.h"
#include "crypto/wipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace vesk::posix {

namespace {

using Key = SecretServiceKey;
static_assert(kSecretServiceKeyLength == crypto::kLocalProtectionKeyLength);

struct ContextDeleter {
    void operator()(crypto::CryptoCoreContext* context) const { crypto::cryptoCoreDestroy(context); }
};
using Context = std::unique_ptr<crypto::CryptoCoreContext, ContextDeleter>;

std::mutex& keyCreationMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string environmentText(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string{} : std::string(value);
}

// The configuration folder as named by the environment, before canonicalisation.
std::string configurationBase(bool& isDefault) {
    const std::string configured = environmentText("XDG_CONFIG_HOME");
    isDefault = configured.empty() || configured.front() != '/';
    if (!isDefault) {
        return configured;
    }
    const std::string home = environmentText("HOME");
    if (home.empty() || home.front() != '/') {
        return {};
    }
    return home.back() == '/' ? home + ".config" : home + "/.config";
}

// Leaves the held folder owner-only; refuses one of another owner.
bool keepOwnerOnly(int folderFd) {
    struct stat status {};
    if (::fstat(folderFd, &status) != 0 || !S_ISDIR(status.st_mode) || !ownerIsTrusted(status)) {
        return false;
    }
    return hasOwnerOnlyMode(status) || ::fchmod(folderFd, kOwnerOnlyFolderMode) == 0;
}

// The folder "halvo" of the configuration folder, created 0700 when missing; one that cannot be
// used is left as it is and said in one line.
Descriptor openProtectionFolder(const std::string& keyPath) {
    const std::string folder = parentPath(keyPath);
    const auto unusable = [&folder](const std::string& reason) {
        reportProtectionOnce("the data-protection key's folder " + folder + " cannot be used: " + reason +
                             "; it is left as it is, and nothing protected is opened or sealed");
        return Descriptor{};
    };
    int failure = 0;
    const std::optional<ParentAndName> parent = openParentNoFollow(folder, &failure);
    if (!parent) {
        return unusable(std::generic_category().message(failure));
    }
    if (::mkdirat(parent->parent.get(), parent->name.c_str(), kOwnerOnlyFolderMode) != 0 && errno != EEXIST) {
        return unusable(std::generic_category().message(errno));
    }
    Descriptor opened(
        ::openat(parent->parent.get(), parent->name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened.valid()) {
        const int error = errno;
        return unusable(unusableObjectReasonAt(parent->parent.get(), parent->name, ExpectedObject::folder,
                                               std::nullopt, error));
    }
    if (!keepOwnerOnly(opened.get())) {
        const int error = errno;
        struct stat status {};
        std::string reason =
            ::fstat(opened.get(), &status) == 0 ? unusableObjectReason(status, ExpectedObject::folder) : std::string();
        return unusable(reason.empty() ? std::generic_category().message(error) : reason);
    }
    return opened;
}

enum class KeyRead : std::uint32_t { read = 0, missing = 1, failed = 2 };

// Reads the key file in the held folder (under the key's lock): it must be a regular file of ours
// with one link and exactly the key's length; a looser mode is tightened. A file of zeros is what
// destroyKeyFile leaves when it is cut short between overwriting and unlinking: no key (anyone can
// seal under zeros), so it is unlinked and reads as missing. With `failed`, `problem` says what is
// wrong with the file (its type, owner, links or size, or the error met), which is left as it is.
KeyRead readKey(int folderFd, Key& key, std::string& problem) {
    const Descriptor file(::openat(folderFd, kProtectionKeyFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) {
        const int error = errno;
        if (error == ENOENT) {
            return KeyRead::missing;
        }
        problem = unusableObjectReasonAt(folderFd, kProtectionKeyFileName, ExpectedObject::file, key.size(), error);
        return KeyRead::failed;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        problem = std::generic_category().message(errno);
        return KeyRead::failed;
    }
    if (std::string wrong = unusableObjectReason(status, ExpectedObject::file, key.size()); !wrong.empty()) {
        problem = std::move(wrong);
        return KeyRead::failed;
    }
    if (!hasOwnerOnlyMode(status) && ::fchmod(file.get(), ownerOnlyModeFor(status)) != 0) {
        problem = "its mode cannot be made owner-only: " + std::generic_category().message(errno);
        return KeyRead::failed;
    }
    std::size_t done = 0;
    while (done < key.size()) {
        const ssize_t got = ::pread(file.get(), key.data() + done, key.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            problem = got < 0 ? std::generic_category().message(errno) : std::string("it ended early");
            crypto::secureWipe(key.data(), key.size());
            return KeyRead::failed;
        }
        done += static_cast<std::size_t>(got);
    }
    if (secretServiceKeyIsZero(key)) {
        ::unlinkat(folderFd, kProtectionKeyFileName, 0);
        ::fsync(folderFd);
        return KeyRead::missing;
    }
    return KeyRead::read;
}

// The one line for a key file that cannot be used, with what follows from it.
void reportUnusableKeyFile(const std::string& path, const std::string& problem, const std::string& outcome) {
    reportProtectionOnce("the data-protection key file " + path + " cannot be used: " + problem +
                         "; it is left as it is, and " + outcome);
}

bool protectionMarkerPresent(int folderFd) {
    struct stat status {};
    return ::fstatat(folderFd, kProtectionMarkerFileName, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// The key file, made when missing and `create` is set: the form for a session without a
// Secret Service.
bool loadFileKey(crypto::CryptoCoreContext* context, int folderFd, const std::string& path, KeyRead first,
                 bool create, Key& key) {
    if (first != KeyRead::missing || !create) {
        return first == KeyRead::read;
    }
    if (crypto::cryptoRandomBytes(context, key.data(), key.size()) != crypto::kRandomOk) {
        crypto::secureWipe(key.data(), key.size());
        return false;
    }
    // Create-only: when another process published its key first, ours is dropped. Either way the
    // key in use is the one the file holds now.
    replaceFileAtomically(folderFd, kProtectionKeyFileName, key, true);
    crypto::secureWipe(key.data(), key.size());
    std::string problem;
    const KeyRead read = readKey(folderFd, key, problem);
    if (read == KeyRead::failed) {
        reportUnusableKeyFile(path, problem, "nothing protected is opened or sealed");
    }
    return read == KeyRead::read;
}

std::atomic<std::uint32_t>& protectionLockWait() {
    static std::atomic<std::uint32_t> milliseconds{kProtectionLockWaitMilliseconds};
    return milliseconds;
}

// Whether the last load that reached the lock found another program holding it past its wait
// (under keyCreationMutex; read without it by userKeyRefusedByKeyring). While it is set, a load
// only tries the lock briefly: the holder is most likely still inside its unlock prompt, and
// each load waiting the whole bound again would add up (a data folder's open and its reads, 5 s
// each). Cleared when a load has the lock again, or by the person's Retry.
std::atomic<bool>& lockWaitTimedOut() {
    static std::atomic<bool> timedOut{false};
    return timedOut;
}

std::atomic<std::uint32_t>& lockWholeWaitsTimedOut() {
    static std::atomic<std::uint32_t> count{0};
    return count;
}

// The lock between processes that share the configuration folder: held around finding, making
// and moving the key, so two first uses never make two keys. Invalid when it cannot be had;
// `busy` when another process still held it once the wait had passed (the whole bound, or the
// short try after a load that timed out). A lock file that cannot be used (a link, a FIFO,
// another user's) is left as it is, `problem` says what is wrong with it, and the short try a
// timed-out wait set is over: no holder is waited for then. Called under keyCreationMutex.
Descriptor lockProtectionFolder(int folderFd, bool& busy, std::string& problem) {
    busy = false;
    Descriptor file(::openat(folderFd, kProtectionLockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                             kOwnerOnlyFileMode));
    if (!file.valid()) {
        const int error = errno;
        problem = unusableObjectReasonAt(folderFd, kProtectionLockFileName, ExpectedObject::file, std::nullopt, error);
        lockWaitTimedOut().store(false);
        return Descriptor{};
    }
    struct stat status {};
    problem = ::fstat(file.get(), &status) != 0 ? std::generic_category().message(errno)
                                                : unusableObjectReason(status, ExpectedObject::file);
    if (!problem.empty()) {
        lockWaitTimedOut().store(false);
        return Descriptor{};
    }
    const bool shortTry = lockWaitTimedOut().load();
    const std::uint32_t bound = protectionLockWait().load();
    const LockAttempt attempt =
        lockFirstByteWithin(file.get(), shortTry ? std::min(bound, kProtectionLockShortTryMilliseconds) : bound);
    const int error = errno;
    busy = attempt == LockAttempt::busy;
    if (busy && !shortTry) {
        lockWholeWaitsTimedOut().fetch_add(1);
    }
    lockWaitTimedOut().store(busy);
    if (attempt == LockAttempt::failed) {
        problem = "it cannot be locked: " + std::generic_category().message(error);
    }
    return attempt == LockAttempt::locked ? std::move(file) : Descriptor{};
}

// Overwrites the key file in place, flushed, before it is unlinked: the key must not outlive
// its file in the freed blocks. Best effort; the unlink is what counts.
void destroyKeyFile(int folderFd) {
    const Descriptor file(::openat(folderFd, kProtectionKeyFileName, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (file.valid() && ::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1 &&
        ownerIsTrusted(status)) {
        const std::array<std::uint8_t, kSecretServiceKeyLength> zeros{};
        if (::pwrite(file.get(), zeros.data(), zeros.size(), 0) == static_cast<ssize_t>(zeros.size())) {
            ::fdatasync(file.get());
        }
    }
    ::unlinkat(folderFd, kProtectionKeyFileName, 0);
    ::fsync(folderFd);
}

// The folders whose key this process already tried to store in the Secret Service. Storing may
// make the service prompt (a keyring to create, one to unlock); once a try failed the file key
// serves this process, so the person is asked at most once per run, until the person retries
// (allowKeyringPromptAgain forgets every try). A try the keyring refused with no key to serve
// (locked, its prompt dismissed: a fresh folder's store, a key file's move whose look-up met the
// folder's item locked) is forgotten at once: the refusal, kept until the person retries, keeps
// every later load from storing or prompting, and after the Retry the store may be tried once
// more.
std::set<std::string>& storeAttempts() {
    static std::set<std::string> tried;  // under keyCreationMutex
    return tried;
}
bool firstStoreAttempt(const std::string& configFolder) {
    return storeAttempts().insert(configFolder).second;
}

// The folders whose keyring item serves while its marker cannot be written (under
// keyCreationMutex): their previous keys open values all the same, a key file there stays, and
// each load tries the marker again. A folder leaves once its marker is written.
std::set<std::string>& itemServesWithoutMarker() {
    static std::set<std::string> folders;
    return folders;
}

// Writes the marker that says the folder's key is its keyring item, once the keyring gave or kept
// that item: the item serves whether or not the marker is written, for what was sealed since the
// item was made opens only under it. The folder's store attempt is forgotten (no store failed), so
// a load that finds the marker missing asks the keyring again: when it cannot be written, the next
// load tries it again (a key file beside it otherwise settles nowhere). One line names the marker
// and its error.
bool writeProtectionMarker(int folderFd, const std::string& configFolder, const std::string& keyPath) {
    const std::string text = "The data-protection key of this folder is in the Secret Service, item " +
                             secretServiceItemName(configFolder) + "\n";
    // Either way no store attempt is spent: the item is there, and should the marker be missing at a
    // later load (not written, or removed with a backup put back), that load asks the keyring again.
    storeAttempts().erase(configFolder);
    errno = 0;
    if (replaceFileAtomically(folderFd, kProtectionMarkerFileName,
                              std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), false)) {
        itemServesWithoutMarker().erase(configFolder);
        return true;
    }
    const int error = errno;
    itemServesWithoutMarker().insert(configFolder);
    reportProtectionOnce("the marker " + joinPath(parentPath(keyPath), kProtectionMarkerFileName) +
                         " cannot be written (" +
                         (error == 0 ? std::string("its temporary file is not a file of ours")
                                     : std::generic_category().message(error)) +
                         "): the data-protection key of " + configFolder +
                         " in the Secret Service serves all the same, a key file there stays until the marker is "
                         "written, and the marker is tried again at the next load");
    return false;
}

// The one line for a key the keyring refused: the refusal's own reason at every load after it.
void reportKeyringRefusal(SecretServiceAnswer refusal, const std::string& configFolder) {
    reportProtectionOnce(std::string(secretServiceReason(refusal)) + "; no data-protection key is made for " +
                         configFolder);
}

// Stores `key` as the folder's current item and reads it back. When the item then holds another
// key (a writer outside this lock, such as an older program), that key is what the folder uses:
// `key` becomes it.
SecretServiceAnswer storeCurrentKey(const std::string& configFolder, Key& key) {
    const SecretServiceAnswer stored = storeSecretServiceKey(configFolder, key);
    if (stored != SecretServiceAnswer::stored) {
        return stored;
    }
    Key back{};
    const crypto::WipeGuard backGuard(back);
    const SecretServiceAnswer read = lookUpSecretServiceKey(configFolder, back);
    if (read == SecretServiceAnswer::missing) {
        return SecretServiceAnswer::compareFailed;
    }
    if (read != SecretServiceAnswer::found) {
        return read;
    }
    key = back;
    return SecretServiceAnswer::stored;
}

// Who keeps a previous key: the move, whose store is the folder's store attempt; or a key file
// found beside the folder's item, whose store is a try of its own, once per process until the
// person retries (the keyring has just given the item, so it meets an unlocked default keyring
// and no prompt).
enum class PreviousKeyStore : std::uint32_t { move = 0, besideItem = 1 };

// Keeps `key` as a previous, read-only key of the folder: `stored` once the keyring holds it
// (already or now, read back).
SecretServiceAnswer keepAsPreviousKey(crypto::CryptoCoreContext* context, const std::string& configFolder,
                                      const Key& key, PreviousKeyStore store) {
    std::vector<Key> previous;
    SecretServiceAnswer answer = lookUpPreviousSecretServiceKeys(configFolder, previous);
    const bool known = answer == SecretServiceAnswer::found && std::ranges::find(previous, key) != previous.end();
    wipeSecretServiceKeys(previous);
    if (answer != SecretServiceAnswer::found || known) {
        return known ? SecretServiceAnswer::stored : answer;
    }
    if (store == PreviousKeyStore::besideItem &&
        !firstStoreAttempt(configFolder + "\n" + kProtectionKeyFileName)) {
        return SecretServiceAnswer::failed;
    }
    std::array<std::uint8_t, 8> id{};
    if (crypto::cryptoRandomBytes(context, id.data(), id.size()) != crypto::kRandomOk) {
        return SecretServiceAnswer::failed;
    }
    answer = storePreviousSecretServiceKey(configFolder, runtime::lowerHexText(id), key);
    if (answer != SecretServiceAnswer::stored) {
        return answer;
    }
    answer = lookUpPreviousSecretServiceKeys(configFolder, previous);
    const bool kept = answer == SecretServiceAnswer::found && std::ranges::find(previous, key) != previous.end();
    wipeSecretServiceKeys(previous);
    return kept ? SecretServiceAnswer::stored
                : (answer == SecretServiceAnswer::found ? SecretServiceAnswer::compareFailed : answer);
}

// A key file's key beside the folder's item `current`: true once the keyring holds it (it is the
// item's own key, or kept now or before as a previous key), so that the file may go.
bool keptBesideItem(crypto::CryptoCoreContext* context, const std::string& configFolder, const Key& fileKey,
                    const Key& current) {
    return fileKey == current ||
           keepAsPreviousKey(context, configFolder, fileKey, PreviousKeyStore::besideItem) == SecretServiceAnswer::stored;
}

// A key file beside the marker: a move cut short before the file went, or a key a racing first
// use made. Equal to the item, it goes; otherwise it may be the only key of values sealed
// meanwhile, so it is kept as a previous key (they still open, and are sealed again under the
// item's key when their data folder next opens) before the file goes. One that cannot be read is
// never removed unread: it stays, said in one line, and the item serves.
void settleKeyFileBesideMarker(crypto::CryptoCoreContext* context, int folderFd, const std::string& configFolder,
                               const std::string& path, const Key& current) {
    Key stray{};
    const crypto::WipeGuard strayGuard(stray);
    std::string problem;
    const KeyRead read = readKey(folderFd, stray, problem);
    if (read == KeyRead::failed) {
        reportUnusableKeyFile(path, problem, "the key of " + configFolder + " in the Secret Service serves");
    }
    if (read == KeyRead::read && keptBesideItem(context, configFolder, stray, current)) {
        destroyKeyFile(folderFd);
    }
}

// The key file's key moves into the keyring: kept there as a previous key (it opens what it
// sealed), then a new key is made as the folder's item for everything sealed from now on, then
// the marker is written and the file destroyed. A kill between any two steps leaves the file or
// the previous item able to open every value. When the folder's item is there already (the file
// came back with a restored backup, or a move was cut short after storing its new key), that item
// stays the key: what was sealed since opens only under it. Once the item was found or stored and
// read back it serves, whatever becomes of the marker: when the marker cannot be written the file
// stays (its key kept as a previous one) and the next load tries again (writeProtectionMarker).
// `key` holds the file's key and, once moved, the folder's current one. False when the look-up
// found the folder's item but it stays locked (or its unlock prompt was dismissed): a current key
// may be there, so the file's key must neither open nor seal; the file stays as it is, and `key`
// is wiped. When only storing meets a locked keyring, no item was there: the file's key is the
// only key and keeps serving.
bool moveKeyFileIntoKeyring(crypto::CryptoCoreContext* context, int folderFd, const std::string& configFolder,
                            const std::string& path, Key& key) {
    Key current{};
    const crypto::WipeGuard currentGuard(current);
    SecretServiceAnswer moved = lookUpSecretServiceKey(configFolder, current);
    if (moved == SecretServiceAnswer::locked || moved == SecretServiceAnswer::dismissed) {
        crypto::secureWipe(key.data(), key.size());
        reportProtectionOnce(std::string(secretServiceReason(moved)) + "; the data-protection key of " +
                             configFolder + " in the Secret Service cannot be read, so nothing protected is "
                             "opened or sealed now, no new key is made, and " + path + " is left as it is");
        return false;
    }
    if (moved == SecretServiceAnswer::found) {
        // A file that stayed because its marker could not be written did not come back.
        const bool cameBack = itemServesWithoutMarker().count(configFolder) == 0;
        if (writeProtectionMarker(folderFd, configFolder, path)) {
            settleKeyFileBesideMarker(context, folderFd, configFolder, path, current);
        } else {
            keptBesideItem(context, configFolder, key, current);  // the file stays until a marker is written
        }
        key = current;
        if (cameBack) {
            reportProtectionOnce("a data-protection key file came back in " + path +
                                 " (a restored backup?); the key of " + configFolder +
                                 " in the Secret Service stays the current one");
        }
        return true;
    }
    if (moved == SecretServiceAnswer::missing) {
        moved = keepAsPreviousKey(context, configFolder, key, PreviousKeyStore::move);
    }
    Key made{};
    const crypto::WipeGuard madeGuard(made);
    if (moved == SecretServiceAnswer::stored) {
        moved = crypto::cryptoRandomBytes(context, made.data(), made.size()) == crypto::kRandomOk
                    ? storeCurrentKey(configFolder, made)
                    : SecretServiceAnswer::failed;
    }
    if (moved != SecretServiceAnswer::stored) {
        // loadKey's own text for a key kept in its file: one line, whichever of the two met it first.
        reportProtectionOnce(std::string("the Secret Service could not keep the data-protection key (") +
                             secretServiceReason(moved) + "); it is kept in " + path);
        return true;
    }
    if (writeProtectionMarker(folderFd, configFolder, path)) {
        destroyKeyFile(folderFd);
    }
    key = made;
    reportProtectionOnce("the data-protection key of " + configFolder +
                         " moved into the Secret Service; a new key seals from now on");
    return true;
}

// The key file's path and its folder, opened; an invalid descriptor when there is no usable path.
Descriptor openKeyFolder(std::string& path) {
    path = protectionKeyPath();
    return path.empty() ? Descriptor{} : openProtectionFolder(path);
}

// The user's key; made when there is none and `create` is set. See the header for where it is.
bool loadKey(crypto::CryptoCoreContext* context, bool create, Key& key) {
    std::string path;
    const Descriptor folder = openKeyFolder(path);
    if (!folder.valid()) {
        return false;
    }
    const std::string configFolder = parentPath(parentPath(path));
    const std::lock_guard guard(keyCreationMutex());
    bool busy = false;
    std::string lockProblem;
    const Descriptor crossProcess = lockProtectionFolder(folder.get(), busy, lockProblem);
    if (!crossProcess.valid()) {
        if (busy) {  // as under a locked keyring: the holder may be waiting on its unlock prompt
            reportProtectionOnce("another program holds the data-protection key's lock of " + configFolder +
                                 " (it may be waiting on the keyring's unlock prompt): nothing protected is "
                                 "opened or sealed now, and no new key is made");
        } else {
            reportProtectionOnce("the data-protection key's lock file " +
                                 joinPath(parentPath(path), kProtectionLockFileName) + " cannot be used: " +
                                 lockProblem + "; it is left as it is, and nothing protected is opened or sealed");
        }
        return false;
    }

    // The marker says the key went into the keyring: only the keyring's item will do.
    if (protectionMarkerPresent(folder.get())) {
        const SecretServiceAnswer answer = lookUpSecretServiceKey(configFolder, key);
        if (answer == SecretServiceAnswer::found) {
            settleKeyFileBesideMarker(context, folder.get(), configFolder, path, key);
            return true;
        }
        reportProtectionOnce(std::string("the data-protection key of ") + configFolder +
                             " is kept in the Secret Service, but " + secretServiceReason(answer) +
                             "; nothing protected can be opened and no new key is made");
        return false;
    }

    std::string problem;
    const KeyRead file = readKey(folder.get(), key, problem);
    if (file == KeyRead::failed) {  // an existing key that cannot be read is never replaced
        reportUnusableKeyFile(path, problem, "nothing protected is opened or sealed, and no new key is made");
        return false;
    }
    if (!sessionBusAnnounced()) {
        reportProtectionOnce("no session bus, so no Secret Service: the data-protection key is kept in " + path);
        return loadFileKey(context, folder.get(), path, file, create, key);
    }
    if (file == KeyRead::read) {
        if (firstStoreAttempt(configFolder) &&
            !moveKeyFileIntoKeyring(context, folder.get(), configFolder, path, key)) {
            storeAttempts().erase(configFolder);  // the kept refusal answers the loads until the Retry
            return false;
        }
        return true;
    }

    const SecretServiceAnswer found = lookUpSecretServiceKey(configFolder, key);
    if (found == SecretServiceAnswer::found) {
        writeProtectionMarker(folder.get(), configFolder, path);  // the item outlived its marker; it serves
        return true;
    }
    if (found == SecretServiceAnswer::locked) {
        reportProtectionOnce("the keyring is locked and was not unlocked; the data-protection key of " + configFolder +
                             " cannot be read and no new key is made");
        return false;
    }
    if (!create) {
        return false;
    }
    // The keyring refused this process before (here, or for any folder): no file, no new key.
    if (const std::optional<SecretServiceAnswer> refused = secretServiceRefusal()) {
        reportKeyringRefusal(*refused, configFolder);
        return false;
    }
    SecretServiceAnswer made = found;
    if (found == SecretServiceAnswer::missing && firstStoreAttempt(configFolder)) {
        if (crypto::cryptoRandomBytes(context, key.data(), key.size()) != crypto::kRandomOk) {
            crypto::secureWipe(key.data(), key.size());
            return false;
        }
        made = storeCurrentKey(configFolder, key);
        if (made == SecretServiceAnswer::stored) {  // stored and read back: it serves, marker or not
            writeProtectionMarker(folder.get(), configFolder, path);
            reportProtectionOnce("the data-protection key of " + configFolder + " is kept in the Secret Service");
            return true;
        }
        crypto::secureWipe(key.data(), key.size());
        if (const std::optional<SecretServiceAnswer> refused = secretServiceRefusal()) {
            storeAttempts().erase(configFolder);
            reportKeyringRefusal(*refused, configFolder);
            return false;
        }
    }
    reportProtectionOnce(std::string("the Secret Service could not keep the data-protection key (") +
                         secretServiceReason(made) + "); it is kept in " + path);
    return loadFileKey(context, folder.get(), path, KeyRead::missing, create, key);
}

// The folder's previous, read-only keys: none without a marker (then there is only the file's),
// unless the folder's item serves while its marker cannot be written.
bool loadPreviousKeys(std::vector<Key>& keys) {
    std::string path;
    const Descriptor folder = openKeyFolder(path);
    if (!folder.valid()) {
        return false;
    }
    const std::string configFolder = parentPath(parentPath(path));
    const std::lock_guard guard(keyCreationMutex());
    if (!protectionMarkerPresent(folder.get()) && itemServesWithoutMarker().count(configFolder) == 0) {
        return false;
    }
    return lookUpPreviousSecretServiceKeys(configFolder, keys) == SecretServiceAnswer::found;
}

bool openUnder(crypto::CryptoCoreContext* context, const Key& key, std::span<const std::uint8_t> label,
               std::span<const std::uint8_t> sealed, std::vector<std::uint8_t>& value) {
    return crypto::localProtectionOpen(context, crypto::byteSpan(key.data(), key.size()),
                                       crypto::byteSpan(label.data(), label.size()),
                                       crypto::byteSpan(sealed.data(), sealed.size()),
                                       crypto::outSpan(value.data(), value.size())) == crypto::kCryptoOk;
}

}  // namespace

namespace {

// A path resolved with the links on the way, when it names something and its canonical form is
// "/" or normal; empty otherwise.
std::string canonicalPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return {};
    }
    const std::string canonical(resolved);
    return canonical == "/" || isNormalAbsolutePath(canonical) ? canonical : std::string{};
}

// The configuration folder, canonical (empty when there is no usable one), and the folder that
// makes it unsafe, if any. The default folder, when missing, is made only once the folders above
// it are judged safe: one made where another user can change what is above it would be theirs to
// swap, and a start refused for it leaves nothing behind. What is made is judged as any other.
struct ConfigurationBase {
    std::string canonical;
    UntrustedFolder unsafe;
};
ConfigurationBase judgedConfigurationBase() {
    bool isDefault = false;
    const std::string base = configurationBase(isDefault);
    if (base.empty() || !isValidStoragePath(base)) {
        return {};
    }
    struct stat status {};
    if (isDefault && ::lstat(base.c_str(), &status) != 0 && errno == ENOENT) {
        const std::string above = canonicalPath(parentPath(base));
        if (above.empty()) {
            return {};
        }
        if (UntrustedFolder unsafe = folderOthersCanChange(above); unsafe.cause != FolderDistrust::none) {
            return {joinPath(above, lastComponent(base)), std::move(unsafe)};
        }
        ::mkdir(base.c_str(), kOwnerOnlyFolderMode);  // a racing start may have made it: either will do
    }
    std::string canonical = canonicalPath(base);
    if (canonical.empty()) {
        return {};
    }
    UntrustedFolder unsafe = folderOthersCanChange(canonical);
    return {std::move(canonical), std::move(unsafe)};
}

}  // namespace

void setProtectionLockWaitMilliseconds(std::uint32_t milliseconds) {
    protectionLockWait().store(milliseconds);
}

UntrustedFolder unsafeConfigurationFolder() {
    return judgedConfigurationBase().unsafe;
}

std::string protectionKeyPath() {
    const ConfigurationBase base = judgedConfigurationBase();
    if (base.canonical.empty()) {
        return {};
    }
    if (base.unsafe.cause != FolderDistrust::none) {
        reportProtectionOnce("the configuration folder " + base.canonical + " is not used: " +
                             untrustedFolderReason(base.unsafe));
        return {};
    }
    return joinPath(joinPath(base.canonical, kProtectionFolderName), kProtectionKeyFileName);
}

std::optional<std::vector<std::uint8_t>> protectWithUserKey(std::span<const std::uint8_t> label,
                                                            std::span<const std::uint8_t> value) {
    const Context context(crypto::cryptoCoreCreate());
    Key key{};
    const crypto::WipeGuard keyGuard(key);
    if (!context || !loadKey(context.get(), true, key)) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> sealed(value.size() + crypto::kLocalProtectionOverhead);
    if (crypto::localProtectionSeal(context.get(), crypto::byteSpan(key.data(), key.size()),
                                    crypto::byteSpan(label.data(), label.size()),
                                    crypto::byteSpan(value.data(), value.size()),
                                    crypto::outSpan(sealed.data(), sealed.size())) != crypto::kCryptoOk) {
        return std::nullopt;
    }
    return sealed;
}

std::optional<std::vector<std::uint8_t>> unprotectWithUserKey(std::span<const std::uint8_t> label,
                                                              std::span<const std::uint8_t> sealed) {
    if (sealed.size() < crypto::kLocalProtectionOverhead) {
        return std::nullopt;
    }
    const Context context(crypto::cryptoCoreCreate());
    Key key{};
    const crypto::WipeGuard keyGuard(key);
    if (!context || !loadKey(context.get(), false, key)) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> value(sealed.size() - crypto::kLocalProtectionOverhead);
    if (openUnder(context.get(), key, label, sealed, value)) {
        return value;
    }
    // Sealed before the key moved into the keyring (or under a racing first use's key): a
    // previous key opens it.
    std::vector<Key> previous;
    loadPreviousKeys(previous);
    bool opened = false;
    for (const Key& each : previous) {
        if ((opened = openUnder(context.get(), each, label, sealed, value))) {
            break;
        }
    }
    wipeSecretServiceKeys(previous);
    if (!opened) {
        return std::nullopt;  // the value was zero-filled
    }
    return value;
}

bool userKeyRefusedByKeyring() {
    return lockWaitTimedOut().load() || secretServiceRefusal().has_value();
}

void allowKeyringPromptAgain() {
    const std::lock_guard guard(keyCreationMutex());
    lockWaitTimedOut().store(false);
    storeAttempts().clear();
    allowSecretServicePromptAgain();
}

std::uint32_t protectionLockWaitsTimedOut() {
    return lockWholeWaitsTimedOut().load();
}

std::optional<UserKeyRing> UserKeyRing::load() {
    const Context context(crypto::cryptoCoreCreate());
    Key key{};
    const crypto::WipeGuard keyGuard(key);
    if (!context || !loadKey(context.get(), false, key)) {
        return std::nullopt;
    }
    UserKeyRing ring;
    ring.current_.assign(key.begin(), key.end());
    std::vector<Key> previous;
    loadPreviousKeys(previous);
    for (const Key& each : previous) {
        if (each != key) {
            ring.previous_.emplace_back(each.begin(), each.end());
        }
    }
    wipeSecretServiceKeys(previous);
    return ring;
}

UserKeyRing::UserKeyRing(UserKeyRing&& other) noexcept
    : current_(std::move(other.current_)), previous_(std::move(other.previous_)) {}

UserKeyRing::~UserKeyRing() {
    crypto::secureWipe(current_.data(), current_.size());
    for (std::vector<std::uint8_t>& each : previous_) {
        crypto::secureWipe(each.data(), each.size());
    }
}

std::optional<std::vector<std::uint8_t>> UserKeyRing::resealed(std::span<const std::uint8_t> label,
                                                               std::span<const std::uint8_t> sealed) const {
    if (previous_.empty() || sealed.size() < crypto::kLocalProtectionOverhead) {
        return std::nullopt;
    }
    const Context context(crypto::cryptoCoreCreate());
    if (!context) {
        return std::nullopt;
    }
    Key key{};
    const crypto::WipeGuard keyGuard(key);
    std::copy(current_.begin(), current_.end(), key.begin());
    std::vector<std::uint8_t> value(sealed.size() - crypto::kLocalProtectionOverhead);
    if (openUnder(context.get(), key, label, sealed, value)) {
        crypto::secureWipe(value.data(), value.size());
        return std::nullopt;  // already under the current key
    }
    bool opened = false;
    for (const std::vector<std::uint8_t>& each : previous_) {
        Key old{};
        const crypto::WipeGuard oldGuard(old);
        std::copy(each.begin(), each.end(), old.begin());
        if ((opened = openUnder(context.get(), old, label, sealed, value))) {
            break;
        }
    }
    std::optional<std::vector<std::uint8_t>> again;
    if (opened) {
        std::vector<std::uint8_t> out(value.size() + crypto::kLocalProtectionOverhead);
        if (crypto::localProtectionSeal(context.get(), crypto::byteSpan(key.data(), key.size()),
                                        crypto::byteSpan(label.data(), label.size()),
                                        crypto::byteSpan(value.data(), value.size()),
                                        crypto::outSpan(out.data(), out.size())) == crypto::kCryptoOk) {
            again = std::move(out);
        }
    }
    crypto::secureWipe(value.data(), value.size());
    return again;
}

}  // namespace vesk::posix
