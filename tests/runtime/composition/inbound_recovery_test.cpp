// Inbound recovery over a real store with the decrypt pipeline faked at its port: pending
// envelopes are handed over oldest first, an out-of-order envelope requires a full replay, a
// damaged establishing envelope stops recovery and stays pending, an envelope the pipeline fails
// to settle is skipped for the pass until its failure limit fails it, and a stop of the generation
// during recovery ends it with "stale_generation" once the running step returns.
#include "composition/inbound_recovery.h"

#include "lifecycle_runtime/runtime_lifecycle.h"
#include "ports/inbound_limits.h"
#include "runtime/store/inbound_store_support.h"
#include "runtime/store/store_test_support.h"
#include "runtime/support/fixed_device_identity.h"
#include "runtime/support/memory_secure_key_storage.h"
#include "runtime/support/recording_event_sink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using inbound_store::kDevice;
using inbound_store::kUser;

// Runs recovery passes against a real store while each test scripts the answer of the decrypt
// port. A test admits envelopes, sets an answer or a hook, runs one or more passes, then checks
// the result, the ids handed over and the rows left behind. The scripted port writes nothing to
// the store itself, so a hook has to move an envelope out of state 1 when the test wants it
// settled. The fixture's objects share one store and one lifecycle, and each pass runs under the
// generation opened in SetUp.
class ScriptedDecrypt final : public InboundDecryptPort {
public:
    InboundDecryptResult process(const InboundDecryptRequest& request) override {
        seen.push_back(request.envelope.envelopeId);
        // The hook runs after the id is recorded and before the answer is read, so it can look at
        // seen.back() and still choose the answer of this same call.
        if (beforeAnswer) beforeAnswer();
        InboundDecryptResult result;
        result.status = answer;
        result.reason = reason;
        return result;
    }
    InboundDecryptStatus answer = InboundDecryptStatus::processed;
    std::string reason;
    // Left empty, the port only answers and the envelope stays pending in the store.
    std::function<void()> beforeAnswer;
    // Ids in the order they were handed over, added up across passes until a test clears them.
    std::vector<std::string> seen;
};

// Fills the generator slot that the prekey lifecycle needs; it yields no keys, so no test here can
// depend on freshly made ones.
class NoKeys final : public DeviceKeyGeneratorPort {
public:
    DeviceKeySetGeneration generateDeviceKeySet() override { return {}; }
    std::optional<OneTimePrekey> generateOneTimePrekeyWithRandomId() override { return std::nullopt; }
    std::optional<OneTimePrekey> generateOneTimePrekey(std::uint64_t) override { return std::nullopt; }
};

class InboundRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Uses the same user and device that recover() passes, so the identity matches the scope
        // of each pass.
        identities_.identity = DeviceIdentity{kDevice, ClientKind::kWindows, kUser, 1};
        AccountRuntimeConfiguration configuration;
        configuration.lifecycle = &lifecycle_;
        configuration.events = &events_;
        configuration.deviceIdentities = &identities_;
        // The facade and the recovery work on one store, so both see the same envelope rows.
        configuration.inboundEnvelopes = &fixture_.store();
        holder_ = std::make_unique<AccountFacadeHolder>(std::move(configuration), nullptr, nullptr, lifecycle_);
        // Takes the facade out of holder_, so the holder must be built first. Members are
        // destroyed in reverse order, which also ends the recovery before its holder.
        recovery_ = std::make_unique<InboundRecovery>(lifecycle_, identities_, keys_, fixture_.store(), prekeys_,
                                                      decrypt_, holder_->facade());
        generation_ = lifecycle_.openGeneration().generation;
    }

    // Marks an envelope settled, as the pipeline does, so the next step finds the next one.
    void settleEachHandedEnvelope() {
        // Relies on process() having recorded the id already, so seen.back() is the envelope in
        // hand. A failed ASSERT leaves only this hook; the pass itself goes on.
        decrypt_.beforeAnswer = [this] {
            ASSERT_EQ(execOnStore(fixture_.store(), "UPDATE inbound_envelopes SET state=4 WHERE envelope_id='" +
                                                        decrypt_.seen.back() + "';"),
                      SQLITE_OK);
        };
    }
    InboundRecoveryResult recover() { return recovery_->recoverInbound({kUser, kDevice, generation_}); }
    std::int64_t pending() {
        // A failed query gives -1, which no expected count can match, so it cannot pass for an
        // empty queue.
        return queryInt(fixture_.connection(), "SELECT count(*) FROM inbound_envelopes WHERE state=1").value_or(-1);
    }

    StoreFixture fixture_;
    RuntimeLifecycle lifecycle_;
    FixedDeviceIdentity identities_;
    MemorySecureKeyStorage keys_;
    NoKeys generator_;
    // Built from keys_, generator_ and the store, so it must stay declared after all three.
    OneTimePrekeyLifecycle prekeys_{keys_, generator_, fixture_.store()};
    ScriptedDecrypt decrypt_;
    RecordingEventSink events_;
    std::unique_ptr<AccountFacadeHolder> holder_;
    std::unique_ptr<InboundRecovery> recovery_;
    RuntimeGeneration generation_ = 0;
};

TEST_F(InboundRecoveryTest, PendingEnvelopesGoOldestFirstThenTheCursorIsAnswered) {
    EXPECT_EQ(recover().status, InboundRecoveryStatus::noCursor) << "nothing pending, no cursor";
    ASSERT_EQ(fixture_.store().admitInboundEnvelope(inbound_store::liveEnvelope("e1", "41")), InboundAdmission::admitted);
    ASSERT_EQ(fixture_.store().admitInboundEnvelope(inbound_store::liveEnvelope("e2", "42")), InboundAdmission::admitted);
    settleEachHandedEnvelope();
    const InboundRecoveryResult recovered = recover();
    ASSERT_EQ(recovered.status, InboundRecoveryStatus::cursor) << recovered.reason;
    EXPECT_EQ(recovered.resumeCursor, "42");
    EXPECT_EQ(decrypt_.seen, (std::vector<std::string>{"e1", "e2"}));
}

// No hook is set, so e1 is never settled; the reason text alone turns this answer into a replay
// request.
TEST_F(InboundRecoveryTest, AnOutOfOrderEnvelopeRequiresAFullReplay) {
    ASSERT_EQ(fixture_.store().admitInboundEnvelope(inbound_store::liveEnvelope("e1", "41")), InboundAdmission::admitted);
    decrypt_.answer = InboundDecryptStatus::decryptRetryable;
    // The same status with an empty reason is a passing failure that only skips the envelope, as
    // the failure limit test shows.
    decrypt_.reason = "retryable_out_of_order";
    const InboundRecoveryResult recovered = recover();
    EXPECT_EQ(recovered.status, InboundRecoveryStatus::noCursor);
    EXPECT_EQ(recovered.reason, "full_replay_required");
    // No cursor row may remain, or a later start could resume from it instead of replaying
    // everything.
    EXPECT_EQ(queryInt(fixture_.connection(), "SELECT count(*) FROM runtime_resume_cursors"), 0);
}

TEST_F(InboundRecoveryTest, AnEstablishingEnvelopeWithALeadingZeroOwnerStaysPending) {
    ASSERT_EQ(fixture_.store().admitInboundEnvelope(inbound_store::establishEnvelope("e1", "41")),
              InboundAdmission::admitted);
    // The update has no WHERE because the one admitted envelope is the only one with a context
    // here.
    ASSERT_EQ(execOnStore(fixture_.store(), "UPDATE runtime_inbound_crypto_context SET owner_user_number='0123';"),
              SQLITE_OK);
    const InboundRecoveryResult recovered = recover();
    EXPECT_EQ(recovered.status, InboundRecoveryStatus::failed);
    // Recovery stops before the decrypt port is reached, so the pipeline never sees the damaged
    // context.
    EXPECT_TRUE(decrypt_.seen.empty());
    EXPECT_EQ(pending(), 1);
}

// A passing failure of one envelope (busy, a failed commit, a passing decrypt failure) never
// stops recovery: the envelopes after it are settled and the cursor answered, the envelope stays
// received, and only its kPendingInboundPassingFailuresMax-th failure fails it for good.
TEST_F(InboundRecoveryTest, AnEnvelopeThePipelineCannotSettleIsSkippedUntilItsFailureLimit) {
    const InboundDecryptStatus passingAnswers[] = {InboundDecryptStatus::busy, InboundDecryptStatus::commitFailed,
                                                   InboundDecryptStatus::decryptRetryable};
    int round = 0;
    for (const InboundDecryptStatus passing : passingAnswers) {
        SCOPED_TRACE(static_cast<int>(passing));
        const std::string stuck = "stuck" + std::to_string(round);
        const std::string next = "next" + std::to_string(round);
        // Each round takes two fresh cursors: round 0 uses 41 and 42, round 1 uses 43 and 44,
        // round 2 uses 45 and 46. The stuck envelope gets the lower one and is therefore handed
        // over first.
        const std::string lastCursor = std::to_string(42 + 2 * round);
        ASSERT_EQ(fixture_.store().admitInboundEnvelope(inbound_store::liveEnvelope(stuck, std::to_string(41 + 2 * round))),
                  InboundAdmission::admitted);
        ASSERT_EQ(fixture_.store().admitInboundEnvelope(inbound_store::liveEnvelope(next, lastCursor)),
                  InboundAdmission::admitted);
        ++round;
        // Cleared so that entries 0 and 1 below belong to the first pass of this round.
        decrypt_.seen.clear();
        // Chooses the answer per envelope: the stuck one gets the passing failure and keeps its
        // state, the other is settled and answered as processed.
        decrypt_.beforeAnswer = [this, passing, stuck] {
            const bool isStuck = decrypt_.seen.back() == stuck;
            decrypt_.answer = isStuck ? passing : InboundDecryptStatus::processed;
            if (isStuck) return;
            ASSERT_EQ(execOnStore(fixture_.store(), "UPDATE inbound_envelopes SET state=4 WHERE envelope_id='" +
                                                        decrypt_.seen.back() + "';"),
                      SQLITE_OK);
        };
        // Runs one pass fewer than the limit. With a limit of 3, passes 1 and 2 skip the envelope
        // and the extra recover() after the loop is the third failure.
        for (std::uint32_t pass = 1; pass < kPendingInboundPassingFailuresMax; ++pass) {
            const InboundRecoveryResult recovered = recover();
            ASSERT_EQ(recovered.status, InboundRecoveryStatus::cursor) << recovered.reason;
            // The cursor reaches the later envelope although the stuck one before it is still
            // pending.
            EXPECT_EQ(recovered.resumeCursor, lastCursor);
            EXPECT_EQ(recovered.skippedEnvelopes, 1U);
            EXPECT_EQ(recovered.failedEnvelopes, 0U);
            EXPECT_EQ(pending(), 1) << "the stuck envelope stays received after pass " << pass;
        }
        ASSERT_GE(decrypt_.seen.size(), 2U);
        EXPECT_EQ(decrypt_.seen[0], stuck);
        EXPECT_EQ(decrypt_.seen[1], next) << "the envelope behind the stuck one is settled in the first pass";

        const InboundRecoveryResult last = recover();
        ASSERT_EQ(last.status, InboundRecoveryStatus::cursor) << last.reason;
        EXPECT_EQ(last.skippedEnvelopes, 0U);
        EXPECT_EQ(last.failedEnvelopes, 1U);
        EXPECT_EQ(pending(), 0);
        // State 7 is what the row holds once the limit has failed it; a settled envelope holds 4
        // in these tests.
        EXPECT_EQ(queryInt(fixture_.connection(), "SELECT state FROM inbound_envelopes WHERE envelope_id='" + stuck + "'"), 7);
        const std::size_t handed = decrypt_.seen.size();
        EXPECT_EQ(recover().status, InboundRecoveryStatus::cursor);
        EXPECT_EQ(decrypt_.seen.size(), handed) << "a failed envelope is not handed over again";
    }
}

// A stale answer of the pipeline is the generation's stop, not the envelope's failure: the pass
// ends stale and nothing is counted.
TEST_F(InboundRecoveryTest, AStaleAnswerOfThePipelineEndsThePassWithoutCounting) {
    ASSERT_EQ(fixture_.store().admitInboundEnvelope(inbound_store::liveEnvelope("e1", "41")), InboundAdmission::admitted);
    decrypt_.answer = InboundDecryptStatus::staleGeneration;
    // As many stale passes as the limit allows failures; had they been counted, the envelope would
    // be failed by now.
    for (std::uint32_t pass = 0; pass < kPendingInboundPassingFailuresMax; ++pass) {
        const InboundRecoveryResult stale = recover();
        EXPECT_EQ(stale.status, InboundRecoveryStatus::failed);
        EXPECT_EQ(stale.reason, "stale_generation");
    }
    decrypt_.answer = InboundDecryptStatus::busy;
    // With a limit of 3, two busy passes must still skip. A single counted stale answer would make
    // the second of them the third failure, and it would skip nothing.
    for (std::uint32_t pass = 1; pass < kPendingInboundPassingFailuresMax; ++pass) {
        EXPECT_EQ(recover().skippedEnvelopes, 1U);
    }
    EXPECT_EQ(pending(), 1);
}

TEST_F(InboundRecoveryTest, AStopDuringRecoveryEndsItStale) {
    ASSERT_EQ(fixture_.store().admitInboundEnvelope(inbound_store::liveEnvelope("e1", "41")), InboundAdmission::admitted);
    ASSERT_EQ(fixture_.store().admitInboundEnvelope(inbound_store::liveEnvelope("e2", "42")), InboundAdmission::admitted);
    std::thread stopper;
    decrypt_.beforeAnswer = [&] {
        // e1 is settled before the stop, so the failed result can only come from the generation.
        ASSERT_EQ(execOnStore(fixture_.store(), "UPDATE inbound_envelopes SET state=4 WHERE envelope_id='e1';"),
                  SQLITE_OK);
        // The stop runs on its own thread while the step is still inside the port. The hook then
        // waits until the generation is no longer current, so the stop is certain to land in the
        // middle of the step.
        stopper = std::thread([&] { EXPECT_EQ(lifecycle_.stopGeneration(generation_).code, RuntimeCommandCode::done); });
        while (lifecycle_.isCurrent(generation_)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    const InboundRecoveryResult recovered = recover();
    // Joined before the checks, since destroying a thread that is still joinable ends the program.
    stopper.join();
    EXPECT_EQ(recovered.status, InboundRecoveryStatus::failed);
    EXPECT_EQ(recovered.reason, "stale_generation");
    // e2 was still pending, yet no further step was started.
    EXPECT_EQ(decrypt_.seen, std::vector<std::string>{"e1"});
}

}  // namespace
}  // namespace vesk::runtime::testing
