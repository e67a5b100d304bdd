// Closing a one-time prekey consumption: the store deletes only the planned row it is named, and
// the successor plan makes the next prekey, swaps it into secure storage and closes the record,
// resuming correctly after an interruption at any step.
#include "prekey_runtime/one_time_prekey_lifecycle.h"

#include "store/store_state.h"
#include "runtime/store/store_test_support.h"
#include "runtime/support/memory_secure_key_storage.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace vesk::runtime::testing {
namespace {

// Exercises the closing of a one-time prekey consumption against a SQLite store, with a fake key
// generator and secure storage held in memory. An open row names the envelope, the used prekey
// and, once planned, its successor. The lifecycle generates the successor, records its id in the
// row, swaps it into the device key set and then deletes the row; that order lets a later call
// resume. Tests in a suite share one store, so rows must be cleared between them. This constant is
// the largest 32-bit id, after which no successor exists.
constexpr std::uint32_t kMaxId = 4294967295u;

// Makes "pub-<id>" / "priv-<id>" for the id asked, or fails, or answers another id.
class FakeKeyGenerator : public DeviceKeyGeneratorPort {
public:
    // The lifecycle makes one-time prekeys only.
    DeviceKeySetGeneration generateDeviceKeySet() override { return {}; }
    std::optional<OneTimePrekey> generateOneTimePrekeyWithRandomId() override { return std::nullopt; }
    std::optional<OneTimePrekey> generateOneTimePrekey(std::uint64_t prekeyId) override {
        // Counted and noted before the failure check, so a failed generation still shows which id
        // was asked for.
        ++calls;
        askedId = prekeyId;
        if (fail) return std::nullopt;
        // The key texts follow the answered id, not the asked one, so a wrong answer is consistent
        // in itself and only the id gives it away.
        const std::uint64_t id = answeredId.value_or(prekeyId);
        return OneTimePrekey{id, "pub-" + std::to_string(id), "priv-" + std::to_string(id)};
    }

    bool fail = false;
    std::optional<std::uint64_t> answeredId;
    int calls = 0;
    // Stays 0 until the first call, which the plan table reads as "not called".
    std::uint64_t askedId = 0;
};

// Each field gets its own text, so a swap that touched the wrong one would show. The one-time key
// texts use the same pattern as FakeKeyGenerator, which lets a test work out the expected keys
// from the id alone.
DeviceKeySet keySetWithPrekey(std::uint64_t id) {
    DeviceKeySet set;
    set.identityPublicKey = "identity-pub";
    set.identityPrivateKey = "identity-priv";
    set.signedPrekeyPublicKey = "signed-pub";
    set.signedPrekeyPrivateKey = "signed-priv";
    set.signedPrekeySignature = "signature";
    set.oneTimePrekeyId = id;
    set.oneTimePrekeyPublicKey = "pub-" + std::to_string(id);
    set.oneTimePrekeyPrivateKey = "priv-" + std::to_string(id);
    return set;
}

// One store per suite; every test starts without envelopes or consumptions.
class OneTimePrekeyClose : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fixture_ = std::make_unique<StoreFixture>(); }
    static void TearDownTestSuite() { fixture_.reset(); }
    void SetUp() override {
        // The store outlives a single test, so rows from the previous one would otherwise still be
        // open.
        ASSERT_EQ(exec("DELETE FROM local_one_time_prekey_consumptions; DELETE FROM inbound_envelopes;"), SQLITE_OK);
    }

    static SqliteRuntimeStore& store() { return fixture_->store(); }
    static int exec(const std::string& sql, bool unchecked = false) {
        return unchecked ? execUnchecked(store(), sql) : execOnStore(store(), sql);
    }
    // The row the inbound commit leaves for an envelope that used prekey `prekeyId`.
    static void recordConsumption(const std::string& envelopeId, const std::string& prekeyId,
                                  const std::string& successor = "NULL", bool unchecked = false) {
        // Ids are passed as SQL text, which is how the default NULL can mean "no successor planned
        // yet".
        recordOneTimePrekeyConsumption(store(), envelopeId, prekeyId, successor, unchecked);
    }
    // Any load status other than found counts as not open, so false covers more than a deleted
    // row.
    static bool consumptionOpen(const std::string& envelopeId) {
        return store().loadOneTimePrekeyConsumption(envelopeId).status == RecordLoadStatus::found;
    }

private:
    // Belongs to the base class, so the derived suite uses the same pointer; each suite fills it
    // at its start and resets it at its end.
    inline static std::unique_ptr<StoreFixture> fixture_;
};

// The rows work on the same two records in turn, so their order matters: the refusals come first,
// then the exact match that deletes e1, then its repeat.
TEST_F(OneTimePrekeyClose, StoreDeletesOnlyTheExactPlannedRow) {
    recordConsumption("e1", "5", "9");
    recordConsumption("e2", "6");
    struct Case {
        const char* name;
        const char* envelope;
        std::uint32_t prekey;
        std::uint32_t successor;
        bool closed;
    };
    // Envelope, prekey and successor must all match the stored row 5 -> 9; changing any one of
    // them deletes nothing. For e2 the stored successor is still NULL, so naming 7 closes nothing.
    // The repeat returns false because its row is already gone.
    const Case cases[] = {
        {"empty envelope id", "", 5, 9, false},
        {"prekey 0", "e1", 0, 9, false},
        {"successor 0", "e1", 5, 0, false},
        {"equal ids", "e1", 5, 5, false},
        {"another successor", "e1", 5, 8, false},
        {"another prekey", "e1", 4, 9, false},
        {"successor not planned yet", "e2", 6, 7, false},
        {"exact row", "e1", 5, 9, true},
        {"exact row again", "e1", 5, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store().completeOneTimePrekeyConsumption(c.envelope, c.prekey, c.successor), c.closed);
    }
    EXPECT_FALSE(consumptionOpen("e1"));
    // Shows that closing e1 left the other envelope's row alone.
    EXPECT_TRUE(consumptionOpen("e2"));
}

TEST_F(OneTimePrekeyClose, StoreRefusesInsideAnExplicitTransaction) {
    recordConsumption("e1", "5", "9");
    ASSERT_TRUE(store().beginTransaction("session-a"));
    // The arguments match the row exactly, so the open transaction is the only ground for refusal.
    EXPECT_FALSE(store().completeOneTimePrekeyConsumption("e1", 5, 9));
    store().rollbackTransaction();
    EXPECT_TRUE(consumptionOpen("e1"));
    // The same call succeeds once the transaction has ended, which rules out the row or the
    // arguments as the cause above.
    EXPECT_TRUE(store().completeOneTimePrekeyConsumption("e1", 5, 9));
}

// One run of the plan: the first fields set up the row, the key set and the fakes' answers, the
// rest state what must be left afterwards.
struct PlanCase {
    const char* name;
    const char* prekey;     // consumption row of "env"; nullptr: none
    const char* successor;  // SQL value of the planned successor
    std::optional<std::uint64_t> storedSetId;  // device key set in secure storage; nothing: none
    bool generationFails;
    std::optional<std::uint64_t> generatedId;   // the generator answers this id instead
    std::optional<DeviceKeySetReplace> replaceAnswer;  // the secure storage answers this to the swap
    // Expected outcome.
    OneTimePrekeySuccessorStatus status;
    const char* reason;
    bool replaced;
    // 0 and no value differ: 0 is a row still open without a plan, no value a row that was
    // deleted. The corrupt case also has no value, but its row is not checked.
    std::optional<std::uint32_t> successorAfter;  // the open row's successor (0: unplanned); nothing: closed
    // 0 when secure storage holds no key set.
    std::uint64_t setIdAfter;
    std::uint64_t generatorAskedFor;  // 0: not called
};

// Adds nothing to the fixture, but its own suite name gives the plan tests a fresh store.
class OneTimePrekeySuccessorPlan : public OneTimePrekeyClose {};

TEST_F(OneTimePrekeySuccessorPlan, Outcomes) {
    using Status = OneTimePrekeySuccessorStatus;
    // With prekey 5 and no plan, the successor is 5 + 1 = 6; a planned 9 is kept. A set that
    // already carries 6 only needs its row closed, without a new key, and a set with 8 matches
    // neither id and stays as it is. A failed generation leaves the row unplanned (0), while a
    // failed swap leaves 6 recorded, because the plan is written between those two steps.
    const PlanCase cases[] = {
        {"nothing open", nullptr, "NULL", 5, false, std::nullopt, std::nullopt, Status::done, "", false, std::nullopt,
         5, 0},
        {"first plan", "5", "NULL", 5, false, std::nullopt, std::nullopt, Status::done, "", true, std::nullopt, 6, 6},
        {"planned successor is kept", "5", "9", 5, false, std::nullopt, std::nullopt, Status::done, "", true,
         std::nullopt, 9, 9},
        {"set already replaced", "5", "6", 6, false, std::nullopt, std::nullopt, Status::done, "", false, std::nullopt,
         6, 0},
        {"ids exhausted", "4294967295", "NULL", kMaxId, false, std::nullopt, std::nullopt, Status::noSuccessor,
         "one_time_prekey_id_exhausted", false, 0u, kMaxId, 0},
        {"generation fails", "5", "NULL", 5, true, std::nullopt, std::nullopt, Status::noSuccessor,
         "one_time_prekey_generation_failed", false, 0u, 5, 6},
        {"generator answers another id", "5", "NULL", 5, false, 7, std::nullopt, Status::noSuccessor,
         "one_time_prekey_generation_failed", false, 0u, 5, 6},
        {"set changed under the swap", "5", "NULL", 5, false, std::nullopt, DeviceKeySetReplace::otherPrekey,
         Status::keySetChanged, "one_time_prekey_secure_owner_changed", false, 6u, 5, 6},
        {"swap fails", "5", "NULL", 5, false, std::nullopt, DeviceKeySetReplace::failed, Status::replaceFailed,
         "one_time_prekey_secure_replace_failed", false, 6u, 5, 6},
        {"set carries neither id", "5", "6", 8, false, std::nullopt, std::nullopt, Status::keySetChanged,
         "one_time_prekey_successor_mismatch", false, 6u, 8, 0},
        {"no device key set", "5", "NULL", std::nullopt, false, std::nullopt, std::nullopt, Status::storageFailed,
         "one_time_prekey_secure_bundle_missing", false, 0u, 0, 0},
        {"corrupt consumption", "5", "5", 5, false, std::nullopt, std::nullopt, Status::storageFailed,
         "one_time_prekey_intent_corrupt", false, std::nullopt, 5, 0},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework calls SetUp once per test, not per row. Without this call, an "env" row
        // left open by a failing case would still be there for the next.
        SetUp();
        // Every row goes in unchecked, including the corrupt one whose successor equals its own
        // prekey.
        if (c.prekey != nullptr) recordConsumption("env", c.prekey, c.successor, true);
        // New storage and a new generator for each case, so keys and the asked id never carry
        // over; only the store is shared.
        MemorySecureKeyStorage secure;
        if (c.storedSetId) secure.deviceKeys = keySetWithPrekey(*c.storedSetId);
        // With no answer set, the storage performs the swap itself, as the rows that expect a
        // replaced set rely on.
        secure.replaceAnswer = c.replaceAnswer;
        FakeKeyGenerator generator;
        generator.fail = c.generationFails;
        generator.answeredId = c.generatedId;
        OneTimePrekeyLifecycle lifecycle(secure, generator, store());

        const OneTimePrekeySuccessorResult result = lifecycle.planOneTimePrekeySuccessor("env");
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(result.replaced, c.replaced);
        const OneTimePrekeyConsumptionResult after = store().loadOneTimePrekeyConsumption("env");
        if (c.successorAfter) {
            // Must stop on failure, as the next line reads the consumption, which is there only
            // for a found row.
            ASSERT_EQ(after.status, RecordLoadStatus::found);
            EXPECT_EQ(after.consumption->successorPrekeyId, *c.successorAfter);
        } else if (std::string(c.reason) != "one_time_prekey_intent_corrupt") {
            // The corrupt row is left out because the plan neither repairs nor closes it, so
            // "none" would be the wrong expectation.
            EXPECT_EQ(after.status, RecordLoadStatus::none);
        }
        EXPECT_EQ(secure.deviceKeys ? secure.deviceKeys->oneTimePrekeyId : 0, c.setIdAfter);
        // Catches a key made needlessly as well as a wrong id: cases that end before generation
        // expect 0.
        EXPECT_EQ(generator.askedId, c.generatorAskedFor);
        if (c.replaced) {
            // The new prekey replaced the old one; the rest of the set is untouched.
            const std::string id = std::to_string(c.setIdAfter);
            EXPECT_EQ(secure.deviceKeys->oneTimePrekeyPublicKey, "pub-" + id);
            EXPECT_EQ(secure.deviceKeys->oneTimePrekeyPrivateKey, "priv-" + id);
            EXPECT_EQ(secure.deviceKeys->identityPrivateKey, "identity-priv");
            EXPECT_EQ(secure.deviceKeys->signedPrekeyPrivateKey, "signed-priv");
        }
    }
}

// After the swap has landed, however the first run ended, the next call only closes or finds
// nothing: it never makes a second key.
TEST_F(OneTimePrekeySuccessorPlan, RepeatedCallsNeverMakeASecondKey) {
    recordConsumption("env", "5");
    MemorySecureKeyStorage secure;
    secure.deviceKeys = keySetWithPrekey(5);
    FakeKeyGenerator generator;
    OneTimePrekeyLifecycle lifecycle(secure, generator, store());

    const OneTimePrekeySuccessorResult first = lifecycle.planOneTimePrekeySuccessor("env");
    EXPECT_EQ(first.status, OneTimePrekeySuccessorStatus::done);
    EXPECT_TRUE(first.replaced);
    // The first call moved the set from 5 to 6 and deleted the row, so this one finds nothing open
    // and reports done without a swap.
    const OneTimePrekeySuccessorResult second = lifecycle.planOneTimePrekeySuccessor("env");
    EXPECT_EQ(second.status, OneTimePrekeySuccessorStatus::done);
    EXPECT_FALSE(second.replaced);
    EXPECT_TRUE(second.reason.empty());
    // Both counters stay at 1 over two calls, so the second neither made a key nor touched secure
    // storage.
    EXPECT_EQ(generator.calls, 1);
    EXPECT_EQ(secure.replaces, 1);
    EXPECT_EQ(secure.deviceKeys->oneTimePrekeyId, 6u);
}

}  // namespace
}  // namespace vesk::runtime::testing
