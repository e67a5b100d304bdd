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
    int releases = 0;
    int frees = 0;
    int loadAnswer = 0;
    bool loadFills = true;
    std::map<std::string, std::string> values;
};

int failing(void*, CryptoStateBuffer*) { return 2; }
int failingKeyed(void*, CryptoByteSpan, CryptoStateBuffer*) { return 2; }
int failingKey(void*, CryptoByteSpan) { return 2; }
int failingSave(void*, CryptoByteSpan, CryptoByteSpan) { return 2; }

CryptoStateStoreOps fakeOps(FakeStore* store) {
    CryptoStateStoreOps ops{};
    ops.userData = store;
    ops.release = [](void* user) { ++static_cast<FakeStore*>(user)->releases; };
    ops.extraLoad = failing;
    ops.extraLoadKeyed = failingKeyed;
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
        return 0;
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

TEST(CryptoStateStore, IncompleteTableIsRefusedAndTheInstalledOneKept) {
    test::ContextPtr ctx = test::makeContext();
    FakeStore first;
    const CryptoStateStoreOps firstOps = fakeOps(&first);
    ASSERT_EQ(cryptoCoreSetStateStore(ctx.get(), &firstOps), 1);

    FakeStore second;
    CryptoStateStoreOps incomplete = fakeOps(&second);
    incomplete.extraKeyed = nullptr;  // field 7
    EXPECT_EQ(cryptoCoreSetStateStore(ctx.get(), &incomplete), 0);
    EXPECT_EQ(first.releases, 0);
    ASSERT_NE(ctx->stateStore, nullptr);
    EXPECT_EQ(ctx->stateStore->userData, &first);

    EXPECT_EQ(cryptoCoreSetStateStore(ctx.get(), nullptr), 0);
    EXPECT_EQ(cryptoCoreSetStateStore(nullptr, &firstOps), 0);
}

TEST(CryptoStateStore, ReplacingReleasesThePreviousTableOnceAndDestroyReleasesTheLast) {
    FakeStore first, second;
    {
        test::ContextPtr ctx = test::makeContext();
        const CryptoStateStoreOps a = fakeOps(&first), b = fakeOps(&second);
        ASSERT_EQ(cryptoCoreSetStateStore(ctx.get(), &a), 1);
        ASSERT_EQ(cryptoCoreSetStateStore(ctx.get(), &b), 1);
        EXPECT_EQ(first.releases, 1);
        EXPECT_EQ(second.releases, 0);
    }
    EXPECT_EQ(first.releases, 1);
    EXPECT_EQ(second.releases, 1);
}

TEST(CryptoStateStore, AdapterMapsLoadAnswersAndGivesUnusedBuffersBack) {
    test::ContextPtr ctx = test::makeContext();
    FakeStore store;
    const CryptoStateStoreOps ops = fakeOps(&store);
    EXPECT_EQ(ctx->stateStoreAdapter, nullptr);
    ASSERT_EQ(cryptoCoreSetStateStore(ctx.get(), &ops), 1);
    const CryptoStateStoreAdapter& adapter = *ctx->stateStoreAdapter;
    EXPECT_EQ(adapter.present(ctx->stateStore), 0);
    EXPECT_EQ(adapter.present(nullptr), 2);

    const std::string key = "session-key";
    const CryptoByteSpan keySpan = byteSpan(key.data(), key.size());
    const std::string value = "ratchet";
    ASSERT_EQ(adapter.save(ctx->stateStore, keySpan, byteSpan(value.data(), value.size())), 0);

    const struct {
        const char* name;
        int answer;
        bool fills;
        int expected;
        bool handedOver;
    } cases[] = {
        {"found", 0, true, 0, true},
        {"success without bytes", 0, false, 2, false},
        {"not found with a stray buffer", 1, true, 1, false},
        {"not found", 1, false, 1, false},
        {"failure with a buffer", 7, true, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.loadAnswer = c.answer;
        store.loadFills = c.fills;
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
            EXPECT_EQ(store.frees, c.fills ? 1 : 0);
        }
        EXPECT_EQ(buffer.data, nullptr);
        EXPECT_EQ(buffer.length, 0u);
    }
    // The callbacks this system never uses answer failure through the adapter.
    EXPECT_EQ(adapter.extraKeyed(ctx->stateStore, keySpan), 2);
}

}  // namespace
}  // namespace vesk::crypto
