// The data-protection key in the Secret Service, against a real gnome-keyring-daemon on a private
// session bus: a key file moves into the keyring once, a new key seals from then on and what the
// file sealed still opens; the marker
// then insists on the keyring; each configuration folder has its own item; and without a bus the
// file key works as before, said once on stderr. A locked keyring's unlock prompt is answered by
// gcr's mock prompter (keyring_prompter.h); while one program's prompt stays open, another waits
// for the key's lock only a bounded time, and once that wait timed out only tries it briefly. A
// key file restored beside the keyring's locked item waits for the unlock; a key of zeros is never
// kept or tried; the keyring's item serves while its marker cannot be written; and an item that
// holds no key is left as it is, said once, without hiding the other previous keys.
#include "posix/data_protection.h"
#include "posix/secret_service_key.h"
#include "crypto/core.h"
#include "crypto/local_protection.h"
#include "windows/auth_record_store.h"
#include "windows/data_directory.h"

#include "platform_test_support.h"
#include "posix/secret_service_calls.h"
#include "support/keyring_prompter.h"
#include "support/private_desktop_session.h"

#include <libsecret/secret.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace vesk::posix {
namespace {

using windows_platform::testing::bytesOf;
using windows_platform::testing::contentOf;
using windows_platform::testing::exists;
using windows_platform::testing::HeldProtectionLock;
using windows_platform::testing::PlatformFolder;
using windows_platform::testing::ProtectionKeyHome;
using windows_platform::testing::ScopedEnvironment;
using windows_platform::testing::ScopedProtectionLockWait;
using windows_platform::testing::writeFile;

const std::vector<std::uint8_t> kKeyringLabel = bytesOf("label");
const std::vector<std::uint8_t> kKeyringValue = bytesOf("the value");
const SecretServiceKey kZeroKey{};

// `value` sealed under a key of 32 zero bytes with `label`, as anyone can seal it.
std::vector<std::uint8_t> sealedUnderZeros(const std::vector<std::uint8_t>& label,
                                           const std::vector<std::uint8_t>& value) {
    crypto::CryptoCoreContext* context = crypto::cryptoCoreCreate();
    std::vector<std::uint8_t> sealed(value.size() + crypto::kLocalProtectionOverhead);
    const bool done = context != nullptr &&
                      crypto::localProtectionSeal(context, crypto::byteSpan(kZeroKey.data(), kZeroKey.size()),
                                                  crypto::byteSpan(label.data(), label.size()),
                                                  crypto::byteSpan(value.data(), value.size()),
                                                  crypto::outSpan(sealed.data(), sealed.size())) == crypto::kCryptoOk;
    crypto::cryptoCoreDestroy(context);
    return done ? sealed : std::vector<std::uint8_t>{};
}

// Whether `sealed` opens under a key of zeros with `label`.
bool opensUnderZeros(const std::vector<std::uint8_t>& label, const std::vector<std::uint8_t>& sealed) {
    if (sealed.size() < crypto::kLocalProtectionOverhead) return false;
    crypto::CryptoCoreContext* context = crypto::cryptoCoreCreate();
    std::vector<std::uint8_t> value(sealed.size() - crypto::kLocalProtectionOverhead);
    const bool opened = context != nullptr &&
                        crypto::localProtectionOpen(context, crypto::byteSpan(kZeroKey.data(), kZeroKey.size()),
                                                    crypto::byteSpan(label.data(), label.size()),
                                                    crypto::byteSpan(sealed.data(), sealed.size()),
                                                    crypto::outSpan(value.data(), value.size())) == crypto::kCryptoOk;
    crypto::cryptoCoreDestroy(context);
    return opened;
}

// The program's items as another client of the keyring sees them: by their attributes alone
// (no schema), for items the program itself never stores, such as one of zeros.
constexpr char kCurrentPurpose[] = "data-protection-key-v1";
constexpr char kPreviousPurpose[] = "data-protection-previous-key-v1";
constexpr char kZeroKeyId[] = "zeros";

GHashTable* keyItemAttributes(const std::string& folder, const char* purpose, const char* keyId) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("application"), const_cast<char*>("halvo"));
    g_hash_table_insert(attributes, const_cast<char*>("purpose"), const_cast<char*>(purpose));
    g_hash_table_insert(attributes, const_cast<char*>("config-folder"), const_cast<char*>(folder.c_str()));
    if (keyId != nullptr) g_hash_table_insert(attributes, const_cast<char*>("key-id"), const_cast<char*>(keyId));
    return attributes;
}

// Stores `text` as the secret of `folder`'s item of `purpose` (a previous one under `keyId`).
bool storeItemText(const std::string& folder, const char* purpose, const char* keyId, const std::string& text) {
    GHashTable* attributes = keyItemAttributes(folder, purpose, keyId);
    SecretValue* value = secret_value_new(text.c_str(), -1, "text/plain");
    GError* error = nullptr;
    const gboolean stored = secret_service_store_sync(nullptr, nullptr, attributes, SECRET_COLLECTION_DEFAULT,
                                                      "a test item", value, nullptr, &error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    if (error != nullptr) g_error_free(error);
    return stored != FALSE;
}

// Stores a key of zeros as `folder`'s item of `purpose` (a previous one under kZeroKeyId).
bool storeZeroKeyItem(const std::string& folder, const char* purpose) {
    return storeItemText(folder, purpose, std::string(purpose) == kPreviousPurpose ? kZeroKeyId : nullptr,
                         std::string(2 * kSecretServiceKeyLength, '0'));
}

// How many of `folder`'s items of `purpose` there are (with `keyId`, when given), and the secret
// of the last one in `text`.
std::size_t keyItems(const std::string& folder, const char* purpose, const char* keyId, std::string* text = nullptr) {
    GHashTable* attributes = keyItemAttributes(folder, purpose, keyId);
    GError* error = nullptr;
    GList* found = secret_service_search_sync(nullptr, nullptr, attributes,
                                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                              nullptr, &error);
    g_hash_table_unref(attributes);
    if (error != nullptr) g_error_free(error);
    const std::size_t count = g_list_length(found);
    for (GList* at = found; at != nullptr && text != nullptr; at = at->next) {
        SecretValue* value = secret_item_get_secret(SECRET_ITEM(at->data));
        if (value != nullptr) {
            *text = secret_value_get_text(value);
            secret_value_unref(value);
        }
    }
    g_list_free_full(found, g_object_unref);
    return count;
}

// How many previous items of `folder` carry kZeroKeyId.
std::size_t zeroPreviousItems(const std::string& folder) {
    return keyItems(folder, kPreviousPurpose, kZeroKeyId);
}

class SecretServiceKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        address_ = vesk::testing::privateDesktopSession();
        ASSERT_FALSE(address_.empty());
    }
    // The canonical configuration folder, as the item names it.
    std::string configFolderOf(const ProtectionKeyHome& home) const {
        char resolved[PATH_MAX];
        return ::realpath(home.configHome().c_str(), resolved) == nullptr ? std::string() : std::string(resolved);
    }
    std::string address_;
};

TEST_F(SecretServiceKeyTest, AKeyFileMovesIntoTheKeyringOnceAndWhatItSealedStillOpens) {
    const ProtectionKeyHome home;
    // No bus: the file key, as before, and the program says so.
    ::testing::internal::CaptureStderr();
    const auto sealed = protectWithUserKey(kKeyringLabel, kKeyringValue);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(sealed.has_value());
    EXPECT_NE(said.find("no Secret Service"), std::string::npos) << said;
    const std::string fileKey = contentOf(home.keyPath());
    ASSERT_EQ(fileKey.size(), kSecretServiceKeyLength);

    // With the session's keyring the key moves in: the file goes, the marker names the item.
    const ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
    EXPECT_EQ(unprotectWithUserKey(kKeyringLabel, *sealed), kKeyringValue);
    EXPECT_FALSE(exists(home.keyPath()));
    ASSERT_TRUE(exists(home.markerPath()));
    const std::string folder = configFolderOf(home);
    EXPECT_NE(contentOf(home.markerPath()).find(folder), std::string::npos);
    // A copy of the file made before the move must not open what is sealed after it: the file's
    // key stays only as a previous, read-only key, and a new key is the folder's item.
    SecretServiceKey stored{};
    ASSERT_EQ(lookUpSecretServiceKey(folder, stored), SecretServiceAnswer::found);
    EXPECT_NE(std::string(stored.begin(), stored.end()), fileKey);
    std::vector<SecretServiceKey> previous;
    ASSERT_EQ(lookUpPreviousSecretServiceKeys(folder, previous), SecretServiceAnswer::found);
    ASSERT_EQ(previous.size(), 1u);
    EXPECT_EQ(std::string(previous[0].begin(), previous[0].end()), fileKey);

    // From now on the keyring's key seals and opens; no file comes back.
    const auto again = protectWithUserKey(bytesOf("other"), kKeyringValue);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(unprotectWithUserKey(bytesOf("other"), *again), kKeyringValue);
    EXPECT_EQ(unprotectWithUserKey(kKeyringLabel, *sealed), kKeyringValue);
    EXPECT_FALSE(exists(home.keyPath()));

    // Another configuration folder has an item of its own, made in the keyring at once.
    const ProtectionKeyHome other;
    const ScopedEnvironment otherBus("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
    const auto elsewhere = protectWithUserKey(kKeyringLabel, kKeyringValue);
    ASSERT_TRUE(elsewhere.has_value());
    EXPECT_FALSE(exists(other.keyPath()));
    EXPECT_TRUE(exists(other.markerPath()));
    EXPECT_FALSE(unprotectWithUserKey(kKeyringLabel, *sealed).has_value());
    SecretServiceKey otherKey{};
    ASSERT_EQ(lookUpSecretServiceKey(configFolderOf(other), otherKey), SecretServiceAnswer::found);
    EXPECT_NE(otherKey, stored);
}

TEST_F(SecretServiceKeyTest, WithTheMarkerOnlyTheKeyringWillDoAndNoKeyIsMade) {
    const ProtectionKeyHome home;
    std::optional<std::vector<std::uint8_t>> sealed;
    {
        const ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
        ::testing::internal::CaptureStderr();
        sealed = protectWithUserKey(kKeyringLabel, kKeyringValue);
        ASSERT_TRUE(protectWithUserKey(kKeyringLabel, kKeyringValue).has_value());
        const std::string first = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(sealed.has_value());
        ASSERT_TRUE(exists(home.markerPath()));
        EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 1) << first;
        EXPECT_NE(first.find("is kept in the Secret Service"), std::string::npos) << first;
    }
    // The marker present and no Secret Service: a clear error, never a new key file.
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(unprotectWithUserKey(kKeyringLabel, *sealed).has_value());
    EXPECT_FALSE(protectWithUserKey(kKeyringLabel, kKeyringValue).has_value());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("kept in the Secret Service, but no Secret Service answers"), std::string::npos) << said;
    EXPECT_FALSE(exists(home.keyPath()));

    // The marker present and the keyring without its item: the same, nothing made.
    const ProtectionKeyHome orphan;
    ASSERT_EQ(::mkdir((orphan.configHome() + "/halvo").c_str(), 0700), 0);
    writeFile(orphan.markerPath(), "moved", 0600);
    const ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(protectWithUserKey(kKeyringLabel, kKeyringValue).has_value());
    const std::string missing = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(missing.find("the keyring holds no such item"), std::string::npos) << missing;
    EXPECT_FALSE(exists(orphan.keyPath()));
    SecretServiceKey none{};
    EXPECT_EQ(lookUpSecretServiceKey(configFolderOf(orphan), none), SecretServiceAnswer::missing);

    // The marker present and an item of zeros: no key either; nothing sealed under zeros opens.
    ASSERT_TRUE(storeZeroKeyItem(configFolderOf(orphan), kCurrentPurpose));
    EXPECT_EQ(lookUpSecretServiceKey(configFolderOf(orphan), none), SecretServiceAnswer::failed);
    EXPECT_FALSE(unprotectWithUserKey(kKeyringLabel, sealedUnderZeros(kKeyringLabel, kKeyringValue)).has_value());
    EXPECT_FALSE(protectWithUserKey(kKeyringLabel, kKeyringValue).has_value());
    EXPECT_FALSE(exists(orphan.keyPath()));
    EXPECT_EQ(storeSecretServiceKey(configFolderOf(orphan), kZeroKey), SecretServiceAnswer::failed)
        << "a key of zeros is never stored";
}

std::vector<std::uint8_t> bytesOfHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Starts one child program per value, all held at one start line that opens when every one of
// them is running, and gives the sealed form each wrote (empty for one that failed).
std::vector<std::vector<std::uint8_t>> sealInRacingProcesses(const std::vector<std::string>& values) {
    int start[2];
    if (::pipe2(start, O_CLOEXEC) != 0) return {};
    std::vector<pid_t> children;
    std::vector<int> outputs;
    for (const std::string& value : values) {
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) break;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, start[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        char* const arguments[] = {const_cast<char*>(HALVO_PROTECTION_KEY_CHILD), const_cast<char*>(value.c_str()),
                                   nullptr};
        pid_t pid = -1;
        const int spawned = ::posix_spawn(&pid, HALVO_PROTECTION_KEY_CHILD, &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        if (spawned != 0) {
            ::close(output[0]);
            break;
        }
        children.push_back(pid);
        outputs.push_back(output[0]);
    }
    ::close(start[0]);
    ::close(start[1]);  // every child reads end of file now: they go at once
    std::vector<std::vector<std::uint8_t>> sealed;
    for (std::size_t i = 0; i < children.size(); ++i) {
        std::string text;
        char buffer[256];
        ssize_t got = 0;
        while ((got = ::read(outputs[i], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
        ::close(outputs[i]);
        int status = 0;
        ::waitpid(children[i], &status, 0);
        sealed.push_back(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? bytesOfHex(text) : std::vector<std::uint8_t>{});
    }
    return sealed;
}

// Two programs whose first use of one configuration folder falls at the same moment make one
// key between them: each value opens afterwards, and no key file is left beside the marker.
TEST_F(SecretServiceKeyTest, TwoFirstUsesOfOneFolderAtOnceMakeOneKey) {
    for (int round = 0; round < 8; ++round) {
        const ProtectionKeyHome home;
        const ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
        const std::vector<std::string> values = {"first " + std::to_string(round), "second " + std::to_string(round)};
        const auto sealed = sealInRacingProcesses(values);
        ASSERT_EQ(sealed.size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            ASSERT_FALSE(sealed[i].empty()) << round << ": " << values[i];
            EXPECT_EQ(unprotectWithUserKey(bytesOf("race"), sealed[i]), bytesOf(values[i])) << round << ": " << values[i];
        }
        EXPECT_TRUE(exists(home.markerPath())) << round;
        EXPECT_FALSE(exists(home.keyPath())) << round;
        // One key was made: no second one had to be kept as a previous key.
        std::vector<SecretServiceKey> previous;
        EXPECT_EQ(lookUpPreviousSecretServiceKeys(configFolderOf(home), previous), SecretServiceAnswer::found) << round;
        EXPECT_TRUE(previous.empty()) << round;
    }
}

// A key file beside the marker, as a kill during the move or a racing first use leaves it, or
// beside the folder's item without its marker, as a restored backup brings it back: every value
// sealed under it still opens, the file goes, once moved the file's key seals nothing new, an item
// already there stays the folder's key, and the file's key is kept once at most. A file of zeros
// (its destruction killed between the overwrite and the unlink) is no key: it is never kept, never
// seals, and a previous item of zeros is never tried; nothing sealed under zeros opens.
TEST_F(SecretServiceKeyTest, AKeyFileBesideTheKeyringIsSettledAndEveryValueStillOpens) {
    SecretServiceKey other{};
    other.fill(0x5a);
    enum class Zeros : unsigned {
        none = 0,
        file = 1,          // the file holds 32 zero bytes, not yet unlinked
        previousItem = 2,  // the keyring holds a previous item of zeros
    };
    struct Case {
        const char* name;
        bool previousStored;    // the file's key is a previous item
        bool otherIsCurrent;    // another key is the folder's item
        bool fileIsCurrent;     // the file's own key is the folder's item
        bool marker;
        Zeros zeros = Zeros::none;
        bool bus = true;  // the session announces its bus
    };
    const Case cases[] = {
        {"killed after the old key went in", true, false, false, false},
        {"killed after the new key became the item", true, true, false, false},
        {"killed after the marker", true, true, false, true},
        {"a racing first use's key beside the marker", false, true, false, true},
        {"the item's own key beside the marker", false, false, true, true},
        {"a restored file the keyring never held, another key current", false, true, false, false},
        {"a restored file of the item's own key", false, false, true, false},
        {"killed between the moved file's overwrite and its unlink", true, true, false, true, Zeros::file},
        {"a file of zeros without a marker", false, false, false, false, Zeros::file},
        {"a file of zeros without a marker or a Secret Service", false, false, false, false, Zeros::file, false},
        {"a previous item of zeros, kept by an earlier start", true, true, false, true, Zeros::previousItem},
    };
    for (const Case& c : cases) {
        const ProtectionKeyHome home;
        const auto before = protectWithUserKey(kKeyringLabel, kKeyringValue);  // no bus: the key file
        ASSERT_TRUE(before.has_value()) << c.name;
        const std::string fileText = contentOf(home.keyPath());
        SecretServiceKey fileKey{};
        ASSERT_EQ(fileText.size(), fileKey.size());
        std::copy(fileText.begin(), fileText.end(), fileKey.begin());
        const std::string folder = configFolderOf(home);
        // Set up on the bus in every case, then left off it where the case has no Secret Service.
        std::optional<ScopedEnvironment> bus(std::in_place, "DBUS_SESSION_BUS_ADDRESS", address_.c_str());
        if (c.previousStored) {
            ASSERT_EQ(storePreviousSecretServiceKey(folder, "0011223344556677", fileKey), SecretServiceAnswer::stored);
        }
        if (c.otherIsCurrent || c.fileIsCurrent) {
            ASSERT_EQ(storeSecretServiceKey(folder, c.fileIsCurrent ? fileKey : other), SecretServiceAnswer::stored);
        }
        if (c.marker) writeFile(home.markerPath(), "moved", 0600);
        if (c.zeros == Zeros::file) writeFile(home.keyPath(), std::string(kSecretServiceKeyLength, '\0'), 0600);
        if (c.zeros == Zeros::previousItem) {
            ASSERT_TRUE(storeZeroKeyItem(folder, kPreviousPurpose)) << c.name;
            ASSERT_EQ(zeroPreviousItems(folder), 1u) << c.name;
        }
        if (!c.bus) bus.reset();
        // Its key is kept somewhere, unless the file that held it was overwritten before it went in.
        const bool beforeOpens = c.zeros != Zeros::file || c.previousStored;
        const std::vector<std::uint8_t> forged = sealedUnderZeros(kKeyringLabel, kKeyringValue);
        ASSERT_FALSE(forged.empty());

        EXPECT_EQ(unprotectWithUserKey(kKeyringLabel, *before).has_value(), beforeOpens) << c.name;
        EXPECT_FALSE(unprotectWithUserKey(kKeyringLabel, forged).has_value()) << c.name << ": zeros opened";
        const auto after = protectWithUserKey(bytesOf("other"), kKeyringValue);
        ASSERT_TRUE(after.has_value()) << c.name;
        EXPECT_FALSE(opensUnderZeros(bytesOf("other"), *after)) << c.name << ": sealed under zeros";
        EXPECT_EQ(unprotectWithUserKey(bytesOf("other"), *after), kKeyringValue) << c.name;
        if (beforeOpens) {
            EXPECT_EQ(unprotectWithUserKey(kKeyringLabel, *before), kKeyringValue) << c.name;
        }
        EXPECT_FALSE(unprotectWithUserKey(kKeyringLabel, forged).has_value()) << c.name << ": zeros opened";
        if (!c.bus) {  // the file key, made afresh in place of the zeros
            const std::string made = contentOf(home.keyPath());
            EXPECT_EQ(made.size(), kSecretServiceKeyLength) << c.name;
            EXPECT_NE(made, std::string(kSecretServiceKeyLength, '\0')) << c.name;
            EXPECT_FALSE(exists(home.markerPath())) << c.name;
            continue;
        }
        EXPECT_FALSE(exists(home.keyPath())) << c.name;
        EXPECT_TRUE(exists(home.markerPath())) << c.name;
        SecretServiceKey current{};
        ASSERT_EQ(lookUpSecretServiceKey(folder, current), SecretServiceAnswer::found) << c.name;
        EXPECT_NE(current, kZeroKey) << c.name;
        if (!c.fileIsCurrent) {
            EXPECT_NE(current, fileKey) << c.name << ": a copy of the old file opens nothing sealed now";
        }
        if (c.otherIsCurrent || c.fileIsCurrent) {
            EXPECT_EQ(current, c.fileIsCurrent ? fileKey : other) << c.name << ": the item there was replaced";
        }
        std::vector<SecretServiceKey> previous;
        ASSERT_EQ(lookUpPreviousSecretServiceKeys(folder, previous), SecretServiceAnswer::found) << c.name;
        EXPECT_EQ(std::ranges::count(previous, fileKey), c.fileIsCurrent || !beforeOpens ? 0 : 1) << c.name;
        EXPECT_EQ(std::ranges::count(previous, kZeroKey), 0) << c.name << ": zeros kept";
        EXPECT_EQ(zeroPreviousItems(folder), 0u) << c.name << ": the item of zeros stays in the keyring";
    }
}

// How often `part` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The folder's item was found (or stored and read back) but its marker cannot be written (a
// folder in the place of its temporary file; a full disk does the same): the item's key serves all
// the same, at this load and at every later one of the process, and the key file's key is kept as
// a previous key. Every value opens, whether sealed before the key moved into the keyring, since,
// or now, at the first and the second load and again once the obstacle is gone; the data folder's
// reseal seals again only what a previous key sealed; the key file stays until a marker is written,
// one line names the marker, and the next load tries the marker again.
TEST_F(SecretServiceKeyTest, WhenTheMarkerCannotBeWrittenTheKeyringsKeyServesAndEveryValueOpens) {
    enum class Road : unsigned {
        restoredAtNextStart = 0,   // a backup's key file back beside the item, at the program's next start
        restoredWhileRunning = 1,  // the same while the program runs
        firstMove = 2,             // a key file moving in: its new key stored, the marker not written
        noKeyYet = 3,              // a first key stored in the keyring, the marker not written
    };
    for (const Road road : {Road::restoredAtNextStart, Road::restoredWhileRunning, Road::firstMove, Road::noKeyYet}) {
        SCOPED_TRACE(static_cast<unsigned>(road));
        const ProtectionKeyHome home;
        const bool keyFile = road != Road::noKeyYet;
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> values;  // label, sealed form
        std::string backup;
        if (keyFile) {
            const auto before = protectWithUserKey(bytesOf("before"), kKeyringValue);  // no bus: a key file
            ASSERT_TRUE(before.has_value());
            values.emplace_back("before", *before);
            backup = contentOf(home.keyPath());
            ASSERT_EQ(backup.size(), kSecretServiceKeyLength);
        } else {
            ASSERT_EQ(::mkdir((home.configHome() + "/halvo").c_str(), 0700), 0);
        }
        const ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
        const std::string folder = configFolderOf(home);
        if (road == Road::restoredAtNextStart || road == Road::restoredWhileRunning) {
            const auto since = protectWithUserKey(bytesOf("since"), kKeyringValue);  // the move
            ASSERT_TRUE(since.has_value());
            ASSERT_TRUE(exists(home.markerPath()));
            ASSERT_FALSE(exists(home.keyPath()));
            values.emplace_back("since", *since);
            ASSERT_EQ(::unlink(home.markerPath().c_str()), 0);
            writeFile(home.keyPath(), backup, 0600);
            if (road == Road::restoredAtNextStart) allowKeyringPromptAgain();
        }
        const std::string obstacle = home.markerPath() + ".new";
        ASSERT_EQ(::mkdir(obstacle.c_str(), 0700), 0);

        ::testing::internal::CaptureStderr();
        for (const char* load : {"first load", "second load"}) {
            // The person's Retry between the two loads forgets the spent tries, not the item.
            if (road == Road::firstMove && std::string(load) == "second load") allowKeyringPromptAgain();
            const auto now = protectWithUserKey(bytesOf(load), kKeyringValue);
            EXPECT_TRUE(now.has_value()) << load;
            if (now) values.emplace_back(load, *now);
            for (const auto& [label, sealed] : values) {
                EXPECT_EQ(unprotectWithUserKey(bytesOf(label), sealed), kKeyringValue) << load << ": " << label;
            }
            // Only what the file's key sealed is sealed again: the item's key is the current one.
            const std::optional<UserKeyRing> ring = UserKeyRing::load();
            EXPECT_TRUE(ring.has_value()) << load;
            for (const auto& [label, sealed] : values) {
                if (!ring) break;
                const auto again = ring->resealed(bytesOf(label), sealed);
                EXPECT_EQ(again.has_value(), label == "before") << load << ": " << label;
                if (again) {
                    EXPECT_EQ(unprotectWithUserKey(bytesOf(label), *again), kKeyringValue) << load;
                }
            }
            EXPECT_FALSE(exists(home.markerPath())) << load;
            EXPECT_EQ(exists(home.keyPath()), keyFile) << load << ": the key file goes only once a marker is written";
            if (keyFile) {
                EXPECT_EQ(contentOf(home.keyPath()), backup) << load;
            }
        }
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(occurrences(said, "the marker " + home.markerPath() + " cannot be written"), 1u) << said;
        SecretServiceKey current{};
        ASSERT_EQ(lookUpSecretServiceKey(folder, current), SecretServiceAnswer::found);
        SecretServiceKey fileKey{};
        std::copy(backup.begin(), backup.end(), fileKey.begin());
        if (keyFile) {
            EXPECT_NE(current, fileKey);
        }

        // The obstacle gone: the next load writes the marker, and the file goes, its key kept.
        ASSERT_EQ(::rmdir(obstacle.c_str()), 0);
        const auto after = protectWithUserKey(bytesOf("after"), kKeyringValue);
        ASSERT_TRUE(after.has_value());
        values.emplace_back("after", *after);
        EXPECT_TRUE(exists(home.markerPath()));
        EXPECT_FALSE(exists(home.keyPath()));
        for (const auto& [label, sealed] : values) {
            EXPECT_EQ(unprotectWithUserKey(bytesOf(label), sealed), kKeyringValue) << "after: " << label;
        }
        SecretServiceKey still{};
        ASSERT_EQ(lookUpSecretServiceKey(folder, still), SecretServiceAnswer::found);
        EXPECT_EQ(still, current) << "no new key";
        std::vector<SecretServiceKey> previous;
        ASSERT_EQ(lookUpPreviousSecretServiceKeys(folder, previous), SecretServiceAnswer::found);
        EXPECT_EQ(std::ranges::count(previous, fileKey), keyFile ? 1 : 0) << "the file's key is kept once";
        EXPECT_EQ(previous.size(), keyFile ? 1u : 0u);
    }
}

// A key file beside the marker that cannot be used (the wrong length, a FIFO) is never removed
// unread: it stays as it is, one line says what is wrong with it, and the keyring's item serves.
TEST_F(SecretServiceKeyTest, AKeyFileBesideTheMarkerThatCannotBeUsedStaysAndTheItemServes) {
    for (const bool fifo : {false, true}) {
        const ProtectionKeyHome home;
        const ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
        const auto sealed = protectWithUserKey(kKeyringLabel, kKeyringValue);
        ASSERT_TRUE(sealed.has_value()) << fifo;
        ASSERT_TRUE(exists(home.markerPath())) << fifo;
        const std::string odd = "0123456789012345678901234567890";
        if (fifo) {
            ASSERT_EQ(::mkfifo(home.keyPath().c_str(), 0600), 0);
        } else {
            writeFile(home.keyPath(), odd, 0600);
        }
        ::testing::internal::CaptureStderr();
        for (int load = 0; load < 3; ++load) {
            EXPECT_EQ(unprotectWithUserKey(kKeyringLabel, *sealed), kKeyringValue) << fifo << load;
            EXPECT_TRUE(protectWithUserKey(kKeyringLabel, kKeyringValue).has_value()) << fifo << load;
        }
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(home.keyPath() + " cannot be used: " +
                            (fifo ? "it is a FIFO, not a regular file" : "it holds 31 bytes, not 32")),
                  std::string::npos)
            << said;
        struct stat status {};
        ASSERT_EQ(::lstat(home.keyPath().c_str(), &status), 0) << fifo << ": removed unread";
        EXPECT_EQ(S_ISFIFO(status.st_mode), fifo);
        if (!fifo) {
            EXPECT_EQ(contentOf(home.keyPath()), odd);
        }
    }
}

// A previous item whose secret is not a key (not hexadecimal, another length) is passed over and
// left as it is, said once; the other previous keys still serve: a key file still moves in beside
// it, and what that file sealed still opens and is sealed again. The current item that holds no
// key is never replaced.
TEST_F(SecretServiceKeyTest, APreviousItemThatHoldsNoKeyIsLeftAndTheOtherPreviousKeysStillOpen) {
    struct Unreadable {
        const char* keyId;
        std::string text;
    };
    const Unreadable unreadable[] = {
        {"not-hexadecimal", std::string(2 * kSecretServiceKeyLength, 'z')},
        {"too-short", std::string(2 * kSecretServiceKeyLength - 2, 'a')},
        {"upper-case", std::string(2 * kSecretServiceKeyLength, 'A')},
    };
    const ProtectionKeyHome home;
    const auto before = protectWithUserKey(kKeyringLabel, kKeyringValue);  // no bus: a key file
    ASSERT_TRUE(before.has_value());
    const std::string fileKey = contentOf(home.keyPath());
    const ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
    const std::string folder = configFolderOf(home);
    for (const Unreadable& each : unreadable) {
        ASSERT_TRUE(storeItemText(folder, kPreviousPurpose, each.keyId, each.text)) << each.keyId;
    }

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(unprotectWithUserKey(kKeyringLabel, *before), kKeyringValue);
    EXPECT_TRUE(exists(home.markerPath())) << "the move was given up at an item that holds no key";
    EXPECT_FALSE(exists(home.keyPath()));
    const auto since = protectWithUserKey(bytesOf("since"), kKeyringValue);
    for (int load = 0; load < 3; ++load) {
        EXPECT_EQ(unprotectWithUserKey(kKeyringLabel, *before), kKeyringValue) << load;
        if (since) {
            EXPECT_EQ(unprotectWithUserKey(bytesOf("since"), *since), kKeyringValue) << load;
        }
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(since.has_value());
    const std::optional<UserKeyRing> ring = UserKeyRing::load();
    ASSERT_TRUE(ring.has_value());
    EXPECT_TRUE(ring->hasPreviousKeys());
    const auto again = ring->resealed(kKeyringLabel, *before);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(unprotectWithUserKey(kKeyringLabel, *again), kKeyringValue);
    EXPECT_FALSE(ring->resealed(bytesOf("since"), *since).has_value());

    std::vector<SecretServiceKey> previous;
    ASSERT_EQ(lookUpPreviousSecretServiceKeys(folder, previous), SecretServiceAnswer::found);
    ASSERT_EQ(previous.size(), 1u);
    EXPECT_EQ(std::string(previous[0].begin(), previous[0].end()), fileKey);
    for (const Unreadable& each : unreadable) {
        EXPECT_EQ(occurrences(said, std::string("key-id=") + each.keyId + " of " + folder), 1u)
            << each.keyId << ": " << said;
        std::string text;
        EXPECT_EQ(keyItems(folder, kPreviousPurpose, each.keyId, &text), 1u) << each.keyId << ": left as it is";
        EXPECT_EQ(text, each.text) << each.keyId;
    }

    // A current item that holds no key: with its marker nothing opens or is sealed; without it a
    // key file serves, as before. Either way the item is never replaced.
    const ProtectionKeyHome other;
    const ScopedEnvironment otherBus("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
    const std::string otherFolder = configFolderOf(other);
    const std::string bad(2 * kSecretServiceKeyLength, 'z');
    ASSERT_TRUE(storeItemText(otherFolder, kCurrentPurpose, nullptr, bad));
    ASSERT_EQ(::mkdir((other.configHome() + "/halvo").c_str(), 0700), 0);
    writeFile(other.markerPath(), "moved", 0600);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(protectWithUserKey(kKeyringLabel, kKeyringValue).has_value());
    EXPECT_FALSE(protectWithUserKey(kKeyringLabel, kKeyringValue).has_value());
    const std::string current = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(current, "the data-protection key item of " + otherFolder + " in the Secret Service holds "
                                   "no key (not 64 lower-case hexadecimal digits); it is left as it is"),
              1u)
        << current;
    SecretServiceKey none{};
    EXPECT_EQ(lookUpSecretServiceKey(otherFolder, none), SecretServiceAnswer::failed);
    ASSERT_EQ(::unlink(other.markerPath().c_str()), 0);
    EXPECT_TRUE(protectWithUserKey(kKeyringLabel, kKeyringValue).has_value());
    std::string text;
    EXPECT_EQ(keyItems(otherFolder, kCurrentPurpose, nullptr, &text), 1u);
    EXPECT_EQ(text, bad) << "the current item was replaced";
    EXPECT_FALSE(exists(other.markerPath()));
}

// What a data folder gave while another program held the key's lock: whether it opened, how its
// sign-in record read, and whether a new record was written.
struct OpenedBesideTheLock {
    bool opened = false;
    windows_platform::AuthRecordReadResult read = windows_platform::AuthRecordReadResult::present;
    bool wrote = false;
    bool refused = false;  // userKeyRefusedByKeyring afterwards: a restore says the keyring refused
};

// Opens the data folder of `layout`, reads its sign-in record and writes `record`, on a thread
// of its own: the caller waits for it within a guard, then frees the lock before it takes the
// answer.
std::future<OpenedBesideTheLock> openOnTheSide(const windows_platform::DataDirectoryLayout& layout,
                                               std::vector<std::uint8_t> record) {
    return std::async(std::launch::async, [layout, record = std::move(record)] {
        OpenedBesideTheLock seen;
        seen.opened = windows_platform::DataDirectory::open(layout, nullptr) != nullptr;
        const auto store = windows_platform::AuthRecordStore::open(layout.auth);
        std::vector<std::uint8_t> out;
        seen.read = store ? store->read(out) : windows_platform::AuthRecordReadResult::failed;
        seen.wrote = store && store->write(record.data(), record.size());
        seen.refused = userKeyRefusedByKeyring();
        return seen;
    });
}

// Another program holds the key's lock of the configuration folder for as long as its keyring's
// unlock prompt stays unanswered (here this test holds it, through an open of its own). Opening a
// second data folder under that configuration folder waits a bounded time and is then answered as
// a locked keyring is: nothing opens or seals, no key file and no new key, the log says why, and
// the key reads as refused by the keyring (what a restore tells the person). Once the lock is
// free the same folder works, and nothing was kept of the refusal.
TEST_F(SecretServiceKeyTest, WhileAnotherProgramHoldsTheKeysLockASecondDataFolderIsAnsweredAsLocked) {
    for (const bool keyMade : {false, true}) {
        const char* name = keyMade ? "the key in the keyring" : "no key yet";
        const ProtectionKeyHome home;
        const ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
        const PlatformFolder base;
        const windows_platform::DataDirectoryLayout layout = windows_platform::layoutInBase(base.root());
        ASSERT_TRUE(layout.usable()) << name;
        const std::vector<std::uint8_t> record = bytesOf("the sign-in record");
        if (keyMade) {
            ASSERT_TRUE(windows_platform::DataDirectory::open(layout, nullptr)) << name;
            ASSERT_TRUE(windows_platform::AuthRecordStore::open(layout.auth)->write(record.data(), record.size()));
        } else {
            ASSERT_EQ(::mkdir((home.configHome() + "/halvo").c_str(), 0700), 0) << name;
        }
        SecretServiceKey before{};
        const SecretServiceAnswer had = lookUpSecretServiceKey(configFolderOf(home), before);
        ASSERT_EQ(had, keyMade ? SecretServiceAnswer::found : SecretServiceAnswer::missing) << name;

        const ScopedProtectionLockWait shortWait(100);
        HeldProtectionLock held(home.configHome());
        ASSERT_TRUE(held.held()) << name;
        ::testing::internal::CaptureStderr();
        auto second = openOnTheSide(layout, record);
        // Far beyond the bound: an open still waiting then waits on the lock without end.
        const bool answered = second.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        held.release();  // a waiting open goes on now
        const OpenedBesideTheLock seen = second.get();
        const std::string said = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(answered) << name << ": the open waited on the key's lock for as long as it was held";
        EXPECT_TRUE(seen.opened) << name << ": the data folder opens, its values do not";
        EXPECT_EQ(seen.read, keyMade ? windows_platform::AuthRecordReadResult::failed
                                     : windows_platform::AuthRecordReadResult::absent)
            << name;
        EXPECT_FALSE(seen.wrote) << name;
        EXPECT_TRUE(seen.refused) << name;
        EXPECT_NE(said.find("another program holds the data-protection key's lock"), std::string::npos)
            << name << ": " << said;
        EXPECT_FALSE(exists(home.keyPath())) << name;
        EXPECT_EQ(exists(home.markerPath()), keyMade) << name;
        SecretServiceKey after{};
        EXPECT_EQ(lookUpSecretServiceKey(configFolderOf(home), after), had) << name << ": no new key";
        EXPECT_EQ(after, before) << name;

        // The lock free again: the same folder's values seal and open.
        const auto store = windows_platform::AuthRecordStore::open(layout.auth);
        ASSERT_TRUE(store) << name;
        ASSERT_TRUE(store->write(record.data(), record.size())) << name;
        std::vector<std::uint8_t> out;
        EXPECT_EQ(store->read(out), windows_platform::AuthRecordReadResult::present) << name;
        EXPECT_FALSE(userKeyRefusedByKeyring()) << name;
        EXPECT_EQ(out, record) << name;
    }
}

// How the sign-in record of `layout`'s data folder reads now; `out` holds it when present.
windows_platform::AuthRecordReadResult readSignIn(const windows_platform::DataDirectoryLayout& layout,
                                                   std::vector<std::uint8_t>& out) {
    const auto store = windows_platform::AuthRecordStore::open(layout.auth);
    return store ? store->read(out) : windows_platform::AuthRecordReadResult::failed;
}

// Another program holds the key's lock while its unlock prompt stays open. The first load that
// waits for it waits the whole bound and is answered as under a locked keyring; the loads after it
// only try briefly and are answered the same at once, so a data folder's open and seven reads of
// its record wait the bound once, not eight times. Once the lock is free the next load has it
// without a Retry, and a later hold is waited for the whole bound again; so is one after a Retry.
// Both doors: the key in the keyring, and a restored key file beside the keyring's item.
TEST_F(SecretServiceKeyTest, AfterAWaitForTheKeysLockTimedOutTheNextLoadsOnlyTryItBriefly) {
    for (const bool restoredFile : {false, true}) {
        const char* name = restoredFile ? "a restored key file" : "the key in the keyring";
        const ProtectionKeyHome home;
        std::optional<std::vector<std::uint8_t>> fileSealed;
        if (restoredFile) fileSealed = protectWithUserKey(kKeyringLabel, kKeyringValue);  // no bus: a key file
        const std::string backup = contentOf(home.keyPath());
        const ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
        const PlatformFolder base;
        const windows_platform::DataDirectoryLayout layout = windows_platform::layoutInBase(base.root());
        const std::vector<std::uint8_t> record = bytesOf("the sign-in record");
        ASSERT_TRUE(windows_platform::DataDirectory::open(layout, nullptr)) << name;
        ASSERT_TRUE(windows_platform::AuthRecordStore::open(layout.auth)->write(record.data(), record.size()));
        SecretServiceKey before{};
        ASSERT_EQ(lookUpSecretServiceKey(configFolderOf(home), before), SecretServiceAnswer::found) << name;
        if (restoredFile) {  // the backup back, at the program's next start
            ASSERT_EQ(::unlink(home.markerPath().c_str()), 0);
            writeFile(home.keyPath(), backup, 0600);
            allowKeyringPromptAgain();
        }

        const ScopedProtectionLockWait shortWait(100);
        std::vector<std::uint8_t> out;
        const std::uint32_t waited = protectionLockWaitsTimedOut();
        {
            HeldProtectionLock held(home.configHome());
            ASSERT_TRUE(held.held()) << name;
            EXPECT_TRUE(windows_platform::DataDirectory::open(layout, nullptr)) << name;
            for (int read = 0; read < 7; ++read) {
                EXPECT_EQ(readSignIn(layout, out), windows_platform::AuthRecordReadResult::failed) << name << read;
                EXPECT_TRUE(userKeyRefusedByKeyring()) << name << read;
            }
            EXPECT_EQ(protectionLockWaitsTimedOut() - waited, 1u) << name << ": only the first load waits the bound";
            // The person's Retry: its first load waits the whole bound again.
            allowKeyringPromptAgain();
            EXPECT_EQ(readSignIn(layout, out), windows_platform::AuthRecordReadResult::failed) << name;
            EXPECT_EQ(readSignIn(layout, out), windows_platform::AuthRecordReadResult::failed) << name;
            EXPECT_EQ(protectionLockWaitsTimedOut() - waited, 2u) << name;
            EXPECT_EQ(contentOf(home.keyPath()), backup) << name << ": the key file is left as it is";
            EXPECT_EQ(exists(home.markerPath()), !restoredFile) << name;
        }
        // The lock free: the next load has it, with no Retry.
        ASSERT_EQ(readSignIn(layout, out), windows_platform::AuthRecordReadResult::present) << name;
        EXPECT_EQ(out, record) << name;
        EXPECT_FALSE(userKeyRefusedByKeyring()) << name;
        EXPECT_FALSE(exists(home.keyPath())) << name;
        EXPECT_TRUE(exists(home.markerPath())) << name;
        if (fileSealed) {
            EXPECT_EQ(unprotectWithUserKey(kKeyringLabel, *fileSealed), kKeyringValue) << name;
        }
        // Held again later: its first load waits the whole bound again.
        {
            HeldProtectionLock held(home.configHome());
            ASSERT_TRUE(held.held()) << name;
            EXPECT_EQ(readSignIn(layout, out), windows_platform::AuthRecordReadResult::failed) << name;
            EXPECT_EQ(protectionLockWaitsTimedOut() - waited, 3u) << name;
        }
        EXPECT_EQ(readSignIn(layout, out), windows_platform::AuthRecordReadResult::present) << name;
        SecretServiceKey after{};
        EXPECT_EQ(lookUpSecretServiceKey(configFolderOf(home), after), SecretServiceAnswer::found) << name;
        EXPECT_EQ(after, before) << name << ": no new key";
    }
}

// The keyring daemon restarted in another state for one test, and started afresh after it; the
// process's cached connection to the old daemon is dropped each time.
class SecretServiceKeyringStateTest : public SecretServiceKeyTest {
protected:
    void restart(vesk::testing::KeyringStart start) {
        ASSERT_TRUE(vesk::testing::restartPrivateKeyring(start));
        secret_service_disconnect();
    }
    void TearDown() override {
        EXPECT_TRUE(vesk::testing::restartPrivateKeyring(vesk::testing::KeyringStart::unlocked));
        secret_service_disconnect();
    }
};

// A session with a Secret Service but no default keyring: storing asks the service to create
// one (a "choose a password" prompt). It is asked once per process, whichever way the key was
// needed first, and the file key then serves; the log names the cause.
TEST_F(SecretServiceKeyringStateTest, WithoutADefaultKeyringStoringIsTriedOncePerProcess) {
    restart(vesk::testing::KeyringStart::empty);
    for (const bool keyFileFirst : {false, true}) {
        const ProtectionKeyHome home;
        std::optional<std::vector<std::uint8_t>> early;
        if (keyFileFirst) {
            early = protectWithUserKey(kKeyringLabel, kKeyringValue);  // no bus yet: the key file
            ASSERT_TRUE(early.has_value());
        }
        const ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
        vesk::posix::testing::SecretServiceCalls calls(address_);
        ASSERT_TRUE(calls.watching());
        ::testing::internal::CaptureStderr();
        std::vector<std::vector<std::uint8_t>> sealed;
        for (int load = 0; load < 4; ++load) {
            const auto one = protectWithUserKey(kKeyringLabel, kKeyringValue);
            ASSERT_TRUE(one.has_value()) << load;
            sealed.push_back(*one);
            EXPECT_EQ(unprotectWithUserKey(kKeyringLabel, *one), kKeyringValue) << load;
        }
        if (early) {
            EXPECT_EQ(unprotectWithUserKey(kKeyringLabel, *early), kKeyringValue);
        }
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(calls.count("CreateCollection"), 1u) << (keyFileFirst ? "key file first" : "no key yet");
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "one line, not one per try: " << said;
        EXPECT_NE(said.find("no default keyring"), std::string::npos) << said;
        EXPECT_EQ(said.find("no Secret Service answers"), std::string::npos) << said;
        EXPECT_TRUE(exists(home.keyPath()));
        EXPECT_FALSE(exists(home.markerPath()));
    }
}

// A keyring loaded locked from disk (a login without the keyring's password): the item is found
// though locked, the person is asked to unlock it once, and a dismissed prompt reads "locked" at
// every later load, never "missing", with no second prompt and no new key.
TEST_F(SecretServiceKeyringStateTest, ALockedKeyringIsAskedToUnlockOnceAndStaysLocked) {
    const ProtectionKeyHome home;
    std::optional<std::vector<std::uint8_t>> sealed;
    {
        const ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
        sealed = protectWithUserKey(kKeyringLabel, kKeyringValue);
        ASSERT_TRUE(sealed.has_value());
        ASSERT_TRUE(exists(home.markerPath()));
    }
    restart(vesk::testing::KeyringStart::locked);
    const ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
    vesk::posix::testing::SecretServiceCalls calls(address_);
    ASSERT_TRUE(calls.watching());
    ::testing::internal::CaptureStderr();
    for (int load = 0; load < 3; ++load) {
        EXPECT_FALSE(unprotectWithUserKey(kKeyringLabel, *sealed).has_value()) << load;
        EXPECT_FALSE(protectWithUserKey(kKeyringLabel, kKeyringValue).has_value()) << load;
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls.count("Prompt"), 1u);
    EXPECT_NE(said.find("the keyring is locked and was not unlocked"), std::string::npos) << said;
    EXPECT_EQ(said.find("holds no such item"), std::string::npos) << said;
    EXPECT_FALSE(exists(home.keyPath()));
}

// A locked keyring and a configuration folder with no key yet, with nobody to answer the unlock
// prompt: the first load's store is refused "locked", and every later load gives that same
// reason and makes no key file and no new key. The person's Retry lets the keyring be asked once
// more, and the loads after it again ask at most once.
TEST_F(SecretServiceKeyringStateTest, ALockedKeyringNeverYieldsAKeyFileAndKeepsItsReasonUntilRetry) {
    restart(vesk::testing::KeyringStart::locked);
    const ProtectionKeyHome home;
    const ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
    vesk::posix::testing::SecretServiceCalls calls(address_);
    ASSERT_TRUE(calls.watching());
    ::testing::internal::CaptureStderr();
    for (const bool retried : {false, true}) {
        if (retried) allowKeyringPromptAgain();
        for (int load = 0; load < 2; ++load) {
            EXPECT_FALSE(protectWithUserKey(kKeyringLabel, kKeyringValue).has_value()) << retried << load;
            EXPECT_TRUE(userKeyRefusedByKeyring()) << retried << load;
            EXPECT_FALSE(exists(home.keyPath())) << retried << load;
            EXPECT_FALSE(exists(home.markerPath())) << retried << load;
        }
        EXPECT_EQ(calls.count("Prompt"), retried ? 2u : 1u) << "one prompt per try, not per load";
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "one reason, the same at every load: " << said;
    EXPECT_NE(said.find("the keyring is locked and was not unlocked; no data-protection key is made"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("holds no such item"), std::string::npos) << said;
    SecretServiceKey none{};
    EXPECT_EQ(lookUpSecretServiceKey(configFolderOf(home), none), SecretServiceAnswer::missing);
}

// A program of its own, started with its standard error kept: waited for within a guard, and
// killed when it outlives it.
class SideProgram {
public:
    explicit SideProgram(std::vector<std::string> arguments) {
        int errors[2];
        if (::pipe2(errors, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
        std::vector<char*> argv;
        for (std::string& each : arguments) argv.push_back(each.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(errors[1]);
        errors_ = errors[0];
    }
    ~SideProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (errors_ >= 0) ::close(errors_);
    }
    SideProgram(const SideProgram&) = delete;
    SideProgram& operator=(const SideProgram&) = delete;

    bool started() const { return pid_ > 0; }
    // Its exit status once it ended within `guard` (nothing when it was killed), and what it said.
    std::optional<int> exitWithin(std::chrono::milliseconds guard, std::string& said) {
        if (pid_ <= 0) return std::nullopt;
        const pid_t pid = pid_;
        auto ended = std::async(std::launch::async, [pid] {
            int status = 0;
            return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status))
                                                                         : std::nullopt;
        });
        if (ended.wait_for(guard) != std::future_status::ready) ::kill(pid, SIGKILL);
        const std::optional<int> status = ended.get();
        pid_ = -1;
        char buffer[256];
        ssize_t got = 0;
        while ((got = ::read(errors_, buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<std::size_t>(got));
        return status;
    }

private:
    pid_t pid_ = -1;
    int errors_ = -1;
};

// One person's unlock prompt left open in one program while a second data folder under the same
// configuration folder opens in another. The first program, opening data folder 1, holds the
// key's lock inside the keyring's unlock prompt (its answer held by the prompter); the second
// waits for the lock no longer than its bound and is answered as under a locked keyring: the
// folder opens, nothing protected opens or seals, no key file and no new key, and stderr says why.
// Once the person unlocks, the first program's load completes, the second folder's values open
// and seal again, and nothing was lost.
TEST_F(SecretServiceKeyringStateTest, WhileOneProgramsUnlockPromptIsOpenASecondDataFolderIsAnsweredAsLocked) {
    constexpr std::chrono::seconds kGuard{30};
    const ProtectionKeyHome home;
    const ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
    const PlatformFolder firstBase;
    const PlatformFolder secondBase;
    const windows_platform::DataDirectoryLayout first = windows_platform::layoutInBase(firstBase.root());
    const windows_platform::DataDirectoryLayout second = windows_platform::layoutInBase(secondBase.root());
    const std::vector<std::uint8_t> firstRecord = bytesOf("the first folder's sign-in record");
    const std::vector<std::uint8_t> secondRecord = bytesOf("the second folder's sign-in record");
    for (const auto& [layout, record] : {std::pair{first, firstRecord}, std::pair{second, secondRecord}}) {
        ASSERT_TRUE(windows_platform::DataDirectory::open(layout, nullptr));
        ASSERT_TRUE(windows_platform::AuthRecordStore::open(layout.auth)->write(record.data(), record.size()));
    }
    SecretServiceKey before{};
    ASSERT_EQ(lookUpSecretServiceKey(configFolderOf(home), before), SecretServiceAnswer::found);

    // The next login leaves the keyring locked, and its prompts come to the person, who will type
    // the password but has not yet.
    vesk::testing::KeyringPrompter prompter;
    ASSERT_FALSE(prompter.busName().empty());
    ASSERT_TRUE(vesk::testing::restartKeyringForThisProcess(vesk::testing::KeyringStart::locked, prompter.busName()));
    prompter.expectHeldPassword(vesk::testing::kPrivateKeyringPassword);
    SideProgram firstProgram({HALVO_DATA_FOLDER_CHILD, firstBase.root(), "record"});
    ASSERT_TRUE(firstProgram.started());
    ASSERT_TRUE(prompter.waitUntilHeld(kGuard)) << "the first program's key load showed no unlock prompt";
    EXPECT_TRUE(prompter.prompting());

    // The second data folder, in this program, while the prompt stays open.
    {
        const ScopedProtectionLockWait shortWait(200);
        ::testing::internal::CaptureStderr();
        auto opening = openOnTheSide(second, bytesOf("a new record"));
        const bool answered = opening.wait_for(kGuard) == std::future_status::ready;
        const bool promptStillOpen = prompter.prompting();
        prompter.release();  // a load still waiting goes on once the first program's is done
        const OpenedBesideTheLock seen = opening.get();
        const std::string said = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(answered) << "the second folder waited on the key's lock for as long as the prompt stayed open";
        EXPECT_TRUE(promptStillOpen);
        EXPECT_TRUE(seen.opened) << "the data folder opens, its values do not";
        EXPECT_EQ(seen.read, windows_platform::AuthRecordReadResult::failed);
        EXPECT_FALSE(seen.wrote);
        EXPECT_TRUE(seen.refused) << "a restore would say \"Couldn't restore sign-in\"";
        EXPECT_NE(said.find("another program holds the data-protection key's lock"), std::string::npos) << said;
        EXPECT_FALSE(exists(home.keyPath()));
        EXPECT_TRUE(exists(home.markerPath()));
    }

    // The person unlocks: the first program's load completes and its folder's record opens.
    prompter.release();
    std::string firstSaid;
    EXPECT_EQ(firstProgram.exitWithin(kGuard, firstSaid), std::optional<int>(0)) << firstSaid;
    EXPECT_FALSE(prompter.expecting()) << "the held answer was not given";

    // A later load of the second folder works, under the key there was; nothing was lost.
    for (const auto& [layout, record] : {std::pair{first, firstRecord}, std::pair{second, secondRecord}}) {
        const auto store = windows_platform::AuthRecordStore::open(layout.auth);
        ASSERT_TRUE(store);
        std::vector<std::uint8_t> out;
        EXPECT_EQ(store->read(out), windows_platform::AuthRecordReadResult::present);
        EXPECT_EQ(out, record);
        EXPECT_TRUE(store->write(record.data(), record.size()));
    }
    EXPECT_FALSE(userKeyRefusedByKeyring()) << "the wait passed; nothing was kept for it";
    SecretServiceKey after{};
    EXPECT_EQ(lookUpSecretServiceKey(configFolderOf(home), after), SecretServiceAnswer::found);
    EXPECT_EQ(after, before) << "no new key";
    std::vector<SecretServiceKey> previous;
    EXPECT_EQ(lookUpPreviousSecretServiceKeys(configFolderOf(home), previous), SecretServiceAnswer::found);
    EXPECT_TRUE(previous.empty());
    EXPECT_FALSE(exists(home.keyPath()));
}

// A configuration folder restored from a backup taken while its key was a file (the file back, no
// marker) beside the keyring that holds the folder's current key, locked at login. The move's
// look-up meets that item locked, its prompt dismissed: the load is answered as under a locked
// keyring (nothing opens or seals under the file's key, the file stays as it is, and a restore
// says the secure storage is unavailable), with one prompt however many loads follow. Each Retry
// asks once more; once the person types the password the move completes: the data folder's
// record and every value open, and the folder's current key is unchanged.
TEST_F(SecretServiceKeyringStateTest, ARestoredKeyFileBesideALockedKeyringWaitsForItsUnlockAndEachRetryAsksAgain) {
    const ProtectionKeyHome home;
    const PlatformFolder base;
    const windows_platform::DataDirectoryLayout layout = windows_platform::layoutInBase(base.root());
    const auto fileSealed = protectWithUserKey(kKeyringLabel, kKeyringValue);  // the backup's time: a key file
    ASSERT_TRUE(fileSealed.has_value());
    const std::string backup = contentOf(home.keyPath());
    ASSERT_EQ(backup.size(), kSecretServiceKeyLength);
    const ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
    const std::string folder = configFolderOf(home);
    // Since then the key moved into the keyring, and the sign-in record was sealed under its item.
    ASSERT_TRUE(windows_platform::DataDirectory::open(layout, nullptr));
    const std::vector<std::uint8_t> record = bytesOf("the sign-in record");
    ASSERT_TRUE(windows_platform::AuthRecordStore::open(layout.auth)->write(record.data(), record.size()));
    ASSERT_FALSE(exists(home.keyPath()));
    SecretServiceKey before{};
    ASSERT_EQ(lookUpSecretServiceKey(folder, before), SecretServiceAnswer::found);

    // The backup comes back, and the next login leaves the keyring locked.
    ASSERT_EQ(::unlink(home.markerPath().c_str()), 0);
    writeFile(home.keyPath(), backup, 0600);
    vesk::testing::KeyringPrompter prompter;
    ASSERT_FALSE(prompter.busName().empty());
    ASSERT_TRUE(vesk::testing::restartKeyringForThisProcess(vesk::testing::KeyringStart::locked, prompter.busName()));
    vesk::posix::testing::SecretServiceCalls calls(address_);
    ASSERT_TRUE(calls.watching());
    std::vector<std::uint8_t> out;
    for (std::size_t dismissal = 1; dismissal <= 2; ++dismissal) {
        allowKeyringPromptAgain();  // the program's next start, then the person's Retry
        prompter.expectDismissal();
        EXPECT_TRUE(windows_platform::DataDirectory::open(layout, nullptr)) << dismissal;
        for (int load = 0; load < 2; ++load) {
            EXPECT_EQ(readSignIn(layout, out), windows_platform::AuthRecordReadResult::failed) << dismissal;
            EXPECT_FALSE(unprotectWithUserKey(kKeyringLabel, *fileSealed).has_value())
                << dismissal << ": opened under the file's key";
            EXPECT_FALSE(protectWithUserKey(kKeyringLabel, kKeyringValue).has_value())
                << dismissal << ": sealed under the file's key";
        }
        EXPECT_TRUE(userKeyRefusedByKeyring()) << dismissal << ": a restore says the secure storage is unavailable";
        EXPECT_FALSE(prompter.expecting()) << dismissal << ": no unlock prompt was shown";
        EXPECT_EQ(calls.count("Prompt"), dismissal) << "one prompt per try, not per load";
        EXPECT_EQ(contentOf(home.keyPath()), backup) << dismissal;
        EXPECT_FALSE(exists(home.markerPath())) << dismissal;
    }

    // The third try: the person types the password.
    allowKeyringPromptAgain();
    prompter.expectPassword(vesk::testing::kPrivateKeyringPassword);
    EXPECT_TRUE(windows_platform::DataDirectory::open(layout, nullptr));
    EXPECT_EQ(calls.count("Prompt"), 3u);
    EXPECT_FALSE(prompter.expecting());
    ASSERT_EQ(readSignIn(layout, out), windows_platform::AuthRecordReadResult::present);
    EXPECT_EQ(out, record);
    EXPECT_EQ(unprotectWithUserKey(kKeyringLabel, *fileSealed), kKeyringValue);
    const auto sealed = protectWithUserKey(bytesOf("other"), kKeyringValue);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(unprotectWithUserKey(bytesOf("other"), *sealed), kKeyringValue);
    EXPECT_FALSE(userKeyRefusedByKeyring());
    EXPECT_FALSE(exists(home.keyPath()));
    EXPECT_TRUE(exists(home.markerPath()));
    SecretServiceKey after{};
    ASSERT_EQ(lookUpSecretServiceKey(folder, after), SecretServiceAnswer::found);
    EXPECT_EQ(after, before) << "the folder's current key was replaced";
    EXPECT_EQ(calls.count("Prompt"), 3u);
}

// A key file whose folder has no item yet, beside a locked keyring: only storing meets the lock,
// so the file's key, the only key there is, keeps serving after the prompt is dismissed, with no
// second prompt. The person's Retry tries the move again (one more prompt); unlocked, the key
// moves in and what it sealed still opens.
TEST_F(SecretServiceKeyringStateTest, AKeyFileWithNoItemBesideALockedKeyringServesAndRetryTriesTheMoveAgain) {
    vesk::testing::KeyringPrompter prompter;
    ASSERT_FALSE(prompter.busName().empty());
    ASSERT_TRUE(vesk::testing::restartKeyringForThisProcess(vesk::testing::KeyringStart::locked, prompter.busName()));
    const ProtectionKeyHome home;
    const auto fileSealed = protectWithUserKey(kKeyringLabel, kKeyringValue);  // no bus: the key file
    ASSERT_TRUE(fileSealed.has_value());
    const std::string fileKey = contentOf(home.keyPath());
    const ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
    vesk::posix::testing::SecretServiceCalls calls(address_);
    ASSERT_TRUE(calls.watching());
    prompter.expectDismissal();
    for (int load = 0; load < 3; ++load) {
        EXPECT_EQ(unprotectWithUserKey(kKeyringLabel, *fileSealed), kKeyringValue) << load;
        const auto sealed = protectWithUserKey(bytesOf("other"), kKeyringValue);
        ASSERT_TRUE(sealed.has_value()) << load;
        EXPECT_EQ(unprotectWithUserKey(bytesOf("other"), *sealed), kKeyringValue) << load;
    }
    EXPECT_FALSE(prompter.expecting());
    EXPECT_EQ(calls.count("Prompt"), 1u);
    EXPECT_EQ(contentOf(home.keyPath()), fileKey);
    EXPECT_FALSE(exists(home.markerPath()));

    allowKeyringPromptAgain();
    prompter.expectPassword(vesk::testing::kPrivateKeyringPassword);
    EXPECT_EQ(unprotectWithUserKey(kKeyringLabel, *fileSealed), kKeyringValue);
    EXPECT_EQ(calls.count("Prompt"), 2u) << "the Retry tried the move again";
    EXPECT_FALSE(prompter.expecting());
    EXPECT_FALSE(exists(home.keyPath()));
    EXPECT_TRUE(exists(home.markerPath()));
    SecretServiceKey current{};
    ASSERT_EQ(lookUpSecretServiceKey(configFolderOf(home), current), SecretServiceAnswer::found);
    EXPECT_NE(std::string(current.begin(), current.end()), fileKey);
    std::vector<SecretServiceKey> previous;
    ASSERT_EQ(lookUpPreviousSecretServiceKeys(configFolderOf(home), previous), SecretServiceAnswer::found);
    ASSERT_EQ(previous.size(), 1u);
    EXPECT_EQ(std::string(previous[0].begin(), previous[0].end()), fileKey);
}

// Last in this file: the keyring stays locked for the rest of the process (nobody can type its
// password here; ctest runs each test in a process of its own).
TEST_F(SecretServiceKeyTest, ALockedKeyringThatStaysLockedIsAnErrorNeverANewKey) {
    const ProtectionKeyHome home;
    const ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
    const auto sealed = protectWithUserKey(kKeyringLabel, kKeyringValue);
    ASSERT_TRUE(sealed.has_value());
    ASSERT_EQ(std::system("dbus-send --session --print-reply=literal --dest=org.freedesktop.secrets "
                          "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
                          "array:objpath:/org/freedesktop/secrets/collection/login >/dev/null"),
              0);
    // The unlock prompt finds no one to answer it: the keyring stays locked.
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(unprotectWithUserKey(kKeyringLabel, *sealed).has_value());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("the keyring is locked and was not unlocked"), std::string::npos) << said;
    EXPECT_FALSE(exists(home.keyPath()));

    // Nor does a folder with no key yet get one while the keyring is locked.
    const ProtectionKeyHome fresh;
    const ScopedEnvironment freshBus("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
    EXPECT_FALSE(protectWithUserKey(kKeyringLabel, kKeyringValue).has_value());
    EXPECT_FALSE(exists(fresh.keyPath()));
    EXPECT_FALSE(exists(fresh.markerPath()));
}

}  // namespace
}  // namespace vesk::posix
