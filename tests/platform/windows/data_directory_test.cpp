// The data folder: resolving its root from the environment, the single-instance lock (in this
// process and from a forked child) and the reset.
#include "windows/auth_record_store.h"
#include "windows/data_directory.h"

#include "platform_test_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vesk::windows_platform {
namespace {

using testing::bytesOf;
using testing::contentOf;
using testing::exists;
using testing::modeOf;
using testing::PlatformFolder;
using testing::ProtectionKeyHome;
using testing::ScopedEnvironment;
using testing::writeFile;

// Spells out the expected paths by hand, so a changed folder name in the code under test shows up
// as a mismatch instead of moving along with it. The braces fill DataDirectoryLayout by position,
// so the order here has to follow the struct's own.
DataDirectoryLayout layoutOf(const std::string& root) {
    return {root, root + "/runtime", root + "/runtime-secrets-v1", root + "/auth-v1", root + "/preferences.ini",
            root + "/updates"};
}

// Two separate folders tell the outcomes apart: a path under `base` means that
// HALVO_DATA_DIRECTORY was used, and one under `standard` means the fallback to XDG_DATA_HOME.
TEST(DataDirectoryRoot, ResolvesFromTheEnvironment) {
    const PlatformFolder base;
    const PlatformFolder standard;
    // The link lies in `standard` but points at `base`. A result under `base` therefore proves
    // that the link was resolved, since an unresolved path would still begin with the link's own.
    ASSERT_EQ(::symlink(base.root().c_str(), standard.path("link").c_str()), 0);
    const ScopedEnvironment dataHome("XDG_DATA_HOME", standard.root().c_str());
    struct Case {
        const char* name;
        const char* variable;  // HALVO_DATA_DIRECTORY; null: unset
        std::string root;      // empty: the unusable layout
    };
    // These are named variables because the table keeps bare c_str() pointers, which must stay
    // valid until the loop has used the last case.
    const std::string linked = standard.path("link");
    const std::string missing = base.path("missing");
    const std::string file = base.path("file");
    writeFile(file, "");
    const Case cases[] = {
        {"an existing folder", base.root().c_str(), base.path("Halvo")},
        {"unset", nullptr, standard.path("Halvo")},
        {"empty", "", standard.path("Halvo")},
        {"a link to the base is resolved", linked.c_str(), base.path("Halvo")},
        {"a missing folder", missing.c_str(), ""},
        {"a file", file.c_str(), ""},
        {"relative", "relative", ""},
    };
    for (const Case& c : cases) {
        // Set for one iteration only. A null value unsets the variable; unset and empty both fall
        // back to XDG_DATA_HOME, while a bad value is refused and does not fall back.
        const ScopedEnvironment variable("HALVO_DATA_DIRECTORY", c.variable);
        const DataDirectoryLayout layout = resolveDataRoot();
        if (c.root.empty()) {
            EXPECT_FALSE(layout.usable()) << c.name;
            // Joining the five paths checks them at once: the sum is empty just when each of them
            // is.
            EXPECT_EQ(layout.runtime + layout.runtimeSecrets + layout.auth + layout.preferences + layout.updates, "")
                << c.name;
            // Starts as true so that the false below must have been written by the open. An
            // unusable layout has to be told apart from a folder that another instance holds.
            bool alreadyRunning = true;
            EXPECT_FALSE(DataDirectory::open(layout, &alreadyRunning)) << c.name;
            EXPECT_FALSE(alreadyRunning) << c.name;
        } else {
            const DataDirectoryLayout expected = layoutOf(c.root);
            EXPECT_EQ(layout.root, expected.root) << c.name;
            EXPECT_EQ(layout.runtime, expected.runtime) << c.name;
            EXPECT_EQ(layout.runtimeSecrets, expected.runtimeSecrets) << c.name;
            EXPECT_EQ(layout.auth, expected.auth) << c.name;
            EXPECT_EQ(layout.preferences, expected.preferences) << c.name;
            EXPECT_EQ(layout.updates, expected.updates) << c.name;
        }
    }
    EXPECT_FALSE(exists(base.path("Halvo"))) << "resolving creates nothing";
}

// Walks one folder through its lock's life: taken, refused in the same process, refused in a
// forked child, and free again after the holder is destroyed.
TEST(DataDirectory, OpensUnderTheInstanceLock) {
    const ProtectionKeyHome key;  // the open seals stored values again under this key
    const PlatformFolder base;
    const DataDirectoryLayout layout = layoutOf(base.path("Halvo"));
    bool alreadyRunning = true;
    auto first = DataDirectory::open(layout, &alreadyRunning);
    ASSERT_TRUE(first);
    EXPECT_FALSE(alreadyRunning);
    // The root is open to its owner alone and the lock file is readable and writable by its owner
    // alone, whatever the umask of the test run.
    EXPECT_EQ(modeOf(layout.root), 0700u);
    EXPECT_EQ(modeOf(layout.root + "/.instance.lock"), 0600u);
    EXPECT_EQ(first->logoutLayout().root(), layout.runtime);
    // Nothing in the test makes the journal or the marker file, so both must come from the open
    // itself.
    EXPECT_TRUE(exists(layout.runtime + "/logout-v1/logout.sqlite3"));
    EXPECT_TRUE(exists(layout.runtime + "/.logout-journal-admitted-v1"));

    // A classic POSIX record lock would be granted again to the process that already holds it, so
    // this refusal cannot rest on such a lock alone.
    EXPECT_FALSE(DataDirectory::open(layout, &alreadyRunning)) << "a second open in the process";
    EXPECT_TRUE(alreadyRunning);

    // The child inherits copies of `first` and its descriptors, and must still be told that the
    // folder is taken.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool childRunning = false;
        // The child reports through its exit code: 0 when the open was refused and flagged as
        // already running. Leaving by _exit keeps it from running the destructors of `first` and
        // of the fixtures, or the rest of the tests, in a second process.
        const bool opened = DataDirectory::open(layout, &childRunning) != nullptr;
        ::_exit(!opened && childRunning ? 0 : 1);
    }
    int status = 0;
    // Waiting comes before the reset below; otherwise the child might try the lock after it was
    // released and succeed.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a forked child finds the folder taken";

    first.reset();
    EXPECT_TRUE(DataDirectory::open(layout, &alreadyRunning)) << "free again once closed";
    EXPECT_FALSE(alreadyRunning);
}

// While the data folder is open, its root renamed away and another folder put in its place (as a
// user who can write the base could do) is never read or written: the program stays in the
// folder it checked.
TEST(DataDirectory, WhileOpenARootReplacedUnderItIsNeverReadOrWritten) {
    const ProtectionKeyHome key;
    const PlatformFolder base;
    const DataDirectoryLayout layout = layoutOf(base.path("Halvo"));
    const std::vector<std::uint8_t> ours = bytesOf("our record");
    const std::vector<std::uint8_t> later = bytesOf("written after the swap");
    {
        const auto opened = DataDirectory::open(layout, nullptr);
        ASSERT_TRUE(opened);
        // Stored through the ordinary path before the swap, so there is a record of ours to find
        // afterwards.
        ASSERT_TRUE(AuthRecordStore::open(layout.auth)->write(ours.data(), ours.size()));
        const std::string moved = base.path("Halvo-moved");
        // A rename moves the name and not the directory itself: a descriptor held on the folder
        // still reaches it at its new place, while the old path is free for the folder made next.
        ASSERT_EQ(::rename(layout.root.c_str(), moved.c_str()), 0);
        ASSERT_EQ(::mkdir(layout.root.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(layout.auth.c_str(), 0700), 0);
        writeFile(layout.auth + "/current", "their record", 0600);

        // Opened after the swap and by the old path. A store opened earlier could pass merely by
        // keeping its own descriptor; this one has to be led to the folder that the open data
        // directory holds.
        const auto store = AuthRecordStore::open(layout.auth);
        ASSERT_TRUE(store);
        std::vector<std::uint8_t> read;
        EXPECT_EQ(store->read(read), AuthRecordReadResult::present);
        EXPECT_EQ(read, ours);
        ASSERT_TRUE(store->write(later.data(), later.size()));
        EXPECT_EQ(contentOf(layout.auth + "/current"), "their record") << "their folder is left alone";
        // Reading once more shows that the write went to the same folder that the reads come from,
        // not to a third place.
        std::vector<std::uint8_t> again;
        EXPECT_EQ(store->read(again), AuthRecordReadResult::present);
        EXPECT_EQ(again, later);
    }
    // Closed: the paths name what is there now.
    const auto store = AuthRecordStore::open(layout.auth);
    ASSERT_TRUE(store);
    std::vector<std::uint8_t> read;
    // The path now leads to the replacement, whose `current` holds plain bytes that no store
    // wrote, so the read fails instead of reporting a record as present.
    EXPECT_EQ(store->read(read), AuthRecordReadResult::failed);
}

// What a killed write left ("<name>.new") goes when the folder is next opened under its lock, in
// the data folder's own trees and nowhere else.
TEST(DataDirectory, OpeningRemovesTheTemporariesOfKilledWritesInItsOwnFolders) {
    const PlatformFolder base;
    const PlatformFolder outside;
    const ProtectionKeyHome keyHome;
    const DataDirectoryLayout layout = layoutOf(base.path("Halvo"));
    // Parents come before children, since mkdir makes one level at a time. The last folder lies
    // outside the data folder, in the configuration home of the key.
    for (const std::string& folder :
         {layout.root, layout.auth, layout.runtimeSecrets, layout.runtime, layout.runtime + "/profiles",
          layout.runtime + "/profiles/alice", layout.updates, keyHome.configHome() + "/halvo"}) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder;
    }
    const std::string sharedKey = keyHome.configHome() + "/halvo/protection-v1.key.new";
    writeFile(sharedKey, "shared");
    writeFile(outside.path("elsewhere.new"), "not ours to sweep");
    // One leftover in each swept tree; the one under profiles/alice shows that the sweep goes down
    // into subfolders.
    const std::vector<std::string> stale = {layout.auth + "/current.new", layout.runtimeSecrets + "/secret.new",
                                            layout.runtime + "/profiles/alice/source.bin.new",
                                            layout.updates + "/manifest.json.new"};
    for (const std::string& file : stale) writeFile(file, "left by a kill");
    ::chmod(stale[2].c_str(), 0400);  // an attachment's temporary is made read-only before its move
    // Names that must not match: `current` lacks the suffix, and `.new` has nothing in front of
    // it.
    const std::vector<std::string> kept = {layout.auth + "/current", layout.runtime + "/profiles/alice/.new"};
    for (const std::string& file : kept) writeFile(file, "kept");
    // Three lures for the sweep: a folder with a temporary's name, a link to an outside folder
    // that holds a matching file, and a link that itself has a matching name.
    ASSERT_EQ(::mkdir((layout.updates + "/folder.new").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(outside.root().c_str(), (layout.updates + "/linked").c_str()), 0);
    ASSERT_EQ(::symlink(outside.path("elsewhere.new").c_str(), (layout.auth + "/link.new").c_str()), 0);

    bool alreadyRunning = true;
    {
        // Takes the lock without the rest of the open, so nothing has been swept yet. The
        // descriptor closes at the end of this block, which frees the lock for the open that
        // follows.
        const posix::Descriptor lock = acquireInstanceLock(layout, &alreadyRunning);
        ASSERT_TRUE(lock.valid());
        EXPECT_FALSE(DataDirectory::open(layout, &alreadyRunning));
        EXPECT_TRUE(alreadyRunning);
        EXPECT_TRUE(exists(stale[0])) << "nothing is removed while another holds the folder";
    }
    ASSERT_TRUE(DataDirectory::open(layout, &alreadyRunning));
    for (const std::string& file : stale) EXPECT_FALSE(exists(file)) << file;
    for (const std::string& file : kept) EXPECT_TRUE(exists(file)) << file;
    EXPECT_TRUE(exists(layout.updates + "/folder.new"));
    EXPECT_TRUE(exists(layout.auth + "/link.new")) << "a link is not a file of ours";
    EXPECT_TRUE(exists(outside.path("elsewhere.new"))) << "no link is followed";
    EXPECT_TRUE(exists(sharedKey)) << "the protection key's folder is shared with other data folders";
}

// A data folder that is a link, or another user's, is refused by the open and by the reset alike,
// left as it is, and said in one line naming it and what is wrong with it.
TEST(DataDirectory, RefusesALinkedOrForeignRootOrLockFile) {
    for (const bool foreign : {false, true}) {
        const PlatformFolder base;
        ASSERT_EQ(::mkdir(base.path("elsewhere").c_str(), 0700), 0);
        if (foreign) {
            ASSERT_EQ(::mkdir(base.path("Halvo").c_str(), 0700), 0);
            // Picks a user id that differs from the running one: 65534 normally, or 65533 when the
            // test itself runs as 65534. The group argument of -1 leaves the group alone.
            if (::chown(base.path("Halvo").c_str(), ::geteuid() == 65534 ? 65533 : 65534, static_cast<gid_t>(-1)) != 0) {
                continue;  // only root can give a folder away
            }
        } else {
            ASSERT_EQ(::symlink(base.path("elsewhere").c_str(), base.path("Halvo").c_str()), 0);
        }
        ::testing::internal::CaptureStderr();
        bool alreadyRunning = true;
        EXPECT_FALSE(DataDirectory::open(layoutOf(base.path("Halvo")), &alreadyRunning)) << foreign;
        EXPECT_FALSE(alreadyRunning) << foreign;
        EXPECT_FALSE(resetInstallation(layoutOf(base.path("Halvo")), &alreadyRunning)) << foreign;
        EXPECT_FALSE(alreadyRunning) << foreign;
        const std::string said = ::testing::internal::GetCapturedStderr();
        // The capture spans both the open and the reset, so a count of 1 means that the two
        // refusals together printed a single line.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(base.path("Halvo") + " cannot be used: " +
                            (foreign ? "it belongs to user" : "it is a symbolic link")),
                  std::string::npos)
            << said;
        // Checks both names: a lock file made through the link would appear in `elsewhere`.
        EXPECT_FALSE(exists(base.path("elsewhere/.instance.lock"))) << foreign;
        EXPECT_FALSE(exists(base.path("Halvo/.instance.lock"))) << foreign;
        struct stat status {};
        // lstat looks at the entry itself; stat would follow the link and describe its target.
        ASSERT_EQ(::lstat(base.path("Halvo").c_str(), &status), 0);
        EXPECT_EQ(S_ISLNK(status.st_mode), !foreign) << "left as it is";
        EXPECT_EQ(status.st_mode & 07777, foreign ? 0700u : status.st_mode & 07777);
    }

    // Here the root is acceptable and its lock file is the link. The target exists, so an open
    // that followed the link would find a usable file.
    const PlatformFolder other;
    ASSERT_EQ(::mkdir(other.path("Halvo").c_str(), 0700), 0);
    writeFile(other.path("target"), "");
    ASSERT_EQ(::symlink(other.path("target").c_str(), other.path("Halvo/.instance.lock").c_str()), 0);
    bool alreadyRunning = true;
    EXPECT_FALSE(DataDirectory::open(layoutOf(other.path("Halvo")), &alreadyRunning));
    EXPECT_FALSE(alreadyRunning);
}

TEST(DataDirectory, ResetRemovesTheFiveItemsOnlyUnderTheLock) {
    const ProtectionKeyHome key;  // the open seals stored values again under this key
    const PlatformFolder base;
    const DataDirectoryLayout layout = layoutOf(base.path("Halvo"));
    bool alreadyRunning = true;
    // The folder does not exist yet; having nothing to remove counts as success.
    EXPECT_TRUE(resetInstallation(layout, &alreadyRunning)) << "a fresh folder";
    EXPECT_FALSE(alreadyRunning);

    auto open = DataDirectory::open(layout, &alreadyRunning);
    ASSERT_TRUE(open);
    // The mkdir calls would fail if the open had made these folders, so the test supplies them.
    // The runtime folder already exists through the open.
    for (const std::string& folder : {layout.auth, layout.runtimeSecrets, layout.updates}) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        writeFile(folder + "/item", "x");
    }
    writeFile(layout.preferences, "[x]");
    EXPECT_FALSE(resetInstallation(layout, &alreadyRunning)) << "another holds the lock";
    EXPECT_TRUE(alreadyRunning);
    for (const std::string& item : {layout.auth, layout.runtimeSecrets, layout.runtime, layout.preferences,
                                    layout.updates}) {
        EXPECT_TRUE(exists(item)) << item << " removed during another's lock";
    }

    open.reset();
    EXPECT_TRUE(resetInstallation(layout, &alreadyRunning));
    EXPECT_FALSE(alreadyRunning);
    for (const std::string& item : {layout.auth, layout.runtimeSecrets, layout.runtime, layout.preferences,
                                    layout.updates}) {
        EXPECT_FALSE(exists(item)) << item;
    }
    // The lock file outlives the reset. If it were removed, one process could still hold the old
    // file while another locked a new one of the same name.
    EXPECT_TRUE(exists(layout.root + "/.instance.lock"));
    EXPECT_TRUE(resetInstallation(layout, &alreadyRunning)) << "repeatable";
}

}  // namespace
}  // namespace vesk::windows_platform
