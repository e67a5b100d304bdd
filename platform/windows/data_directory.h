// The data folder: where everything the program stores for this user lives, the single-instance
// lock that lets one process at a time use it, and the reset that wipes an installation.
//
// The data root is "Halvo" inside a base folder: the folder named by HALVO_DATA_DIRECTORY, or,
// when that is unset or empty, the per-user generic data location. The base must exist and is
// canonicalised with the links on the way resolved (the one place where a link is followed), and
// refused when another user could change it or a folder above it; below the root nothing is
// followed. Layout, for a root R:
//   R/.instance.lock          the instance lock file: empty, never deleted
//   R/preferences.ini         the desktop shell's settings
//   R/auth-v1/current         the sign-in record (auth_record_store.h)
//   R/runtime-secrets-v1/...  the runtime secret files (runtime_secret_store.h)
//   R/updates/...             the update feed copy and download
//   R/runtime/...             the logout layout and the profiles (logout_layout.h)
//
// The instance lock is an open-file-description lock on byte 0 of ".instance.lock", taken with
// one try: a second open — in this process, or in any other, a forked child included — finds it
// held and reports already-running. A DataDirectory holds it for its whole life; destroying it
// closes the lock first and then releases the logout layout.
//
// While a DataDirectory is open its root is held (posix/walk.h): every file the program's own
// folder layer opens in the data folder is reached below that descriptor, so a root renamed away
// and replaced meanwhile is never read or written (SQLite opens its databases by path; the base
// check above keeps others from doing that).
#pragma once

#include "windows/logout_layout.h"

#include "posix/descriptor.h"
#include "posix/trusted_folders.h"
#include "posix/walk.h"

#include <memory>
#include <string>
#include <string_view>

namespace vesk::windows_platform {

// Six UTF-8 paths; all empty is the unusable layout, which every operation refuses.
struct DataDirectoryLayout {
    std::string root;
    std::string runtime;
    std::string runtimeSecrets;
    std::string auth;
    std::string preferences;
    std::string updates;

    bool usable() const noexcept { return !root.empty(); }
};

// The layout of this user's data folder, or the unusable layout when no base folder resolves.
// Reads the environment at every call; touches the disk only to canonicalise the base.
DataDirectoryLayout resolveDataRoot();

// The layout of the data root inside an existing base folder (canonicalised), or unusable; a base
// that another user can change (posix/trusted_folders.h) is unusable too.
DataDirectoryLayout layoutInBase(std::string_view base);

// The folder that makes the base of this user's data folder unsafe and why (posix/trusted_folders.h),
// or none (also when no base resolves).
posix::UntrustedFolder unsafeDataBaseFolder();

// The canonical path of an existing folder (links on the way resolved), or empty for anything
// else, a relative path included.
std::string canonicalDirectory(std::string_view path);

// Creates the root (0700) when missing and takes the instance lock. Invalid when it fails; then
// `alreadyRunning`, when given, is true exactly when another open holds the lock. A root that
// cannot be made or used (a link, another user's folder) is left as it is and said once on stderr,
// naming it and what is wrong with it (posix/protection_report.h).
posix::Descriptor acquireInstanceLock(const DataDirectoryLayout& layout, bool* alreadyRunning);

class DataDirectory {
public:
    // Takes the instance lock, removes the temporary files that killed writes left in the auth,
    // runtime secrets, runtime and updates trees (atomic_write.h), and opens the logout layout;
    // nothing when the lock or the layout fails (the lock is then released at once).
    // `alreadyRunning` as for acquireInstanceLock.
    static std::unique_ptr<DataDirectory> open(DataDirectoryLayout layout, bool* alreadyRunning);

    ~DataDirectory();
    DataDirectory(const DataDirectory&) = delete;
    DataDirectory& operator=(const DataDirectory&) = delete;

    const DataDirectoryLayout& layout() const noexcept { return layout_; }
    LogoutLayout& logoutLayout() const noexcept { return *logoutLayout_; }

private:
    DataDirectory(DataDirectoryLayout layout, std::unique_ptr<posix::HeldFolder> root, posix::Descriptor instanceLock,
                  std::unique_ptr<LogoutLayout> logout);

    DataDirectoryLayout layout_;
    std::unique_ptr<posix::HeldFolder> root_;  // gone last
    posix::Descriptor instanceLock_;
    std::unique_ptr<LogoutLayout> logoutLayout_;
};

// Removes, under the instance lock and in this order, the auth tree, the runtime secrets tree, the
// runtime tree, the preferences file and the updates tree, stopping at the first failure; a
// missing item counts as removed. True only when the lock was taken and all five went; the root
// and its lock file stay. The owner destroys its DataDirectory first, or the reset finds the lock
// held.
bool resetInstallation(const DataDirectoryLayout& layout, bool* alreadyRunning);

}  // namespace vesk::windows_platform
