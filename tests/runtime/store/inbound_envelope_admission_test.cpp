// Envelope admission: once per id, the cursor only forward, and the recovery scan that finds the
// envelopes still waiting for decryption.
#include "inbound_store_support.h"
#include "shared_store_test.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vesk::runtime::testing::inbound_store {
namespace {

using mutation_store::SharedStoreTest;
using Admission = InboundAdmission;

// Each test starts without envelopes or cursors and admits records built by the support helpers.
// Admission writes the envelope, its crypto context and, when the record carries one, the
// recipient's cursor. The tests compare the answer with those tables, and then use the recovery
// scan and the cursor load to see which envelopes still wait.
class InboundAdmissionTest : public SharedStoreTest {
protected:
    void SetUp() override {
        ASSERT_EQ(exec("DELETE FROM runtime_inbound_crypto_context; DELETE FROM inbound_envelopes;"
                       " DELETE FROM runtime_resume_cursors;"),
                  SQLITE_OK);
    }
    static Admission admit(const InboundEnvelopeRecord& envelope) { return store().admitInboundEnvelope(envelope); }
    // Joins the cursor with the envelope that moved it, as in 13|envelope-13. It reads without a
    // filter, so it relies on the tests here keeping a single cursor row.
    static std::optional<std::string> storedCursor() {
        return textOf("SELECT cursor||'|'||coalesce(source_envelope_id,'NULL') FROM runtime_resume_cursors");
    }
};

TEST_F(InboundAdmissionTest, SameRecordTwiceThenAnotherCiphertext) {
    const InboundEnvelopeRecord envelope = liveEnvelope("envelope-1", "5");
    ASSERT_EQ(admit(envelope), Admission::admitted);
    // A dump of the whole database shows that a repeated or conflicting admission changes nothing,
    // the cursor included.
    const std::string before = databaseDump(connection());

    EXPECT_EQ(admit(envelope), Admission::duplicate);
    // State, generation and cursor are not what was received: still the same envelope.
    InboundEnvelopeRecord sameContent = envelope;
    sameContent.generation = 9;
    // Cursor 7 is newer than the stored 5, but a duplicate must not move it: the dump below still
    // has to hold 5.
    sameContent.resumeCursor = "7";
    sameContent.receivedAt = "2024-05-01T10:00:00.000Z";
    EXPECT_EQ(admit(sameContent), Admission::duplicate);
    EXPECT_EQ(databaseDump(connection()), before);

    InboundEnvelopeRecord other = envelope;
    // The ciphertext is part of what was received, so the same id with other bytes is a conflict
    // and the first envelope stays.
    other.ciphertext = {0x09};
    EXPECT_EQ(admit(other), Admission::conflict);
    // Here id and cursor are the same, but the record takes the establishing route with its own
    // key material.
    InboundEnvelopeRecord establishing = establishEnvelope("envelope-1", "5");
    EXPECT_EQ(admit(establishing), Admission::conflict);
    EXPECT_EQ(databaseDump(connection()), before);
}

TEST_F(InboundAdmissionTest, StoresTheEnvelopeWithItsContextAndCanonicalTime) {
    ASSERT_EQ(admit(establishEnvelope("envelope-1")), Admission::admitted);
    // The time is stored with six fractional digits, followed by state 1, no acknowledgement owed
    // and generation 3.
    EXPECT_EQ(textOf("SELECT received_at||'|'||state||'|'||delivery_ack_pending||'|'||generation"
                     " FROM inbound_envelopes"),
              "2024-05-01T10:00:00.000000Z|1|0|3");
    // In order: route 1 for establishing, the sender's number, crypto version 1 and the owner's
    // number.
    EXPECT_EQ(textOf("SELECT route||'|'||sender_user_number||'|'||sender_crypto_version||'|'||owner_user_number"
                     " FROM runtime_inbound_crypto_context"),
              "1|1001|1|2002");
    // Without a cursor the recipient's cursor is neither read nor written.
    EXPECT_EQ(count("runtime_resume_cursors"), 0);

    const InboundEnvelopeLoadResult loaded = store().loadInboundEnvelope("envelope-1");
    ASSERT_EQ(loaded.status, RecordLoadStatus::found);
    // Reading the envelope back shows that the context written to the second table is joined to it
    // again.
    EXPECT_EQ(loaded.envelope->cryptoContext->senderIdentityPublicKey, "identity-key");
    EXPECT_EQ(loaded.envelope->sessionKey, establishEnvelope("x").sessionKey);
}

TEST_F(InboundAdmissionTest, CursorOnlyMovesForward) {
    // Seeds cursor 12 with no source envelope, so the NULL stays visible until an admission really
    // moves the cursor.
    ASSERT_EQ(exec("INSERT INTO runtime_resume_cursors VALUES('" + std::string(kUser) + "','" + kDevice +
                   "','12',NULL,3);"),
              SQLITE_OK);
    // The cases build on each other, and cursors compare as numbers. 0012 equals 12 and is not
    // newer; 0014 is newer than 13, although as text it would sort before it. 1a is no number and
    // fails.
    const struct {
        const char* cursor;
        Admission answer;
        const char* stored;
    } cases[] = {
        {"12", Admission::cursorNotNewer, "12|NULL"},
        {"0012", Admission::cursorNotNewer, "12|NULL"},
        {"1a", Admission::failed, "12|NULL"},
        {"13", Admission::admitted, "13|envelope-13"},
        {"0014", Admission::admitted, "0014|envelope-0014"},  // kept as received
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cursor);
        // The id is made from the cursor, so each case is a new envelope and only the cursor can
        // cause a refusal.
        EXPECT_EQ(admit(liveEnvelope(std::string("envelope-") + c.cursor, c.cursor)), c.answer);
        EXPECT_EQ(storedCursor(), c.stored);
    }
    // Five cases leave two envelopes, 13 and 0014: when the cursor is refused, the envelope is not
    // stored either.
    EXPECT_EQ(count("inbound_envelopes"), 2);
    // An envelope without a cursor leaves the stored one alone.
    EXPECT_EQ(admit(liveEnvelope("envelope-free")), Admission::admitted);
    EXPECT_EQ(storedCursor(), "0014|envelope-0014");

    ASSERT_EQ(exec("UPDATE runtime_resume_cursors SET cursor='';", true), SQLITE_OK);
    // An empty stored cursor cannot be compared, so even 20 is refused. The count stays at three:
    // 13, 0014 and the one without a cursor.
    EXPECT_EQ(admit(liveEnvelope("envelope-20", "20")), Admission::failed);
    EXPECT_EQ(count("inbound_envelopes"), 3);
}

TEST_F(InboundAdmissionTest, InvalidRecordsAreRefusedBeforeAnyWrite) {
    using Change = std::function<void(InboundEnvelopeRecord&)>;
    // Each change breaks one rule of an otherwise valid record. The establishing cases replace the
    // whole live record first, because owner and key material are required on that route and
    // forbidden on the live one.
    const struct {
        const char* name;
        Change change;
    } cases[] = {
        {"empty id", [](InboundEnvelopeRecord& e) { e.envelopeId.clear(); }},
        {"empty conversation", [](InboundEnvelopeRecord& e) { e.conversationId.clear(); }},
        {"empty recipient device", [](InboundEnvelopeRecord& e) { e.recipientDeviceId.clear(); }},
        {"empty ciphertext", [](InboundEnvelopeRecord& e) { e.ciphertext.clear(); }},
        {"unparsable time", [](InboundEnvelopeRecord& e) { e.receivedAt = "2024-05-01 10:00:00Z"; }},
        {"not received", [](InboundEnvelopeRecord& e) { e.state = InboundEnvelopeState::processed; }},
        {"acknowledgement owed", [](InboundEnvelopeRecord& e) { e.deliveryAckPending = true; }},
        {"negative generation", [](InboundEnvelopeRecord& e) { e.generation = -1; }},
        {"empty session key", [](InboundEnvelopeRecord& e) { e.sessionKey = std::vector<std::uint8_t>{}; }},
        {"live with an owner", [](InboundEnvelopeRecord& e) { e.ownerUserNumber = "2002"; }},
        {"live with key material",
         [](InboundEnvelopeRecord& e) { e.cryptoContext = establishEnvelope("x").cryptoContext; }},
        {"establish with owner 007",
         [](InboundEnvelopeRecord& e) {
             e = establishEnvelope("envelope-1");
             // A user number with leading zeros is not in its canonical form.
             e.ownerUserNumber = "007";
         }},
        {"establish without key material",
         [](InboundEnvelopeRecord& e) {
             e = establishEnvelope("envelope-1");
             e.cryptoContext.reset();
         }},
        {"establish with crypto version 0",
         [](InboundEnvelopeRecord& e) {
             e = establishEnvelope("envelope-1");
             // Zero is below the lowest crypto version; loading refuses it too.
             e.cryptoContext->senderCryptoVersion = 0;
         }},
        {"unknown route", [](InboundEnvelopeRecord& e) { e.route = static_cast<InboundEnvelopeRoute>(2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case so that changes do not add up. Cursor 4 on the live record
        // would leave a cursor row if anything were written before the check.
        InboundEnvelopeRecord envelope = liveEnvelope("envelope-1", "4");
        c.change(envelope);
        EXPECT_EQ(admit(envelope), Admission::failed);
        EXPECT_EQ(count("inbound_envelopes"), 0);
        EXPECT_EQ(count("runtime_resume_cursors"), 0);
    }
    ASSERT_TRUE(store().beginTransaction("session"));
    // A valid envelope this time: the open transaction alone causes the refusal.
    EXPECT_EQ(admit(liveEnvelope("envelope-1")), Admission::failed);
    store().rollbackTransaction();
    EXPECT_EQ(count("inbound_envelopes"), 0);
}

TEST_F(InboundAdmissionTest, RecoveryScanAndCursorLoadWaitForReceivedEnvelopes) {
    // envelope-b goes in before envelope-a, so a scan ordered by id would return the wrong one.
    ASSERT_EQ(admit(liveEnvelope("envelope-b", "2")), Admission::admitted);
    ASSERT_EQ(admit(liveEnvelope("envelope-free")), Admission::admitted);
    ASSERT_EQ(admit(liveEnvelope("envelope-a", "3")), Admission::admitted);

    // Insertion order, skipping the envelope without a cursor.
    InboundEnvelopeLoadResult next = store().nextPendingInboundRecovery(kUser, kDevice);
    ASSERT_EQ(next.status, RecordLoadStatus::found);
    EXPECT_EQ(next.envelope->envelopeId, "envelope-b");
    ResumeCursorResult cursor = store().loadResumeCursor(kUser, kDevice);
    // The stored cursor already stands at 3, but it is withheld while an envelope that carries a
    // cursor is still waiting.
    EXPECT_EQ(cursor.status, RecordLoadStatus::failed);
    EXPECT_EQ(cursor.reason, "pending_inbound_recovery_required");

    EXPECT_EQ(store().closeInboundEnvelope("envelope-b", 3, "done"), InboundDeliveryTransition::applied);
    next = store().nextPendingInboundRecovery(kUser, kDevice);
    ASSERT_EQ(next.status, RecordLoadStatus::found);
    EXPECT_EQ(next.envelope->envelopeId, "envelope-a");
    // Closing and failing both take an envelope out of the scan, so either one lets recovery move
    // on.
    EXPECT_EQ(store().failInboundEnvelopeTerminal("envelope-a", 3, "broken"), InboundDeliveryTransition::applied);

    // envelope-free is still in state 1, but without a cursor it neither appears in the scan nor
    // holds the cursor back.
    EXPECT_EQ(store().nextPendingInboundRecovery(kUser, kDevice).status, RecordLoadStatus::none);
    cursor = store().loadResumeCursor(kUser, kDevice);
    EXPECT_EQ(cursor.status, RecordLoadStatus::found);
    EXPECT_EQ(cursor.cursor, "3");
    // The cursor belongs to a user and device together; another device of the same user has none.
    EXPECT_EQ(store().loadResumeCursor(kUser, "other-device").status, RecordLoadStatus::none);
}

TEST_F(InboundAdmissionTest, RecoveryScanRefusalsAndUnreadableRows) {
    // Each refusal has its own reason, and the scan and the cursor load name an empty scope and an
    // open transaction differently.
    EXPECT_EQ(store().nextPendingInboundRecovery("", kDevice).reason, "invalid_pending_inbound_scope");
    EXPECT_EQ(store().loadResumeCursor(kUser, "").reason, "invalid_resume_cursor_scope");
    ASSERT_TRUE(store().beginTransaction("session"));
    EXPECT_EQ(store().nextPendingInboundRecovery(kUser, kDevice).reason, "pending_inbound_recovery_transaction_open");
    EXPECT_EQ(store().loadResumeCursor(kUser, kDevice).reason, "resume_cursor_transaction_open");
    store().rollbackTransaction();

    // A waiting envelope whose row breaks its shape is reported with the load's reason.
    ASSERT_EQ(admit(liveEnvelope("envelope-1", "1")), Admission::admitted);
    ASSERT_EQ(exec("UPDATE inbound_envelopes SET state=9;"), SQLITE_OK);
    // State 1 keeps the row in the scan, while the owed acknowledgement contradicts it: a received
    // envelope owes none. The scan must report this row instead of passing over it.
    ASSERT_EQ(exec("UPDATE inbound_envelopes SET state=1, delivery_ack_pending=1;"), SQLITE_OK);
    const InboundEnvelopeLoadResult next = store().nextPendingInboundRecovery(kUser, kDevice);
    EXPECT_EQ(next.status, RecordLoadStatus::failed);
    EXPECT_FALSE(next.envelope.has_value());
    EXPECT_EQ(next.reason, "corrupt_inbound_record");

    // Admission left cursor 1 for this user and device, so that row goes before the unreadable one
    // takes its place.
    ASSERT_EQ(exec("DELETE FROM runtime_resume_cursors; INSERT INTO runtime_resume_cursors"
                   " VALUES('" + std::string(kUser) + "','" + kDevice + "','1x',NULL,3);"),
              SQLITE_OK);
    const ResumeCursorResult cursor = store().loadResumeCursor(kUser, kDevice);
    // The broken envelope is still waiting, yet the unreadable cursor is the reason given.
    EXPECT_EQ(cursor.reason, "corrupt_resume_cursor");
    EXPECT_FALSE(cursor.cursor.has_value());
}

}  // namespace
}  // namespace vesk::runtime::testing::inbound_store
