// Installing, replacing and releasing the session-state callback table, and the adapter's
// mapping of the callbacks' answers.
#include "crypto/core.h"
#include "crypto_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace vesk::crypto {
namespace {

// A recording in-memory table. loadAnswer/loadFills steer what `load` does.
struct FakeStore {
    // Counts calls of `release` and `freeBuffer`, so the tests can tell a missing call from a
    // repeated one.
    int releases = 0;
    int frees = 0;
    int loadAnswer = kStateStoreOk;
    // Independent of `loadAnswer`, so a test can set up contradictions such as success without
    // bytes or not-found with a buffer.
    bool loadFills = true;
    std::map<std::string, std::string> values;
};

// One stub per callback signature. A table with a null callback is refused, so the slots these
// tests do not use still need a function.
int failing(void*, CryptoStateBuffer*) { return kStateStoreFailed; }
int failingKeyed(void*, CryptoByteSpan, CryptoStateBuffer*) { return kStateStoreFailed; }
int failingKey(void*, CryptoByteSpan) { return kStateStoreFailed; }
int failingSave(void*, CryptoByteSpan, CryptoByteSpan) { return kStateStoreFailed; }

// The table points at `store` without owning it. The store must therefore outlive the context,
// whose destruction still calls `release` on it.
CryptoStateStoreOps fakeOps(FakeStore* store) {
    CryptoStateStoreOps ops{};
    ops.userData = store;
    ops.release = [](void* user) { ++static_cast<FakeStore*>(user)->releases; };
    ops.extraLoad = failing;
    ops.extraLoadKeyed = failingKeyed;
    // A key that was never saved yields "x", so a filling load always has a buffer to hand over.
    // The buffer comes from malloc because `freeBuffer` below returns it with free.
    ops.load = [](void* user, CryptoByteSpan key, CryptoStateBuffer* out) {
        auto* s = static_cast<FakeStore*>(user);
        if (s->loadFills) {
            const auto found = s->values.find(std::string(reinterpret_cast<const char*>(key.data), key.length));
            const std::string value = found == s->values.end() ? std::string("x") : found->second;
            out->data = static_cast<std::uint8_t*>(std::malloc(value.size()));
            std::memcpy(out->data, value.data(), value.size());
            out->length = value.size();
        }
        return s->loadAnswer;
    };
    ops.save = [](void* user, CryptoByteSpan key, CryptoByteSpan value) {
        auto* s = static_cast<FakeStore*>(user);
        s->values[std::string(reinterpret_cast<const char*>(key.data), key.length)] =
            std::string(reinterpret_cast<const char*>(value.data), value.length);
        // Fixes the lambda's return type as int, which its conversion to the callback pointer
        // needs whatever type the constant has.
        return int{kStateStoreOk};
    };
    ops.extraLoadKeyed2 = failingKeyed;
    ops.extraKeyed = failingKey;
    ops.extraSave = failingSave;
    ops.freeBuffer = [](void* user, CryptoStateBuffer* buffer) {
        ++static_cast<FakeStore*>(user)->frees;
        std::free(buffer->data);
        buffer->data = nullptr;
        buffer->length = 0;
    };
    return ops;
}

// A refused table must leave the context as it was: the first store is still installed and has not
// been released. The table therefore has to be checked before the old one is let go.
TEST(CryptoStateStore, IncompleteTableIsRefusedAndTheInstalledOneKept) {
    test::ContextPtr ctx = test::makeContext();
    FakeStore first;
    const CryptoStateStoreOps firstOps = fakeOps(&first);
    ASSERT_TRUE(cryptoCoreSetStateStore(ctx.get(), &firstOps));

    FakeStore second;
    CryptoStateStoreOps incomplete = fakeOps(&second);
    incomplete.extraKeyed = nullptr;  // field 7
    EXPECT_FALSE(cryptoCoreSetStateStore(ctx.get(), &incomplete));
    EXPECT_EQ(first.releases, 0);
    ASSERT_NE(ctx->stateStore, nullptr);
    EXPECT_EQ(ctx->stateStore->userData, &first);

    EXPECT_FALSE(cryptoCoreSetStateStore(ctx.get(), nullptr));
    EXPECT_FALSE(cryptoCoreSetStateStore(nullptr, &firstOps));
}

TEST(CryptoStateStore, ReplacingReleasesThePreviousTableOnceAndDestroyReleasesTheLast) {
    // Declared outside the block so the counters can still be read after the context is destroyed.
    FakeStore first, second;
    {
        test::ContextPtr ctx = test::makeContext();
        // Both tables are destroyed before `ctx`, because locals go in reverse order, yet the
        // context still has to release the second store correctly.
        const CryptoStateStoreOps a = fakeOps(&first), b = fakeOps(&second);
        ASSERT_TRUE(cryptoCoreSetStateStore(ctx.get(), &a));
        ASSERT_TRUE(cryptoCoreSetStateStore(ctx.get(), &b));
        EXPECT_EQ(first.releases, 1);
        EXPECT_EQ(second.releases, 0);
    }
    // Checked again because destroying the context must not release the replaced store a second
    // time.
    EXPECT_EQ(first.releases, 1);
    EXPECT_EQ(second.releases, 1);
}

TEST(CryptoStateStore, AdapterMapsLoadAnswersAndGivesUnusedBuffersBack) {
    test::ContextPtr ctx = test::makeContext();
    FakeStore store;
    const CryptoStateStoreOps ops = fakeOps(&store);
    // There is no adapter until a table is installed, so it may be dereferenced only after the
    // call below succeeds.
    EXPECT_EQ(ctx->stateStoreAdapter, nullptr);
    ASSERT_TRUE(cryptoCoreSetStateStore(ctx.get(), &ops));
    const CryptoStateStoreAdapter& adapter = *ctx->stateStoreAdapter;
    EXPECT_EQ(adapter.present(ctx->stateStore), kStateStoreOk);
    EXPECT_EQ(adapter.present(nullptr), kStateStoreFailed);

    const std::string key = "session-key";
    const CryptoByteSpan keySpan = byteSpan(key.data(), key.size());
    const std::string value = "ratchet";
    // Stores a value other than the fallback "x", so the found row proves that the saved bytes
    // came back under the same key.
    ASSERT_EQ(adapter.save(ctx->stateStore, keySpan, byteSpan(value.data(), value.size())), kStateStoreOk);

    // A buffer reaches the caller only when the answer is success and bytes are present. Success
    // without bytes becomes failure, and so does an unknown answer such as 7; not-found stays
    // not-found.
    const struct {
        const char* name;
        int answer;
        bool fills;
        int expected;
        bool handedOver;
    } cases[] = {
        {"found", kStateStoreOk, true, kStateStoreOk, true},
        {"success without bytes", kStateStoreOk, false, kStateStoreFailed, false},
        {"not found with a stray buffer", kStateStoreNotFound, true, kStateStoreNotFound, false},
        {"not found", kStateStoreNotFound, false, kStateStoreNotFound, false},
        {"failure with a buffer (any other number)", 7, true, kStateStoreFailed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.loadAnswer = c.answer;
        store.loadFills = c.fills;
        // The store is shared by the rows, so the count starts afresh for each one.
        store.frees = 0;
        CryptoStateBuffer buffer{};
        EXPECT_EQ(adapter.load(ctx->stateStore, keySpan, &buffer), c.expected);
        if (c.handedOver) {
            ASSERT_NE(buffer.data, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data), buffer.length), value);
            EXPECT_EQ(store.frees, 0);
            adapter.freeBuffer(ctx->stateStore, &buffer);
            EXPECT_EQ(store.frees, 1);
        } else {
            // A buffer that is not handed over must already have been given back by the adapter,
            // once; if none was filled, nothing may be freed.
            EXPECT_EQ(store.frees, c.fills ? 1 : 0);
        }
        // Holds on both paths: the caller ends with an empty buffer, whether it freed the data
        // itself or never received any.
        EXPECT_EQ(buffer.data, nullptr);
        EXPECT_EQ(buffer.length, 0u);
    }
    // The callbacks this system never uses answer failure through the adapter.
    EXPECT_EQ(adapter.extraKeyed(ctx->stateStore, keySpan), kStateStoreFailed);
}

}  // namespace
}  // namespace vesk::crypto
