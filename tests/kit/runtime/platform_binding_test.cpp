// The host callbacks of PlatformBinding, called as the runtime calls them: through the host table
// the binding fills, over the real logout layout and secret store of a temporary data folder.
#include "kit/runtime/platform_binding.h"
#include "kit/runtime/runtime_fixture.h"

#include "handle/secure_item_names.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace vesk::kit::testing {
namespace {

// The storage-owner marker the runtime keeps among the profile's secrets from its first open on.
const std::string kStorageOwnerSecret(runtime::kStorageOwnerMarkerItem);

// Borrows the characters without copying them, so the string must outlive every use of the view.
// The length is explicit and no terminator is counted.
VeskRuntimeText bindingTextView(const std::string& text) {
    return VeskRuntimeText{text.data(), text.size()};
}

// Calls the callbacks directly through the host table with its userData pointer, so each test sees
// the raw status codes that the runtime would see.
class PlatformBindingTest : public ::testing::Test {
protected:
    // Members are built in the order of their declaration: the folder supplies the binding's
    // arguments and the binding fills the table. Reordering them would use a member before it
    // exists. Destruction runs the other way, so the binding goes before the folder.
    PlatformBindingTest()
        : binding_(makePlatformBinding(&folder_.layout(), folder_.secretsRoot(), folder_.profile())),
          host_(binding_->fillHostCallbacks(0)) {}

    // Reads a secret in two calls: one without a buffer to learn the length, one with a buffer of
    // that size. For a 4-byte secret the first reports too small with length 4 and the second
    // fills it. Any other first status is returned as it is, which covers a missing secret and
    // also an empty one, where out stays untouched.
    std::int32_t readSecret(const std::string& name, std::vector<std::uint8_t>& out) {
        const VeskRuntimeText view = bindingTextView(name);
        std::uint64_t length = 0;
        VeskRuntimeHostBuffer sizing{nullptr, 0, &length};
        const std::int32_t first = host_.platform.readSecret(host_.platform.userData, &view, &sizing);
        if (first != VESK_RUNTIME_HOST_BUFFER_TOO_SMALL) return first;
        out.assign(length, 0);
        VeskRuntimeHostBuffer buffer{out.data(), out.size(), &length};
        return host_.platform.readSecret(host_.platform.userData, &view, &buffer);
    }

    RuntimeProfileFolder folder_;
    std::unique_ptr<PlatformBinding> binding_;
    VeskRuntimeHostV2 host_;
};

// Walks one callback through each buffer size: none, one byte short, exact, and then a missing
// length pointer.
TEST_F(PlatformBindingTest, DatabasePathFollowsTheTwoCallProtocol) {
    const std::string expected = folder_.layout().runtimeDatabasePath(kProfileUser);
    ASSERT_FALSE(expected.empty());
    const VeskRuntimeText ignored = bindingTextView("not-read");

    // With no capacity the callback still reports the full length, which is how the caller learns
    // what to allocate.
    std::uint64_t length = 0;
    VeskRuntimeHostBuffer sizing{nullptr, 0, &length};
    EXPECT_EQ(host_.platform.databasePath(host_.platform.userData, &ignored, &sizing), VESK_RUNTIME_HOST_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, expected.size());

    // One byte longer than the path and filled with a marker, so that both a partial write and a
    // write past the end would show.
    std::vector<std::uint8_t> bytes(expected.size() + 1, 'x');
    VeskRuntimeHostBuffer shortBuffer{bytes.data(), expected.size() - 1, &length};
    EXPECT_EQ(host_.platform.databasePath(host_.platform.userData, &ignored, &shortBuffer),
              VESK_RUNTIME_HOST_BUFFER_TOO_SMALL);
    // A short buffer is left as it was: the path is written whole or not at all.
    EXPECT_EQ(bytes.front(), 'x');

    // Exactly the length of the text is enough. A caller must go by the length, because there is
    // no terminator to search for.
    VeskRuntimeHostBuffer exact{bytes.data(), expected.size(), &length};
    EXPECT_EQ(host_.platform.databasePath(host_.platform.userData, &ignored, &exact), VESK_RUNTIME_HOST_SUCCESS);
    EXPECT_EQ(length, expected.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end() - 1), expected);
    EXPECT_EQ(bytes.back(), 'x') << "no NUL is written after the text";

    // There is room enough here, so the missing length pointer alone makes the call invalid.
    VeskRuntimeHostBuffer noLength{bytes.data(), bytes.size(), nullptr};
    EXPECT_EQ(host_.platform.databasePath(host_.platform.userData, &ignored, &noLength),
              VESK_RUNTIME_HOST_INVALID_ARGUMENT);
    // The callback finds its binding through userData, so it cannot answer without it.
    EXPECT_EQ(host_.platform.databasePath(nullptr, &ignored, &exact), VESK_RUNTIME_HOST_INVALID_ARGUMENT);
}

TEST_F(PlatformBindingTest, LabelAndLogoutFolderComeFromTheLayout) {
    std::vector<std::uint8_t> bytes(4096);
    std::uint64_t length = 0;
    VeskRuntimeHostBuffer buffer{bytes.data(), bytes.size(), &length};
    // The name argument may be null for this callback, as it may for the logout folder below.
    ASSERT_EQ(host_.platform.storageLabel(host_.platform.userData, nullptr, &buffer), VESK_RUNTIME_HOST_SUCCESS);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)), "windows:halvo:local-v1");

    ASSERT_EQ(host_.logoutDirectory(host_.platform.userData, nullptr, &buffer), VESK_RUNTIME_HOST_SUCCESS);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)),
              folder_.layout().logoutDirectory(kProfileUser));

    // Without the admission marker the journal is not admitted: no logout folder.
    ASSERT_EQ(::unlink(folder_.layout().admittedMarkerPath().c_str()), 0);
    // The earlier calls left a real length here. A fresh value makes it visible that the failing
    // call writes nothing.
    length = 99;
    EXPECT_EQ(host_.logoutDirectory(host_.platform.userData, nullptr, &buffer), VESK_RUNTIME_HOST_FAILURE);
    EXPECT_EQ(length, 99u) << "no length for an empty text";
}

// The binding compares the path it is given with the profile's own database path, so the runtime
// cannot have other files prepared through it.
TEST_F(PlatformBindingTest, ProtectPathTakesOnlyTheProfilesDatabase) {
    const std::string database = folder_.layout().runtimeDatabasePath(kProfileUser);
    const VeskRuntimeText path = bindingTextView(database);
    EXPECT_EQ(host_.platform.protectPath(host_.platform.userData, &path, VESK_RUNTIME_PROTECT_PREPARE),
              VESK_RUNTIME_HOST_SUCCESS);
    // This path begins with the full database path, so a comparison by prefix would let it
    // through. The whole text has to match.
    const std::string other = database + "-other";
    const VeskRuntimeText otherPath = bindingTextView(other);
    EXPECT_EQ(host_.platform.protectPath(host_.platform.userData, &otherPath, VESK_RUNTIME_PROTECT_PREPARE),
              VESK_RUNTIME_HOST_INVALID_ARGUMENT);
    // A path of 32769 bytes gets the same status as a foreign one; there is no separate answer for
    // length.
    const std::string tooLong(32769, 'a');
    const VeskRuntimeText longPath = bindingTextView(tooLong);
    EXPECT_EQ(host_.platform.protectPath(host_.platform.userData, &longPath, VESK_RUNTIME_PROTECT_PREPARE),
              VESK_RUNTIME_HOST_INVALID_ARGUMENT);
}

// Separates an empty secret, which is legal, from arguments that do not make sense. The write in
// the first step also creates the secret that the later steps use.
TEST_F(PlatformBindingTest, SecretArgumentsAreCheckedBeforeTheStore) {
    const std::string name = "empty-secret";
    const VeskRuntimeText nameView = bindingTextView(name);
    // A null pointer is fine as long as the length is 0.
    const VeskRuntimeBytes empty{nullptr, 0};
    EXPECT_EQ(host_.platform.writeSecret(host_.platform.userData, &nameView, &empty, VESK_RUNTIME_SECRET_CREATE),
              VESK_RUNTIME_HOST_SUCCESS);
    std::vector<std::uint8_t> read;
    std::uint64_t length = 7;
    VeskRuntimeHostBuffer sizing{nullptr, 0, &length};
    // Zero bytes fit into zero capacity, so the sizing call already succeeds. The length going
    // from 7 to 0 shows that it was written.
    EXPECT_EQ(host_.platform.readSecret(host_.platform.userData, &nameView, &sizing), VESK_RUNTIME_HOST_SUCCESS);
    EXPECT_EQ(length, 0u);

    // The secret exists and replacing it would be allowed, so the null data with a length of 5 is
    // the only reason for the refusal.
    const VeskRuntimeBytes nullWithLength{nullptr, 5};
    EXPECT_EQ(host_.platform.writeSecret(host_.platform.userData, &nameView, &nullWithLength,
                                         VESK_RUNTIME_SECRET_REPLACE),
              VESK_RUNTIME_HOST_INVALID_ARGUMENT);

    // The length limit on names applies to writing and reading alike. The value is a good one, so
    // the 1025 bytes of the name decide.
    const std::string longName(1025, 'n');
    const VeskRuntimeText longView = bindingTextView(longName);
    const std::uint8_t value[] = {1, 2, 3};
    const VeskRuntimeBytes bytes{value, sizeof value};
    EXPECT_EQ(host_.platform.writeSecret(host_.platform.userData, &longView, &bytes, VESK_RUNTIME_SECRET_CREATE),
              VESK_RUNTIME_HOST_INVALID_ARGUMENT);
    EXPECT_EQ(host_.platform.readSecret(host_.platform.userData, &longView, &sizing), VESK_RUNTIME_HOST_INVALID_ARGUMENT);

    // A name that is acceptable but not stored has its own status, so a caller can tell it from a
    // bad argument.
    EXPECT_EQ(readSecret("missing", read), VESK_RUNTIME_HOST_NOT_FOUND);
}

TEST_F(PlatformBindingTest, SecretsRoundTripByTheTwoCallProtocol) {
    const std::string name = "a-secret";
    const VeskRuntimeText nameView = bindingTextView(name);
    const std::uint8_t value[] = {9, 8, 7, 6};
    const VeskRuntimeBytes bytes{value, sizeof value};
    ASSERT_EQ(host_.platform.writeSecret(host_.platform.userData, &nameView, &bytes, VESK_RUNTIME_SECRET_CREATE),
              VESK_RUNTIME_HOST_SUCCESS);
    // Creating never overwrites: a second create conflicts even though the bytes are identical.
    // Changing a secret takes the replace mode.
    EXPECT_EQ(host_.platform.writeSecret(host_.platform.userData, &nameView, &bytes, VESK_RUNTIME_SECRET_CREATE),
              VESK_RUNTIME_HOST_CONFLICT);
    std::vector<std::uint8_t> read;
    ASSERT_EQ(readSecret(name, read), VESK_RUNTIME_HOST_SUCCESS);
    EXPECT_EQ(read, std::vector<std::uint8_t>(std::begin(value), std::end(value)));
}

TEST_F(PlatformBindingTest, ARuntimeSecretReadsBackAfterTheProfileReopens) {
    {
        // The inner scope destroys the first runtime before the profile is opened again, so the
        // second open really is a reopen and not a second runtime beside the first.
        OpenRuntimeResult first = folder_.open();
        ASSERT_TRUE(first.runtime);
    }
    // Opening the profile has stored the marker. It is read here through the fixture's own host
    // table, which works on the same secrets folder.
    std::vector<std::uint8_t> marker;
    ASSERT_EQ(readSecret(kStorageOwnerSecret, marker), VESK_RUNTIME_HOST_SUCCESS);
    EXPECT_FALSE(marker.empty());

    // The reopened runtime compares its marker with the one it reads back through the binding.
    OpenRuntimeResult second = folder_.open();
    ASSERT_TRUE(second.runtime);
    std::vector<std::uint8_t> again;
    ASSERT_EQ(readSecret(kStorageOwnerSecret, again), VESK_RUNTIME_HOST_SUCCESS);
    // Equal bytes mean that the second open kept the existing marker and did not write a new one.
    EXPECT_EQ(again, marker);
}

// Changes one argument at a time: a profile name with capitals, no layout, a relative secrets
// root. The last call uses the good arguments from the same folder, which shows that each refusal
// came from the changed one.
TEST(PlatformBindingMake, RefusesAnInvalidProfileOrRoot) {
    RuntimeProfileFolder folder;
    EXPECT_FALSE(makePlatformBinding(&folder.layout(), folder.secretsRoot(), "Not-Valid"));
    EXPECT_FALSE(makePlatformBinding(nullptr, folder.secretsRoot(), folder.profile()));
    EXPECT_FALSE(makePlatformBinding(&folder.layout(), "relative/secrets", folder.profile()));
    EXPECT_TRUE(makePlatformBinding(&folder.layout(), folder.secretsRoot(), folder.profile()));
}

TEST(PlatformBindingTables, LogoutTableSharesTheHostCallbacks) {
    RuntimeProfileFolder folder;
    const auto binding = makePlatformBinding(&folder.layout(), folder.secretsRoot(), folder.profile());
    ASSERT_TRUE(binding);
    // The wait is passed in so that it can be found again in the table; the fixture above uses 0.
    const VeskRuntimeHostV2 host = binding->fillHostCallbacks(60000);
    const VeskRuntimeLogoutHostV1 logout = binding->fillLogoutHostCallbacks();
    // The size goes with the struct across the C interface, so it has to match the type that was
    // filled in.
    EXPECT_EQ(host.size, sizeof(VeskRuntimeHostV2));
    EXPECT_EQ(host.ownerLockWaitMilliseconds, 60000u);
    EXPECT_EQ(logout.size, sizeof(VeskRuntimeLogoutHostV1));
    EXPECT_EQ(logout.version, 1u);
    // Both tables hold the same functions and the same userData, so a logout and an open runtime
    // agree on the folder and the lock protection.
    EXPECT_EQ(logout.logoutDirectory, host.logoutDirectory);
    EXPECT_EQ(logout.protect, host.protectOwnerLock);
    EXPECT_EQ(logout.userData, host.platform.userData);
    // Built from pointer and length, since a text view promises no terminator.
    EXPECT_EQ(std::string(logout.profile.data, logout.profile.length), kProfileUser);
}

}  // namespace
}  // namespace vesk::kit::testing
