// The hand-over to the running instance over a real local socket: the line reader, the server's
// answers to the second start, a socket file left behind, a live instance never displaced, a
// closed server taking its socket file away, and the same-user rule against a real process of
// another user, on either side of the socket.
#include "app/shell/hand_over.h"

#include "kit/support/event_loop.h"
#include "runtime/support/temp_database.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

namespace vesk::app {
namespace {

using kit::testing::runUntil;

constexpr int kHandOverDeadlineMs = 10000;
constexpr int kConnectMs = 2000;

// The address of a local socket at `path`, for the raw calls of a forked child.
sockaddr_un unixAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return address;
}

// A user other than the tests' own (root), that a forked child turns into.
struct OtherUser {
    uid_t uid;
    gid_t gid;
    // Async-signal-safe, for use after fork.
    bool become() const { return ::setgid(gid) == 0 && ::setuid(uid) == 0; }
};

struct ReaderCase {
    const char* name;
    QList<QByteArray> chunks;
    QList<HandOverRequest> expected;
    bool refused;
};

TEST(HandOverReaderTest, UnderstandsOnlyWholeActivateAndQuitLines) {
    using R = HandOverRequest;
    const ReaderCase cases[] = {
        {"activate", {"activate\n"}, {R::Activate}, false},
        {"two lines", {"quit\nactivate\n"}, {R::Quit, R::Activate}, false},
        {"split across reads", {"acti", "vate", "\n"}, {R::Activate}, false},
        {"no end yet", {"activate"}, {}, false},
        {"other word", {"open\nactivate\n"}, {}, true},
        {"letter case", {"Activate\n"}, {}, true},
        {"carriage return", {"quit\r\n"}, {}, true},
        {"empty line", {"\n"}, {}, true},
        {"too long without end", {"activateactivate"}, {}, true},
        {"nothing after refusal", {"x\n", "activate\n"}, {}, true},
    };
    for (const ReaderCase& c : cases) {
        HandOverReader reader;
        QList<HandOverRequest> got;
        for (const QByteArray& chunk : c.chunks) got += reader.feed(chunk);
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(reader.refused(), c.refused) << c.name;
    }
}

class HandOverTest : public ::testing::Test {
protected:
    QString socketPath() const { return QString::fromStdString((folder_.path() / "halvo-test.socket").string()); }
    runtime::testing::TempFolder folder_;
};

TEST_F(HandOverTest, SecondStartShowsTheRunningWindowUnlessStartedInTheBackground) {
    EXPECT_FALSE(handOverToRunningInstance(socketPath(), true, kConnectMs));  // nobody runs yet

    HandOverServer server(kConnectMs);
    ASSERT_EQ(server.listen(socketPath()), HandOverListen::Listening);
    QSignalSpy activated(&server, &HandOverServer::activateRequested);
    QSignalSpy quit(&server, &HandOverServer::quitRequested);

    EXPECT_TRUE(handOverToRunningInstance(socketPath(), true, kConnectMs));
    ASSERT_TRUE(runUntil([&] { return activated.size() == 1; }, kHandOverDeadlineMs, "the activation"));

    // A background start only finds the instance; a later quit shows its connection was served.
    EXPECT_TRUE(handOverToRunningInstance(socketPath(), false, kConnectMs));
    QLocalSocket client;
    client.connectToServer(socketPath());
    ASSERT_TRUE(client.waitForConnected(kConnectMs));
    client.write("quit\n");
    ASSERT_TRUE(runUntil([&] { return quit.size() == 1; }, kHandOverDeadlineMs, "the quit"));
    EXPECT_EQ(activated.size(), 1);
}

TEST_F(HandOverTest, AnUnknownLineClosesTheConnectionWithoutActing) {
    HandOverServer server(kConnectMs);
    ASSERT_EQ(server.listen(socketPath()), HandOverListen::Listening);
    QSignalSpy activated(&server, &HandOverServer::activateRequested);
    QLocalSocket client;
    client.connectToServer(socketPath());
    ASSERT_TRUE(client.waitForConnected(kConnectMs));
    client.write("raise\nactivate\n");
    ASSERT_TRUE(runUntil([&] { return client.state() == QLocalSocket::UnconnectedState; }, kHandOverDeadlineMs,
                         "the connection closed"));
    EXPECT_EQ(activated.size(), 0);
}

TEST_F(HandOverTest, ReplacesASocketLeftBehindButNeverALiveOne) {
    // A socket file whose program is gone: bound, never listened on, closed.
    const std::string path = socketPath().toStdString();
    const int dead = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = unixAddress(path);
    ASSERT_EQ(::bind(dead, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(dead);

    HandOverServer first(kConnectMs);
    ASSERT_EQ(first.listen(socketPath()), HandOverListen::Listening);
    HandOverServer second(kConnectMs);
    EXPECT_EQ(second.listen(socketPath()), HandOverListen::Answered);

    QSignalSpy activated(&first, &HandOverServer::activateRequested);
    EXPECT_TRUE(handOverToRunningInstance(socketPath(), true, kConnectMs));
    EXPECT_TRUE(runUntil([&] { return activated.size() == 1; }, kHandOverDeadlineMs, "the first instance activated"));
}

// Closing takes the server's own socket file away, so the next program to hold the lock listens
// there at once; a server that no longer listens may listen again.
TEST_F(HandOverTest, ClosingRemovesTheSocketAndTheServerCanListenAgain) {
    HandOverServer server(kConnectMs);
    ASSERT_EQ(server.listen(socketPath()), HandOverListen::Listening);
    server.close();
    EXPECT_FALSE(server.isListening());
    EXPECT_FALSE(QFileInfo::exists(socketPath()));
    EXPECT_FALSE(handOverToRunningInstance(socketPath(), false, kConnectMs));
    server.close();  // twice is harmless

    ASSERT_EQ(server.listen(socketPath()), HandOverListen::Listening);
    EXPECT_EQ(server.listen(socketPath()), HandOverListen::Listening);  // already does
    QSignalSpy activated(&server, &HandOverServer::activateRequested);
    EXPECT_TRUE(handOverToRunningInstance(socketPath(), true, kConnectMs));
    EXPECT_TRUE(runUntil([&] { return activated.size() == 1; }, kHandOverDeadlineMs, "the activation"));
}

TEST(HandOverPeerTest, AllowsOnlyAKnownPeerOfTheSameUser) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(peerUserOf(pair[0]), ::geteuid());
    EXPECT_TRUE(handOverPeerAllowed(pair[0], ::geteuid()));
    EXPECT_FALSE(handOverPeerAllowed(pair[0], ::geteuid() + 1));
    ::close(pair[0]);
    ::close(pair[1]);
    // Not a socket: the kernel names no peer, so it is refused.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    EXPECT_EQ(peerUserOf(pipeEnds[0]), std::nullopt);
    EXPECT_FALSE(handOverPeerAllowed(pipeEnds[0], ::geteuid()));
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

TEST_F(HandOverTest, AProcessOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const OtherUser other{nobody->pw_uid, nobody->pw_gid};

    HandOverServer server(kConnectMs);
    ASSERT_EQ(server.listen(socketPath()), HandOverListen::Listening);
    QSignalSpy activated(&server, &HandOverServer::activateRequested);
    // Opened up on purpose, so that only the peer check stands between the other user and us.
    const std::string path = socketPath().toStdString();
    ASSERT_EQ(::chmod(folder_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0777), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls from here on. The alarm ends a child the server kept talking to.
        if (!other.become()) ::_exit(2);
        ::alarm(20);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = unixAddress(path);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) ::_exit(3);
        // The server may close the connection before the line is written; that is the refusal too.
        ::signal(SIGPIPE, SIG_IGN);
        const char line[] = "activate\n";
        const ssize_t written = ::write(fd, line, sizeof(line) - 1);
        static_cast<void>(written);
        char byte;
        while (::read(fd, &byte, 1) > 0) {
        }
        ::_exit(0);  // the server closed the connection
    }
    int status = 0;
    ASSERT_TRUE(runUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, kHandOverDeadlineMs,
                         "the other user's process ends"));
    ASSERT_TRUE(WIFEXITED(status)) << "the connection was kept open";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(activated.size(), 0);

    // The same request from this user is still served.
    EXPECT_TRUE(handOverToRunningInstance(socketPath(), true, kConnectMs));
    EXPECT_TRUE(runUntil([&] { return activated.size() == 1; }, kHandOverDeadlineMs, "the activation"));
}

TEST_F(HandOverTest, ASecondStartDoesNotHandOverToAnotherUsersSocket) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const OtherUser other{nobody->pw_uid, nobody->pw_gid};
    // A shared folder, as the temporary folder is when no per-user runtime folder exists.
    ASSERT_EQ(::chmod(folder_.path().c_str(), 0777), 0);
    const std::string path = socketPath().toStdString();

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another user's server at our instance's path; only async-signal-safe calls from here on.
        ::close(ready[0]);
        if (!other.become()) ::_exit(2);
        ::alarm(20);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = unixAddress(path);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) ::_exit(3);
        ::chmod(path.c_str(), 0777);
        if (::listen(fd, 4) != 0) ::_exit(4);
        const char byte = 'r';
        if (::write(ready[1], &byte, 1) != 1) ::_exit(5);
        for (;;) {
            const int client = ::accept(fd, nullptr, nullptr);
            if (client >= 0) ::close(client);
        }
    }
    ::close(ready[1]);
    char byte = 0;
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);

    const bool handedOver = listening && handOverToRunningInstance(socketPath(), true, kConnectMs);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(listening) << "the other user's server did not start";
    EXPECT_FALSE(handedOver);
}

}  // namespace
}  // namespace vesk::app
