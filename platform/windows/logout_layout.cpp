/*
 * Sets up the storage root in which profiles and the logout journal live, and guards access to it.
 * Opening a layout provisions it under a process mutex and a file lock: the root is protected, the
 * journal created or checked, and a marker file written last. Owner claims, the logout folder and
 * the pending-intent lookups then go on only while that marker holds its one expected byte;
 * profile paths and removal do not ask for it. A process-wide flag together with a lock file
 * admits one logout operation at a time.
 */
#include "windows/logout_layout.h"

#include <vesk/runtime.h>

#include "windows/local_store_limits.h"
#include "windows/logout_limits.h"
#include "windows/profile_name.h"
#include "windows/protected_files.h"

#include "posix/file_lock.h"
#include "posix/owner_only.h"
#include "posix/paths.h"
#include "posix/walk.h"

#include "core/enum_number.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace vesk::windows_platform {

namespace {

using Answer = HostCallbackAnswer;
using runtime::numberOf;

// Shared by all layouts of the process, whatever their root. acquireLogoutOperation sets it, and
// either its own failure path or LogoutOperationOwner::release clears it.
std::atomic<bool>& logoutRunning() {
    static std::atomic<bool> flag{false};
    return flag;
}

// Lines up the threads of this process before they reach the lock file, where they would use up
// the limited attempts of acquireFileLock against each other.
std::mutex& provisionMutex() {
    static std::mutex mutex;
    return mutex;
}

VeskRuntimeText textView(std::string_view text) {
    return VeskRuntimeText{text.data(), text.size()};
}

bool prepareJournal(const std::string& path, std::uint32_t mode) {
    const VeskRuntimeText view = textView(path);
    return vesk_logout_journal_prepare(&view, mode) == VESK_LOGOUT_PREPARE_DONE;
}

// Opens a lock file for reading and writing, creating it 0600, never through a link; the object
// must be a regular file with one link.
posix::Descriptor openLockFile(std::string_view path) {
    const std::optional<posix::ParentAndName> opened = posix::openParentNoFollow(path);
    if (!opened) {
        return posix::Descriptor{};
    }
    // Opening relative to the parent descriptor keeps the checked folder in use even if its path
    // is renamed meanwhile. O_NOFOLLOW refuses a link as the last component, and O_NONBLOCK keeps
    // the open from waiting on something that is not a regular file.
    posix::Descriptor file(::openat(opened->parent.get(), opened->name.c_str(),
                                    O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, posix::kOwnerOnlyFileMode));
    struct stat status {};
    // Looks at the opened descriptor and not at the path. A second hard link is refused because
    // the same file could then be locked or changed under another name.
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
        return posix::Descriptor{};
    }
    return file;
}

// Byte order on unsigned bytes, a proper prefix first.
bool sortsAfter(std::string_view name, std::string_view cursor) {
    // The cursor is passed first, so this asks whether cursor < name, strictly: "ab" sorts after
    // "a", but "a" does not sort after "a". The unsigned comparison keeps bytes from 0x80 up
    // behind ASCII even where char is signed.
    return std::lexicographical_compare(cursor.begin(), cursor.end(), name.begin(), name.end(),
                                        [](char a, char b) {
                                            return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
                                        });
}

bool isValidCursor(std::string_view cursor) {
    return cursor.empty() || isValidProfileName(cursor);
}

}  // namespace

LogoutOperationOwner::~LogoutOperationOwner() {
    release();
}

LogoutOperationOwner& LogoutOperationOwner::operator=(LogoutOperationOwner&& other) noexcept {
    if (this != &other) {
        // Its own lock must go before the other's descriptor is taken over, so that the flag is
        // cleared for the lock being dropped.
        release();
        lockFile_ = std::move(other.lockFile_);
    }
    return *this;
}

void LogoutOperationOwner::release() noexcept {
    if (lockFile_.valid()) {
        lockFile_.reset();  // closing the only descriptor of this open file drops its lock
        // Cleared only after the lock is gone. The other way round, a thread could see the flag
        // free and then fail on a file lock still held here. With no valid descriptor the flag is
        // left alone, so a second release does nothing.
        logoutRunning().store(false);
    }
}

// Members are initialized in the order of their declaration, so root_ must be declared before the
// paths built from it, and logoutDirectory_ before journalPath_. Nothing on disk is touched here.
LogoutLayout::LogoutLayout(std::string root)
    : root_(std::move(root)),
      logoutDirectory_(posix::joinPath(root_, kLogoutFolderName)),
      journalPath_(posix::joinPath(logoutDirectory_, kJournalFileName)),
      admittedMarkerPath_(posix::joinPath(root_, kAdmittedMarkerName)),
      profilesDirectory_(posix::joinPath(root_, kProfilesFolderName)) {}

std::unique_ptr<LogoutLayout> LogoutLayout::open(std::string_view root) {
    // A root without a parent path is refused, as is one that is not a normal absolute path. A
    // layout that does come back has passed provisioning once.
    if (!posix::isNormalAbsolutePath(root) || posix::parentPath(root).empty()) {
        return nullptr;
    }
    std::unique_ptr<LogoutLayout> layout(new LogoutLayout(std::string(root)));
    if (!layout->provision()) {
        return nullptr;
    }
    return layout;
}

std::string_view LogoutLayout::scopeLabel() const noexcept {
    return kStorageScopeLabel;
}

// The root comes first because the lock file lies in it. `lock` is a local, so it covers the whole
// of admitJournal and is dropped on return; later calls work without it.
bool LogoutLayout::provision() const {
    const std::lock_guard guard(provisionMutex());
    if (!ensureProtectedDirectory(root_)) {
        return false;
    }
    const std::string lockPath = posix::joinPath(root_, kProvisionLockName);
    const posix::Descriptor lock = acquireFileLock(lockPath);
    return lock.valid() && protectExistingPath(lockPath, true) && admitJournal();
}

bool LogoutLayout::admitJournal() const {
    // An empty answer means existence could not be determined. Taking that for "absent" could
    // start a new journal beside one that is already admitted.
    const std::optional<bool> marked = pathExists(admittedMarkerPath_);
    if (!marked) {
        return false;
    }
    // Once the marker exists the journal is only checked, not created. A journal that vanished or
    // broke later makes opening fail, so intents lost with it are not hidden behind an empty new
    // one.
    if (*marked) {
        return isJournalAdmitted() && protectJournalFiles() && prepareJournal(journalPath_, VESK_LOGOUT_PREPARE_CHECK);
    }
    if (!ensureProtectedDirectory(logoutDirectory_)) {
        return false;
    }
    const std::optional<bool> journalExists = pathExists(journalPath_);
    if (!journalExists) {
        return false;
    }
    if (!*journalExists) {
        if (!prepareJournal(journalPath_, VESK_LOGOUT_PREPARE_CREATE)) {
            return false;
        }
    } else {
        if (!protectExistingPath(journalPath_, true)) {
            return false;
        }
        // Without a marker, a journal can be left from a run that ended before the last step. If
        // it passes the check it is kept, and only the marker is still to be written.
        if (!prepareJournal(journalPath_, VESK_LOGOUT_PREPARE_CHECK)) {
            // Only an empty leftover is replaced; a journal with content is never deleted.
            if (!readFileBounded(journalPath_, 0) || !removeFile(journalPath_)) {
                return false;
            }
            // SQLite would take a side file left under the old name as belonging to the new
            // database, so these go too. The folder is then flushed to make the removals durable
            // before a file of the same name is created.
            for (const char* suffix : kDatabaseSideSuffixes) {
                if (!removeFile(journalPath_ + suffix)) {
                    return false;
                }
            }
            if (!flushDirectory(logoutDirectory_) || !prepareJournal(journalPath_, VESK_LOGOUT_PREPARE_CREATE)) {
                return false;
            }
        }
    }
    if (!protectJournalFiles()) {
        return false;
    }
    // Written last, and atomically: the marker vouches for everything above. A crash before it
    // leaves the unmarked state, which the next open goes through again.
    const std::uint8_t marker[] = {static_cast<std::uint8_t>(kAdmittedMarkerByte)};
    return writeFileAtomically(admittedMarkerPath_, marker, true) && protectExistingPath(admittedMarkerPath_, true);
}

bool LogoutLayout::isJournalAdmitted() const {
    if (!protectExistingPath(admittedMarkerPath_, true)) {
        return false;
    }
    // The size test is needed because an empty file also fits the limit of 1 byte. The marker is
    // read from disk on each call and not remembered, so a later change to it takes effect at
    // once.
    const std::optional<std::vector<std::uint8_t>> marker = readFileBounded(admittedMarkerPath_, 1);
    return marker && marker->size() == 1 && marker->front() == static_cast<std::uint8_t>(kAdmittedMarkerByte);
}

bool LogoutLayout::protectJournalFiles() const {
    return protectExistingPath(logoutDirectory_, false) && protectExistingPath(journalPath_, true) &&
           protectDatabaseSideFiles(journalPath_);
}

std::string LogoutLayout::profilePath(std::string_view name) const {
    return isValidProfileName(name) ? posix::joinPath(profilesDirectory_, name) : std::string{};
}

std::string LogoutLayout::runtimeDatabasePath(std::string_view name) const {
    const std::string folder = profilePath(name);
    // More than a getter: the folders are ensured from the outside in, because each one lies in
    // the one before. An empty result means either a bad name or a folder that could not be
    // ensured.
    if (folder.empty() || !ensureProtectedDirectory(root_) || !ensureProtectedDirectory(profilesDirectory_) ||
        !ensureProtectedDirectory(folder)) {
        return {};
    }
    return posix::joinPath(folder, kRuntimeDatabaseName);
}

HostCallbackAnswer LogoutLayout::prepareProfileDirectory(std::string_view name, std::string_view databasePath,
                                                         std::uint32_t mode) const {
    const std::string expected = runtimeDatabasePath(name);
    if (expected.empty()) {
        return isValidProfileName(name) ? Answer::failure : Answer::invalidArgument;
    }
    // The caller's path must match the computed one byte for byte, so protection cannot be pointed
    // at another file. Prepare is then already done, since the folders were ensured while
    // computing it; apply goes on to the database and its side files.
    if (databasePath != expected) {
        return Answer::invalidArgument;
    }
    if (mode == numberOf(ProtectMode::prepare)) {
        return Answer::success;
    }
    if (mode != numberOf(ProtectMode::apply)) {
        return Answer::invalidArgument;
    }
    return protectExistingPath(expected, true) && protectDatabaseSideFiles(expected) ? Answer::success
                                                                                       : Answer::failure;
}

HostCallbackAnswer LogoutLayout::claimProfileOwner(std::string_view name, std::uint32_t mode) const {
    const bool prepare = mode == numberOf(ProtectMode::prepare);
    if (!isValidProfileName(name) || (!prepare && mode != numberOf(ProtectMode::apply))) {
        return Answer::invalidArgument;
    }
    if (!isJournalAdmitted() || !protectJournalFiles()) {
        return Answer::failure;
    }
    const std::string path = posix::joinPath(logoutDirectory_, std::string(name) + kOwnerLockSuffix);
    const std::optional<bool> exists = pathExists(path);
    if (!exists) {
        return Answer::failure;
    }
    // At prepare the owner lock file may not have been created yet, so its absence is fine. At
    // apply it goes on to protection like an existing one.
    if (prepare && !*exists) {
        return Answer::success;
    }
    return protectExistingPath(path, true) ? Answer::success : Answer::failure;
}

std::string LogoutLayout::logoutDirectory(std::string_view name) const {
    // The name is only validated and does not shape the answer: each valid profile gets the same
    // folder.
    if (!isValidProfileName(name) || !isJournalAdmitted() || !protectExistingPath(logoutDirectory_, false)) {
        return {};
    }
    return logoutDirectory_;
}

HostCallbackAnswer LogoutLayout::removeProfileStorage(std::string_view name) const {
    const std::string folder = profilePath(name);
    if (folder.empty()) {
        return Answer::invalidArgument;
    }
    // A folder that is already gone counts as success, so a removal that was interrupted or is
    // repeated can still finish.
    const std::optional<bool> exists = pathExists(folder);
    if (!exists) {
        return Answer::failure;
    }
    if (*exists && (!removeTreeProtected(folder) || !flushDirectory(profilesDirectory_))) {
        return Answer::failure;
    }
    // An undetermined existence is an empty optional and not equal to false, so success needs a
    // definite "not there".
    return pathExists(folder) == std::optional<bool>(false) ? Answer::success : Answer::failure;
}

std::unique_ptr<LogoutOperationOwner> LogoutLayout::acquireLogoutOperation() const {
    // exchange tests and sets in one step, so of two threads arriving together one gets null
    // before any file is touched.
    if (logoutRunning().exchange(true)) {
        return nullptr;
    }
    const std::string path = posix::joinPath(root_, kLogoutOperationLockName);
    posix::Descriptor lock = openLockFile(path);
    if (lock.valid() && protectExistingPath(path, true) &&
        posix::tryLockFirstByte(lock.get()) == posix::LockAttempt::locked) {
        return std::make_unique<LogoutOperationOwner>(std::move(lock));
    }
    // Without this reset, one failed try would keep later ones in this process from starting.
    logoutRunning().store(false);
    return nullptr;
}

PendingIntent LogoutLayout::nextPendingIntent(std::string_view cursor) const {
    PendingIntent answer;
    // Early returns hand back the default PendingIntent; only the end of the journal and a fully
    // checked row set a status below.
    if (!isValidCursor(cursor) || !isJournalAdmitted() || !protectJournalFiles()) {
        return answer;
    }
    const VeskLogoutJournalNextRequestV1 request{sizeof(VeskLogoutJournalNextRequestV1), 1, 0, 0,
                                                 textView(journalPath_), textView(cursor)};
    VeskLogoutJournalNextResultV1 result{};
    result.size = sizeof result;
    result.version = 1;
    // `ran` only means the arguments were accepted; whether a row was found is in result.status.
    if (vesk_logout_journal_next(&request, &result) != VESK_RUNTIME_RETURN_RAN) {
        return answer;
    }
    if (result.status == VESK_LOGOUT_NEXT_END) {
        answer.status = PendingIntentStatus::noFurther;
        return answer;
    }
    const auto state = static_cast<LogoutIntentState>(result.state);
    if (result.status != VESK_LOGOUT_NEXT_FOUND || !isLogoutState(state) || result.nameLength == 0 ||
        result.nameLength > sizeof result.name) {
        return answer;
    }
    const std::string_view name(result.name, result.nameLength);
    // The name must lie strictly beyond the cursor. pendingIntentFor relies on this to finish: a
    // repeated or earlier name would send it round in circles.
    if (!isValidProfileName(name) || !sortsAfter(name, cursor)) {
        return answer;
    }
    answer.status = PendingIntentStatus::found;
    answer.profile = std::string(name);
    answer.state = state;
    return answer;
}

PendingIntent LogoutLayout::pendingIntentFor(std::string_view name) const {
    if (!isValidProfileName(name)) {
        return PendingIntent{};
    }
    std::string cursor;
    // Walks the rows from the start, reopening the journal for each. With rows "a" and "c" and the
    // name "b" it passes both and returns the end answer; a failure on the way is returned as it
    // is.
    while (true) {
        PendingIntent next = nextPendingIntent(cursor);
        if (next.status != PendingIntentStatus::found || next.profile == name) {
            return next;
        }
        cursor = std::move(next.profile);
    }
}

bool protectDatabaseSideFiles(std::string_view databasePath) {
    for (const char* suffix : kDatabaseSideSuffixes) {
        const std::string path = std::string(databasePath) + suffix;
        const std::optional<bool> exists = pathExists(path);
        // A missing side file is fine, as SQLite creates and removes such files as it works. One
        // whose existence cannot be determined is treated as a failure.
        if (!exists || (*exists && !protectExistingPath(path, true))) {
            return false;
        }
    }
    return true;
}

posix::Descriptor acquireFileLock(std::string_view path) {
    posix::Descriptor lock = openLockFile(path);
    if (!lock.valid()) {
        return lock;
    }
    for (std::uint32_t attempt = 1; attempt <= kProvisionLockAttempts; ++attempt) {
        const posix::LockAttempt tried = posix::tryLockFirstByte(lock.get());
        if (tried == posix::LockAttempt::locked) {
            return lock;
        }
        // Only a busy lock is worth another try; other errors end the loop at once. No pause
        // follows the last attempt, so 3 attempts would mean 2 pauses.
        if (tried != posix::LockAttempt::busy || attempt == kProvisionLockAttempts) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kProvisionLockPauseMilliseconds));
    }
    return posix::Descriptor{};
}

}  // namespace vesk::windows_platform
