/*
 * Keeps each secret of a profile in its own sealed file and serves reads, writes, removal and
 * re-sealing under one process-wide mutex. A call derives two things from the secret's name: the
 * file path, and the entropy that ties the container to this profile and name. Neither is cached,
 * so the disk is the only state besides the paths fixed at construction. Public methods take the
 * mutex and then use the Locked helpers, which rely on it being held.
 */
#include "windows/runtime_secret_store.h"

#include "windows/local_store_limits.h"
#include "windows/profile_name.h"
#include "windows/protected_data.h"
#include "windows/protected_files.h"

#include "posix/paths.h"

#include "core/enum_number.h"
#include "core/text_values.h"
#include "crypto/core.h"
#include "crypto/digest.h"
#include "crypto/labels.h"

#include <mutex>
#include <set>
#include <optional>

namespace vesk::windows_platform {

namespace {

using Answer = HostCallbackAnswer;
using runtime::numberOf;

// Built on first use and not recursive: code that holds it must call loadLocked or writeLocked,
// because load or put would lock it a second time.
std::mutex& secretStoreMutex() {
    static std::mutex mutex;
    return mutex;
}

bool isValidName(std::span<const std::uint8_t> name) {
    return !name.empty() && name.size() <= kMaximumSecretNameBytes;
}

// The bytes are overwritten before clear, which only resets the size and would leave the secret in
// the vector's storage.
void wipe(std::vector<std::uint8_t>& bytes) {
    crypto::secureWipe(bytes.data(), bytes.size());
    bytes.clear();
}

// Goes from the last byte down, so the last one ends up most significant: 2C 01 followed by six
// zeros gives 300. The caller must have checked that the length bytes are there.
std::uint64_t readLittleEndian64(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = kCompareAndSwapLengthBytes; i > 0; --i) {
        value = (value << 8) | bytes[i - 1];
    }
    return value;
}

// Every byte is looked at, whatever differs first.
bool equalEveryByte(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Differences are gathered instead of returned at once, so the time taken does not show where
    // the first mismatch lies. Only unequal lengths end early.
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<std::uint8_t>(a[i] ^ b[i]);
    }
    return difference == 0;
}

}  // namespace

// Members are initialised in declaration order, so folder_ is built from root_ (the argument is
// already moved from) and reads profile before scope_ takes it. Reordering the fields would break
// this.
RuntimeSecretStore::RuntimeSecretStore(std::string root, std::string profile)
    : root_(std::move(root)), folder_(posix::joinPath(root_, profile)), scope_(std::move(profile)) {}

std::unique_ptr<RuntimeSecretStore> RuntimeSecretStore::open(std::string_view root, std::string_view profile) {
    // The profile becomes a path component and part of the entropy, so it is checked before
    // anything is built from it.
    if (!isValidProfileName(profile) || !posix::isNormalAbsolutePath(root) || posix::parentPath(root).empty()) {
        return nullptr;
    }
    std::unique_ptr<RuntimeSecretStore> store(new RuntimeSecretStore(std::string(root), std::string(profile)));
    const std::lock_guard guard(secretStoreMutex());
    // Root comes first because the profile's folder lies inside it.
    if (!ensureProtectedDirectory(store->root_) || !ensureProtectedDirectory(store->folder_)) {
        return nullptr;
    }
    return store;
}

// Hashing gives a file name of fixed length and plain characters, whatever bytes the name holds.
// An empty result means the digest failed, and callers test for it before they touch the disk.
std::string RuntimeSecretStore::filePath(std::span<const std::uint8_t> name) const {
    std::uint8_t digest[crypto::kSha256DigestLength];
    if (!crypto::sha256Digest(crypto::byteSpan(name.data(), name.size()), digest)) {
        return {};
    }
    return posix::joinPath(folder_, runtime::lowerHexText(digest) + kSecretFileSuffix);
}

std::optional<RuntimeSecretStore::SecretFile> RuntimeSecretStore::locate(std::span<const std::uint8_t> name) const {
    std::string path = filePath(name);
    const std::optional<bool> exists = path.empty() ? std::nullopt : pathExists(path);
    if (!exists) {
        return std::nullopt;
    }
    return SecretFile{std::move(path), *exists};
}

// Sealing and opening must build exactly these bytes, so a change to the label, order or
// separators would leave existing files unopenable. The name may itself hold zero bytes, as it
// comes last and needs no end mark.
std::vector<std::uint8_t> RuntimeSecretStore::entropy(std::span<const std::uint8_t> name) const {
    const std::string_view label = crypto::labels::kRuntimeSecretProtection;
    std::vector<std::uint8_t> bytes(label.begin(), label.end());
    bytes.push_back(0);
    bytes.insert(bytes.end(), scope_.begin(), scope_.end());
    bytes.push_back(0);
    bytes.insert(bytes.end(), name.begin(), name.end());
    return bytes;
}

// Expects the mutex held and a checked name. Existence is tested apart from reading, so that only
// a missing file answers notFound.
HostCallbackAnswer RuntimeSecretStore::loadLocked(std::span<const std::uint8_t> name,
                                                  std::vector<std::uint8_t>& out) const {
    const std::optional<SecretFile> file = locate(name);
    if (!file) {
        return Answer::failure;
    }
    if (!file->exists) {
        return Answer::notFound;
    }
    const std::optional<std::vector<std::uint8_t>> container =
        readFileBounded(file->path, kMaximumProtectedFileBytes);
    if (!container) {
        return Answer::failure;
    }
    return unprotectData(entropy(name), *container, out) ? Answer::success : Answer::failure;
}

HostCallbackAnswer RuntimeSecretStore::load(std::span<const std::uint8_t> name, std::vector<std::uint8_t>& out) const {
    // Emptied before the name is checked, so a refused call leaves no earlier secret in the
    // caller's buffer.
    wipe(out);
    if (!isValidName(name)) {
        return Answer::invalidArgument;
    }
    const std::lock_guard guard(secretStoreMutex());
    return loadLocked(name, out);
}

// Sealing comes first, so a failure there changes nothing on disk. The folders are ensured again
// because removeAll may have deleted the profile's folder while this store stays in use.
HostCallbackAnswer RuntimeSecretStore::writeLocked(std::span<const std::uint8_t> name,
                                                   std::span<const std::uint8_t> value, bool failIfExists) const {
    const std::vector<std::uint8_t> container = protectData(entropy(name), value);
    if (container.empty() || !ensureProtectedDirectory(root_) || !ensureProtectedDirectory(folder_)) {
        return Answer::failure;
    }
    const std::string path = filePath(name);
    return !path.empty() && writeFileAtomically(path, container, failIfExists) ? Answer::success : Answer::failure;
}

HostCallbackAnswer RuntimeSecretStore::put(std::span<const std::uint8_t> name, const std::uint8_t* data,
                                           std::size_t length, std::uint32_t mode) const {
    // Null data with length 0 is accepted and stores an empty value. For compare-and-swap the
    // limit covers the whole input: length field, expected bytes and new value together.
    if (!isValidName(name) || (data == nullptr && length != 0) || length > kMaximumProtectedValueBytes) {
        return Answer::invalidArgument;
    }
    const std::span<const std::uint8_t> value(data, length);
    const std::lock_guard guard(secretStoreMutex());
    const std::optional<SecretFile> file = locate(name);
    if (!file) {
        return Answer::failure;
    }
    if (mode == numberOf(SecretWriteMode::create)) {
        return file->exists ? Answer::conflict : writeLocked(name, value, true);
    }
    if (mode == numberOf(SecretWriteMode::replace)) {
        return file->exists ? writeLocked(name, value, false) : Answer::notFound;
    }
    if (mode != numberOf(SecretWriteMode::compareAndSwap)) {
        return Answer::invalidArgument;
    }
    // This comes before the input's form is checked, so a malformed request for a missing secret
    // answers conflict.
    if (!file->exists) {
        return Answer::conflict;
    }
    if (length <= kCompareAndSwapLengthBytes) {
        return Answer::invalidArgument;
    }
    const std::uint64_t expectedLength = readLittleEndian64(data);
    const std::size_t rest = length - kCompareAndSwapLengthBytes;
    // With 20 bytes of input, rest is 12: an expected length of 4 leaves 8 new bytes, while 12
    // leaves none and is refused. Comparing with rest, without adding, keeps a huge length from
    // overflowing.
    if (expectedLength == 0 || expectedLength >= rest) {
        return Answer::invalidArgument;  // no expected bytes, or no new value
    }
    const std::span<const std::uint8_t> expected = value.subspan(kCompareAndSwapLengthBytes, expectedLength);
    const std::span<const std::uint8_t> replacement = value.subspan(kCompareAndSwapLengthBytes + expectedLength);
    std::vector<std::uint8_t> current;
    const Answer loaded = loadLocked(name, current);
    if (loaded != Answer::success) {
        wipe(current);
        return loaded == Answer::notFound ? Answer::conflict : Answer::failure;
    }
    const bool equal = equalEveryByte(current, expected);
    // The old value is wiped before the write, so it does not stay in memory during the disk work.
    wipe(current);
    return equal ? writeLocked(name, replacement, false) : Answer::conflict;
}

HostCallbackAnswer RuntimeSecretStore::removeAll() const {
    const std::lock_guard guard(secretStoreMutex());
    // The folder must be confirmed gone: a probe without an answer counts as failure, just as a
    // folder still present does.
    if (!removeTreeProtected(folder_) || pathExists(folder_) != std::optional<bool>(false)) {
        return Answer::failure;
    }
    // The folder's entry lives in root, so root is flushed to make the removal last through a
    // crash.
    return flushDirectory(root_) ? Answer::success : Answer::failure;
}

bool RuntimeSecretStore::resealUnderCurrentKey(const posix::UserKeyRing& ring, const std::vector<std::string>& names,
                                               const std::function<std::string(std::int32_t)>& generationName) const {
    const std::lock_guard guard(secretStoreMutex());
    const std::optional<std::vector<std::string>> listed = listFolder(folder_);
    // A failed listing is fine only when the folder surely does not exist, as there is then
    // nothing to seal.
    if (!listed) {
        return pathExists(folder_) == std::optional<bool>(false);
    }
    const std::string_view suffix = kSecretFileSuffix;
    // Holds the secret files no name has claimed yet. A digest cannot be turned back into a name,
    // so candidate names are hashed and looked up here.
    std::set<std::string> unmatched;
    for (const std::string& file : *listed) {
        if (file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0) {
            unmatched.insert(file);
        }
    }
    bool sound = true;
    const auto resealOne = [&](const std::string& text) {
        const std::span<const std::uint8_t> name(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        const std::string path = isValidName(name) ? filePath(name) : std::string();
        // Erasing claims the file, so a name given twice is handled once, and a name without a
        // file is skipped without counting as a failure.
        if (path.empty() || unmatched.erase(std::string(posix::lastComponent(path))) == 0) {
            return;
        }
        const std::optional<std::vector<std::uint8_t>> container = readFileBounded(path, kMaximumProtectedFileBytes);
        if (!container) {
            sound = false;
            return;
        }
        const std::optional<std::vector<std::uint8_t>> again = resealedContainer(ring, entropy(name), *container);
        // No new container means the file stays untouched and the result stays true; only a failed
        // replacement is reported.
        if (again && !writeFileAtomically(path, *again, false)) {
            sound = false;
        }
    };
    for (const std::string& name : names) {
        resealOne(name);
    }
    // Ends as soon as each file is claimed. One file that no name matches makes the loop run
    // through the whole range.
    for (std::int32_t generation = 1; !unmatched.empty() && generation <= kMaximumResealGeneration; ++generation) {
        resealOne(generationName(generation));
    }
    return sound;
}

}  // namespace vesk::windows_platform
