// The inbound explicit transaction: one outcome per decrypted envelope, committed with its crypto
// session; the prekey consumption before it; and the projection read of the mutations.
#include "inbound_store_support.h"
#include "runtime/support/freed_memory_watch.h"
#include "runtime/support/test_parties.h"
#include "shared_store_test.h"
#include "transfer_store_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vesk::runtime::testing::inbound_store {
namespace {

using mutation_store::SharedStoreTest;
using Outcome = InboundOutcomeStatus;

// Client message id shared by the commits and the history row below, so a message replayed from
// history and the same message committed from its envelope agree on it.
constexpr char kClient[] = "70000000-0000-4000-8000-000000000007";

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The helpers are static so that the captureless lambdas in the case table of
// ProjectionCommitAnswers can call them without a fixture object.
class InboundOutcomeTest : public SharedStoreTest {
protected:
    // Leaves one admitted live envelope, envelope-1, and no leftovers in the tables named here. It
    // has to be repeatable within a test, because ProjectionCommitAnswers calls it again per case:
    // the DELETE of inbound_envelopes is what lets the same envelope id be admitted anew.
    void SetUp() override {
        ASSERT_EQ(exec("DELETE FROM runtime_message_projection_revisions; DELETE FROM runtime_projections;"
                       " DELETE FROM runtime_unsupported_message_contents;"
                       " DELETE FROM runtime_inbound_attachment_descriptors;"
                       " DELETE FROM runtime_attachment_transfers; DELETE FROM local_one_time_prekey_consumptions;"
                       " DELETE FROM runtime_inbound_crypto_context; DELETE FROM inbound_envelopes;"
                       " DELETE FROM crypto_sessions;"),
                  SQLITE_OK);
        ASSERT_EQ(store().admitInboundEnvelope(liveEnvelope("envelope-1")), InboundAdmission::admitted);
    }
    // Runs whether a transaction is open, was committed or was not begun. The prekey test relies
    // on it, since it ends with its transaction still open on the shared store.
    void TearDown() override { store().rollbackTransaction(); }

    // Opens the transaction for kSessionKey with the session already saved in it.
    static void begin() {
        // kSessionKey is also the session key liveEnvelope puts in its records, so envelope-1
        // belongs to this transaction. A failed ASSERT leaves begin() alone, not the calling test,
        // whose later checks still run.
        ASSERT_TRUE(store().beginTransaction(kSessionKey));
        ASSERT_TRUE(saveSession(store(), kSessionKey));
    }
    // The defaults fit envelope-1: its conversation is parties::kChatId, and the content carries
    // no reply. A test overrides one argument to break exactly that match.
    static Outcome commitText(std::string_view body, std::string_view envelopeId = "envelope-1",
                              std::string conversation = parties::kChatId) {
        return store().commitInboundProjection(envelopeId, DirectMessageIds{std::move(conversation), kClient},
                                               MessageContent{std::string(body), std::nullopt});
    }
    // Joins the envelope's state and its pending acknowledgement flag, so "4|1" means state 4 with
    // an acknowledgement still to be sent. The id goes into the SQL unescaped and must hold no
    // quote.
    static std::optional<std::string> envelopeState(const char* envelopeId = "envelope-1") {
        // Appended in steps: GCC 12 warns falsely (-Warray-bounds) on a chain of + over a literal.
        std::string sql = "SELECT state||'|'||delivery_ack_pending FROM inbound_envelopes WHERE envelope_id='";
        sql += envelopeId;
        sql += "'";
        return textOf(sql);
    }
    // A projection of the envelope's message as the history replay shows it.
    static void addHistoryProjection(std::string_view body) {
        // The message id equals the one liveEnvelope builds ("message-" + "envelope-1"), while the
        // projection id differs from the "inbound-envelope:" form. A later commit therefore meets
        // this row through its message, not through its projection id. The body is spliced into
        // the SQL, so it must hold no quote.
        ASSERT_EQ(exec("INSERT INTO runtime_projections(projection_id, message_id, conversation_id, client_message_id,"
                       " body, created_at, direction, state, generation, source_history_message_id) VALUES("
                       "'history:1', 'message-envelope-1', '" + std::string(parties::kChatId) + "', '" + kClient +
                       "', CAST('" + std::string(body) + "' AS BLOB), '2024-05-01T09:00:00.000000Z', 1, 1, 3,"
                       " 'message-envelope-1');"),
                  SQLITE_OK);
    }
};

TEST_F(InboundOutcomeTest, ProjectionCommitShowsTheMessageOnce) {
    begin();
    ASSERT_EQ(commitText("hello"), Outcome::committed);
    // The transaction's one step is taken.
    EXPECT_EQ(commitText("again"), Outcome::failed);
    // The other kind of outcome is refused as well: the limit is one outcome per transaction, not
    // one per kind.
    EXPECT_EQ(store().recordUnsupportedMessageContent("envelope-1", bytes("x"), "code"), Outcome::failed);
    ASSERT_TRUE(store().commitTransaction());

    // Message id, time and generation come from the envelope. Its receivedAt
    // "2024-05-01T10:00:00Z" is stored with six fraction digits, which keeps the text order of
    // stored times equal to their time order.
    EXPECT_EQ(textOf("SELECT projection_id||'|'||message_id||'|'||client_message_id||'|'||CAST(body AS TEXT)||'|'||"
                     "created_at||'|'||direction||'|'||state||'|'||source_envelope_id||'|'||generation"
                     " FROM runtime_projections"),
              std::string("inbound-envelope:envelope-1|message-envelope-1|") + kClient +
                  "|hello|2024-05-01T10:00:00.000000Z|1|1|envelope-1|3");
    EXPECT_EQ(intOf("SELECT count(*) FROM runtime_message_projection_revisions"), 1);  // reconciled
    EXPECT_EQ(envelopeState(), "4|1");
}

TEST_F(InboundOutcomeTest, ProjectionCommitAnswers) {
    struct Case {
        const char* name;
        // Runs before begin(), so its rows are committed by themselves and the commit under test
        // finds them as existing data.
        std::function<void()> arrange;
        std::function<Outcome()> commit;
        Outcome answer;
        std::int64_t projections;  // after the call, inside the transaction
    };
    // A repeat of a message known from history counts as committed but adds no second row; a
    // different body for the same message is a conflict and the history row stays as the single
    // one.
    const Case cases[] = {
        {"already shown from history with the same body", [] { addHistoryProjection("hello"); },
         [] { return commitText("hello"); }, Outcome::committed, 1},
        {"shown from history with another body", [] { addHistoryProjection("hello"); },
         [] { return commitText("changed"); }, Outcome::conflict, 1},
        {"envelope of another conversation", [] {},
         [] { return commitText("hello", "envelope-1", "80000000-0000-4000-8000-000000000008"); }, Outcome::conflict,
         0},
        {"empty body", [] {}, [] { return commitText(""); }, Outcome::rejected, 0},
        {"empty reply",
         [] {},
         [] {
             // The reply is present but empty, which is not the same as std::nullopt: no reply is
             // allowed, an empty reply id is refused.
             return store().commitInboundProjection("envelope-1", DirectMessageIds{parties::kChatId, kClient},
                                                    MessageContent{"hello", std::string()});
         },
         Outcome::rejected, 0},
        {"envelope no longer received",
         [] { ASSERT_EQ(exec("UPDATE inbound_envelopes SET state=6;"), SQLITE_OK); },
         [] { return commitText("hello"); }, Outcome::rejected, 1},
        {"a view of the body, whose copy is wiped", [] {},
         [] {
             // The forty extra letters push the text past the small-string buffer, so a copy kept
             // in a std::string would sit on the heap, where the watch can find it after release.
             const std::string words = "viewed words, long enough for the heap: " + std::string(40, 'v');
             const std::vector<std::uint8_t> body = bytes(words);
             const runtime::testing::FreedTextWatch watch(words);
             const Outcome answer = store().commitInboundProjectionView(
                 "envelope-1", DirectMessageIds{parties::kChatId, kClient}, MessageContentView{body});
             // Read while words and body are still alive, so releasing the test's own two copies
             // cannot be counted as a find.
             EXPECT_EQ(watch.found(), 0);
             return answer;
         },
         Outcome::committed, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // GoogleTest calls SetUp once for the whole test. What arrange() wrote lies outside the
        // transaction and survives the rollback, such as the change to state 6, so the loop resets
        // the tables itself.
        SetUp();
        c.arrange();
        begin();
        EXPECT_EQ(c.commit(), c.answer);
        // Counted before the rollback. For the envelope in state 6 it is 1 although the answer is
        // rejected: the projection was already inserted when the envelope could not be moved on,
        // so a caller must roll back after a refusal.
        EXPECT_EQ(count("runtime_projections"), c.projections);
        store().rollbackTransaction();
        TearDown();
    }
}

TEST_F(InboundOutcomeTest, StepsOutsideTheOwnersTransactionWriteNothing) {
    // Comparing dumps of the whole database, not of single tables, also catches a partial write to
    // a table this test does not name.
    const std::string before = databaseDump(connection());
    EXPECT_EQ(commitText("hello"), Outcome::failed);
    EXPECT_EQ(store().recordUnsupportedMessageContent("envelope-1", bytes("x"), "code"), Outcome::failed);
    EXPECT_FALSE(store().recordOneTimePrekeyConsumption("envelope-1", 7));
    const AttachmentTransfer transfer = inboundTransfer("inbound-envelope:envelope-1",
                                                        AttachmentTransferState::AwaitingDownload);
    EXPECT_EQ(store().recordInboundAttachmentDescriptor("envelope-1", DirectMessageIds{parties::kChatId, kClient},
                                                        transfer, {}),
              Outcome::failed);
    EXPECT_EQ(databaseDump(connection()), before);
}

TEST_F(InboundOutcomeTest, UnsupportedContentIsKeptAsTheOutcome) {
    begin();
    // Empty plaintext is refused without using up the transaction's one outcome, as the commit
    // right after it shows.
    EXPECT_EQ(store().recordUnsupportedMessageContent("envelope-1", {}, "code"), Outcome::failed);
    ASSERT_EQ(store().recordUnsupportedMessageContent("envelope-1", bytes("plain"), "message_projection_conflict"),
              Outcome::committed);
    ASSERT_TRUE(store().commitTransaction());
    EXPECT_EQ(textOf("SELECT CAST(plaintext AS TEXT)||'|'||error_code FROM runtime_unsupported_message_contents"),
              "plain|message_projection_conflict");
    // The same end state as for a displayed message: content that cannot be shown still settles
    // its envelope and gets acknowledged.
    EXPECT_EQ(envelopeState(), "4|1");
}

TEST_F(InboundOutcomeTest, AttachmentDescriptorStoresTheDownload) {
    AttachmentTransfer transfer = inboundTransfer("inbound-envelope:envelope-1", AttachmentTransferState::AwaitingDownload);
    transfer.generation = 3;  // the envelope's
    const DirectMessageIds ids{parties::kChatId, kClient};
    begin();
    // Differs from the accepted transfer in its id alone. The id has to be "inbound-envelope:"
    // followed by the id of the envelope being settled, here envelope-1.
    AttachmentTransfer other = transfer;
    other.transferId = "inbound-envelope:envelope-2";
    EXPECT_EQ(store().recordInboundAttachmentDescriptor("envelope-1", ids, other, {}), Outcome::rejected);
    // One byte over the limit, the smallest metadata that must be refused.
    const std::vector<std::uint8_t> tooLong(kAttachmentMetadataMaxBytes + 1, 0x01);
    EXPECT_EQ(store().recordInboundAttachmentDescriptor("envelope-1", ids, transfer, tooLong), Outcome::rejected);
    // Succeeds in the same transaction, so the two refusals above did not spend its outcome.
    ASSERT_EQ(store().recordInboundAttachmentDescriptor("envelope-1", ids, transfer, bytes("meta")),
              Outcome::committed);
    ASSERT_TRUE(store().commitTransaction());
    EXPECT_EQ(textOf("SELECT envelope_id||'|'||client_message_id||'|'||CAST(application_metadata AS TEXT)"
                     " FROM runtime_inbound_attachment_descriptors"),
              std::string("envelope-1|") + kClient + "|meta");
    // The same call also ties the transfer to its message under both ids; the message id is taken
    // from the envelope, since the test passes just the client's.
    EXPECT_EQ(textOf("SELECT client_message_id||'|'||message_id FROM runtime_attachment_message_correlations"
                     " WHERE transfer_id='inbound-envelope:envelope-1'"),
              std::string(kClient) + "|message-envelope-1");
    EXPECT_EQ(envelopeState(), "4|1");
}

TEST_F(InboundOutcomeTest, PrekeyConsumptionOnlyForTheTransactionsEstablishingEnvelope) {
    ASSERT_EQ(store().admitInboundEnvelope(establishEnvelope("establish-1")), InboundAdmission::admitted);
    // Like establish-1 except for the session key, so its refusal below can come from nothing but
    // the session.
    InboundEnvelopeRecord otherKey = establishEnvelope("establish-2");
    otherKey.sessionKey = bytes("another-session");
    ASSERT_EQ(store().admitInboundEnvelope(otherKey), InboundAdmission::admitted);
    begin();
    EXPECT_TRUE(store().recordOneTimePrekeyConsumption("establish-1", 7));
    // Repeating the same prekey id for the same envelope succeeds and adds no row, hence the count
    // of 1 below. With 7 recorded, neither 8 nor 0 is accepted for that envelope.
    EXPECT_TRUE(store().recordOneTimePrekeyConsumption("establish-1", 7));
    EXPECT_FALSE(store().recordOneTimePrekeyConsumption("establish-1", 8));
    EXPECT_FALSE(store().recordOneTimePrekeyConsumption("establish-1", 0));
    EXPECT_FALSE(store().recordOneTimePrekeyConsumption("envelope-1", 7));   // live
    EXPECT_FALSE(store().recordOneTimePrekeyConsumption("establish-2", 7));  // another session
    EXPECT_EQ(count("local_one_time_prekey_consumptions"), 1);
}

TEST_F(InboundOutcomeTest, ProjectionExistsOnlyForAFailedOutgoingProjection) {
    begin();
    ASSERT_EQ(commitText("hello"), Outcome::committed);
    ASSERT_TRUE(store().commitTransaction());
    EXPECT_FALSE(store().messageProjectionExists("message-envelope-1"));  // inbound only
    EXPECT_FALSE(store().messageProjectionExists(""));
    // Direction 0 is outgoing and state 2 a failed send. The inbound row committed above has
    // direction 1, and for it the answer was false.
    ASSERT_EQ(exec("INSERT INTO runtime_projections(projection_id, message_id, conversation_id, body, created_at,"
                   " direction, state, generation, source_history_message_id) VALUES('history:2', 'message-2', 'c',"
                   " X'01', '2024-05-01T09:00:00.000000Z', 0, 2, 3, 'message-2');"),
              SQLITE_OK);
    EXPECT_TRUE(store().messageProjectionExists("message-2"));
}

}  // namespace
}  // namespace vesk::runtime::testing::inbound_store
