// The owning handle over the crypto core, and the state-store table it installs: tested through
// the table the core holds, over the real store, with a scripted port where the store's own
// answers cannot be arranged.
#include "crypto_engine/crypto_core_handle.h"
#include "store/store_state.h"
#include "runtime/store/store_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using crypto::CryptoByteSpan;
using crypto::CryptoStateBuffer;
using crypto::CryptoStateStoreOps;

CryptoByteSpan span(std::string_view text) { return crypto::byteSpan(text.data(), text.size()); }
CryptoByteSpan span(const Bytes& bytes) { return crypto::byteSpan(bytes.data(), bytes.size()); }

// The table the core copied when the handle was bound.
const CryptoStateStoreOps& installed(const CryptoCoreHandle& handle) { return *handle.context()->stateStore; }

int load(const CryptoCoreHandle& handle, std::string_view key, CryptoStateBuffer& out) {
    const CryptoStateStoreOps& table = installed(handle);
    return table.load(table.userData, span(key), &out);
}

int save(const CryptoCoreHandle& handle, std::string_view key, const Bytes& record) {
    const CryptoStateStoreOps& table = installed(handle);
    return table.save(table.userData, span(key), span(record));
}

Bytes taken(const CryptoCoreHandle& handle, CryptoStateBuffer& buffer) {
    Bytes bytes(buffer.data, buffer.data + buffer.length);
    const CryptoStateStoreOps& table = installed(handle);
    table.freeBuffer(table.userData, &buffer);
    return bytes;
}

// Answers what a case sets and counts the calls that reach it.
class ScriptedStorage final : public CryptoStoragePort {
public:
    RecordLoadStatus loadAnswer = RecordLoadStatus::none;
    Bytes loadRecord;
    bool throwOnLoad = false;
    int loads = 0;
    int saves = 0;
    std::string lastKey;

    RecordLoadStatus loadCryptoSession(std::string_view sessionKey, Bytes& record) override {
        ++loads;
        lastKey = sessionKey;
        if (throwOnLoad) {
            throw std::runtime_error("storage failed");
        }
        record = loadRecord;
        return loadAnswer;
    }
    CryptoSessionSave saveCryptoSession(std::string_view sessionKey, std::span<const std::uint8_t>) override {
        ++saves;
        lastKey = sessionKey;
        return CryptoSessionSave::saved;
    }
};

TEST(CryptoCoreHandle, MovesOwnershipAndStaysUnbound) {
    CryptoCoreHandle first;
    ASSERT_TRUE(first.valid());
    EXPECT_EQ(first.boundStorage(), nullptr);
    crypto::CryptoCoreContext* context = first.context();

    CryptoCoreHandle second(std::move(first));
    EXPECT_FALSE(first.valid());  // NOLINT(bugprone-use-after-move): the moved-from state is under test
    EXPECT_EQ(first.context(), nullptr);
    EXPECT_EQ(second.context(), context);

    CryptoCoreHandle third;
    third = std::move(second);  // the context third had is destroyed, not leaked
    EXPECT_EQ(third.context(), context);
    EXPECT_FALSE(second.valid());  // NOLINT(bugprone-use-after-move)
}

TEST(CryptoCoreHandle, BindingAnInvalidHandleChangesNothing) {
    ScriptedStorage storage;
    CryptoCoreHandle source;
    CryptoCoreHandle moved(std::move(source));
    EXPECT_FALSE(source.bindCryptoSessionStorage(storage));  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(source.boundStorage(), nullptr);
}

// Account runtimes make a handle per call and never bind it; each is a complete core of its own.
TEST(CryptoCoreHandle, ShortLivedUnboundHandlesWork) {
    for (int i = 0; i < 16; ++i) {
        CryptoCoreHandle handle;
        ASSERT_TRUE(handle.valid());
        EXPECT_EQ(handle.boundStorage(), nullptr);
        EXPECT_EQ(handle.context()->stateStore, nullptr);
        std::uint8_t random[32] = {};
        EXPECT_EQ(crypto::cryptoRandomBytes(handle.context(), random, sizeof random), crypto::kRandomOk);
    }
}

TEST(CryptoCoreHandle, RebindingReplacesTheTable) {
    ScriptedStorage first;
    ScriptedStorage second;
    CryptoCoreHandle handle;
    ASSERT_TRUE(handle.bindCryptoSessionStorage(first));
    EXPECT_EQ(handle.boundStorage(), &first);
    ASSERT_TRUE(handle.bindCryptoSessionStorage(second));  // the first cell is released by the core
    EXPECT_EQ(handle.boundStorage(), &second);
    CryptoStateBuffer out{};
    load(handle, "k", out);
    EXPECT_EQ(first.loads, 0);
    EXPECT_EQ(second.loads, 1);
}

TEST(CryptoCoreHandle, LoadMapsTheStoresAnswer) {
    struct Case {
        const char* name;
        RecordLoadStatus answer;
        Bytes record;
        bool throws;
        int expected;  // the crypto core's state-store answer
    };
    const Case cases[] = {
        {"found", RecordLoadStatus::found, {0x01, 0x00, 0x02}, false, 0},
        {"found but empty", RecordLoadStatus::found, {}, false, 2},
        {"not found", RecordLoadStatus::none, {}, false, 1},
        {"failed", RecordLoadStatus::failed, {}, false, 2},
        {"unknown answer", static_cast<RecordLoadStatus>(7), {0x01}, false, 2},
        {"storage threw", RecordLoadStatus::found, {0x01}, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStorage storage;
        storage.loadAnswer = c.answer;
        storage.loadRecord = c.record;
        storage.throwOnLoad = c.throws;
        CryptoCoreHandle handle;
        ASSERT_TRUE(handle.bindCryptoSessionStorage(storage));
        std::uint8_t stale = 0;
        CryptoStateBuffer out{&stale, 1};  // whatever the caller left there is replaced
        EXPECT_EQ(load(handle, std::string_view("key\0two", 7), out), c.expected);
        EXPECT_EQ(storage.lastKey, std::string("key\0two", 7));
        if (c.expected == 0) {
            EXPECT_EQ(taken(handle, out), c.record);
        }
        EXPECT_EQ(out.data, nullptr);
        EXPECT_EQ(out.length, 0u);
    }
}

TEST(CryptoCoreHandle, SaveWithoutAKeyNeverReachesTheStore) {
    ScriptedStorage storage;
    CryptoCoreHandle handle;
    ASSERT_TRUE(handle.bindCryptoSessionStorage(storage));
    const CryptoStateStoreOps& table = installed(handle);
    const Bytes record{0x01};
    EXPECT_EQ(table.save(table.userData, CryptoByteSpan{nullptr, 0}, span(record)), 2);
    EXPECT_EQ(table.save(table.userData, span(std::string_view()), span(record)), 2);
    EXPECT_EQ(storage.saves, 0);
    EXPECT_EQ(table.save(table.userData, span("k"), span(record)), 0);
    EXPECT_EQ(storage.saves, 1);
}

TEST(CryptoCoreHandle, UnusedSlotsAnswerFailure) {
    ScriptedStorage storage;
    CryptoCoreHandle handle;
    ASSERT_TRUE(handle.bindCryptoSessionStorage(storage));
    const CryptoStateStoreOps& table = installed(handle);
    CryptoStateBuffer out{};
    EXPECT_EQ(table.extraLoad(table.userData, &out), 2);
    EXPECT_EQ(table.extraLoadKeyed(table.userData, span("k"), &out), 2);
    EXPECT_EQ(table.extraLoadKeyed2(table.userData, span("k"), &out), 2);
    EXPECT_EQ(table.extraKeyed(table.userData, span("k")), 2);
    EXPECT_EQ(table.extraSave(table.userData, span("k"), span("v")), 2);
    EXPECT_EQ(storage.loads + storage.saves, 0);
}

// Over the real store: one store for the suite, no sessions at the start of each test.
class CryptoCoreHandleStore : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fixture_ = std::make_unique<StoreFixture>(); }
    static void TearDownTestSuite() { fixture_.reset(); }
    void SetUp() override {
        StoreState& state = store().state();
        std::lock_guard lock(state.storeLock);
        ASSERT_EQ(sqlite3_exec(state.connection, "DELETE FROM crypto_sessions;", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        ASSERT_TRUE(handle_.bindCryptoSessionStorage(store()));
    }

    static SqliteRuntimeStore& store() { return fixture_->store(); }
    const CryptoCoreHandle& handle() const { return handle_; }

    static int execUnchecked(const char* sql) { return testing::execUnchecked(store(), sql); }

private:
    inline static std::unique_ptr<StoreFixture> fixture_;
    CryptoCoreHandle handle_;
};

TEST_F(CryptoCoreHandleStore, BindingRecordsTheStore) {
    const CryptoStoragePort& port = store();
    EXPECT_EQ(handle().boundStorage(), &port);
}

TEST_F(CryptoCoreHandleStore, StateStoreCallbacksOverTheStore) {
    // Not found: 1 with the out span emptied.
    std::uint8_t stale = 0;
    CryptoStateBuffer out{&stale, 1};
    EXPECT_EQ(load(handle(), "session-a", out), 1);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.length, 0u);

    // A save outside the store's explicit transaction: 2, nothing stored.
    EXPECT_EQ(save(handle(), "session-a", Bytes{0x01}), 2);
    EXPECT_EQ(sessionCount(store()), 0);

    // An empty stored record: 2.
    ASSERT_EQ(execUnchecked("INSERT INTO crypto_sessions VALUES(X'656D707479', zeroblob(0));"), SQLITE_OK);
    EXPECT_EQ(load(handle(), "empty", out), 2);
    EXPECT_EQ(out.data, nullptr);

    // A key stored as TEXT is another key than the same bytes as a BLOB.
    ASSERT_EQ(execUnchecked("INSERT INTO crypto_sessions VALUES('text-key', X'01');"), SQLITE_OK);
    EXPECT_EQ(load(handle(), "text-key", out), 1);
}

// The core's own path: the ratchet state goes through the context's adapter into the explicit
// transaction, and commits only together with the transaction's step.
TEST_F(CryptoCoreHandleStore, RatchetStateSavesInsideTheCallersTransaction) {
    crypto::CryptoCoreContext* context = handle().context();
    const Bytes state{0x30, 0x00, 0x31, 0x32};
    ASSERT_TRUE(store().beginTransaction("session-a"));
    EXPECT_EQ(context->stateStoreAdapter->save(context->stateStore, span("session-a"), span(state)),
              crypto::kStateStoreOk);
    EXPECT_TRUE(store().state().sessionSaved);

    CryptoStateBuffer out{};
    ASSERT_EQ(context->stateStoreAdapter->load(context->stateStore, span("session-a"), &out), crypto::kStateStoreOk);
    EXPECT_EQ(Bytes(out.data, out.data + out.length), state);
    context->stateStoreAdapter->freeBuffer(context->stateStore, &out);
    EXPECT_EQ(out.data, nullptr);

    ASSERT_TRUE(store().state().recordStep(TransactionStep::inbound));
    ASSERT_TRUE(store().commitTransaction());
    ASSERT_EQ(context->stateStoreAdapter->load(context->stateStore, span("session-a"), &out), crypto::kStateStoreOk);
    EXPECT_EQ(taken(handle(), out), state);
}

TEST_F(CryptoCoreHandleStore, RolledBackTransactionKeepsNoState) {
    ASSERT_TRUE(store().beginTransaction("session-a"));
    EXPECT_EQ(save(handle(), "session-a", Bytes{0x01}), 0);
    store().rollbackTransaction();
    CryptoStateBuffer out{};
    EXPECT_EQ(load(handle(), "session-a", out), 1);
}

}  // namespace
}  // namespace vesk::runtime::testing
