#include "app/session_worker/installer_launcher.h"

#include "posix/descriptor.h"
#include "posix/owner_only.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QList>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

extern char** environ;

namespace vesk::app {
namespace {

constexpr unsigned int kSealedInstaller = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

// The first `size` bytes behind `source` in a memfd sealed against any change; none when a step
// fails or the copy is not exactly that long.
posix::Descriptor sealedCopy(int source, off_t size) {
    posix::Descriptor copy(::memfd_create("halvo-installer", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!copy.valid()) return {};
    off_t offset = 0;
    while (offset < size) {
        const ssize_t sent = ::sendfile(copy.get(), source, &offset, static_cast<size_t>(size - offset));
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return {};  // the file is shorter than it was verified to be
    }
    struct stat status {};
    if (::fstat(copy.get(), &status) != 0 || status.st_size != size) return {};
    if (::fcntl(copy.get(), F_ADD_SEALS, kSealedInstaller) != 0) return {};
    return copy;
}

// Whether the sealed copy's SHA-256 is `sha256` (lower-case hex): what was hashed at the check is
// what starts, however the file changed since.
bool copyHoldsDigest(int copy, const QByteArray& sha256) {
    QFile file;
    if (!file.open(copy, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) || !file.seek(0)) return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return hash.addData(&file) && hash.result().toHex() == sha256;
}

// Closes every descriptor above the standard three except `keep` and `report`; async-signal-safe.
void closeAllBut(int keep, int report) {
    unsigned int first = 3;
    for (const int kept : {std::min(keep, report), std::max(keep, report)}) {
        const auto number = static_cast<unsigned int>(kept);
        if (kept < 0 || number < first) continue;
        if (number > first) ::close_range(first, number - 1, 0);
        first = number + 1;
    }
    ::close_range(first, UINT_MAX, 0);
}

// In the installer's own process: only async-signal-safe calls, the process having been forked
// from a threaded one. Every descriptor but the standard three, the copy and the report pipe
// goes; the copy loses close-on-exec here only, so that a "#!" installer's interpreter can open
// it as /dev/fd/N, and the report pipe closes with the exec. On failure the errno goes up it.
[[noreturn]] void execInstaller(int copy, char* const arguments[], int report) {
    closeAllBut(copy, report);
    if (::fcntl(copy, F_SETFD, 0) == 0) ::fexecve(copy, arguments, environ);
    const int failure = errno;
    [[maybe_unused]] const ssize_t written = ::write(report, &failure, sizeof failure);
    ::_exit(127);
}

}  // namespace

QStringList installerArguments() {
    return {QStringLiteral("--silent"), QStringLiteral("--no-restart")};
}

bool installerFileTrusted(int descriptor) {
    struct stat status {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0) return false;
    // No link at all is the verified file whose name another file took since: still what was hashed.
    return S_ISREG(status.st_mode) && status.st_nlink <= 1 && posix::ownerIsTrusted(status) &&
           posix::modeIsOwnerOnly(status);
}

bool launchInstaller(const kit::VerifiedInstaller& installer) {
    if (!installerFileTrusted(installer.descriptor) || installer.size <= 0) return false;
    const posix::Descriptor copy = sealedCopy(installer.descriptor, static_cast<off_t>(installer.size));
    if (!copy.valid() || !copyHoldsDigest(copy.get(), installer.sha256)) return false;
    // Everything the children use is made before the fork.
    QList<QByteArray> texts{installer.path.toUtf8()};
    for (const QString& argument : installerArguments()) texts.append(argument.toUtf8());
    std::vector<char*> arguments;
    for (QByteArray& text : texts) arguments.push_back(text.data());
    arguments.push_back(nullptr);

    // Closed by a successful exec; a failed one writes its errno first.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        // A session of its own, and a second fork so that the installer is nobody's child here:
        // it outlives the program and never waits as a zombie.
        ::close(report[0]);
        ::setsid();
        const pid_t started = ::fork();
        if (started == 0) execInstaller(copy.get(), arguments.data(), report[1]);
        ::_exit(started < 0 ? 1 : 0);
    }
    ::close(report[1]);
    int exitStatus = 0;
    while (::waitpid(child, &exitStatus, 0) < 0 && errno == EINTR) {
    }
    int failure = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    return got == 0 && WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0;
}

}  // namespace vesk::app
