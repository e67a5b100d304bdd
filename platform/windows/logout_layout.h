// The logout layout: the client's view of the data folder's runtime area ("runtime"). It knows
// where every runtime file of every profile lives, creates and protects those folders, serves the
// runtime's host callbacks for the database path, the logout folder and the protection of files,
// removes a profile's storage when a logout erases it, and admits the logout journal before
// anything relies on it. Paths, for a root R:
//   R/.logout-provision.owner.lock     locked while the layout is provisioned
//   R/.logout-operation.owner.lock     locked for the whole of one logout operation
//   R/.logout-journal-admitted-v1      the admission marker: exactly the byte "1"
//   R/logout-v1/logout.sqlite3         the logout journal (and its "-journal", "-wal", "-shm")
//   R/logout-v1/<profile>.owner.lock   the profile owner lock (made and locked by the runtime)
//   R/profiles/<profile>/runtime.sqlite3 and the profile's other files
// Every folder and file is owner-only. Lock files hold no data: only an open-file-description
// lock on byte 0 matters (posix/file_lock.h).
//
// Admission: the journal is admitted once the marker holds "1"; the marker is written last, after
// the journal exists and passes its check. Before that a zero-byte journal left behind is
// replaced; a non-empty journal that fails its check is never deleted and admission fails.
//
// Concurrency: provisioning is serialised in the process by one static mutex and across
// processes by the provisioning lock (up to 50 tries, 100 ms apart). Logout operations are
// serialised in the process by one atomic flag, checked first so a second claim fails at once,
// and across processes by the operation lock (one try). The host-callback services take no lock.
#pragma once

#include "windows/host_callback_answer.h"
#include "windows/logout_record.h"

#include "posix/descriptor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vesk::windows_platform {

// Holds the logout operation lock; releasing it drops the lock and clears the process's flag.
class LogoutOperationOwner {
public:
    explicit LogoutOperationOwner(posix::Descriptor lockFile) noexcept : lockFile_(std::move(lockFile)) {}
    ~LogoutOperationOwner();
    LogoutOperationOwner(LogoutOperationOwner&& other) noexcept = default;
    LogoutOperationOwner& operator=(LogoutOperationOwner&& other) noexcept;
    LogoutOperationOwner(const LogoutOperationOwner&) = delete;
    LogoutOperationOwner& operator=(const LogoutOperationOwner&) = delete;

private:
    void release() noexcept;

    posix::Descriptor lockFile_;
};

enum class PendingIntentStatus : std::uint32_t {
    found = 0,
    noFurther = 1,
    failure = 2,
};

struct PendingIntent {
    PendingIntentStatus status = PendingIntentStatus::failure;
    std::string profile;                                 // with found only
    LogoutIntentState state = LogoutIntentState::none;  // with found only
};

class LogoutLayout {
public:
    // The layout over `root` (a normal absolute path whose parent exists), provisioned; nothing
    // when the path is refused or provisioning fails.
    static std::unique_ptr<LogoutLayout> open(std::string_view root);

    LogoutLayout(const LogoutLayout&) = delete;
    LogoutLayout& operator=(const LogoutLayout&) = delete;

    const std::string& root() const noexcept { return root_; }
    std::string_view scopeLabel() const noexcept;
    const std::string& journalPath() const noexcept { return journalPath_; }
    const std::string& admittedMarkerPath() const noexcept { return admittedMarkerPath_; }
    const std::string& profilesDirectory() const noexcept { return profilesDirectory_; }

    // The profile's folder, or empty for an invalid name.
    std::string profilePath(std::string_view name) const;
    // The profile's database path after its folders were made, or empty.
    std::string runtimeDatabasePath(std::string_view name) const;
    // `mode` is a ProtectMode number: prepare answers success once the folders exist; apply
    // protects the database and its side files. invalidArgument for another path than
    // runtimeDatabasePath's, an invalid name or another mode.
    HostCallbackAnswer prepareProfileDirectory(std::string_view name, std::string_view databasePath,
                                               std::uint32_t mode) const;
    // The profile owner lock file: prepare accepts a missing one; apply (or an existing file) must
    // protect it. Needs the admitted journal.
    HostCallbackAnswer claimProfileOwner(std::string_view name, std::uint32_t mode) const;
    // The logout folder for a valid name once the journal is admitted; empty otherwise.
    std::string logoutDirectory(std::string_view name) const;
    // Removes the profile's folder; success when it is gone.
    HostCallbackAnswer removeProfileStorage(std::string_view name) const;
    // The operation lock, or nothing when a logout operation already runs here or elsewhere.
    std::unique_ptr<LogoutOperationOwner> acquireLogoutOperation() const;
    // The first profile with a pending intent after `cursor` in byte order (empty: the first).
    PendingIntent nextPendingIntent(std::string_view cursor) const;
    // The pending intent of one profile (noFurther when it has none).
    PendingIntent pendingIntentFor(std::string_view name) const;

private:
    explicit LogoutLayout(std::string root);

    bool provision() const;
    bool admitJournal() const;
    bool isJournalAdmitted() const;
    bool protectJournalFiles() const;

    std::string root_;
    std::string logoutDirectory_;
    std::string journalPath_;
    std::string admittedMarkerPath_;
    std::string profilesDirectory_;
};

// Protects the existing side files ("-journal", "-wal", "-shm") of a database; missing ones are
// skipped.
bool protectDatabaseSideFiles(std::string_view databasePath);

// Opens (creating 0600 if missing, never through a link) a lock file that must be a regular file
// with one link, and locks its byte 0, trying up to 50 times 100 ms apart while it is held
// elsewhere. Invalid when it cannot.
posix::Descriptor acquireFileLock(std::string_view path);

}  // namespace vesk::windows_platform
