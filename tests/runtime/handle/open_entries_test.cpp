// Opening, closing and destroying handles through the C entries, over a host written here: real
// folders and files in a temporary folder, secrets in memory.
#include "handle/secure_item_names.h"
#include "runtime/support/logout_steps.h"
#include "runtime/support/runtime_test_host.h"
#include "schema/runtime_schema.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <pwd.h>
#include <sqlite3.h>
#include <string>

namespace vesk::runtime {
namespace {

using testing::MemorySecretHost;
using testing::RuntimeTestHost;
using testing::admitLogout;
using testing::kTestUserId;
using testing::replaceDevice;
using testing::textView;
namespace fs = std::filesystem;

// Names of two secret items that an open writes. The first holds the path of the database, the
// second the logout folder's place relative to the profile; tests read them to see whether an open
// claimed the profile.
constexpr char kStorageOwnerMarker[] = "vesk.profile.storage-owner.v2";
constexpr char kLogoutLayoutMarker[] = "vesk.profile.logout-layout.v1";

// One row of an open table: setup prepares the host before the open, and check looks at what is
// left after the handle is closed.
struct OpenCase {
    const char* name;
    std::function<void(RuntimeTestHost&)> setup;
    std::uint32_t status;
    std::uint32_t detail = VESK_RUNTIME_OPEN_DETAIL_NONE;
    std::function<void(RuntimeTestHost&)> check = nullptr;
};

// A missing file also gives an empty string, so where missing and empty must be told apart,
// callers test for existence first.
std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// lstat looks at a link itself and not at its target, and the mask drops the file type bits. A
// path that cannot be read gives 0, which no expected mode here equals.
mode_t modeOf(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

void writeFile(const std::string& path, const std::string& content, mode_t mode) {
    // The temporary stream closes at the end of this statement, so the content is written before
    // the mode changes. That lets the file end up read-only, and the explicit chmod gives the
    // exact mode whatever the umask is.
    std::ofstream(path, std::ios::binary) << content;
    ::chmod(path.c_str(), mode);
}

// open_v3 with a fresh version-2 result; the handle lands in `handle`.
VeskRuntimeOpenResultV2 openWithReason(RuntimeTestHost& host, VeskRuntimeHandle** handle) {
    const VeskRuntimeHostV2 table = host.table();
    VeskRuntimeOpenResultV2 result{};
    result.size = sizeof result;
    result.version = 2;
    // A refused open still returns 0. Its cause is in the status and the reason, which callers
    // check.
    EXPECT_EQ(vesk_runtime_handle_open_v3(&table, handle, &result), 0u);
    return result;
}

// Runs one open and closes what it opened.
void runOpenCase(const OpenCase& c) {
    SCOPED_TRACE(c.name);
    // A new host for each case keeps files, secrets and recorded calls of one case out of the
    // next.
    RuntimeTestHost host;
    if (c.setup) c.setup(host);
    VeskRuntimeHandle* handle = nullptr;
    const RuntimeTestHost::Opened opened = host.open(&handle);
    EXPECT_EQ(opened.code, 0u);
    EXPECT_EQ(opened.result.status, c.status);
    EXPECT_EQ(opened.result.detail, c.detail);
    // A handle is given exactly when the status is OPENED.
    EXPECT_EQ(handle != nullptr, c.status == VESK_RUNTIME_OPEN_OPENED);
    // Runs after refused opens too: closing a handle that is already null answers 0. A null
    // pointer to the handle is a different matter and answers 1.
    EXPECT_EQ(vesk_runtime_handle_close(&handle), 0u);
    EXPECT_EQ(handle, nullptr);
    // Runs after the close, so it sees the files as a closed store leaves them. SQLite may have
    // removed the side files by then.
    if (c.check) c.check(host);
}

TEST(RuntimeHandleOpen, ProfileNamesAndStructuralFaults) {
    struct NameCase {
        std::string name;
        std::uint32_t status;
    };
    // 1025 characters is one over the limit that the block after the loop tests from the other
    // side. The last name needs its explicit length of 3, or the string would end at the NUL and
    // be just "a".
    const NameCase names[] = {
        {std::string(1025, 'a'), VESK_RUNTIME_OPEN_HOST_INVALID},
        {"Profile-a", VESK_RUNTIME_OPEN_HOST_INVALID},
        {"a/b", VESK_RUNTIME_OPEN_HOST_INVALID},
        {"..", VESK_RUNTIME_OPEN_HOST_INVALID},
        {".", VESK_RUNTIME_OPEN_HOST_INVALID},
        {"", VESK_RUNTIME_OPEN_HOST_INVALID},
        {std::string("a\0b", 3), VESK_RUNTIME_OPEN_HOST_INVALID},
    };
    for (const NameCase& c : names) {
        RuntimeTestHost host;
        host.profileView = c.name;
        VeskRuntimeHandle* handle = nullptr;
        const RuntimeTestHost::Opened opened = host.open(&handle);
        // Messages print the name's size, since one name is 1025 characters long and another
        // contains a NUL.
        EXPECT_EQ(opened.code, 0u) << c.name.size();
        EXPECT_EQ(opened.result.status, c.status) << c.name.size();
        EXPECT_EQ(host.callbacks, 0) << "no callback before the name passed";
    }
    {
        // 1024 bytes pass the name check. (A folder name holds at most 255 bytes here, so the open
        // stops later, at the owner lock file.)
        RuntimeTestHost host;
        host.profileView = std::string(1024, 'a');
        VeskRuntimeHandle* handle = nullptr;
        const RuntimeTestHost::Opened opened = host.open(&handle);
        // Any status but HOST_INVALID will do, because the point is that a name of exactly 1024
        // bytes gets past the name check. The callbacks counted next show that the open went on.
        EXPECT_NE(opened.result.status, static_cast<std::uint32_t>(VESK_RUNTIME_OPEN_HOST_INVALID));
        EXPECT_GT(host.callbacks, 0);
        vesk_runtime_handle_close(&handle);
    }

    // Each case starts from a valid table and result and spoils one field, so the code belongs to
    // that field.
    struct FrameCase {
        const char* name;
        std::function<void(VeskRuntimeHostV2&, VeskRuntimeOpenResultV1&)> spoil;
        std::uint32_t code;
    };
    // Code 2 answers a wrong size, 3 a wrong version, 4 a reserved or output field that is not
    // zero, and 5 a missing publish function. The nested platform and event structs are checked
    // like the outer one.
    const FrameCase frames[] = {
        {"host size", [](VeskRuntimeHostV2& h, VeskRuntimeOpenResultV1&) { h.size = 183; }, 2},
        {"host version", [](VeskRuntimeHostV2& h, VeskRuntimeOpenResultV1&) { h.version = 1; }, 3},
        {"platform reserved word", [](VeskRuntimeHostV2& h, VeskRuntimeOpenResultV1&) { h.platform.reserved1 = 1; }, 4},
        {"platform reserved byte", [](VeskRuntimeHostV2& h, VeskRuntimeOpenResultV1&) { h.platform.reserved[31] = 1; }, 4},
        {"sink version", [](VeskRuntimeHostV2& h, VeskRuntimeOpenResultV1&) { h.platform.events.version = 2; }, 3},
        {"no publish", [](VeskRuntimeHostV2& h, VeskRuntimeOpenResultV1&) { h.platform.events.publish = nullptr; }, 5},
        {"result size", [](VeskRuntimeHostV2&, VeskRuntimeOpenResultV1& r) { r.size = 23; }, 2},
        {"result detail", [](VeskRuntimeHostV2&, VeskRuntimeOpenResultV1& r) { r.detail = 1; }, 4},
    };
    for (const FrameCase& c : frames) {
        RuntimeTestHost host;
        VeskRuntimeHostV2 table = host.table();
        // The result carries its size and version, and the rest has to be zero on the way in: the
        // "result detail" case is refused for a 1 there.
        VeskRuntimeOpenResultV1 result{sizeof result, 1, 0, 0, 0, 0};
        c.spoil(table, result);
        // The handle starts as a non-null pointer that is never followed. It must be null after a
        // refusal, which shows that the entry clears it even when a struct is faulty.
        VeskRuntimeHandle* handle = reinterpret_cast<VeskRuntimeHandle*>(&host);  // cleared first
        EXPECT_EQ(vesk_runtime_handle_open_v2(&table, &handle, &result), c.code) << c.name;
        EXPECT_EQ(handle, nullptr) << c.name;
        EXPECT_EQ(host.callbacks, 0) << c.name;
    }
    RuntimeTestHost host;
    const VeskRuntimeHostV2 table = host.table();
    VeskRuntimeOpenResultV1 result{sizeof result, 1, 0, 0, 0, 0};
    VeskRuntimeHandle* handle = nullptr;
    EXPECT_EQ(vesk_runtime_handle_open_v2(nullptr, &handle, &result), 1u);
    EXPECT_EQ(vesk_runtime_handle_open_v2(&table, nullptr, &result), 1u);
    EXPECT_EQ(vesk_runtime_handle_open_v2(&table, &handle, nullptr), 1u);
    VeskRuntimeHostV2 missing = table;
    // A missing host function is not a fault of the frame: the call returns 0 and the status says
    // HOST_INVALID. A missing publish function, in contrast, answers code 5 above.
    missing.protectOwnerLock = nullptr;
    EXPECT_EQ(vesk_runtime_handle_open_v2(&missing, &handle, &result), 0u);
    EXPECT_EQ(result.status, static_cast<std::uint32_t>(VESK_RUNTIME_OPEN_HOST_INVALID));
    EXPECT_EQ(host.callbacks, 0);
    EXPECT_EQ(vesk_runtime_handle_close(nullptr), 1u);
}

TEST(RuntimeHandleOpen, LayoutOwnershipAndLogoutTable) {
    // The setup fills this string and the check compares with it. Both lambdas hold the same
    // shared string, so the check sees what the setup stored.
    const auto foreignBytes = std::make_shared<std::string>();
    const OpenCase cases[] = {
        {"a fresh profile", nullptr, VESK_RUNTIME_OPEN_OPENED, VESK_RUNTIME_OPEN_DETAIL_NONE,
         [](RuntimeTestHost& host) {
             // Only the owner may read or write the new store.
             EXPECT_EQ(modeOf(host.databaseFile()), 0600u);
             // The item holds the 15 bytes of "../../logout-v1" with no terminator.
             EXPECT_EQ(host.secrets.item(kLogoutLayoutMarker),
                       std::optional<MemorySecretHost::Bytes>(MemorySecretHost::Bytes{
                           '.', '.', '/', '.', '.', '/', 'l', 'o', 'g', 'o', 'u', 't', '-', 'v', '1'}));
             const std::string path = host.databaseFile();
             EXPECT_EQ(host.secrets.item(kStorageOwnerMarker),
                       std::optional<MemorySecretHost::Bytes>(MemorySecretHost::Bytes(path.begin(), path.end())));
             // The order counts as well: the host is asked to prepare the protection and then to
             // apply it, once each.
             EXPECT_EQ(host.protectModes,
                       (std::vector<std::uint32_t>{VESK_RUNTIME_PROTECT_PREPARE, VESK_RUNTIME_PROTECT_APPLY}));
         }},
        {"a database with two links",
         [](RuntimeTestHost& host) {
             // The file is otherwise acceptable, being empty and with mode 0600, so the second
             // link is what gets it refused.
             writeFile(host.databaseFile(), "", 0600);
             ASSERT_EQ(::link(host.databaseFile().c_str(), (host.root() + "/second").c_str()), 0);
         },
         VESK_RUNTIME_OPEN_LAYOUT_INVALID},
        {"a database path outside the layout",
         [](RuntimeTestHost& host) { host.databasePathAnswer = host.root() + "/profiles/runtime.sqlite3"; },
         VESK_RUNTIME_OPEN_LAYOUT_INVALID},
        {"a logout folder of another name, before any lock is taken",
         [](RuntimeTestHost& host) {
             // The folder is really made, so the open is refused for the folder's name and not
             // because it is missing.
             host.logoutDirectoryAnswer = host.root() + "/elsewhere";
             ASSERT_EQ(::mkdir(host.logoutDirectoryAnswer->c_str(), 0700), 0);
         },
         VESK_RUNTIME_OPEN_LAYOUT_INVALID, VESK_RUNTIME_OPEN_DETAIL_NONE,
         [](RuntimeTestHost& host) {
             // An empty folder shows that the check came before the owner lock file was created.
             EXPECT_TRUE(fs::is_empty(*host.logoutDirectoryAnswer)) << "no lock file left there";
             EXPECT_FALSE(fs::exists(host.databaseFile()));
         }},
        {"a database path with a NUL byte",
         [](RuntimeTestHost& host) { host.databasePathAnswer = host.databaseFile() + std::string(1, '\0'); },
         VESK_RUNTIME_OPEN_PATH_INVALID},
        {"an admitted logout intent", [](RuntimeTestHost& host) { admitLogout(host); },
         VESK_RUNTIME_OPEN_LOGOUT_IN_PROGRESS},
        {"a refusing owner lock protection", [](RuntimeTestHost& host) { host.ownerLockAnswer = VESK_RUNTIME_HOST_FAILURE; },
         VESK_RUNTIME_OPEN_LOGOUT_LOCK_FAILED},
        {"the host's protection refuses",
         [](RuntimeTestHost& host) { host.protectAnswer = VESK_RUNTIME_HOST_FAILURE; },
         VESK_RUNTIME_OPEN_PROTECTION_FAILED, VESK_RUNTIME_OPEN_DETAIL_PLATFORM_PROTECTION,
         [](RuntimeTestHost& host) {
             // The protection is asked for before the database is made, so a refusal leaves
             // neither a store file nor an owner marker.
             EXPECT_FALSE(fs::exists(host.databaseFile()));
             EXPECT_FALSE(host.secrets.item(kStorageOwnerMarker)) << "a failed open claims nothing";
         }},
        {"another program's database",
         [foreignBytes](RuntimeTestHost& host) {
             // Makes a genuine SQLite database with a table and a row that are not the runtime's.
             // Its bytes are read after the close, when SQLite has finished writing.
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(host.databaseFile().c_str(), &db), SQLITE_OK);
             ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes VALUES(1,'x');",
                          nullptr, nullptr, nullptr), SQLITE_OK);
             sqlite3_close(db);
             ::chmod(host.databaseFile().c_str(), 0600);
             *foreignBytes = contentOf(host.databaseFile());
         },
         VESK_RUNTIME_OPEN_DATABASE_FAILED, VESK_RUNTIME_OPEN_DETAIL_NONE,
         [foreignBytes](RuntimeTestHost& host) {
             // contentOf answers an empty string for a missing file, so without this line a failed
             // setup could make the comparison below pass with nothing on either side.
             EXPECT_FALSE(foreignBytes->empty());
             EXPECT_EQ(contentOf(host.databaseFile()), *foreignBytes);
         }},
    };
    for (const OpenCase& c : cases) runOpenCase(c);
}

TEST(RuntimeHandleOpen, StoreFileProtectionTable) {
    // Changing a file's owner needs root, so this decides whether the last case can run.
    const bool root = ::geteuid() == 0;
    const OpenCase cases[] = {
        {"a link as the store path",
         [](RuntimeTestHost& host) { ::symlink((host.root() + "/elsewhere.sqlite3").c_str(), host.databaseFile().c_str()); },
         VESK_RUNTIME_OPEN_LAYOUT_INVALID, VESK_RUNTIME_OPEN_DETAIL_NONE,
         [](RuntimeTestHost& host) { EXPECT_FALSE(fs::exists(host.root() + "/elsewhere.sqlite3")); }},
        {"a link on the folder path",
         [](RuntimeTestHost& host) {
             // The profile folder is replaced by a link to another folder. The store path inside
             // it looks normal, and the refusal must come before anything is written through the
             // link.
             const std::string real = host.root() + "/real-profile";
             ::mkdir(real.c_str(), 0700);
             ::rmdir(host.profileDirectory().c_str());
             ::symlink(real.c_str(), host.profileDirectory().c_str());
         },
         VESK_RUNTIME_OPEN_PROTECTION_FAILED, VESK_RUNTIME_OPEN_DETAIL_OTHER_PROTECTION,
         [](RuntimeTestHost& host) { EXPECT_TRUE(fs::is_empty(host.root() + "/real-profile")); }},
        {"a loose store, wal and shm are tightened",
         [](RuntimeTestHost& host) {
             // A first open and close make a real store of the runtime. Its mode is then loosened
             // and loose side files are added, so the second open has all three to tighten.
             VeskRuntimeHandle* first = nullptr;
             host.open(&first);
             vesk_runtime_handle_close(&first);
             ::chmod(host.databaseFile().c_str(), 0644);
             writeFile(host.databaseFile() + "-wal", "", 0666);
             writeFile(host.databaseFile() + "-shm", "", 0644);
         },
         VESK_RUNTIME_OPEN_OPENED, VESK_RUNTIME_OPEN_DETAIL_NONE,
         [](RuntimeTestHost& host) {
             EXPECT_EQ(modeOf(host.databaseFile()), 0600u);
             // Closing the last connection may delete the log and its index, so a side file's mode
             // is checked where the file still exists.
             for (const char* side : {"-wal", "-shm"}) {
                 const std::string path = host.databaseFile() + side;
                 if (fs::exists(path)) {
                     EXPECT_EQ(modeOf(path), 0600u) << side;
                 }
             }
         }},
        {"a store the process cannot write",
         [](RuntimeTestHost& host) { writeFile(host.databaseFile(), "", 0400); },
         VESK_RUNTIME_OPEN_PROTECTION_FAILED, VESK_RUNTIME_OPEN_DETAIL_OTHER_PROTECTION,
         [](RuntimeTestHost& host) {
             // No side files means that SQLite did not start working on the store, and the
             // unchanged 0400 means that the open did not try to make it writable.
             EXPECT_FALSE(fs::exists(host.databaseFile() + "-shm"));
             EXPECT_FALSE(fs::exists(host.databaseFile() + "-wal"));
             EXPECT_EQ(modeOf(host.databaseFile()), 0400u);
         }},
    };
    for (const OpenCase& c : cases) runOpenCase(c);

    // The check stands after the table so that the cases above run for any user. GTEST_SKIP
    // returns from the test, which leaves out just the case below.
    if (!root) {
        GTEST_SKIP() << "a store of another user needs root to make (chown); not run as user " << ::geteuid();
    }
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // Any user id other than the process's own would do. This account usually exists on Unix
    // systems, and the assertion above stops the test where it does not.
    const uid_t other = nobody->pw_uid;
    runOpenCase({"a store of another user is refused, never repaired",
                 [other](RuntimeTestHost& host) {
                     // Mode 0644 is what the open tightens on a store of its own. Here it has to
                     // stay, which shows that ownership is checked before anything is changed.
                     writeFile(host.databaseFile(), "", 0644);
                     // A group of -1 tells chown to leave the group as it is.
                     ASSERT_EQ(::chown(host.databaseFile().c_str(), other, static_cast<gid_t>(-1)), 0);
                 },
                 VESK_RUNTIME_OPEN_PROTECTION_FAILED, VESK_RUNTIME_OPEN_DETAIL_OTHER_PROTECTION,
                 [](RuntimeTestHost& host) {
                     EXPECT_EQ(modeOf(host.databaseFile()), 0644u);
                     EXPECT_FALSE(fs::exists(host.databaseFile() + "-shm"));
                 }});
}

// open_v3 is open_v2 with the reason of a refusal: a store file that is no database is refused
// with SQLite's text, a successful open carries none, and only a version-2 result is taken.
TEST(RuntimeHandleOpen, VersionThreeCarriesTheReasonOfARefusal) {
    RuntimeTestHost host;
    const VeskRuntimeHostV2 table = host.table();
    // open_v3 takes a result whose size and version are filled in, and nothing else needs to be
    // set. A new one for each call keeps an earlier reason out of the next check.
    const auto freshResult = [] {
        VeskRuntimeOpenResultV2 result{};
        result.size = sizeof result;
        result.version = 2;
        return result;
    };
    VeskRuntimeHandle* handle = nullptr;
    // 4096 bytes of 'x' have no SQLite header, so SQLite itself rejects the file and its message
    // comes through as the reason.
    writeFile(host.databaseFile(), std::string(4096, 'x'), 0600);
    VeskRuntimeOpenResultV2 refused = freshResult();
    ASSERT_EQ(vesk_runtime_handle_open_v3(&table, &handle, &refused), 0u);
    EXPECT_EQ(refused.status, VESK_RUNTIME_OPEN_DATABASE_FAILED);
    EXPECT_EQ(std::string(refused.reason, refused.reasonLength), "file is not a database");
    EXPECT_EQ(refused.reserved2, 0u);
    EXPECT_EQ(handle, nullptr);

    // With the bad file gone, the same host opens as a new profile. The refused open therefore
    // left no lock or marker that stands in the way.
    ASSERT_TRUE(fs::remove(host.databaseFile()));
    VeskRuntimeOpenResultV2 opened = freshResult();
    // The buffer is filled beforehand so that old text would show. A caller that ignores the
    // length then still reads an empty reason.
    std::memset(opened.reason, 'r', sizeof opened.reason);
    ASSERT_EQ(vesk_runtime_handle_open_v3(&table, &handle, &opened), 0u);
    EXPECT_EQ(opened.status, VESK_RUNTIME_OPEN_OPENED);
    EXPECT_EQ(opened.reasonLength, 0u);
    EXPECT_EQ(opened.reason[0], 0) << "the result is cleared before the open";
    ASSERT_NE(handle, nullptr);
    // The close also sets the handle to null, which the last check relies on: the two faulty calls
    // below must leave it null.
    vesk_runtime_handle_close(&handle);

    VeskRuntimeOpenResultV2 versionOne = freshResult();
    versionOne.version = 1;
    EXPECT_EQ(vesk_runtime_handle_open_v3(&table, &handle, &versionOne), VESK_RUNTIME_RETURN_VERSION_MISMATCH);
    VeskRuntimeOpenResultV2 tooShort = freshResult();
    // A caller that passes the shorter version-1 struct must be stopped by its size, or the entry
    // would write the reason past the end of it.
    tooShort.size = sizeof(VeskRuntimeOpenResultV1);
    EXPECT_EQ(vesk_runtime_handle_open_v3(&table, &handle, &tooShort), VESK_RUNTIME_RETURN_STRUCT_TOO_SMALL);
    EXPECT_EQ(handle, nullptr);
}

// A store path that is no single file of its own is refused by the layout check with a reason of
// its own for the log, and nothing is made at it or where a link points.
TEST(RuntimeHandleOpen, AStorePathThatIsNoSingleFileIsRefusedWithItsReason) {
    struct Case {
        const char* name;
        std::function<void(RuntimeTestHost&)> setup;
        std::string reason;
    };
    // One path outside the store, used both as the target of links and as the place where nothing
    // may appear. The setups capture it by reference, so it has to outlive the table.
    const auto elsewhere = [](RuntimeTestHost& host) { return host.root() + "/elsewhere.sqlite3"; };
    // A link is refused as a link whatever it points to: a file, nothing or a folder. The link to
    // a folder shows that the path itself is examined before its target, since it does not answer
    // the folder reason.
    const Case cases[] = {
        {"a folder", [](RuntimeTestHost& host) { ASSERT_EQ(::mkdir(host.databaseFile().c_str(), 0700), 0); },
         "runtime_database_path_is_folder"},
        {"a link to a file",
         [&](RuntimeTestHost& host) {
             writeFile(elsewhere(host), "", 0600);
             ASSERT_EQ(::symlink(elsewhere(host).c_str(), host.databaseFile().c_str()), 0);
         },
         "runtime_database_path_is_link"},
        {"a link to nothing",
         [&](RuntimeTestHost& host) { ASSERT_EQ(::symlink(elsewhere(host).c_str(), host.databaseFile().c_str()), 0); },
         "runtime_database_path_is_link"},
        {"a link to a folder",
         [](RuntimeTestHost& host) { ASSERT_EQ(::symlink(host.root().c_str(), host.databaseFile().c_str()), 0); },
         "runtime_database_path_is_link"},
        {"a file with a second link",
         [&](RuntimeTestHost& host) {
             writeFile(host.databaseFile(), "", 0600);
             // A hard link has no target of its own: both names are the same file, so the refusal
             // rests on the link count.
             ASSERT_EQ(::link(host.databaseFile().c_str(), elsewhere(host).c_str()), 0);
         },
         "runtime_database_path_not_single_file"},
        {"a named pipe", [](RuntimeTestHost& host) { ASSERT_EQ(::mkfifo(host.databaseFile().c_str(), 0600), 0); },
         "runtime_database_path_not_single_file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeTestHost host;
        c.setup(host);
        // Missing and empty are kept apart by the optional, so a link to nothing whose target gets
        // created as an empty file would be noticed. The store path itself is not read here,
        // because reading a named pipe without a writer would block.
        const std::optional<std::string> target =
            fs::exists(elsewhere(host)) ? std::optional(contentOf(elsewhere(host))) : std::nullopt;
        VeskRuntimeHandle* handle = nullptr;
        const VeskRuntimeOpenResultV2 result = openWithReason(host, &handle);
        EXPECT_EQ(result.status, static_cast<std::uint32_t>(VESK_RUNTIME_OPEN_LAYOUT_INVALID));
        EXPECT_EQ(std::string(result.reason, result.reasonLength), c.reason);
        EXPECT_EQ(handle, nullptr);
        // Taken again after the refusal: a target that existed must hold the same bytes, and one
        // that did not must still be missing.
        EXPECT_EQ(fs::exists(elsewhere(host)) ? std::optional(contentOf(elsewhere(host))) : std::nullopt, target);
        // Side files would mean that SQLite had begun to open the path.
        for (const char* side : {"-journal", "-wal", "-shm"}) {
            EXPECT_FALSE(fs::exists(host.databaseFile() + side)) << side;
        }
        EXPECT_FALSE(host.secrets.item(kStorageOwnerMarker)) << "a refused open claims nothing";
    }
}

TEST(RuntimeHandleOpen, SecondOpenOfTheProfileIsBusy) {
    RuntimeTestHost host;
    // The second open below has to give up while the first handle is still open, so the wait for
    // the lock is kept short.
    host.ownerLockWait = 50;
    VeskRuntimeHandle* first = nullptr;
    ASSERT_EQ(host.open(&first).result.status, static_cast<std::uint32_t>(VESK_RUNTIME_OPEN_OPENED));
    VeskRuntimeHandle* second = nullptr;
    // Both opens happen in one process, so the owner lock must also exclude its own process. POSIX
    // record locks taken with fcntl would not do that, as they do not conflict within a process.
    EXPECT_EQ(host.open(&second).result.status, static_cast<std::uint32_t>(VESK_RUNTIME_OPEN_OWNER_BUSY));
    EXPECT_EQ(second, nullptr);
    vesk_runtime_handle_close(&first);
    // The same profile opens again at once, so the busy attempt left nothing behind and the close
    // gave the lock back.
    EXPECT_EQ(host.open(&second).result.status, static_cast<std::uint32_t>(VESK_RUNTIME_OPEN_OPENED))
        << "closing released the owner lock";
    vesk_runtime_handle_close(&second);
}

TEST(RuntimeHandleOpen, AnotherStorageLabelLeavesTheMarkersUnchanged) {
    RuntimeTestHost host;
    // The first open under this label writes the markers that the second label then runs into.
    host.storageLabel = "label-one";
    VeskRuntimeHandle* handle = nullptr;
    ASSERT_EQ(host.open(&handle).result.status, static_cast<std::uint32_t>(VESK_RUNTIME_OPEN_OPENED));
    vesk_runtime_handle_close(&handle);
    const auto owner = host.secrets.item(kStorageOwnerMarker);
    const auto layout = host.secrets.item(kLogoutLayoutMarker);
    // Both items must exist here, or the comparisons below could pass by finding nothing twice.
    ASSERT_TRUE(owner && layout);

    host.storageLabel = "label-two";
    EXPECT_EQ(host.open(&handle).result.status, static_cast<std::uint32_t>(VESK_RUNTIME_OPEN_LAYOUT_INVALID));
    EXPECT_EQ(host.secrets.item(kStorageOwnerMarker), owner);
    EXPECT_EQ(host.secrets.item(kLogoutLayoutMarker), layout);
    // Going back to the first label opens the store again, so the refused attempt changed nothing
    // that the open depends on.
    host.storageLabel = "label-one";
    EXPECT_EQ(host.open(&handle).result.status, static_cast<std::uint32_t>(VESK_RUNTIME_OPEN_OPENED));
    vesk_runtime_handle_close(&handle);
}

// Open with options: the intent must be the device replacement the options name, byte for byte.
TEST(RuntimeHandleOpen, WithOptionsNeedsTheNamedReplacement) {
    RuntimeTestHost host;
    const std::string logoutId = admitLogout(host);
    // The replacement is recorded for the logout admitted just above, so the order of these two
    // calls is fixed and both use the same id.
    replaceDevice(host, logoutId);
    std::string oneOff = logoutId;
    // Index 35 is the last character of the 36-character id. A '0' becomes '1' and anything else
    // becomes '0', so the id always differs in one place and keeps its length and form.
    oneOff[35] = oneOff[35] == '0' ? '1' : '0';

    const auto openWith = [&host](const std::string& id, VeskRuntimeProfileRuntime** object) {
        // The options and userId hold views of this string, so it has to live until the call
        // returns.
        const std::string user = kTestUserId;
        const VeskRuntimeOpenOptionsV1 options{sizeof(VeskRuntimeOpenOptionsV1), 1, 0, 0, textView(id), textView(user)};
        const VeskRuntimeText userId = textView(user);
        const VeskRuntimeHostV2 table = host.table();
        VeskRuntimeOpenResultV1 result{sizeof result, 1, 0, 0, 0, 0};
        // The user is passed twice, in the options and as its own argument. Both views name the
        // same user here, so the id is what varies between the calls.
        EXPECT_EQ(vesk_runtime_handle_open_with_options_v2(&table, &options, &userId, object, &result), 0u);
        return result.status;
    };
    VeskRuntimeProfileRuntime* object = nullptr;
    // A wrong id must not use up the recorded replacement: the next call, with the right id, still
    // opens.
    EXPECT_EQ(openWith(oneOff, &object), static_cast<std::uint32_t>(VESK_RUNTIME_OPEN_LOGOUT_LOCK_FAILED));
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(openWith(logoutId, &object), static_cast<std::uint32_t>(VESK_RUNTIME_OPEN_OPENED));
    ASSERT_NE(object, nullptr);
    // An open through a plain handle leaves the generation and the binding to later calls. This
    // entry does both itself, and the stored identity is the trace of it.
    EXPECT_TRUE(host.secrets.item("vesk.device.identity.v1")) << "the object opened a generation and bound";
    EXPECT_EQ(vesk_runtime_handle_destroy(&object), 0u);
    EXPECT_EQ(object, nullptr);
    // As with close, a null pointer to the object is answered with 1, while destroying a real
    // object sets the caller's pointer to null.
    EXPECT_EQ(vesk_runtime_handle_destroy(nullptr), 1u);
}

// The store file and its side files by suffix; a missing file holds none.
using StoreFiles = std::map<std::string, std::optional<std::string>>;

// Takes a snapshot that can be compared before and after an open. All four names are in the map
// even when the file is missing, so a file that appears later counts as a change.
StoreFiles storeFilesOf(const std::string& database) {
    StoreFiles files;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const std::string path = database + suffix;
        files[suffix] = fs::exists(path) ? std::optional(contentOf(path)) : std::nullopt;
    }
    return files;
}

// Opens with SQLite's default flags, which create the file if there is none. The close ends the
// only connection, so the store is left complete and without a hot journal.
void runSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Runs `sql` in a child process that then ends with the connection still open, as a process
// killed at that point leaves the files.
void runSqlAndDie(const std::string& path, const std::string& sql) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child makes no test assertions, as their results would be lost with it, and reports
    // through its exit code instead. Leaving by _exit runs no exit handlers and closes no
    // connection, so SQLite gets no chance to roll back or write back its log.
    if (child == 0) {
        sqlite3* db = nullptr;
        const bool ran = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                         sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        ::_exit(ran ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Both halves are needed: a child ended by a signal has no exit code, and a nonzero one means
    // that the SQL failed.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The first integer `sql` answers on the closed store, read only.
std::optional<std::int64_t> storedInt(const std::string& path, const std::string& sql) {
    // Failing to open, failing to prepare and finding no row all give an empty optional, which
    // equals none of the expected numbers. Finalizing a null statement is harmless in SQLite, and
    // a connection has to be closed even if opening it failed.
    sqlite3* db = nullptr;
    std::optional<std::int64_t> value;
    // Read-only mode keeps the check from creating a missing store and then reading its own empty
    // file.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            value = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

// A store made by a first open that went on to bind the profile: the device identity is stored.
void openAndBind(RuntimeTestHost& host) {
    VeskRuntimeHandle* handle = nullptr;
    ASSERT_EQ(host.open(&handle).result.status, static_cast<std::uint32_t>(VESK_RUNTIME_OPEN_OPENED));
    // Size and version come first and the output fields start at zero, as for the open results.
    VeskRuntimeOpenGenerationResultV1 generation{sizeof generation, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(vesk_runtime_handle_open_generation_v1(handle, &generation), 0u);
    const std::string user = kTestUserId;
    // The binding names the generation that the call before it answered, so the two calls cannot
    // change places.
    const VeskRuntimeBindProfileRequestV2 request{
        sizeof request, 2, 0, 0, generation.generation, textView(user), VESK_RUNTIME_CLIENT_WINDOWS, 0};
    VeskRuntimeBindProfileResultV1 bound{sizeof bound, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(vesk_runtime_handle_bind_profile_v2(handle, &request, &bound), 0u);
    EXPECT_EQ(bound.status, 1u);
    // Closing before returning lets callers cut, remove or edit the store file without an open
    // connection on it.
    vesk_runtime_handle_close(&handle);
    // The cases built on this helper depend on the identity being there: it is what tells an
    // emptied store from a first start.
    ASSERT_TRUE(host.secrets.item(std::string(kDeviceIdentityItem)));
}

void truncateStore(RuntimeTestHost& host) {
    // A log left behind would move the case to the refusal for log frames, which has a reason of
    // its own. With the log gone, the keys are the only sign that a store existed.
    ASSERT_FALSE(fs::exists(host.databaseFile() + "-wal")) << "the close checkpointed the log";
    fs::resize_file(host.databaseFile(), 0);
}

// One byte is what SQLite reads as an empty file, like none at all.
void leaveOneByte(const std::string& database) {
    // resize_file fails on a missing path, so the store has to exist before this is called. What
    // remains is the single byte 'x'.
    fs::resize_file(database, 0);
    std::ofstream(database, std::ios::binary) << 'x';
}

// The store closed as a killed process leaves it: WAL mode, no checkpoint, the log with frames.
void leaveWalFrames(const std::string& database, const std::string& sql) {
    // The mode is switched first so that the changes go to the log, and turning automatic
    // checkpoints off keeps them there. The child then ends without closing, which would otherwise
    // move them into the store file.
    runSqlAndDie(database, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;" + sql);
    // A SQLite log starts with a 32-byte header, so a larger file contains more than the header.
    ASSERT_GT(fs::file_size(database + "-wal"), 32u) << "the log holds frames";
}

// Files the store must never take over or silently make anew, and the ones it must open, through
// open_v3: a refusal answers status 5 with its reason, again at a second try, and leaves every
// store file byte for byte as it was (SQLite may rebuild the index of a log, "-shm"); an open
// leaves a current store carrying the runtime's application id.
TEST(RuntimeHandleOpen, StoreFilesNotOursOrEmptiedAreRefusedUntouched) {
    constexpr char kForeignObjects[] = "sqlite_v0_foreign_schema_objects_present";
    // A table that the runtime accepts: the case that adds an index to it opens. In the trigger
    // case the trigger alone is therefore the foreign object.
    const std::string cryptoSessions =
        "CREATE TABLE crypto_sessions(session_key BLOB PRIMARY KEY NOT NULL,"
        " record BLOB NOT NULL CHECK(length(record) > 0));";
    // The table itself does not make client_message_id unique. That lets the cases below add a
    // unique index, a plain one, or two rows that repeat an id.
    const std::string legacyOutbox =
        "CREATE TABLE runtime_outbox(outbox_id TEXT PRIMARY KEY NOT NULL, conversation_id TEXT NOT NULL,"
        " client_message_id TEXT NOT NULL, session_key BLOB, ciphertext BLOB NOT NULL, state INTEGER NOT NULL,"
        " generation INTEGER NOT NULL, retry_pending INTEGER NOT NULL, last_error_code TEXT);";
    // The row that has to survive the upgrade: the kept queries look for o1 with client id m1.
    const std::string legacyOutboxRow = "INSERT INTO runtime_outbox VALUES('o1', 'c1', 'm1', NULL, X'00', 3, 1, 0, NULL);";
    // A case either expects a refusal with this reason or an open, in which case kept can prove
    // that old content is still there and the store was not made anew.
    struct Case {
        const char* name;
        std::function<void(RuntimeTestHost&)> setup;
        std::string reason;     // empty: opened
        std::string kept = {};  // after an open: a query that must answer 1
    };
    const Case cases[] = {
        {"a view only", [](RuntimeTestHost& host) { runSql(host.databaseFile(), "CREATE VIEW v AS SELECT 1;"); },
         kForeignObjects},
        {"a trigger only, on a table the runtime had before versions",
         [&](RuntimeTestHost& host) {
             runSql(host.databaseFile(), cryptoSessions + "CREATE TRIGGER t AFTER INSERT ON crypto_sessions BEGIN"
                                                          " SELECT 1; END;");
         },
         kForeignObjects},
        {"an index only, on a table the runtime had before versions",
         [&](RuntimeTestHost& host) {
             // An extra index does not make the store foreign, unlike the trigger above, and it
             // must still exist after the open.
             runSql(host.databaseFile(), cryptoSessions + "CREATE INDEX crypto_sessions_record ON crypto_sessions(record);");
         },
         "", "SELECT count(*) FROM sqlite_master WHERE type='index' AND name='crypto_sessions_record';"},
        {"a store of ours from before versions, its outbox's client ids unique by an index of their own",
         [&](RuntimeTestHost& host) {
             // With a unique index the ids are already guarded, and with the plain one in the next
             // case they are not. Both stores must open and keep the row.
             runSql(host.databaseFile(), legacyOutbox + "CREATE UNIQUE INDEX runtime_outbox_client_id"
                                                        " ON runtime_outbox(client_message_id);" + legacyOutboxRow);
         },
         "", "SELECT count(*) FROM runtime_outbox WHERE outbox_id='o1' AND client_message_id='m1';"},
        {"a store of ours from before versions, its outbox's client ids in a plain index",
         [&](RuntimeTestHost& host) {
             runSql(host.databaseFile(), legacyOutbox + "CREATE INDEX runtime_outbox_client_id"
                                                        " ON runtime_outbox(client_message_id);" + legacyOutboxRow);
         },
         "", "SELECT count(*) FROM runtime_outbox WHERE outbox_id='o1' AND client_message_id='m1';"},
        {"another program's application id",
         [](RuntimeTestHost& host) { runSql(host.databaseFile(), "PRAGMA application_id=123456;"); },
         "sqlite_schema_foreign_application_id"},
        {"a store of ours from before the application id",
         [](RuntimeTestHost& host) {
             // The store is current except for its application id, which goes back to 0. The open
             // must accept it and set the id again, and the row shows that it is the same store.
             openAndBind(host);
             runSql(host.databaseFile(),
                    "INSERT INTO runtime_outbox VALUES('o1', 'c1', 'm1', NULL, X'', 3, 1, 0, NULL);"
                    "PRAGMA application_id=0;");
         },
         "", "SELECT count(*) FROM runtime_outbox WHERE outbox_id='o1';"},
        {"an emptied store beside the device identity",
         [](RuntimeTestHost& host) {
             openAndBind(host);
             truncateStore(host);
         },
         "runtime_database_empty_beside_profile_keys"},
        {"an empty store beside a saved registration key",
         [](RuntimeTestHost& host) {
             // Here the profile was never opened or bound, so the saved registration key by itself
             // is enough to refuse an empty store.
             writeFile(host.databaseFile(), "", 0600);
             host.secrets.put(scopedItemName(kRegistrationKeyItemPrefix, host.profile),
                              std::string(kRegistrationKeySavedMarker));
         },
         "runtime_database_empty_beside_profile_keys"},
        {"an emptied store beside a log with frames",
         [](RuntimeTestHost& host) {
             // The table and its row exist just in the log. Once the main file is cut to nothing,
             // opening it as new would lose them, so the frames alone cause the refusal.
             leaveWalFrames(host.databaseFile(), "CREATE TABLE kept(x); INSERT INTO kept VALUES(1);");
             fs::resize_file(host.databaseFile(), 0);
         },
         "runtime_database_empty_beside_wal_frames"},
        {"a store gone beside the device identity",
         [](RuntimeTestHost& host) {
             openAndBind(host);
             // Cutting first runs the helper's check that no log is left. Removing the file then
             // gives a missing store beside keys, with nothing else beside it.
             truncateStore(host);
             fs::remove(host.databaseFile());
         },
         "runtime_database_missing_beside_profile_keys"},
        {"no store beside a registration key",
         [](RuntimeTestHost& host) {
             // The item holds ten arbitrary bytes and not the saved marker used above, so the
             // presence of a key counts and not its content.
             host.secrets.put(scopedItemName(kRegistrationKeyItemPrefix, host.profile), std::string(10, 'k'));
         },
         "runtime_database_missing_beside_profile_keys"},
        {"a store of one byte beside the device identity",
         [](RuntimeTestHost& host) {
             openAndBind(host);
             truncateStore(host);
             // One byte must be judged like zero bytes, with the same reason as the emptied store
             // above. A check that compared the size with 0 alone would let this one through.
             leaveOneByte(host.databaseFile());
         },
         "runtime_database_empty_beside_profile_keys"},
        {"a store of one byte beside a log with frames",
         [](RuntimeTestHost& host) {
             leaveWalFrames(host.databaseFile(), "CREATE TABLE kept(x); INSERT INTO kept VALUES(1);");
             leaveOneByte(host.databaseFile());
         },
         "runtime_database_empty_beside_wal_frames"},
        {"a store gone beside a log with frames",
         [](RuntimeTestHost& host) {
             // Without the main file the log has nothing to belong to, but it still shows that a
             // store was there. The reason says missing, where the cut store says empty.
             leaveWalFrames(host.databaseFile(), "CREATE TABLE kept(x); INSERT INTO kept VALUES(1);");
             fs::remove(host.databaseFile());
         },
         "runtime_database_missing_beside_wal_frames"},
        {"a view in a WAL file with frames",
         [](RuntimeTestHost& host) { leaveWalFrames(host.databaseFile(), "CREATE VIEW v AS SELECT 1;"); },
         kForeignObjects},
        {"another program's application id in a WAL file with frames",
         [](RuntimeTestHost& host) {
             // The application id is set after the switch to WAL mode, so it sits in the log.
             // Reading the header of the main file alone would miss it.
             leaveWalFrames(host.databaseFile(), "CREATE TABLE notes(x); PRAGMA application_id=123456;");
         },
         "sqlite_schema_foreign_application_id"},
        {"a store of ours from before versions whose outbox repeats a client id, its log with frames",
         [&](RuntimeTestHost& host) {
             // Rows o1 and o2 share client id m1, so the upgrade cannot make the ids unique and
             // fails. The comparison below then requires that the failed upgrade left the store
             // and its log as they were.
             leaveWalFrames(host.databaseFile(), legacyOutbox + legacyOutboxRow +
                                                     "INSERT INTO runtime_outbox VALUES('o2', 'c1', 'm1', NULL, X'00',"
                                                     " 3, 1, 0, NULL);");
         },
         "sqlite_v0_outbox_migration_failed"},
        {"a store of ours from a later version, its log with frames",
         [](RuntimeTestHost& host) {
             openAndBind(host);
             // The 75 has to stay above kRuntimeSchemaVersion. Once the schema reaches that
             // number, this case no longer describes a later version.
             leaveWalFrames(host.databaseFile(), "INSERT INTO runtime_outbox VALUES('o1', 'c1', 'm1', NULL, X'',"
                                                 " 3, 1, 0, NULL); PRAGMA user_version=75;");
         },
         "sqlite_schema_future_version_unsupported"},
        {"an empty file and nothing beside it", [](RuntimeTestHost& host) { writeFile(host.databaseFile(), "", 0600); },
         ""},
        {"a file of one byte and nothing beside it", [](RuntimeTestHost& host) { writeFile(host.databaseFile(), "x", 0600); },
         ""},
        {"no store and nothing beside it", nullptr, ""},
        {"a first creation killed before its schema committed",
         [&](RuntimeTestHost& host) {
             writeFile(host.databaseFile(), "", 0600);
             // The transaction is never committed, so the child leaves a journal beside a store
             // file that is still empty. That is an interrupted first start and not a lost store,
             // so the open has to succeed.
             runSqlAndDie(host.databaseFile(), "BEGIN IMMEDIATE;" + cryptoSessions);
             ASSERT_TRUE(fs::exists(host.databaseFile() + "-journal"));
             // Together with the journal check this proves that the case is what its name says. If
             // SQLite had already written pages, another path would be tested.
             ASSERT_EQ(fs::file_size(host.databaseFile()), 0u);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeTestHost host;
        if (c.setup) c.setup(host);
        // Taken after the setup and before the first open, so it holds what a refusal has to
        // preserve.
        const StoreFiles before = storeFilesOf(host.databaseFile());
        VeskRuntimeHandle* handle = nullptr;
        const VeskRuntimeOpenResultV2 result = openWithReason(host, &handle);
        // Checked for both outcomes: a successful open must carry an empty reason.
        EXPECT_EQ(std::string(result.reason, result.reasonLength), c.reason);
        // Closes the store before its files are read below. After a refusal the handle is null,
        // and the close does nothing to it.
        vesk_runtime_handle_close(&handle);
        if (!c.reason.empty()) {
            EXPECT_EQ(result.status, static_cast<std::uint32_t>(VESK_RUNTIME_OPEN_DATABASE_FAILED));
            // The same refusal at the next try, the files still as they were.
            const VeskRuntimeOpenResultV2 again = openWithReason(host, &handle);
            EXPECT_EQ(again.status, result.status);
            EXPECT_EQ(std::string(again.reason, again.reasonLength), c.reason);
            EXPECT_EQ(handle, nullptr);
            const StoreFiles after = storeFilesOf(host.databaseFile());
            for (const auto& [suffix, content] : before) {
                // The index is left out just when a log existed before. Without a log it is
                // compared like the others, so an index that appears from nowhere still fails.
                if (suffix == "-shm" && before.at("-wal")) continue;  // the log's index, which SQLite may rebuild
                // Comparing inside EXPECT_TRUE keeps the whole content of a store file out of the
                // failure message.
                EXPECT_TRUE(after.at(suffix) == content) << "the store file \"" << suffix << "\" changed";
            }
            continue;
        }
        EXPECT_EQ(result.status, static_cast<std::uint32_t>(VESK_RUNTIME_OPEN_OPENED));
        // Holds for new, emptied and old stores alike: after an open the schema is the current
        // one, whichever version the case began with.
        EXPECT_EQ(storedInt(host.databaseFile(), "PRAGMA user_version;"), kRuntimeSchemaVersion);
        EXPECT_EQ(storedInt(host.databaseFile(), "PRAGMA application_id;"), kRuntimeApplicationId);
        if (!c.kept.empty()) {
            // The query counts one named row or index, so a store that was made anew would answer
            // 0.
            EXPECT_EQ(storedInt(host.databaseFile(), c.kept), 1);
        }
    }
}

}  // namespace
}  // namespace vesk::runtime
