/*
 * Keeps one sealed record in a file: writing seals the bytes and replaces the file, and reading
 * loads the container and opens it with the same entropy. A store object holds just two paths, so
 * every read looks at the disk anew. One mutex serialises the operations; it is not recursive, so
 * no operation may call another while holding it.
 */
#include "windows/auth_record_store.h"

#include "windows/local_store_limits.h"
#include "windows/protected_data.h"
#include "windows/protected_files.h"

#include "posix/paths.h"

#include "crypto/core.h"
#include "crypto/labels.h"

#include <mutex>
#include <optional>

namespace vesk::windows_platform {

namespace {

std::mutex& authRecordMutex() {
    static std::mutex mutex;
    return mutex;
}

// The fixed label, one zero byte, the record name.
const std::vector<std::uint8_t>& recordEntropy() {
    // Sealing, opening and resealing must pass identical bytes, so they share this one value,
    // built at the first call.
    static const std::vector<std::uint8_t> entropy = [] {
        std::vector<std::uint8_t> bytes(crypto::labels::kSignInRecordProtection.begin(),
                                        crypto::labels::kSignInRecordProtection.end());
        bytes.push_back(0);
        const std::string_view name = kSignInRecordName;
        bytes.insert(bytes.end(), name.begin(), name.end());
        return bytes;
    }();
    return entropy;
}

}  // namespace

// The path is joined from directory_, not from the parameter, which has been moved from by then.
// This relies on directory_ being declared before recordPath_.
AuthRecordStore::AuthRecordStore(std::string directory)
    : directory_(std::move(directory)), recordPath_(posix::joinPath(directory_, kSignInRecordName)) {}

std::unique_ptr<AuthRecordStore> AuthRecordStore::open(std::string_view directory) {
    if (!posix::isNormalAbsolutePath(directory) || posix::parentPath(directory).empty()) {
        return nullptr;
    }
    const std::lock_guard guard(authRecordMutex());
    if (!ensureProtectedDirectory(directory)) {
        return nullptr;
    }
    return std::unique_ptr<AuthRecordStore>(new AuthRecordStore(std::string(directory)));
}

AuthRecordReadResult AuthRecordStore::read(std::vector<std::uint8_t>& out) const {
    // Clearing a vector leaves its old bytes in memory, so an earlier record is wiped first.
    crypto::secureWipe(out.data(), out.size());
    out.clear();
    const std::lock_guard guard(authRecordMutex());
    const std::optional<bool> exists = pathExists(recordPath_);
    // An empty optional means the lookup itself failed, which must not be mistaken for a missing
    // record.
    if (!exists) {
        return AuthRecordReadResult::failed;
    }
    if (!*exists) {
        return AuthRecordReadResult::absent;
    }
    std::optional<std::vector<std::uint8_t>> container = readFileBounded(recordPath_, kMaximumProtectedFileBytes);
    if (!container) {
        return AuthRecordReadResult::failed;
    }
    return unprotectData(recordEntropy(), *container, out) ? AuthRecordReadResult::present
                                                           : AuthRecordReadResult::failed;
}

bool AuthRecordStore::write(const std::uint8_t* data, std::size_t length) const {
    if (data == nullptr || length == 0 || length > kMaximumProtectedValueBytes) {
        return false;
    }
    const std::lock_guard guard(authRecordMutex());
    // The container is made before the disk is touched, so a sealing failure leaves the old record
    // in place.
    const std::vector<std::uint8_t> container = protectData(recordEntropy(), {data, length});
    return !container.empty() && ensureProtectedDirectory(directory_) &&
           writeFileAtomically(recordPath_, container, false);
}

bool AuthRecordStore::remove() const {
    const std::lock_guard guard(authRecordMutex());
    // The last lookup must answer a definite no; a lookup that fails also makes the removal fail.
    return removeFile(recordPath_) && flushDirectory(directory_) && pathExists(recordPath_) == std::optional<bool>(false);
}

bool AuthRecordStore::resealUnderCurrentKey(const posix::UserKeyRing& ring) const {
    const std::lock_guard guard(authRecordMutex());
    const std::optional<bool> exists = pathExists(recordPath_);
    if (!exists || !*exists) {
        // True for a missing record, false when the lookup failed.
        return exists.has_value();
    }
    const std::optional<std::vector<std::uint8_t>> container = readFileBounded(recordPath_, kMaximumProtectedFileBytes);
    if (!container) {
        return false;
    }
    const std::optional<std::vector<std::uint8_t>> again = resealedContainer(ring, recordEntropy(), *container);
    // No new container means nothing to write, and counts as success.
    return !again || writeFileAtomically(recordPath_, *again, false);
}

}  // namespace vesk::windows_platform
