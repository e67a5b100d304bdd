/*
 * Starts a helper script once per process and talks to it over two pipes, its standard input and
 * output. The first line it prints is kept as the bus address; later each keyring restart writes
 * one command line and reads one reply line. Both public functions share one static process
 * record, whose destructor ends the script at exit.
 */
#include "support/private_desktop_session.h"

#include "halvo_test_paths.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

extern char** environ;

namespace vesk::testing {
namespace {

// The running session: its process, and the pipe whose closing ends it.
struct DesktopSessionProcess {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    std::string address;

    // The input is closed before the wait: the script ends on that, so waiting first could block
    // forever.
    ~DesktopSessionProcess() {
        if (pid <= 0) return;
        ::close(input);
        ::close(output);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
};

DesktopSessionProcess& desktopSessionProcess() {
    static DesktopSessionProcess process;
    return process;
}

// Reads byte by byte so that nothing after the newline is taken from the next reply. End of file
// or an error returns what came so far, possibly nothing.
std::string readLine(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

std::string startDesktopSession(DesktopSessionProcess& process) {
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps the script from inheriting the parent's pipe ends; holding its own
    // input's write end, it would never see end of file. The dup2 copies below lose the flag and
    // stay open.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    const char* script = HALVO_PRIVATE_DESKTOP_SESSION;
    char* const arguments[] = {const_cast<char*>(script), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, script, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (spawned != 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        std::fprintf(stderr, "private desktop session: %s could not be started\n", script);
        return {};
    }
    process.pid = pid;
    process.input = toChild[1];
    process.output = fromChild[0];
    const std::string line = readLine(process.output);
    if (line.empty()) std::fprintf(stderr, "private desktop session: no bus address came\n");
    return line;
}

}  // namespace

std::string privateDesktopSession() {
    static std::once_flag started;
    DesktopSessionProcess& process = desktopSessionProcess();
    // A failed start is not tried again: the address stays empty for later callers.
    std::call_once(started, [&process] { process.address = startDesktopSession(process); });
    if (!process.address.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", process.address.c_str(), 1);
    return process.address;
}

bool restartPrivateKeyring(KeyringStart start, const std::string& prompter) {
    DesktopSessionProcess& process = desktopSessionProcess();
    if (privateDesktopSession().empty()) return false;
    // Keeps one caller's command and reply together when several threads restart the keyring.
    static std::mutex mutex;
    const std::lock_guard guard(mutex);
    const char* command =
        start == KeyringStart::locked ? "locked" : start == KeyringStart::empty ? "empty" : "unlocked";
    // For example, locked with prompter ":1.7" sends "locked :1.7" and a newline.
    const std::string text = std::string(command) + (prompter.empty() ? "" : " " + prompter) + "\n";
    if (::write(process.input, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
    return readLine(process.output) == "ready";
}

}  // namespace vesk::testing
