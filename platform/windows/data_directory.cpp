/*
 * Finds the base folder, derives the paths of the data folder from it, and guards their use with a
 * lock that one holder at a time can have. A layout is plain text until acquireInstanceLock
 * creates the root and locks a file in it. DataDirectory::open builds on that lock: it holds the
 * root, clears leftovers, reseals old values and opens the logout layout, in that order.
 * resetInstallation takes the same lock, so it cannot run beside an open DataDirectory on the same
 * root.
 */
#include "windows/data_directory.h"

#include "windows/local_store_limits.h"
#include "windows/protected_files.h"
#include "windows/protected_value_reseal.h"

#include "posix/atomic_write.h"
#include "posix/file_lock.h"
#include "posix/owner_only.h"
#include "posix/paths.h"
#include "posix/protection_report.h"
#include "posix/trusted_folders.h"
#include "posix/walk.h"

#include <QByteArray>
#include <QDir>
#include <QStandardPaths>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <system_error>

namespace vesk::windows_platform {

namespace {

void setFlag(bool* flag, bool value) {
    if (flag != nullptr) {
        *flag = value;
    }
}

// The one line for a data folder that cannot be made or used (a link, another user's), after the
// attempt failed with `error`: it is left as it is.
void reportUnusableDataFolder(const std::string& root, int error) {
    int failure = 0;
    // When even the parent cannot be opened, the object itself cannot be examined, so the reason
    // comes from the walk's own error instead of the one passed in.
    const std::optional<posix::ParentAndName> parent = posix::openParentNoFollow(root, &failure);
    const std::string reason =
        parent ? posix::unusableObjectReasonAt(parent->parent.get(), parent->name, posix::ExpectedObject::folder,
                                               std::nullopt, error)
               : std::generic_category().message(failure);
    posix::reportProtectionOnce("the data folder " + root + " cannot be used: " + reason + "; it is left as it is");
}

}  // namespace

std::string canonicalDirectory(std::string_view path) {
    if (!posix::isValidStoragePath(path) || path.front() != '/' || path.size() >= PATH_MAX) {
        return {};
    }
    const std::string text(path);
    char resolved[PATH_MAX];
    struct stat status {};
    // realpath needs text that ends in a zero byte, hence the copy above. It also succeeds for a
    // plain file, so the result is tested for being a folder.
    if (::realpath(text.c_str(), resolved) == nullptr || ::stat(resolved, &status) != 0 || !S_ISDIR(status.st_mode)) {
        return {};
    }
    const std::string canonical(resolved);
    // The file system root is let through by name, next to the test for normal absolute paths.
    return canonical == "/" || posix::isNormalAbsolutePath(canonical) ? canonical : std::string{};
}

DataDirectoryLayout layoutInBase(std::string_view base) {
    const std::string canonical = canonicalDirectory(base);
    // The canonical path is judged, not the one given, so the folders checked are those that links
    // really lead to.
    if (canonical.empty() || posix::folderOthersCanChange(canonical).cause != posix::FolderDistrust::none) {
        return {};
    }
    const std::string root = posix::joinPath(canonical, kDataFolderName);
    if (!posix::isNormalAbsolutePath(root)) {
        return {};
    }
    // The values are matched to the fields by position. All six are strings, so a swapped pair
    // would still compile and send one store into another's folder.
    return DataDirectoryLayout{root,
                               posix::joinPath(root, kRuntimeFolderName),
                               posix::joinPath(root, kRuntimeSecretsFolderName),
                               posix::joinPath(root, kAuthFolderName),
                               posix::joinPath(root, kPreferencesFileName),
                               posix::joinPath(root, kUpdatesFolderName)};
}

namespace {

QByteArray dataBaseText() {
    QString base = qEnvironmentVariable(kDataDirectoryEnvironment);
    // A variable that is set but empty counts as unset.
    if (base.isEmpty()) {
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    }
    return QDir::toNativeSeparators(base).toUtf8();
}

}  // namespace

DataDirectoryLayout resolveDataRoot() {
    // The view passed on points into this array, so it needs a name that lives through the call.
    const QByteArray text = dataBaseText();
    return layoutInBase(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

// Looks at the same base as resolveDataRoot, so after an unusable layout it can tell whether a
// distrusted folder was the cause.
posix::UntrustedFolder unsafeDataBaseFolder() {
    const QByteArray text = dataBaseText();
    const std::string canonical =
        canonicalDirectory(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    return canonical.empty() ? posix::UntrustedFolder{} : posix::folderOthersCanChange(canonical);
}

posix::Descriptor acquireInstanceLock(const DataDirectoryLayout& layout, bool* alreadyRunning) {
    // Cleared up front, so that a return before the lock attempt never reports another instance.
    setFlag(alreadyRunning, false);
    if (!layout.usable()) {
        return posix::Descriptor{};
    }
    // Reset so that the report below does not pick up an error left by some earlier call.
    errno = 0;
    if (!ensureProtectedDirectory(layout.root)) {
        reportUnusableDataFolder(layout.root, errno);
        return posix::Descriptor{};
    }
    // The lock file is opened relative to this descriptor, so a root replaced after this point
    // does not redirect the open. Close-on-exec matters too: a program started from here would
    // otherwise inherit the descriptor and keep the lock alive.
    const posix::Descriptor root = posix::openDirectoryNoFollow(layout.root);
    if (!root.valid()) {
        return posix::Descriptor{};
    }
    // Nothing is ever written to the lock file.
    posix::Descriptor lock(::openat(root.get(), kInstanceLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                    posix::kOwnerOnlyFileMode));
    // The mode given to openat applies only to a file it creates, so one that already exists is
    // brought to owner-only here.
    if (!lock.valid() || !protectExistingPath(posix::joinPath(layout.root, kInstanceLockName), true)) {
        return posix::Descriptor{};
    }
    const posix::LockAttempt attempt = posix::tryLockFirstByte(lock.get());
    if (attempt != posix::LockAttempt::locked) {
        // Only a busy lock means another holder; an attempt that failed for a different reason
        // leaves the flag false.
        setFlag(alreadyRunning, attempt == posix::LockAttempt::busy);
        return posix::Descriptor{};
    }
    return lock;
}

DataDirectory::DataDirectory(DataDirectoryLayout layout, std::unique_ptr<posix::HeldFolder> root,
                             posix::Descriptor instanceLock, std::unique_ptr<LogoutLayout> logout)
    : layout_(std::move(layout)),
      root_(std::move(root)),
      instanceLock_(std::move(instanceLock)),
      logoutLayout_(std::move(logout)) {}

DataDirectory::~DataDirectory() {
    // Members would otherwise go in reverse order of declaration, the logout layout before the
    // lock. root_ is destroyed after this body has run.
    instanceLock_.reset();
    logoutLayout_.reset();
}

std::unique_ptr<DataDirectory> DataDirectory::open(DataDirectoryLayout layout, bool* alreadyRunning) {
    posix::Descriptor lock = acquireInstanceLock(layout, alreadyRunning);
    if (!lock.valid()) {
        return nullptr;
    }
    auto root = std::make_unique<posix::HeldFolder>(layout.root);
    if (!root->valid()) {
        return nullptr;
    }
    // Under the lock no writer of ours is at work: a "<name>.new" in the data folder's own folders
    // is what a killed write left. The protection key's folder is not among them: other data
    // folders share it.
    for (const std::string* folder : {&layout.auth, &layout.runtimeSecrets, &layout.runtime, &layout.updates}) {
        const posix::Descriptor held = posix::openDirectoryNoFollow(*folder);
        // A folder that cannot be opened, such as one not yet created on a first start, is skipped
        // without failing the open.
        if (held.valid()) {
            posix::removeStaleTemporaries(held.get());
        }
    }
    // Values a previous data-protection key sealed are sealed again under the current one; what
    // is left (a key that cannot be had now) still opens and is done at a later open.
    resealProtectedValues(layout);
    std::unique_ptr<LogoutLayout> logout = LogoutLayout::open(layout.runtime);
    if (!logout) {
        return nullptr;  // the lock goes with `lock`
    }
    // The layout is moved only here, since the steps above still read its paths.
    return std::unique_ptr<DataDirectory>(
        new DataDirectory(std::move(layout), std::move(root), std::move(lock), std::move(logout)));
}

bool resetInstallation(const DataDirectoryLayout& layout, bool* alreadyRunning) {
    const posix::Descriptor lock = acquireInstanceLock(layout, alreadyRunning);
    // Nothing is removed unless the lock is valid, and it is held until the whole chain has run.
    // If the runtime secrets cannot be removed, the auth tree is already gone and the other three
    // remain; a later call passes over what is missing and goes on from there.
    return lock.valid() && removeTreeProtected(layout.auth) && removeTreeProtected(layout.runtimeSecrets) &&
           removeTreeProtected(layout.runtime) && removeFile(layout.preferences) &&
           removeTreeProtected(layout.updates);
}

}  // namespace vesk::windows_platform
