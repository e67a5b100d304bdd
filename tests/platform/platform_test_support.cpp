/*
 * Gives platform tests their file helpers, raw access-list bytes, scoped guards and seeded logout
 * records. The guards change process state or take a lock in their constructor and undo it in
 * their destructor, so their scope bounds the effect. A seeded record goes from seededIntent
 * through the encoder to seedRaw, which writes it over the journal's own connection.
 */
#include "platform_test_support.h"

#include "schema/sqlite_statement.h"

#include "posix/data_protection.h"
#include "posix/file_lock.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <stdexcept>

namespace vesk::windows_platform::testing {

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// A file that cannot be opened reads as empty, the same as an empty one.
std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The mode given to open is cut by the umask and ignored for an existing file, so chmod sets it
// again: 0666 under umask 022 would otherwise end as 0644.
void writeFile(const std::string& path, std::string_view text, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    ::chmod(path.c_str(), mode);
}

// Looks at a link itself, not its target. The mask drops the file type and keeps the setuid,
// setgid and sticky bits: 0100600 gives 0600.
mode_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// A dangling link counts as existing, since lstat does not follow it.
bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

std::vector<std::uint8_t> accessAclBytes(std::uint32_t version, const std::vector<RawAclEntry>& entries) {
    std::vector<std::uint8_t> bytes;
    // Writes the low byte first whatever the host's order: version 2 in 4 bytes becomes 02 00 00
    // 00. Each entry adds 8 bytes, so two entries give 20 in all.
    const auto put = [&bytes](std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    };
    put(version, 4);
    for (const RawAclEntry& entry : entries) {
        put(static_cast<std::uint16_t>(entry.tag), 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return bytes;
}

// The old value is copied because setenv may invalidate getenv's pointer, and had_ tells an unset
// variable from an empty one. A null value unsets the variable.
ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* previous = std::getenv(name)) {
        had_ = true;
        previous_ = previous;
    }
    if (value == nullptr) {
        ::unsetenv(name);
    } else {
        ::setenv(name, value, 1);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    if (had_) {
        ::setenv(name_.c_str(), previous_.c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedProtectionLockWait::ScopedProtectionLockWait(std::uint32_t milliseconds) {
    posix::setProtectionLockWaitMilliseconds(milliseconds);
}

ScopedProtectionLockWait::~ScopedProtectionLockWait() {
    // Goes back to the default wait, not to the one before, so the end of a nested guard also ends
    // the outer one's setting.
    posix::setProtectionLockWaitMilliseconds(posix::kProtectionLockWaitMilliseconds);
}

// Only the file is created, so its folder must exist already; a failed open or lock leaves held_
// false.
HeldProtectionLock::HeldProtectionLock(const std::string& configHome)
    : fd_(::open((configHome + "/" + posix::kProtectionFolderName + "/" + posix::kProtectionLockFileName).c_str(),
                 O_RDWR | O_CREAT | O_CLOEXEC, 0600)),
      held_(fd_ >= 0 && posix::tryLockFirstByte(fd_) == posix::LockAttempt::locked) {}

HeldProtectionLock::~HeldProtectionLock() { release(); }

void HeldProtectionLock::release() {
    if (fd_ >= 0) ::close(fd_);  // the lock goes with its open file description
    // Makes a second release, such as the destructor's after an explicit one, do nothing.
    fd_ = -1;
    held_ = false;
}

LogoutIntent seededIntent(LogoutIntentState state, std::string_view deviceId) {
    LogoutIntent intent(state);
    intent.logoutId = kLogoutId;
    intent.userId = kUserId;
    intent.deviceId = std::string(deviceId);
    intent.receiptSecret.fill(0xAB);
    if (state == LogoutIntentState::replaced) {
        intent.replacementDeviceId = kReplacementDeviceId;
    }
    return intent;
}

void LogoutFolder::seed(LogoutIntentState state, std::string_view profile, std::string_view deviceId) const {
    // No row is written for this state, and one already there stays.
    if (state == LogoutIntentState::none) {
        return;
    }
    const LogoutIntent intent = seededIntent(state, deviceId);
    seedRaw(profile, encodeLogoutRecord(intent, state, intent.replacementDeviceId));
}

// Takes the bytes as they are, so a test can also store a record the encoder would not produce. A
// row with the same unique key is replaced.
void LogoutFolder::seedRaw(std::string_view profile, const std::vector<std::uint8_t>& record) const {
    runtime::sqlite::Statement insert(journal_->connection(),
                                      "INSERT OR REPLACE INTO logout_intents(profile,record) VALUES(?,?)");
    insert.bindText(1, profile);
    insert.bindBytes(2, record);
    if (insert.step() != SQLITE_DONE) {
        throw std::runtime_error("cannot seed the journal");
    }
}

}  // namespace vesk::windows_platform::testing
