// The secure key storage adapter over an in-memory host of the secret callbacks: item names,
// the registration key and its marker, account master keys, device key sets with the
// compare-and-swap replacement, the media identity secret, and host answers outside the protocol.
#include "crypto_engine/crypto_core_handle.h"
#include "device/device_key_set_record.h"
#include "handle/secrets.h"
#include "handle/secure_item_names.h"
#include "runtime/support/hex_fixture.h"
#include "runtime/support/memory_secret_host.h"
#include "runtime/support/sensitive_bytes_copy.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs the secret storage adapter for one profile against an in-memory host that counts calls,
// logs write modes, and can be told to give odd answers or to act just before a write.
// Registration keys, account master keys and the media secret are created once and then kept,
// except that a saved registration key gives way to a marker. The device key set may be replaced,
// outright or only over an expected prekey. Tests check the adapter's answer together with the
// host's item and write count, so a refusal that still changed storage would show.
constexpr char kSecretsProfile[] = "profile-a";
// SHA-256 of "profile-a", in lower-case hexadecimal.
constexpr char kScopeDigest[] = "104c4491498717b382d124bbe81ae4e87648fbab08ecba7e24135ead5fc97554";
// Spelled out here instead of built with scopedItemName, so a change in the naming scheme fails a
// test.
const std::string kRegistrationItem = std::string("vesk.account.registration-key.v1.") + kScopeDigest;
const std::string kMediaItem = std::string("vesk.account.media.identity-key.v1.") + kScopeDigest;
// Carries no scope digest: the key set's item name does not depend on the profile, unlike the
// account items.
const std::string kKeySetItem = "vesk.device.keys.v1";
// Stored under the registration key's own item name in place of the key. At 30 bytes it cannot be
// confused with a 10-byte key.
const std::string kMarker = "vesk.registration-key.saved.v1";

Bytes textBytes(const std::string& text) { return {text.begin(), text.end()}; }

class SecretsTest : public ::testing::Test {
protected:
    // Another profile over the same host. The view carries its length, so a scope with a NUL
    // inside can be passed.
    Secrets secretsFor(std::string_view profile) { return Secrets(host_.platform(), crypto_.context(), profile); }

    // A fixture that does not decode records a test failure and yields a default key set, so the
    // caller goes on without dereferencing nothing.
    DeviceKeySet goldenKeySet(const char* name = "key_set_vks2.hex") {
        const auto keySet = decodeDeviceKeySet(crypto_.context(), hexFixture(std::string("device/fixtures/") + name));
        EXPECT_TRUE(keySet);
        return keySet.value_or(DeviceKeySet{});
    }
    // The encoding is dereferenced unchecked, so pass only key sets that are known to encode.
    Bytes encoded(const DeviceKeySet& keySet) { return bytesOf(*encodeDeviceKeySet(keySet)); }
    // Zero shows that an argument was refused before the host was asked for anything.
    int hostCalls() const { return host_.reads + host_.writes; }

    MemorySecretHost host_;
    CryptoCoreHandle crypto_;
    // Built from host_ and crypto_, so it must stay declared after both: members are initialised
    // in declaration order.
    Secrets secrets_{host_.platform(), crypto_.context(), kSecretsProfile};
};

TEST_F(SecretsTest, NamesTheAccountItemsByTheScopeDigest) {
    EXPECT_EQ(scopedItemName(kRegistrationKeyItemPrefix, kSecretsProfile), kRegistrationItem);
    EXPECT_EQ(scopedItemName(kMediaIdentitySecretItemPrefix, kSecretsProfile), kMediaItem);
    // Master keys have one item per generation, with the generation as a suffix: 7 gives ".g7".
    EXPECT_EQ(accountMasterItemName(kSecretsProfile, 7), std::string("vesk.account.master.v2.") + kScopeDigest + ".g7");

    const Bytes master(32, 0x11);
    // Storing through the adapter and then finding the item by name shows that it really uses
    // these names.
    ASSERT_EQ(secrets_.storeAccountMasterKey(7, master), AccountMasterStore::stored);
    EXPECT_TRUE(host_.item(accountMasterItemName(kSecretsProfile, 7)));
    ASSERT_TRUE(secrets_.createDeviceKeySet(goldenKeySet()));
    EXPECT_TRUE(host_.item(kKeySetItem));
}

// ---- Registration key ----

TEST_F(SecretsTest, RegistrationKeyAnswersWhatTheItemHolds) {
    struct Case {
        const char* name;
        std::optional<Bytes> stored;
        RegistrationKeyStatus status;
    };
    const Bytes key(10, 0x5A);
    Bytes almostMarker = textBytes(kMarker);
    // Changes only the last character, so the length stays 30. The item must be compared with the
    // whole marker, not recognised by its size.
    almostMarker.back() = '2';
    const std::vector<Case> cases = {
        {"a stored key", key, RegistrationKeyStatus::present},
        {"the marker", textBytes(kMarker), RegistrationKeyStatus::saved},
        {"nothing", std::nullopt, RegistrationKeyStatus::missing},
        {"30 bytes that are not the marker", almostMarker, RegistrationKeyStatus::failed},
        {"9 bytes", Bytes(9, 1), RegistrationKeyStatus::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own host, so the write count starts at zero; put() does not add to it.
        MemorySecretHost host;
        if (c.stored) host.put(kRegistrationItem, *c.stored);
        Secrets secrets(host.platform(), crypto_.context(), kSecretsProfile);
        const RegistrationKeyLoad load = secrets.loadRegistrationKey();
        EXPECT_EQ(load.status, c.status);
        // Key bytes come back only with the status present. A marker or an unusable item leaves
        // the key empty.
        EXPECT_EQ(bytesOf(load.key), c.status == RegistrationKeyStatus::present ? key : Bytes{});
        // Creating over any item answers the same and writes nothing.
        const RegistrationKeyLoad created = secrets.createRegistrationKey(Bytes(10, 0x77));
        // The missing case is left out because creating does write there.
        if (c.stored) {
            EXPECT_EQ(created.status, c.status);
            EXPECT_EQ(bytesOf(created.key), bytesOf(load.key));
            EXPECT_EQ(host.writes, 0);
            EXPECT_EQ(host.item(kRegistrationItem), c.stored);
        }
    }
}

TEST_F(SecretsTest, CreatesTheRegistrationKeyOnceAndMarksItSaved) {
    const Bytes key(10, 0x42);
    const RegistrationKeyLoad created = secrets_.createRegistrationKey(key);
    EXPECT_EQ(created.status, RegistrationKeyStatus::present);
    EXPECT_EQ(bytesOf(created.key), key);
    // One write, in create mode, so a key that appears in the meantime is not overwritten.
    EXPECT_EQ(host_.writeModes, std::vector<std::uint32_t>{VESK_RUNTIME_SECRET_CREATE});

    EXPECT_TRUE(secrets_.markRegistrationKeySaved());
    EXPECT_EQ(host_.item(kRegistrationItem), textBytes(kMarker));
    // The marker goes in by compare-and-swap, so it takes effect only if the item still holds the
    // value that was compared.
    EXPECT_EQ(host_.writeModes.back(), std::uint32_t{VESK_RUNTIME_SECRET_COMPARE_AND_SWAP});
    const RegistrationKeyLoad saved = secrets_.loadRegistrationKey();
    EXPECT_EQ(saved.status, RegistrationKeyStatus::saved);
    EXPECT_TRUE(saved.key.empty());

    // Finding the marker already there counts as success, so a caller may repeat the call.
    const int writes = host_.writes;
    EXPECT_TRUE(secrets_.markRegistrationKeySaved()) << "marking twice";
    EXPECT_EQ(host_.writes, writes) << "no write the second time";
}

TEST_F(SecretsTest, RegistrationKeyEdges) {
    // 9 and 11 flank the only accepted length, 10. These checks have to come first in the test,
    // because hostCalls() counts everything since its start.
    for (const std::size_t size : {9u, 11u}) {
        const RegistrationKeyLoad load = secrets_.createRegistrationKey(Bytes(size, 1));
        EXPECT_EQ(load.status, RegistrationKeyStatus::failed) << size;
        EXPECT_EQ(hostCalls(), 0) << size << " bytes never reach the host";
    }
    EXPECT_FALSE(secrets_.markRegistrationKeySaved()) << "no item";

    // A creator that loses the race answers the key that won.
    const Bytes winner(10, 0x99);
    host_.beforeWrite = [&](const std::string& name, std::uint32_t) {
        host_.beforeWrite = nullptr;
        host_.put(name, winner);
    };
    // The read finds nothing, then the hook stores the 0x99 key before the create arrives. The
    // answer is present with 0x99, not 0x01, so a caller must use the returned key and not the one
    // it offered.
    const RegistrationKeyLoad lost = secrets_.createRegistrationKey(Bytes(10, 0x01));
    EXPECT_EQ(lost.status, RegistrationKeyStatus::present);
    EXPECT_EQ(bytesOf(lost.key), winner);

    // A swap that loses to another marker still ends saved.
    host_.beforeWrite = [&](const std::string& name, std::uint32_t) {
        host_.beforeWrite = nullptr;
        host_.put(name, kMarker);
    };
    // The swap is refused because the item no longer holds the key, but what it holds is the
    // marker, the state the call was meant to reach.
    EXPECT_TRUE(secrets_.markRegistrationKeySaved());
}

// ---- Account master keys ----

TEST_F(SecretsTest, StoresAMasterOnceAndComparesLaterStores) {
    const Bytes master(32, 0x11);
    Bytes other = master;
    // Turns the last byte from 0x11 into 0x10, so only a comparison of all 32 bytes notices the
    // difference.
    other.back() ^= 1;
    struct Case {
        const char* name;
        Bytes key;
        AccountMasterStore answer;
    };
    // A wrong length is failed, not differs: it is refused as a key and not weighed against the
    // stored one.
    const std::vector<Case> cases = {
        {"the same key", master, AccountMasterStore::stored},
        {"a key differing in its last byte", other, AccountMasterStore::differs},
        {"31 bytes", Bytes(31, 0x11), AccountMasterStore::failed},
        {"33 bytes", Bytes(33, 0x11), AccountMasterStore::failed},
    };
    ASSERT_EQ(secrets_.storeAccountMasterKey(3, master), AccountMasterStore::stored);
    const std::optional<Bytes> record = host_.item(accountMasterItemName(kSecretsProfile, 3));
    ASSERT_TRUE(record);
    // 53 bytes in all: 9 is the length of "profile-a" and 32 that of the key, so the record is
    // more than the bare key.
    EXPECT_EQ(record->size(), 12u + 9u + 32u);
    for (const Case& c : cases) {
        EXPECT_EQ(secrets_.storeAccountMasterKey(3, c.key), c.answer) << c.name;
        EXPECT_EQ(host_.item(accountMasterItemName(kSecretsProfile, 3)), record) << c.name << ": the stored key stays";
    }
    // Only the first store wrote. Storing the same key again is answered by comparison.
    EXPECT_EQ(host_.writes, 1);

    const AccountMasterKeyLoad load = secrets_.loadAccountMasterKey(3);
    EXPECT_EQ(load.status, RecordLoadStatus::found);
    EXPECT_EQ(bytesOf(load.bytes), master);
    // Generations are independent: the key of generation 3 is not offered for 4.
    EXPECT_EQ(secrets_.loadAccountMasterKey(4).status, RecordLoadStatus::none);
}

// A record names what it was made for, so a copy under another item name is refused even though
// its key bytes are intact.
TEST_F(SecretsTest, AMasterRecordOfAnotherHeaderFails) {
    const Bytes master(32, 0x22);
    ASSERT_EQ(secrets_.storeAccountMasterKey(5, master), AccountMasterStore::stored);
    const Bytes generation5 = *host_.item(accountMasterItemName(kSecretsProfile, 5));
    MemorySecretHost otherScopeHost;
    Secrets otherScope(otherScopeHost.platform(), crypto_.context(), "profile-b");
    ASSERT_EQ(otherScope.storeAccountMasterKey(5, master), AccountMasterStore::stored);
    const Bytes scopeB = *otherScopeHost.item(accountMasterItemName("profile-b", 5));
    Bytes longer = generation5;
    longer.push_back(0);
    struct Case {
        const char* name;
        Bytes stored;
    };
    const std::vector<Case> cases = {
        {"the header of generation 5", generation5},
        {"the header of another scope", scopeB},
        {"one byte longer", longer},
        {"one byte shorter", Bytes(generation5.begin(), generation5.end() - 1)},
    };
    for (const Case& c : cases) {
        // Puts each record under the name of generation 6. The first one is well formed, but its
        // header says 5.
        host_.put(accountMasterItemName(kSecretsProfile, 6), c.stored);
        EXPECT_EQ(secrets_.loadAccountMasterKey(6).status, RecordLoadStatus::failed) << c.name;
        // A record that cannot be read cannot be compared either, so the answer is failed and not
        // differs.
        EXPECT_EQ(secrets_.storeAccountMasterKey(6, master), AccountMasterStore::failed) << c.name;
        EXPECT_EQ(host_.item(accountMasterItemName(kSecretsProfile, 6)), c.stored) << c.name << ": never overwritten";
    }
}

TEST_F(SecretsTest, MasterChecksAnswerBeforeAnyHostCall) {
    // Generations below 1 are refused; INT32_MIN covers the far end of the range.
    for (const std::int32_t generation : {0, -1, INT32_MIN}) {
        EXPECT_EQ(secrets_.loadAccountMasterKey(generation).status, RecordLoadStatus::failed) << generation;
        EXPECT_EQ(secrets_.storeAccountMasterKey(generation, Bytes(32)), AccountMasterStore::failed) << generation;
    }
    // The explicit length 7 keeps the NUL and the "le" after it; a view made from the bare literal
    // would stop at "prof".
    Secrets nulInScope = secretsFor(std::string_view("prof\0le", 7));
    EXPECT_EQ(nulInScope.loadAccountMasterKey(1).status, RecordLoadStatus::failed);
    EXPECT_EQ(nulInScope.storeAccountMasterKey(1, Bytes(32)), AccountMasterStore::failed);
    EXPECT_EQ(hostCalls(), 0);
}

TEST_F(SecretsTest, AMasterCreatedMeanwhileDecides) {
    const Bytes mine(32, 0x01);
    const Bytes theirs(32, 0x02);
    // The same race with both outcomes: another key arriving first gives differs, the caller's own
    // key arriving first gives stored.
    for (const auto& [racer, answer] : {std::pair{theirs, AccountMasterStore::differs}, std::pair{mine, AccountMasterStore::stored}}) {
        MemorySecretHost host;
        Secrets secrets(host.platform(), crypto_.context(), kSecretsProfile);
        // racer is a structured binding; naming it in the capture gives the lambda its own copy,
        // which also works where such bindings cannot be captured directly.
        host.beforeWrite = [&, racer = racer](const std::string&, std::uint32_t) {
            host.beforeWrite = nullptr;
            // A scratch host makes a valid record for the racing key, so the test need not know
            // the record's layout.
            MemorySecretHost scratch;
            Secrets(scratch.platform(), crypto_.context(), kSecretsProfile).storeAccountMasterKey(8, racer);
            host.put(accountMasterItemName(kSecretsProfile, 8),
                     *scratch.item(accountMasterItemName(kSecretsProfile, 8)));
        };
        EXPECT_EQ(secrets.storeAccountMasterKey(8, mine), answer);
        // In both cases the item holds the racer's key: the later store does not overwrite it.
        EXPECT_EQ(bytesOf(secrets.loadAccountMasterKey(8).bytes), racer);
    }
}

// ---- Device key set ----

TEST_F(SecretsTest, CreatesLoadsAndReplacesTheKeySet) {
    const DeviceKeySet first = goldenKeySet();
    DeviceKeySet second = goldenKeySet("key_set_vks1.hex");
    // Replace needs an existing item, so it cannot be used to create the first key set.
    EXPECT_FALSE(secrets_.replaceDeviceKeySet(first)) << "nothing to replace";
    EXPECT_FALSE(secrets_.loadDeviceKeySet());

    ASSERT_TRUE(secrets_.createDeviceKeySet(first));
    EXPECT_EQ(host_.item(kKeySetItem), encoded(first));
    EXPECT_FALSE(secrets_.createDeviceKeySet(second)) << "create never replaces";
    EXPECT_EQ(host_.item(kKeySetItem), encoded(first));

    ASSERT_TRUE(secrets_.replaceDeviceKeySet(second));
    const auto loaded = secrets_.loadDeviceKeySet();
    ASSERT_TRUE(loaded);
    // Key sets are compared in encoded form, which takes in everything that the record stores.
    EXPECT_EQ(encoded(*loaded), encoded(second));
    // All four attempts are logged, the two refused ones included: a replace over nothing, the
    // create, a second create, and the final replace.
    EXPECT_EQ(host_.writeModes,
              (std::vector<std::uint32_t>{VESK_RUNTIME_SECRET_REPLACE, VESK_RUNTIME_SECRET_CREATE,
                                          VESK_RUNTIME_SECRET_CREATE, VESK_RUNTIME_SECRET_REPLACE}));
}

TEST_F(SecretsTest, SwapsTheKeySetOnlyOverTheExpectedPrekey) {
    const DeviceKeySet stored = goldenKeySet();  // one-time prekey 7
    // The same set with one-time prekey 8 in place of 7, so a finished swap can be told from an
    // untouched item.
    DeviceKeySet next = stored;
    next.oneTimePrekeyId = 8;
    struct Case {
        const char* name;
        bool withStoredSet;
        std::uint64_t expected;
        bool changedUnderTheSwap;
        DeviceKeySetReplace answer;
    };
    // The stored set has prekey 7. Expecting 7 swaps; expecting 6 answers otherPrekey without a
    // write. With no stored set there is no prekey to compare, so the answer is failed.
    const std::vector<Case> cases = {
        {"the expected prekey", true, 7, false, DeviceKeySetReplace::replaced},
        {"another prekey", true, 6, false, DeviceKeySetReplace::otherPrekey},
        {"no stored set", false, 7, false, DeviceKeySetReplace::failed},
        {"changed under the swap", true, 7, true, DeviceKeySetReplace::otherPrekey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySecretHost host;
        if (c.withStoredSet) host.put(kKeySetItem, encoded(stored));
        if (c.changedUnderTheSwap) {
            // Runs between the adapter's read and its write, so the prekey check passes on the old
            // set and the swap then meets a different one.
            host.beforeWrite = [&](const std::string& name, std::uint32_t) {
                host.put(name, encoded(goldenKeySet("key_set_vks1.hex")));
            };
        }
        Secrets secrets(host.platform(), crypto_.context(), kSecretsProfile);
        EXPECT_EQ(secrets.replaceDeviceKeySetIfPrekey(c.expected, next), c.answer);
        // The condition reads as (replaced or changed) ? 1 : 0. A swap that loses has still
        // reached the host, and the count of 1 also shows that it is not tried again.
        const int swaps = c.answer == DeviceKeySetReplace::replaced || c.changedUnderTheSwap ? 1 : 0;
        EXPECT_EQ(host.writes, swaps);
        if (swaps == 1) {
            EXPECT_EQ(host.writeModes[0], std::uint32_t{VESK_RUNTIME_SECRET_COMPARE_AND_SWAP});
        }
        if (c.answer == DeviceKeySetReplace::replaced) {
            EXPECT_EQ(host.item(kKeySetItem), encoded(next));
        }
    }
}

TEST_F(SecretsTest, AnUnusableStoredKeySetIsNeverTruncatedOrOverwritten) {
    // A valid record with one extra byte: the decoder must account for the whole item and not stop
    // at the end of the fields.
    Bytes trailing = encoded(goldenKeySet("key_set_vks1.hex"));
    trailing.push_back(0);
    // The second item is one byte past 16 KiB. It must be refused whole, not cut to a shorter
    // length and read.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"a VKS1 record with a trailing byte", trailing},
        {"16385 bytes", Bytes(16385, 0x56)},
    };
    for (const auto& [name, stored] : cases) {
        SCOPED_TRACE(name);
        host_.put(kKeySetItem, stored);
        EXPECT_FALSE(secrets_.loadDeviceKeySet());
        // Failed and not otherPrekey, because no prekey can be read from such an item.
        EXPECT_EQ(secrets_.replaceDeviceKeySetIfPrekey(7, goldenKeySet()), DeviceKeySetReplace::failed);
        EXPECT_FALSE(secrets_.createDeviceKeySet(goldenKeySet()));
        EXPECT_EQ(host_.item(kKeySetItem), stored);
    }
}

// ---- Media identity secret ----

TEST_F(SecretsTest, CreatesTheMediaSecretOnce) {
    const MediaIdentitySecret first = secrets_.loadOrCreateMediaIdentitySecret();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 32u);
    // The item is the bare 32 bytes with nothing around them, unlike a master key record.
    EXPECT_EQ(host_.item(kMediaItem), bytesOf(*first));
    const MediaIdentitySecret again = secrets_.loadOrCreateMediaIdentitySecret();
    ASSERT_TRUE(again);
    EXPECT_EQ(bytesOf(*again), bytesOf(*first));
    EXPECT_EQ(host_.writes, 1);

    // A secret of the wrong length counts as a failure, not as missing, so no new secret is
    // created over it.
    host_.put(kMediaItem, Bytes(31, 1));
    EXPECT_FALSE(secrets_.loadOrCreateMediaIdentitySecret()) << "a stored secret of 31 bytes";
    EXPECT_EQ(host_.item(kMediaItem), Bytes(31, 1));
}

TEST_F(SecretsTest, TwoConcurrentMediaSecretCallsReturnTheSameBytes) {
    // Both callers have found the item missing before either writes.
    std::barrier bothLoaded(2);
    // Each write waits until the other thread is about to write too, which forces both to have
    // read first. Writes must come in pairs: a single third write would block here for good.
    host_.beforeWrite = [&](const std::string&, std::uint32_t) { bothLoaded.arrive_and_wait(); };
    MediaIdentitySecret a, b;
    std::thread first([&] { a = secrets_.loadOrCreateMediaIdentitySecret(); });
    std::thread second([&] { b = secrets_.loadOrCreateMediaIdentitySecret(); });
    // a and b are written by the threads without a lock, so they may be read only after both
    // joins.
    first.join();
    second.join();
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(bytesOf(*a), bytesOf(*b));
    EXPECT_EQ(host_.item(kMediaItem), bytesOf(*a));
    // Both writes reached the host but only one secret was kept; the losing caller answers with
    // the winner's bytes.
    EXPECT_EQ(host_.writes, 2);
}

// ---- The host outside the protocol ----

TEST_F(SecretsTest, AHostAnswerOutsideTheProtocolIsAFailure) {
    // Every item is valid to begin with, so the failures below come from the host's answers and
    // not from the contents.
    host_.put(kRegistrationItem, Bytes(10, 3));
    host_.put(kKeySetItem, encoded(goldenKeySet()));
    host_.put(kMediaItem, Bytes(32, 4));
    ASSERT_EQ(secrets_.storeAccountMasterKey(1, Bytes(32, 5)), AccountMasterStore::stored);
    const int writes = host_.writes;
    // Not-found and buffer-too-small are left out, since a read may properly give them. Even the
    // plain success code is refused as an answer to a read.
    for (const std::int32_t answer : std::vector<std::int32_t>{0, 4, 5, VESK_RUNTIME_HOST_SUCCESS, VESK_RUNTIME_HOST_FAILURE,
                                      VESK_RUNTIME_HOST_INVALID_ARGUMENT, VESK_RUNTIME_HOST_CONFLICT}) {
        SCOPED_TRACE(answer);
        host_.readAnswer = answer;
        EXPECT_FALSE(secrets_.loadDeviceKeySet());
        // An unclear read must not pass for a missing item, or this call would go on to create a
        // new secret.
        EXPECT_FALSE(secrets_.loadOrCreateMediaIdentitySecret());
        EXPECT_EQ(secrets_.loadAccountMasterKey(1).status, RecordLoadStatus::failed);
        EXPECT_EQ(secrets_.storeAccountMasterKey(1, Bytes(32, 5)), AccountMasterStore::failed);
        EXPECT_EQ(secrets_.loadRegistrationKey().status, RegistrationKeyStatus::failed);
        EXPECT_EQ(secrets_.createRegistrationKey(Bytes(10, 3)).status, RegistrationKeyStatus::failed);
        EXPECT_FALSE(secrets_.markRegistrationKeySaved());
        EXPECT_EQ(secrets_.replaceDeviceKeySetIfPrekey(7, goldenKeySet()), DeviceKeySetReplace::failed);
        EXPECT_EQ(host_.writes, writes) << "nothing written after a failed read";
    }
    // Reads work normally again, so the calls below get as far as their write.
    host_.readAnswer.reset();
    for (const std::int32_t answer : std::vector<std::int32_t>{0, VESK_RUNTIME_HOST_NOT_FOUND, VESK_RUNTIME_HOST_BUFFER_TOO_SMALL,
                                      VESK_RUNTIME_HOST_FAILURE, 9}) {
        SCOPED_TRACE(answer);
        host_.writeAnswer = answer;
        EXPECT_FALSE(secrets_.replaceDeviceKeySet(goldenKeySet()));
        EXPECT_EQ(secrets_.replaceDeviceKeySetIfPrekey(7, goldenKeySet()), DeviceKeySetReplace::failed);
        // Generation 2 has no record yet, so the store has to write. Generation 1 already holds
        // this key and would answer stored from the comparison alone.
        EXPECT_EQ(secrets_.storeAccountMasterKey(2, Bytes(32, 5)), AccountMasterStore::failed);
    }
}

}  // namespace
}  // namespace vesk::runtime::testing
