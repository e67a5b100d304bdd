// The logout layout over a real runtime folder: names, provisioning and admission, the host
// callback services, the logout operation lock and the pending-intent walk.
#include "windows/logout_layout.h"

#include "windows/logout_journal.h"
#include "windows/profile_name.h"

#include "platform_test_support.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::windows_platform {
namespace {

using testing::contentOf;
using testing::exists;
using testing::kDeviceId;
using testing::kUserId;
using testing::modeOf;
using testing::PlatformFolder;
using testing::writeFile;
using Answer = HostCallbackAnswer;

// The two modes the host callbacks take. The tests below also pass 3 and 0, and both must come
// back as invalidArgument.
constexpr std::uint32_t kPrepare = VESK_RUNTIME_PROTECT_PREPARE;
constexpr std::uint32_t kApply = VESK_RUNTIME_PROTECT_APPLY;

// Reads the inode change time, not the modification time: it moves on a chmod as well as on a
// write, even when the bytes written are the same. lstat looks at the entry itself, so a link put
// in its place would not be followed.
struct timespec changedAt(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_ctim;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The runtime folder is named here but not created, so LogoutLayout::open has to make it. The
// paths are spelled out instead of being asked of the layout, so a renamed file on disk fails
// these tests.
class LogoutLayoutTest : public ::testing::Test {
protected:
    std::string root() const { return folder_.path("runtime"); }
    std::string logoutFolder() const { return root() + "/logout-v1"; }
    std::string journal() const { return logoutFolder() + "/logout.sqlite3"; }
    std::string marker() const { return root() + "/.logout-journal-admitted-v1"; }

    PlatformFolder folder_;
};

TEST(ProfileName, Rules) {
    struct Case {
        std::string name;
        bool valid;
    };
    // The longest valid name is 128 bytes. A dot may stand inside a name but not at its end, which
    // also rules out "..", and upper case, spaces, slashes and non-ASCII letters are refused.
    const Case cases[] = {
        {std::string(128, 'a'), true}, {std::string(129, 'a'), false}, {"a.b", true},   {"a-b_c", true},
        {"0", true},                   {"", false},                    {"a.", false},   {"Alice", false},
        {"a/b", false},                {"..", false},                  {"a b", false},  {"é", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isValidProfileName(c.name), c.valid) << c.name;
    }
}

// The marker comes last: every failing case of the admission table below leaves none.
TEST_F(LogoutLayoutTest, ProvisionsFolderJournalThenMarkerOnce) {
    const auto layout = LogoutLayout::open(root());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->scopeLabel(), "windows:halvo:local-v1");
    EXPECT_EQ(contentOf(marker()), "1");
    for (const std::string& path : {root(), logoutFolder()}) {
        EXPECT_EQ(modeOf(path), 0700u) << path;
    }
    for (const std::string& path : {journal(), marker(), root() + "/.logout-provision.owner.lock"}) {
        EXPECT_EQ(modeOf(path), 0600u) << path;
    }

    // The second open runs while the first layout is still alive, so a living layout must not
    // block another one. Equal content alone would miss a rewrite with the same bytes; the change
    // times catch that.
    const std::string journalBefore = contentOf(journal());
    const auto markerTime = changedAt(marker());
    const auto journalTime = changedAt(journal());
    ASSERT_TRUE(LogoutLayout::open(root()));
    EXPECT_EQ(contentOf(journal()), journalBefore);
    EXPECT_TRUE(sameTime(changedAt(marker()), markerTime)) << "the marker is not written again";
    EXPECT_TRUE(sameTime(changedAt(journal()), journalTime)) << "the journal is not touched";
}

TEST_F(LogoutLayoutTest, AdmissionOfLeftoverJournalsAndMarkers) {
    struct Case {
        const char* name;
        const char* journal;  // null: none
        const char* marker;   // null: none
        bool opens;
    };
    // Rows with a journal have no marker, and rows with a marker get a valid journal, so each
    // refusal has a single cause.
    const Case cases[] = {
        {"a zero-byte journal is made again", "", nullptr, true},
        {"a non-empty invalid journal is kept", "not a database", nullptr, false},
        {"a logout folder that is a file", nullptr, nullptr, false},
        {"a marker with a line break", nullptr, "1\n", false},
        {"a marker of another byte", nullptr, "0", false},
    };
    for (const Case& c : cases) {
        const PlatformFolder folder;
        const std::string runtime = folder.path("runtime");
        ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
        // The table has no field for this case: a row with neither journal nor marker means that
        // logout-v1 itself is a regular file. A new row with two nulls would land here too.
        const bool folderIsFile = c.journal == nullptr && c.marker == nullptr;
        if (folderIsFile) {
            writeFile(runtime + "/logout-v1", "x");
        } else {
            ASSERT_EQ(::mkdir((runtime + "/logout-v1").c_str(), 0700), 0);
        }
        const std::string journalPath = runtime + "/logout-v1/logout.sqlite3";
        if (c.journal != nullptr) {
            writeFile(journalPath, c.journal);
            // SQLite looks for a rollback file under this name. A leftover one must not survive
            // next to a journal that is made again.
            writeFile(journalPath + "-journal", "stale");
        }
        if (c.marker != nullptr) {
            // The returned handle is a temporary, so it is gone before the marker is written and
            // the layout opened. The database is valid, which leaves the marker's bytes as the
            // reason to refuse.
            ASSERT_TRUE(openLogoutDatabase(journalPath, LogoutDatabaseMode::create));
            writeFile(runtime + "/.logout-journal-admitted-v1", c.marker);
        }
        EXPECT_EQ(LogoutLayout::open(runtime) != nullptr, c.opens) << c.name;
        if (c.journal != nullptr && c.opens) {
            // openExisting succeeds only if the zero-byte file has become a real logout database,
            // and the marker then admits it.
            EXPECT_TRUE(openLogoutDatabase(journalPath, LogoutDatabaseMode::openExisting)) << c.name;
            EXPECT_FALSE(exists(journalPath + "-journal")) << c.name;
            EXPECT_EQ(contentOf(runtime + "/.logout-journal-admitted-v1"), "1") << c.name;
        } else if (c.journal != nullptr) {
            // A refused journal keeps its bytes, so data that could not be read is not lost, and
            // no marker may vouch for it.
            EXPECT_EQ(contentOf(journalPath), c.journal) << c.name;
            EXPECT_FALSE(exists(runtime + "/.logout-journal-admitted-v1")) << c.name;
        } else if (folderIsFile) {
            EXPECT_FALSE(exists(runtime + "/.logout-journal-admitted-v1")) << c.name;
        } else {
            // A wrong marker is refused as it stands and is not repaired to "1".
            EXPECT_EQ(contentOf(runtime + "/.logout-journal-admitted-v1"), c.marker) << c.name;
        }
    }
}

TEST_F(LogoutLayoutTest, RefusesRootsBeforeCreatingAnything) {
    ASSERT_EQ(::mkdir(folder_.path("real").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(folder_.path("real").c_str(), folder_.path("link").c_str()), 0);
    // In turn: a trailing slash, a relative path, a link as the parent, a link as the root itself,
    // and a parent that does not exist. The link points to an owner-only folder, so it is refused
    // for being a link and not for its target.
    for (const std::string& path : {folder_.path("runtime/"), std::string("runtime"), folder_.path("link/runtime"),
                                    folder_.path("link"), folder_.path("missing/runtime")}) {
        EXPECT_FALSE(LogoutLayout::open(path)) << path;
    }
    // "link/runtime" would have been created here if the link had been followed. The next check
    // shows that missing parents are not made on the way.
    EXPECT_FALSE(exists(folder_.path("real/runtime")));
    EXPECT_FALSE(exists(folder_.path("missing")));
}

// The steps share one folder and build on each other, so their order matters: prepare makes the
// profile folder, apply needs the files written later, and the marker is spoiled last.
TEST_F(LogoutLayoutTest, ServesTheProfileCallbacks) {
    const auto layout = LogoutLayout::open(root());
    ASSERT_TRUE(layout);
    const std::string database = root() + "/profiles/alice/runtime.sqlite3";
    EXPECT_EQ(layout->profilePath("alice"), root() + "/profiles/alice");
    EXPECT_EQ(layout->profilePath("Alice"), "");

    struct Case {
        const char* name;
        std::string profile;
        std::string path;
        std::uint32_t mode;
        Answer answer;
    };
    // The first row creates profiles/alice, so the second fails for want of the database and not
    // of the folder. The path must match byte for byte: "profiles//alice" names the same file and
    // is still refused.
    const Case cases[] = {
        {"prepare", "alice", database, kPrepare, Answer::success},
        {"apply before the database exists", "alice", database, kApply, Answer::failure},
        {"another spelling", "alice", root() + "/profiles//alice/runtime.sqlite3", kPrepare, Answer::invalidArgument},
        {"an invalid name", "Alice", database, kPrepare, Answer::invalidArgument},
        {"another mode", "alice", database, 3, Answer::invalidArgument},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layout->prepareProfileDirectory(c.profile, c.path, c.mode), c.answer) << c.name;
    }
    EXPECT_EQ(modeOf(root() + "/profiles/alice"), 0700u);
    // Both files start at 0644, so apply has to narrow them to 0600 itself, the SQLite side file
    // included.
    writeFile(database, "db", 0644);
    writeFile(database + "-wal", "wal", 0644);
    EXPECT_EQ(layout->prepareProfileDirectory("alice", database, kApply), Answer::success);
    EXPECT_EQ(modeOf(database), 0600u);
    EXPECT_EQ(modeOf(database + "-wal"), 0600u);

    const std::string ownerLock = logoutFolder() + "/alice.owner.lock";
    // Prepare accepts a missing lock file without creating it: the apply right after still fails.
    // Once the file exists, apply narrows its mode from 0644 to 0600.
    EXPECT_EQ(layout->claimProfileOwner("alice", kPrepare), Answer::success) << "missing lock file";
    EXPECT_EQ(layout->claimProfileOwner("alice", kApply), Answer::failure) << "missing lock file";
    writeFile(ownerLock, "", 0644);
    EXPECT_EQ(layout->claimProfileOwner("alice", kApply), Answer::success);
    EXPECT_EQ(modeOf(ownerLock), 0600u);
    EXPECT_EQ(layout->claimProfileOwner("alice.", kApply), Answer::invalidArgument);
    EXPECT_EQ(layout->claimProfileOwner("alice", 0), Answer::invalidArgument);

    EXPECT_EQ(layout->logoutDirectory("alice"), logoutFolder());
    EXPECT_EQ(layout->logoutDirectory("ALICE"), "");

    EXPECT_EQ(layout->removeProfileStorage("alice"), Answer::success);
    EXPECT_FALSE(exists(root() + "/profiles/alice"));
    // Removal can be repeated: storage that is gone counts as success, while an invalid name is
    // still reported apart from it.
    EXPECT_EQ(layout->removeProfileStorage("alice"), Answer::success) << "already gone";
    EXPECT_EQ(layout->removeProfileStorage("a/b"), Answer::invalidArgument);

    // The layout was opened with a good marker, so these refusals show that the marker is read
    // again at each of the two calls and not remembered from open.
    writeFile(marker(), "1\n");
    EXPECT_EQ(layout->claimProfileOwner("alice", kPrepare), Answer::failure) << "the journal is no longer admitted";
    EXPECT_EQ(layout->logoutDirectory("alice"), "");
}

TEST_F(LogoutLayoutTest, OneLogoutOperationAtATime) {
    const auto layout = LogoutLayout::open(root());
    ASSERT_TRUE(layout);
    auto first = layout->acquireLogoutOperation();
    ASSERT_TRUE(first);
    EXPECT_FALSE(layout->acquireLogoutOperation());
    // The second layout must open even while the operation is held; only its acquire is refused.
    // The result of open is dereferenced unchecked, so a failed open would crash here.
    EXPECT_FALSE(LogoutLayout::open(root())->acquireLogoutOperation()) << "one flag for the process";
    first.reset();
    EXPECT_TRUE(layout->acquireLogoutOperation());
    EXPECT_EQ(modeOf(root() + "/.logout-operation.owner.lock"), 0600u);
}

TEST_F(LogoutLayoutTest, VisitsEachPendingIntentOnceInByteOrder) {
    const auto layout = LogoutLayout::open(root());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->nextPendingIntent("").status, PendingIntentStatus::noFurther);
    {
        // The inner scope closes this connection before the walk starts, so the layout reads only
        // committed intents.
        const auto database = openLogoutDatabase(journal(), LogoutDatabaseMode::openExisting);
        ASSERT_TRUE(database);
        // Inserted out of order on purpose. In bytes '-' (0x2D) comes before '.' (0x2E), and a
        // digit before a letter, so "a-b" must precede "a.b" and "0" comes first.
        for (const char* profile : {"b", "a-b", "a", "a.b", "c_1", "0"}) {
            ASSERT_EQ(upsertLogoutIntentForDevice(*database, profile, kUserId, kDeviceId).state,
                      LogoutIntentState::admitted)
                << profile;
        }
    }
    std::vector<std::string> visited;
    std::string cursor;
    // The cursor is the last profile returned, and the next call must give a strictly greater
    // name. If it gave the same name again, this loop would not end.
    for (PendingIntent next = layout->nextPendingIntent(cursor); next.status == PendingIntentStatus::found;
         next = layout->nextPendingIntent(cursor)) {
        EXPECT_EQ(next.state, LogoutIntentState::admitted);
        visited.push_back(next.profile);
        cursor = next.profile;
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"0", "a", "a-b", "a.b", "b", "c_1"}));
    // An invalid cursor is a failure and not noFurther, so a caller cannot take it for the end of
    // the walk.
    EXPECT_EQ(layout->nextPendingIntent("Bad").status, PendingIntentStatus::failure);

    EXPECT_EQ(layout->pendingIntentFor("b").status, PendingIntentStatus::found);
    EXPECT_EQ(layout->pendingIntentFor("b").profile, "b");
    // An exact lookup, not a step of the walk: "c_1" sorts after "bb" and is still not returned.
    EXPECT_EQ(layout->pendingIntentFor("bb").status, PendingIntentStatus::noFurther);
    EXPECT_EQ(layout->pendingIntentFor("B").status, PendingIntentStatus::failure);
}

}  // namespace
}  // namespace vesk::windows_platform
