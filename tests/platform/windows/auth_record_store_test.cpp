// The sign-in record store over real files, with the protection key in a temporary folder.
#include "windows/auth_record_store.h"

#include "windows/protected_data.h"

#include "platform_test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace vesk::windows_platform {
namespace {

using testing::bytesOf;
using testing::contentOf;
using testing::exists;
using testing::PlatformFolder;
using testing::ProtectionKeyHome;
using testing::writeFile;

// The largest record, 1 MiB; one byte more is refused.
constexpr std::size_t kLargest = 1048576;

// Lists the direct entries by name alone. A set makes the comparison independent of the order in
// which the folder is read.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The fixture does not create the auth-v1 folder; opening the store does. home_ is declared first,
// so the protection key is in place before a test body opens a store and goes away last.
class AuthRecordStoreTest : public ::testing::Test {
protected:
    std::string directory() const { return folder_.path("auth-v1"); }
    std::string current() const { return directory() + "/current"; }

    ProtectionKeyHome home_;
    PlatformFolder folder_;
};

TEST_F(AuthRecordStoreTest, WritesWithinTheLimitsAndKeepsOneRecord) {
    const auto store = AuthRecordStore::open(directory());
    ASSERT_TRUE(store);
    // Starts with content to show that read empties the output when there is no record.
    std::vector<std::uint8_t> out = bytesOf("stale");
    EXPECT_EQ(store->read(out), AuthRecordReadResult::absent);
    EXPECT_TRUE(out.empty());

    const std::vector<std::uint8_t> largest(kLargest, 0x5A);
    ASSERT_TRUE(store->write(largest.data(), largest.size()));
    EXPECT_EQ(store->read(out), AuthRecordReadResult::present);
    EXPECT_EQ(out, largest);

    const std::string stored = contentOf(current());
    EXPECT_EQ(static_cast<std::uint8_t>(stored.front()), 0x01);
    // The record is one byte value repeated, so a run of 64 of them in the stored file would mean
    // that plain text was written.
    EXPECT_EQ(stored.find(std::string(64, 0x5A)), std::string::npos) << "never in the clear";
    const std::vector<std::uint8_t> tooLong(kLargest + 1, 0x5A);
    const std::uint8_t one = 1;
    struct Case {
        const char* name;
        const std::uint8_t* data;
        std::size_t length;
    };
    // Each refused write must leave the stored bytes as they were. The zero length comes with a
    // valid pointer and the null pointer with length 1, so each is refused for its own reason.
    for (const Case& c : {Case{"1 MiB + 1", tooLong.data(), tooLong.size()}, Case{"zero length", &one, 0},
                          Case{"null", nullptr, 1}}) {
        EXPECT_FALSE(store->write(c.data, c.length)) << c.name;
        EXPECT_EQ(contentOf(current()), stored) << c.name << ": untouched";
    }

    const std::vector<std::uint8_t> first = bytesOf("first");
    const std::vector<std::uint8_t> second = bytesOf("second");
    ASSERT_TRUE(store->write(first.data(), first.size()));
    ASSERT_TRUE(store->write(second.data(), second.size()));
    EXPECT_EQ(store->read(out), AuthRecordReadResult::present);
    EXPECT_EQ(out, second);
    // The second write replaces the first under the same name, and its temporary file must be gone
    // too.
    EXPECT_EQ(namesIn(directory()), std::set<std::string>{"current"}) << "one record and no .new";

    EXPECT_TRUE(store->remove());
    EXPECT_EQ(store->read(out), AuthRecordReadResult::absent);
    EXPECT_TRUE(store->remove()) << "no record is removed too";
}

TEST_F(AuthRecordStoreTest, ARecordThatDoesNotOpenFailsAndIsKept) {
    const auto store = AuthRecordStore::open(directory());
    ASSERT_TRUE(store);
    const std::vector<std::uint8_t> record = bytesOf("sign-in record");
    ASSERT_TRUE(store->write(record.data(), record.size()));
    const std::string valid = contentOf(current());

    // Each variant breaks one property of a valid file. The entropy variant protects the same
    // record under the same key with another label, so only the label can make it fail.
    std::string otherVersion = valid;
    otherVersion[0] = 0x02;
    std::string lastByte = valid;
    lastByte.back() = static_cast<char>(lastByte.back() ^ 1);
    const std::vector<std::uint8_t> otherEntropy = protectData(bytesOf("another label"), record);
    struct Case {
        const char* name;
        std::string content;
    };
    // 1049601 is 1048576 + 1024 + 1. That content starts with 0x01, so the first byte is not what
    // refuses it.
    const Case cases[] = {
        {"another first byte", otherVersion},
        {"the version byte alone", std::string(1, '\x01')},
        {"a changed tag", lastByte},
        {"another entropy", std::string(otherEntropy.begin(), otherEntropy.end())},
        {"over 1 MiB + 1 KiB", std::string(1049601, '\x01')},
    };
    for (const Case& c : cases) {
        writeFile(current(), c.content);
        std::vector<std::uint8_t> out;
        // A damaged record is reported as failed, not absent, so a caller can tell it from having
        // no record. Reading does not delete or rewrite it.
        EXPECT_EQ(store->read(out), AuthRecordReadResult::failed) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;
        EXPECT_EQ(contentOf(current()), c.content) << c.name << ": kept";
    }

    writeFile(current(), valid);
    // The valid file is back, and the store was opened before this second key home existed. The
    // read must fail, so the key is looked up when reading and not kept from opening.
    const ProtectionKeyHome otherUser;
    std::vector<std::uint8_t> out;
    EXPECT_EQ(store->read(out), AuthRecordReadResult::failed) << "another key";
    EXPECT_EQ(contentOf(current()), valid);
}

TEST_F(AuthRecordStoreTest, RefusesPathsBeforeCreatingAnything) {
    ASSERT_EQ(::mkdir(folder_.path("real").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(folder_.path("real").c_str(), folder_.path("link").c_str()), 0);
    // The folder behind the link is real and has mode 0700, so the link is the only reason to
    // refuse those two paths. The last path has 4101 characters, more than Linux's usual limit of
    // 4096.
    const std::string cases[] = {
        "",
        "relative/auth-v1",
        folder_.path("auth-v1/"),
        folder_.path("missing/auth-v1"),
        folder_.path("link/auth-v1"),
        folder_.path("link"),
        "/" + std::string(4100, 'a'),
    };
    for (const std::string& path : cases) {
        EXPECT_FALSE(AuthRecordStore::open(path)) << path;
    }
    // The refusal has to come before any folder is made: neither behind the link nor in place of
    // the missing parent may anything appear.
    EXPECT_FALSE(exists(folder_.path("real/auth-v1")));
    EXPECT_FALSE(exists(folder_.path("missing")));
}

}  // namespace
}  // namespace vesk::windows_platform
