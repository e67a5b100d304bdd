/*
 * Checks that a claim on a profile takes an exclusive lock, reads the stored logout intent and
 * reports both in one result. A claim holds its lock for as long as its owner object lives, so the
 * tests keep a claim in a variable to block others and let temporaries go at once. Conflicts are
 * tried both inside this process and from a forked child. The last test guards a property of POSIX
 * locks: checking a file's protection must not release locks the process already holds on it.
 */
#include "windows/profile_owner_lock.h"
#include "windows/protected_files.h"

#include "platform_test_support.h"

#include "schema/sqlite_statement.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace vesk::windows_platform {
namespace {

using namespace testing;
using State = LogoutIntentState;

// The exit code of a forked child that claims the profile by opening the lock file anew.
int claimInChild(const std::string& directory, std::string_view profile = kProfile) {
    const pid_t child = ::fork();
    if (child == 0) {
        // _exit runs no destructors and no exit handlers, so the child does not tear down the
        // folders and test state it inherited from its parent. Its lock goes when the process
        // ends.
        const ProfileOwnerClaim claim = lockProfileOwner(directory, profile, 0);
        ::_exit(static_cast<int>(claim.status));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // An exit code lies between 0 and 255, so -1 matches no status when the child was killed by a
    // signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProfileOwnerLock, ClaimsAndIntents) {
    struct Case {
        const char* name;
        State stored;
        ProfileOwnerStatus status;
    };
    // A pending logout does not deny the lock: the owner is handed over in every row, and the
    // status tells the caller to deal with the intent first. Only none and replaced give a plain
    // locked.
    const Case cases[] = {
        {"no intent", State::none, ProfileOwnerStatus::locked},
        {"admitted", State::admitted, ProfileOwnerStatus::logoutPending},
        {"cleared", State::cleared, ProfileOwnerStatus::logoutPending},
        {"replacement pending", State::replacementPending, ProfileOwnerStatus::logoutPending},
        {"replaced", State::replaced, ProfileOwnerStatus::locked},
    };
    for (const Case& c : cases) {
        LogoutFolder folder;
        folder.seed(c.stored);
        const ProfileOwnerClaim claim = lockProfileOwner(folder.directory(), kProfile, 0);
        ASSERT_EQ(claim.status, c.status) << c.name;
        ASSERT_TRUE(claim.owner) << c.name;
        EXPECT_EQ(claim.intent.state, c.stored) << c.name;
        if (c.stored != State::none) {
            EXPECT_EQ(claim.intent.logoutId, kLogoutId) << c.name;
            // The replacement device is reported only once the state is replaced; with
            // replacementPending it must still be empty.
            EXPECT_EQ(claim.intent.replacementDeviceId, c.stored == State::replaced ? kReplacementDeviceId : "");
        }
        struct stat status {};
        ASSERT_EQ(::lstat(folder.lockPath().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u) << c.name;
    }
}

TEST(ProfileOwnerLock, InvalidArguments) {
    LogoutFolder folder;
    // These are refused for their spelling or length, before the state of the folder counts. The
    // second and third would lead to the real folder if they were normalized.
    const std::string cases[] = {
        folder.directory() + "/",
        folder.folder().root() + "/x/../logout-v1",
        folder.folder().root() + "//logout-v1",
        "relative/logout-v1",
        "/" + std::string(3800, 'a'),  // 3801 bytes
    };
    for (const std::string& directory : cases) {
        EXPECT_EQ(lockProfileOwner(directory, kProfile, 0).status, ProfileOwnerStatus::invalidArgument) << directory;
    }
    EXPECT_EQ(lockProfileOwner(folder.directory(), "..", 0).status, ProfileOwnerStatus::invalidArgument);
    ::chmod(folder.directory().c_str(), 0755);  // not owner-only
    // The same folder, well spelled but open to others, is a failure and not an invalid argument.
    EXPECT_EQ(lockProfileOwner(folder.directory(), kProfile, 0).status, ProfileOwnerStatus::failure);
}

TEST(ProfileOwnerLock, SecondClaimIsBusy) {
    LogoutFolder folder;
    ProfileOwnerClaim first = lockProfileOwner(folder.directory(), kProfile, 0);
    ASSERT_EQ(first.status, ProfileOwnerStatus::locked);

    // The lock must conflict within one process too. Classic fcntl locks would not, as they belong
    // to the whole process.
    EXPECT_EQ(lockProfileOwner(folder.directory(), kProfile, 0).status, ProfileOwnerStatus::busy);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lockProfileOwner(folder.directory(), kProfile, 200).status, ProfileOwnerStatus::busy);
    // Only the lower bound is checked, since a loaded machine may take longer than the 200 ms
    // asked for.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(claimInChild(folder.directory()), static_cast<int>(ProfileOwnerStatus::busy));
    // Locks are per profile, so "bob" is free while the first profile is held.
    EXPECT_EQ(lockProfileOwner(folder.directory(), "bob", 0).status, ProfileOwnerStatus::locked);

    first.owner.reset();
    EXPECT_EQ(lockProfileOwner(folder.directory(), kProfile, 0).status, ProfileOwnerStatus::locked);
    EXPECT_EQ(claimInChild(folder.directory()), static_cast<int>(ProfileOwnerStatus::locked));
}

TEST(ProfileOwnerLock, MissingJournalFailsAndReleases) {
    PlatformFolder folder;
    const std::string directory = folder.path("logout-v1");
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    // The claim fails for want of a journal. Had it kept its lock, the child below would see busy
    // instead of failure.
    EXPECT_EQ(lockProfileOwner(directory, kProfile, 0).status, ProfileOwnerStatus::failure);
    EXPECT_EQ(claimInChild(directory), static_cast<int>(ProfileOwnerStatus::failure));  // failure, not busy
    ASSERT_TRUE(openLogoutDatabase(directory + "/logout.sqlite3", LogoutDatabaseMode::create));
    EXPECT_EQ(lockProfileOwner(directory, kProfile, 0).status, ProfileOwnerStatus::locked);
}

// Whether any lock is held on the file through another open of it (an open-file-description
// query conflicts with this process's own classic locks too).
bool lockedElsewhere(int fd) {
    struct flock query {};
    // A write-lock query conflicts with read locks as well, and a length of 0 reaches to the end
    // of the file. The kernel sets l_type to F_UNLCK when nothing conflicts. The struct starts
    // zeroed because this query requires l_pid to be 0.
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    query.l_start = 0;
    query.l_len = 0;
    return ::fcntl(fd, F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK;
}

TEST(ProfileOwnerLock, LocksSurviveProtectionChecks) {
    LogoutFolder folder;
    const ProfileOwnerClaim claim = lockProfileOwner(folder.directory(), kProfile, 0);
    ASSERT_EQ(claim.status, ProfileOwnerStatus::locked);
    ::chmod(folder.lockPath().c_str(), 0644);
    EXPECT_TRUE(protectExistingPath(folder.lockPath(), true));
    EXPECT_EQ(claimInChild(folder.directory()), static_cast<int>(ProfileOwnerStatus::busy));

    // A journal writer holds SQLite's classic locks; a protection check must not drop them.
    const int probe = ::open(folder.journalPath().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    // BEGIN IMMEDIATE takes the write lock without writing anything. Closing any descriptor of the
    // journal in this process would drop that lock, so the probe is opened before it and closed
    // only after the rollback.
    ASSERT_TRUE(runtime::sqlite::execute(folder.journal().connection(), "BEGIN IMMEDIATE"));
    // The baseline: the lock is visible before the checks run, so a failure of the same query
    // afterwards can be laid to them.
    ASSERT_TRUE(lockedElsewhere(probe));
    ::chmod(folder.journalPath().c_str(), 0644);
    EXPECT_TRUE(protectExistingPath(folder.journalPath(), true));
    EXPECT_TRUE(regularFileSize(folder.journalPath()).has_value());
    EXPECT_TRUE(isExistingRegularFile(folder.journalPath()));
    EXPECT_TRUE(lockedElsewhere(probe));
    ASSERT_TRUE(runtime::sqlite::execute(folder.journal().connection(), "ROLLBACK"));
    ::close(probe);  // drops this process's classic locks; the writer is done
}

}  // namespace
}  // namespace vesk::windows_platform
