#include "app/session_worker/installer_launcher.h"

#include "posix/owner_only.h"

#include <QByteArray>
#include <QList>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace vesk::app {
namespace {

constexpr mode_t kOwnerExecutableMode = S_IRUSR | S_IWUSR | S_IXUSR;

// In the installer's own process: only async-signal-safe calls, the process having been forked
// from a threaded one. The descriptor loses close-on-exec here only, so that a "#!" installer's
// interpreter can open it as /dev/fd/N. On failure the errno goes up the report pipe.
[[noreturn]] void execInstaller(int descriptor, char* const arguments[], int report) {
    if (::fcntl(descriptor, F_SETFD, 0) == 0) ::fexecve(descriptor, arguments, environ);
    const int failure = errno;
    [[maybe_unused]] const ssize_t written = ::write(report, &failure, sizeof failure);
    ::_exit(127);
}

}  // namespace

QStringList installerArguments() {
    return {QStringLiteral("--silent"), QStringLiteral("--no-restart")};
}

bool makeInstallerExecutable(int descriptor) {
    struct stat status {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0) return false;
    // No link at all is the verified file whose name another file took since: still what was hashed.
    if (!S_ISREG(status.st_mode) || status.st_nlink > 1 || !posix::ownerIsTrusted(status) ||
        !posix::modeIsOwnerOnly(status)) {
        return false;
    }
    // On the descriptor: the file that was hashed, whatever its path names by now.
    return ::fchmod(descriptor, kOwnerExecutableMode) == 0;
}

bool launchInstaller(const kit::VerifiedInstaller& installer) {
    if (!makeInstallerExecutable(installer.descriptor)) return false;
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
        if (started == 0) execInstaller(installer.descriptor, arguments.data(), report[1]);
        ::_exit(started < 0 ? 1 : 0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int failure = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    return got == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vesk::app
