// The device identity item over an in-memory host of the secret callbacks, the handle's kept copy
// of it, and the random UUID texts of DeviceIds and OutboxIds.
#include "crypto_engine/crypto_core_handle.h"
#include "device/device_identity_record.h"
#include "handle/cached_identity.h"
#include "handle/device_ids.h"
#include "handle/identity.h"
#include "handle/outbox_ids.h"
#include "runtime/support/memory_secret_host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Name under which the tests plant and inspect the stored item. It has to be the name Identity
// itself asks the host for: otherwise put() would plant bytes that load() never reads, and the
// read counts below would stay at zero.
const std::string kIdentityItem = "vesk.device.identity.v1";

// Builds an equal value on each call, so a test can save one copy and compare against another
// without sharing an object.
DeviceIdentity anIdentity() {
    return {"1c6a7f5e-2b4d-4c8e-9f10-a2b3c4d5e6f7", ClientKind::kDesktop, "b0000000-0000-4000-8000-00000000000b", 9};
}

TEST(Identity, SavesOnceAndLoadsWhatWasSaved) {
    MemorySecretHost host;
    Identity identity(host.platform());
    EXPECT_FALSE(identity.load()) << "nothing stored";
    ASSERT_TRUE(identity.save(anIdentity()));
    // Comparing the whole vector checks two things at once: exactly one write reached the host,
    // and it used the create mode.
    EXPECT_EQ(host.writeModes, std::vector<std::uint32_t>{VESK_RUNTIME_SECRET_CREATE});
    const auto loaded = identity.load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->deviceId, anIdentity().deviceId);
    EXPECT_EQ(loaded->kind, ClientKind::kDesktop);
    EXPECT_EQ(loaded->userId, anIdentity().userId);
    EXPECT_EQ(loaded->generation, 9u);

    // A well-formed identity that differs only in its user. Loading again afterwards shows that
    // the refused save left the first record in place.
    DeviceIdentity other = anIdentity();
    other.userId = "c0000000-0000-4000-8000-00000000000c";
    EXPECT_FALSE(identity.save(other)) << "never replaced";
    EXPECT_EQ(identity.load()->userId, anIdentity().userId);
}

TEST(Identity, AnUnreadableItemLooksMissingAndIsNeverOverwritten) {
    // The encoded bytes are copied into a plain vector because the record is local to the lambda
    // and gone once it returns.
    const Bytes valid = [] {
        const auto record = encodeDeviceIdentity(anIdentity());
        return Bytes(record->bytes().begin(), record->bytes().end());
    }();
    // A correct encoding plus one zero byte, so the only thing that can make it unreadable is the
    // leftover after the record's end.
    Bytes longer = valid;
    longer.push_back(0);
    struct Case {
        const char* name;
        Bytes stored;
    };
    const std::vector<Case> cases = {
        {"a trailing byte", longer},
        {"4097 bytes", Bytes(4097, 'V')},
        {"another magic", Bytes{'V', 'D', 'I', '2', 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Each case gets its own host, so one planted item cannot influence the next case.
        MemorySecretHost host;
        host.put(kIdentityItem, c.stored);
        Identity identity(host.platform());
        EXPECT_FALSE(identity.load()) << c.name;
        // An item that does not decode still occupies its place: load() reports nothing, yet
        // save() fails too, and the stored bytes must come back unchanged.
        EXPECT_FALSE(identity.save(anIdentity())) << c.name;
        EXPECT_EQ(host.item(kIdentityItem), c.stored) << c.name;
    }
}

TEST(Identity, HostAnswersOutsideTheProtocolFail) {
    MemorySecretHost host;
    Identity identity(host.platform());
    ASSERT_TRUE(identity.save(anIdentity()));
    // A good item is already stored, so the forced answer alone causes the failure. Even the
    // host's plain success code is not an answer that a read accepts.
    for (const std::int32_t answer : std::vector<std::int32_t>{0, VESK_RUNTIME_HOST_SUCCESS, VESK_RUNTIME_HOST_FAILURE, 8}) {
        host.readAnswer = answer;
        EXPECT_FALSE(identity.load()) << answer;
    }
    // A second, empty host is needed because the first already holds an item and would refuse the
    // save for that reason instead.
    MemorySecretHost refusing;
    refusing.writeAnswer = VESK_RUNTIME_HOST_FAILURE;
    EXPECT_FALSE(Identity(refusing.platform()).save(anIdentity()));
}

TEST(CachedIdentity, AMissingIdentityIsAskedForAgainAndAFoundOneIsKept) {
    MemorySecretHost host;
    Identity store(host.platform());
    CachedIdentity cached(store);
    EXPECT_FALSE(cached.load());
    // Later checks compare against this count, so the test does not depend on how many host reads
    // one load takes.
    const int afterFirst = host.readsOf(kIdentityItem);
    EXPECT_GT(afterFirst, 0);
    EXPECT_FALSE(cached.load());
    EXPECT_GT(host.readsOf(kIdentityItem), afterFirst) << "missing is never kept";

    // The save goes through a separate Identity on the same host, so the cache is not told about
    // it and has to find it by asking again.
    ASSERT_TRUE(Identity(host.platform()).save(anIdentity())) << "created while the handle is open";
    ASSERT_TRUE(cached.load());
    const int found = host.readsOf(kIdentityItem);
    // From here a host read cannot succeed, so the three loads below can only be answered from the
    // kept copy. The unchanged read count confirms it.
    host.readAnswer = VESK_RUNTIME_HOST_FAILURE;
    for (int call = 0; call < 3; ++call) {
        const auto kept = cached.load();
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->deviceId, anIdentity().deviceId);
        EXPECT_EQ(kept->generation, 9u);
    }
    EXPECT_EQ(host.readsOf(kIdentityItem), found);

    cached.drop();
    EXPECT_FALSE(cached.load()) << "after a drop the host answers again";
    EXPECT_GT(host.readsOf(kIdentityItem), found);
}

TEST(CachedIdentity, OnlyASaveTheHostTookIsKept) {
    MemorySecretHost host;
    Identity store(host.platform());
    CachedIdentity cached(store);
    // With the write refused, the identity passed to save() must not be kept, or the next load
    // would report a device the host never stored.
    host.writeAnswer = VESK_RUNTIME_HOST_FAILURE;
    EXPECT_FALSE(cached.save(anIdentity()));
    EXPECT_FALSE(cached.load());

    host.writeAnswer.reset();
    ASSERT_TRUE(cached.save(anIdentity()));
    // Reads are made to fail before the first load, which shows that the successful save itself
    // filled the kept copy.
    host.readAnswer = VESK_RUNTIME_HOST_FAILURE;
    const int before = host.readsOf(kIdentityItem);
    const auto kept = cached.load();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->userId, anIdentity().userId);
    EXPECT_EQ(host.readsOf(kIdentityItem), before);
}

TEST(RandomIds, AreVersion4UuidTextsWithTheVariantBits) {
    CryptoCoreHandle crypto;
    DeviceIds deviceIds(crypto.context());
    OutboxIds outboxIds(crypto.context());
    // The three generators are wrapped in one signature so that the same format checks run on
    // their texts.
    const std::vector<std::function<std::optional<std::string>()>> sources = {
        [&] { return deviceIds.generate(); }, [&] { return outboxIds.nextId(); },
        [&] { return outboxIds.nextClientId(); }};
    std::set<std::string> seen;
    for (const auto& source : sources) {
        for (int i = 0; i < 64; ++i) {
            const std::optional<std::string> id = source();
            ASSERT_TRUE(id);
            ASSERT_EQ(id->size(), 36u);
            // The groups are 8-4-4-4-12 digits long: the first hyphen sits at index 8, the next at
            // 8+1+4 = 13, then 18 and 23, which makes 36 characters in total.
            for (const std::size_t hyphen : {8u, 13u, 18u, 23u}) EXPECT_EQ((*id)[hyphen], '-') << *id;
            EXPECT_EQ((*id)[14], '4') << *id;
            // Index 19 opens the fourth group and holds the variant. Its top two bits are 10,
            // which leaves the digits 8, 9, a and b.
            EXPECT_NE(std::string("89ab").find((*id)[19]), std::string::npos) << *id;
            EXPECT_EQ(id->find_first_not_of("0123456789abcdef-"), std::string::npos) << *id;
            seen.insert(*id);
        }
    }
    // One set collects the texts of the three sources, so a repeat between two generators would
    // lower the count just as a repeat within one would.
    EXPECT_EQ(seen.size(), 3u * 64u);
    EXPECT_FALSE(DeviceIds(nullptr).generate()) << "no random bytes";
    EXPECT_FALSE(OutboxIds(nullptr).nextId());
}

}  // namespace
}  // namespace vesk::runtime::testing
