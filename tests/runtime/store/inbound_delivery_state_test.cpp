// The delivery states after an envelope's outcome: the acknowledgement is cleared once no prekey
// consumption holds it, and a received envelope is closed or failed once, under its generation.
#include "inbound_store_support.h"
#include "shared_store_test.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace vesk::runtime::testing::inbound_store {
namespace {

using mutation_store::SharedStoreTest;
using Transition = InboundDeliveryTransition;

// Every test starts with two envelopes under generation 3: one still received in state 1, and one
// moved to state 4 that owes its acknowledgement. The tests drive them through the store's
// transitions and compare both the answer and the stored row.
class InboundDeliveryStateTest : public SharedStoreTest {
protected:
    void SetUp() override {
        // The tables that refer to an envelope by id are emptied before the envelopes themselves,
        // so no row is left naming a missing one.
        ASSERT_EQ(exec("DELETE FROM local_one_time_prekey_consumptions; DELETE FROM runtime_inbound_crypto_context;"
                       " DELETE FROM inbound_envelopes;"),
                  SQLITE_OK);
        ASSERT_EQ(store().admitInboundEnvelope(establishEnvelope("received")), InboundAdmission::admitted);
        ASSERT_EQ(store().admitInboundEnvelope(establishEnvelope("processed")), InboundAdmission::admitted);
        // Written by SQL because admission accepts only a received envelope that owes no
        // acknowledgement.
        ASSERT_EQ(exec("UPDATE inbound_envelopes SET state=4, delivery_ack_pending=1 WHERE envelope_id='processed';"),
                  SQLITE_OK);
    }
    // Packs state, owed acknowledgement and error code into one text such as 4|1|NULL. Without
    // coalesce a NULL code would turn the whole text into NULL.
    static std::optional<std::string> row(const char* envelopeId) {
        return textOf(std::string("SELECT state||'|'||delivery_ack_pending||'|'||coalesce(last_error_code,'NULL')"
                                  " FROM inbound_envelopes WHERE envelope_id='") +
                      envelopeId + "'");
    }
};

TEST_F(InboundDeliveryStateTest, AcknowledgementWaitsForThePrekeyConsumption) {
    ASSERT_EQ(exec("INSERT INTO local_one_time_prekey_consumptions(envelope_id, prekey_id) VALUES('processed', 7);"),
              SQLITE_OK);
    // Everything else about the request is right, so the consumption row alone holds the
    // acknowledgement back; deleting it lets the identical call through.
    EXPECT_EQ(store().clearDeliveryAckPending("processed", 3), Transition::otherState);
    EXPECT_EQ(row("processed"), "4|1|NULL");
    ASSERT_EQ(exec("DELETE FROM local_one_time_prekey_consumptions;"), SQLITE_OK);
    EXPECT_EQ(store().clearDeliveryAckPending("processed", 3), Transition::applied);
    EXPECT_EQ(row("processed"), "4|0|NULL");
    EXPECT_EQ(store().clearDeliveryAckPending("processed", 3), Transition::alreadyApplied);

    // The acknowledgement is already cleared here, yet generation 4 against the stored 3 is
    // answered as another generation, not as already applied.
    EXPECT_EQ(store().clearDeliveryAckPending("processed", 4), Transition::otherGeneration);
    // A received envelope owes nothing either, but its state 1 keeps this from counting as already
    // applied.
    EXPECT_EQ(store().clearDeliveryAckPending("received", 3), Transition::otherState);
    EXPECT_EQ(store().clearDeliveryAckPending("missing", 3), Transition::notFound);
    EXPECT_EQ(store().clearDeliveryAckPending("", 3), Transition::failed);
    // The largest unsigned 64-bit value does not fit SQLite's signed 64-bit integer, so it is a
    // failure and not merely another generation.
    EXPECT_EQ(store().clearDeliveryAckPending("processed", std::numeric_limits<std::uint64_t>::max()),
              Transition::failed);
}

TEST_F(InboundDeliveryStateTest, CloseAndFailEndOnlyAReceivedEnvelope) {
    // The steps share their envelopes and depend on their order. Generation 2 changes nothing,
    // then generation 3 closes the envelope from state 1 to 6. After that, only the same close
    // with the same code counts as already applied; another code, or failing it, is refused and
    // the first code stays.
    const struct {
        const char* name;
        bool close;  // else fail
        const char* envelope;
        std::uint64_t generation;
        const char* code;
        Transition answer;
        const char* row;
    } steps[] = {
        {"stale generation", true, "received", 2, "no_message", Transition::otherGeneration, "1|0|NULL"},
        {"close", true, "received", 3, "no_message", Transition::applied, "6|0|no_message"},
        {"same code again", true, "received", 3, "no_message", Transition::alreadyApplied, "6|0|no_message"},
        {"other code", true, "received", 3, "other", Transition::otherState, "6|0|no_message"},
        {"fail a closed envelope", false, "received", 3, "no_message", Transition::otherState, "6|0|no_message"},
        {"processed envelope", true, "processed", 3, "no_message", Transition::otherState, "4|1|NULL"},
        {"missing envelope", false, "missing", 3, "broken", Transition::notFound, nullptr},
        {"empty code", false, "processed", 3, "", Transition::failed, "4|1|NULL"},
        {"empty id", true, "", 3, "x", Transition::failed, nullptr},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const Transition answer = step.close
                                      ? store().closeInboundEnvelope(step.envelope, step.generation, step.code)
                                      : store().failInboundEnvelopeTerminal(step.envelope, step.generation, step.code);
        EXPECT_EQ(answer, step.answer);
        // A null row marks the steps whose id names no stored envelope, so there is nothing to
        // compare.
        if (step.row != nullptr) {
            EXPECT_EQ(row(step.envelope), step.row);
        }
    }
    // Reopens the envelope closed above; otherwise the last call would meet state 6 and be refused
    // for that.
    ASSERT_EQ(exec("UPDATE inbound_envelopes SET state=1, last_error_code=NULL WHERE envelope_id='received';"),
              SQLITE_OK);
    ASSERT_TRUE(store().beginTransaction("session"));
    EXPECT_EQ(store().failInboundEnvelopeTerminal("received", 3, "broken"), Transition::failed);
    // This acknowledgement is still owed and no consumption holds it, so the open transaction is
    // the only reason to fail.
    EXPECT_EQ(store().clearDeliveryAckPending("processed", 3), Transition::failed);
    store().rollbackTransaction();
    // The call refused inside the transaction succeeds after the rollback, and failing ends in
    // state 7 where closing ended in 6.
    EXPECT_EQ(store().failInboundEnvelopeTerminal("received", 3, "broken"), Transition::applied);
    EXPECT_EQ(row("received"), "7|0|broken");
}

}  // namespace
}  // namespace vesk::runtime::testing::inbound_store
