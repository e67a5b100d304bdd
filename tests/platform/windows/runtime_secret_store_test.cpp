// The runtime secret files over real files, with the protection key in a temporary folder.
#include "windows/runtime_secret_store.h"

#include "platform_test_support.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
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
using Answer = HostCallbackAnswer;

// These are the mode numbers put takes as plain integers, which lets the case table also pass 4, a
// number that is none of these three, and expect invalidArgument.
constexpr std::uint32_t kCreate = VESK_RUNTIME_SECRET_CREATE;
constexpr std::uint32_t kReplace = VESK_RUNTIME_SECRET_REPLACE;
constexpr std::uint32_t kSwap = VESK_RUNTIME_SECRET_COMPARE_AND_SWAP;
// SHA-256 of "device-key".
constexpr char kDeviceKeyFile[] = "5d19e448729151e104c2f1069e08a199f6a0bad7192e2588e21d924f734c04c6.secret";

// E as 8 little-endian bytes, the expected bytes, the new value.
std::vector<std::uint8_t> swapValue(std::uint64_t expectedLength, std::string_view expected, std::string_view next) {
    std::vector<std::uint8_t> bytes(8);
    for (std::size_t i = 0; i < 8; ++i) {
        // The lowest byte goes first, so a length of 2 becomes 02 followed by seven zero bytes.
        // swapValue(2, "v1", "v3") is then 8 + 2 + 2 = 12 bytes. The length is a separate argument
        // from the expected bytes so that a case can make the two disagree.
        bytes[i] = static_cast<std::uint8_t>(expectedLength >> (8 * i));
    }
    bytes.insert(bytes.end(), expected.begin(), expected.end());
    bytes.insert(bytes.end(), next.begin(), next.end());
    return bytes;
}

class RuntimeSecretStoreTest : public ::testing::Test {
protected:
    std::string root() const { return folder_.path("runtime-secrets-v1"); }

    // An empty vector reaches the store as length 0 with a pointer that may be null, and the
    // "replace with empty" case expects that to succeed. Only a null pointer with a nonzero length
    // is refused, as RefusesInvalidArguments checks.
    Answer put(const RuntimeSecretStore& store, std::string_view name, const std::vector<std::uint8_t>& value,
               std::uint32_t mode) const {
        return store.put(bytesOf(name), value.data(), value.size(), mode);
    }
    std::string loaded(const RuntimeSecretStore& store, std::string_view name, Answer expected = Answer::success) const {
        // The buffer starts filled, so a load that answers notFound or failure but leaves the
        // buffer alone returns "stale" here and fails the callers' comparison with "".
        std::vector<std::uint8_t> out = bytesOf("stale");
        EXPECT_EQ(store.load(bytesOf(name), out), expected) << name;
        return std::string(out.begin(), out.end());
    }

    // Both members are built before a test body runs and outlive the stores opened in it, so the
    // key and the folder are there for as long as a store is in use.
    ProtectionKeyHome home_;
    PlatformFolder folder_;
};

TEST_F(RuntimeSecretStoreTest, CreateReplaceAndCompareAndSwap) {
    const auto store = RuntimeSecretStore::open(root(), "alice");
    ASSERT_TRUE(store);
    EXPECT_EQ(loaded(*store, "device-key", Answer::notFound), "");
    EXPECT_EQ(put(*store, "device-key", bytesOf("v1"), kReplace), Answer::notFound);
    EXPECT_FALSE(exists(store->folder() + "/" + kDeviceKeyFile)) << "replace of a missing one creates nothing";

    ASSERT_EQ(put(*store, "device-key", bytesOf("v1"), kCreate), Answer::success);
    EXPECT_TRUE(exists(store->folder() + "/" + kDeviceKeyFile)) << "named by the name's SHA-256";
    EXPECT_EQ(put(*store, "device-key", bytesOf("v2"), kCreate), Answer::conflict);
    EXPECT_EQ(loaded(*store, "device-key"), "v1");
    EXPECT_EQ(loaded(*store, "Device-key", Answer::notFound), "") << "names differing in case are two secrets";

    // `after` is what a load must give once the put has been answered, whether it was accepted or
    // refused.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> value;
        std::uint32_t mode;
        Answer answer;
        const char* after;
    };
    // The rows run in order on one secret, so each starts from the `after` of the row before. "E
    // past the end" has 12 bytes, 4 of them after the prefix, so E = 9 cannot fit and the argument
    // is invalid. "expected one byte short" is well formed but compares "v" with the stored "v1":
    // a matching beginning is not enough, so it is a conflict.
    const Case cases[] = {
        {"E = 0", swapValue(0, "", "v2"), kSwap, Answer::invalidArgument, "v1"},
        {"empty new value", swapValue(2, "v1", ""), kSwap, Answer::invalidArgument, "v1"},
        {"total length 8", swapValue(0, "", ""), kSwap, Answer::invalidArgument, "v1"},
        {"E past the end", swapValue(9, "v1", "v2"), kSwap, Answer::invalidArgument, "v1"},
        {"last byte differs", swapValue(2, "v2", "v3"), kSwap, Answer::conflict, "v1"},
        {"expected one byte short", swapValue(1, "v", "v3"), kSwap, Answer::conflict, "v1"},
        {"matches", swapValue(2, "v1", "v3"), kSwap, Answer::success, "v3"},
        {"replace", bytesOf("v4"), kReplace, Answer::success, "v4"},
        {"replace with empty", {}, kReplace, Answer::success, ""},
        {"another mode", bytesOf("v5"), 4, Answer::invalidArgument, ""},
        {"1048577 bytes", std::vector<std::uint8_t>(1048577, 1), kReplace, Answer::invalidArgument, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(put(*store, "device-key", c.value, c.mode), c.answer) << c.name;
        // The load must succeed even where `after` is "", so a secret replaced with an empty value
        // still exists and does not answer notFound.
        EXPECT_EQ(loaded(*store, "device-key"), c.after) << c.name;
    }
    // A swap on a missing secret is a conflict, while a replace of a missing one answered notFound
    // above.
    EXPECT_EQ(put(*store, "missing", swapValue(1, "a", "b"), kSwap), Answer::conflict);
    // 1048576 bytes is the largest value accepted; the table's last row is one byte longer and is
    // refused.
    const std::vector<std::uint8_t> largest(1048576, 7);
    EXPECT_EQ(put(*store, "large", largest, kCreate), Answer::success);
    EXPECT_EQ(loaded(*store, "large"), std::string(largest.begin(), largest.end()));
}

TEST_F(RuntimeSecretStoreTest, RefusesInvalidArguments) {
    const auto store = RuntimeSecretStore::open(root(), "alice");
    ASSERT_TRUE(store);
    const std::uint8_t byte = 1;
    std::vector<std::uint8_t> out;
    EXPECT_EQ(store->load({}, out), Answer::invalidArgument);
    // Names hold 1 to 1024 bytes: the empty name and 1025 bytes are refused by both load and put,
    // and the last put below shows that 1024 is accepted.
    EXPECT_EQ(store->load(std::vector<std::uint8_t>(1025, 'n'), out), Answer::invalidArgument);
    EXPECT_EQ(store->put({}, &byte, 1, kCreate), Answer::invalidArgument);
    EXPECT_EQ(store->put(std::vector<std::uint8_t>(1025, 'n'), &byte, 1, kCreate), Answer::invalidArgument);
    EXPECT_EQ(store->put(bytesOf("n"), nullptr, 1, kCreate), Answer::invalidArgument);
    EXPECT_EQ(store->put(std::vector<std::uint8_t>(1024, 'n'), &byte, 1, kCreate), Answer::success);

    for (const char* profile : {"", "alice.", "Alice", "a/b", ".."}) {
        EXPECT_FALSE(RuntimeSecretStore::open(root(), profile)) << profile;
    }
    // The link points at the root that alice's store already uses, so its refusal is about the
    // link itself and not about where it leads.
    ASSERT_EQ(::symlink(root().c_str(), folder_.path("link").c_str()), 0);
    for (const std::string& badRoot : {folder_.path("runtime-secrets-v1/"), std::string("relative"),
                                       folder_.path("missing/runtime-secrets-v1"), folder_.path("link")}) {
        EXPECT_FALSE(RuntimeSecretStore::open(badRoot, "bob")) << badRoot;
    }
    // The path with a trailing slash and the link both lead to the real root, so a folder for bob
    // made by a refused open would show up here.
    EXPECT_FALSE(exists(root() + "/bob"));
}

TEST_F(RuntimeSecretStoreTest, AFileThatDoesNotOpenFailsAndIsKept) {
    const auto alice = RuntimeSecretStore::open(root(), "alice");
    const auto bob = RuntimeSecretStore::open(root(), "bob");
    ASSERT_TRUE(alice && bob);
    ASSERT_EQ(put(*alice, "device-key", bytesOf("alice's"), kCreate), Answer::success);
    // One put was made, so the first entry of alice's folder is her secret's file.
    const auto file = std::filesystem::begin(std::filesystem::directory_iterator(alice->folder()))->path();
    // The file name depends on the secret's name and not on the profile, so bob's store finds the
    // copy under the same name. Were it not found, the load would answer notFound instead of
    // failure.
    const std::string copied = bob->folder() + "/" + file.filename().string();
    std::filesystem::copy_file(file, copied);

    EXPECT_EQ(loaded(*bob, "device-key", Answer::failure), "") << "copied into another profile";
    // The expected bytes are the true ones, 7 of them, so the answer is failure because the stored
    // value does not open, not conflict because it differs.
    EXPECT_EQ(put(*bob, "device-key", swapValue(7, "alice's", "new"), kSwap), Answer::failure);
    EXPECT_EQ(contentOf(copied), contentOf(file.string())) << "kept";

    std::string damaged = contentOf(file.string());
    damaged[0] = 0x02;
    writeFile(file.string(), damaged);
    EXPECT_EQ(loaded(*alice, "device-key", Answer::failure), "") << "another first byte";
    EXPECT_EQ(contentOf(file.string()), damaged);
}

TEST_F(RuntimeSecretStoreTest, RemoveAllTakesTheProfileFolderOnly) {
    const auto alice = RuntimeSecretStore::open(root(), "alice");
    const auto bob = RuntimeSecretStore::open(root(), "bob");
    ASSERT_TRUE(alice && bob);
    ASSERT_EQ(put(*alice, "a", bytesOf("1"), kCreate), Answer::success);
    ASSERT_EQ(put(*bob, "a", bytesOf("2"), kCreate), Answer::success);
    EXPECT_EQ(alice->removeAll(), Answer::success);
    EXPECT_FALSE(exists(alice->folder()));
    // Removing is repeatable, and the same store object stays usable afterwards: the next put
    // makes the profile folder again.
    EXPECT_EQ(alice->removeAll(), Answer::success) << "already missing";
    EXPECT_EQ(loaded(*bob, "a"), "2");
    EXPECT_EQ(put(*alice, "a", bytesOf("3"), kCreate), Answer::success) << "the folder is made again";
    EXPECT_EQ(loaded(*alice, "a"), "3");
}

}  // namespace
}  // namespace vesk::windows_platform
