// The five triggers, the cascades and the deletes the schema refuses.
#include "schema/attachment_tables.h"
#include "schema_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::runtime::testing {
namespace {

// Builds an attachment message: kind 2 with a transfer and no body, and with the default history
// id cleared so that the outbox or envelope is its one source. The tests insert no matching outbox
// or envelope row, so they also rely on the schema accepting a source id that names no row.
std::string attachmentProjection(std::string_view id, std::string_view transferId, int direction, int state) {
    ProjectionRow row;
    row.id = "'" + std::string(id) + "'";
    row.kind = 2;
    row.body = "NULL";
    row.transfer = "'" + std::string(transferId) + "'";
    row.history = "NULL";
    row.direction = direction;
    row.state = state;
    // The source id comes from the projection id: "p1" with direction 0 gives outbox 'o-p1' and a
    // NULL envelope, while "received" with direction 1 gives envelope 'e-received' and a NULL
    // outbox.
    if (direction == 0) {
        row.outbox = "'o-" + std::string(id) + "'";
    } else {
        row.envelope = "'e-" + std::string(id) + "'";
    }
    return row.sql();
}

struct EndCase {
    const char* name;
    const char* toTerminal;  // UPDATE moving transfer t1 into its terminal state
    int terminalState;
    int projectionState;     // the unsent attachment message afterwards
};

// The message starts as direction 0, state 0, the combination the trigger moves. The end state of
// the transfer decides where it goes: 14 takes it to 2, and 15 takes it to 3.
TEST(SchemaTriggers, AnOutgoingTransferEndingQueuesCleanupOnceAndEndsItsUnsentMessage) {
    const EndCase cases[] = {
        {"failed for good", "UPDATE runtime_attachment_transfers SET state=14, last_error_code='gone' WHERE transfer_id='t1';",
         14, 2},
        {"cancelled", "UPDATE runtime_attachment_transfers SET state=15 WHERE transfer_id='t1';", 15, 3},
    };
    for (const EndCase& endCase : cases) {
        SCOPED_TRACE(endCase.name);
        // A new database for each case lets both use t1 and p1 and start from an empty cleanup
        // table.
        RuntimeSchemaDatabase database;
        ASSERT_EQ(database.exec(TransferRow::outgoing(5).sql()), kAccepted) << database.lastError();
        ASSERT_EQ(database.exec(attachmentProjection("p1", "t1", 0, 0)), kAccepted) << database.lastError();
        EXPECT_EQ(countRows(database, "runtime_attachment_artifact_cleanup"), 0);

        ASSERT_EQ(database.exec(endCase.toTerminal), kAccepted) << database.lastError();
        EXPECT_EQ(countRows(database, "runtime_attachment_artifact_cleanup"), 1);
        // Generation 1 is the value TransferRow::sql() writes for every transfer, so this finds
        // the queue row by the transfer's own generation.
        EXPECT_EQ(database.queryInt("SELECT terminal_state FROM runtime_attachment_artifact_cleanup"
                                    " WHERE transfer_id='t1' AND generation=1;"),
                  endCase.terminalState);
        EXPECT_EQ(database.queryInt("SELECT state FROM runtime_projections WHERE projection_id='p1';"),
                  endCase.projectionState);

        // The same state written again is no transition: nothing more is queued or moved.
        ASSERT_EQ(database.exec("UPDATE runtime_projections SET state=0 WHERE projection_id='p1';"), kAccepted);
        // With p1 set back to 0 first, a second firing would show as 2 or 3. Had it been left in
        // its end state, a repeated move would go unnoticed.
        ASSERT_EQ(database.exec(endCase.toTerminal), kAccepted);
        EXPECT_EQ(countRows(database, "runtime_attachment_artifact_cleanup"), 1);
        EXPECT_EQ(database.queryInt("SELECT state FROM runtime_projections WHERE projection_id='p1';"), 0);
    }
}

// Each message misses the trigger's condition in one respect: "sent" is outgoing but already in
// state 1, and "received" is in state 0 but has direction 1. Together they show that both the
// direction and the state are checked.
TEST(SchemaTriggers, OnlyAnUnsentOutgoingAttachmentMessageMoves) {
    RuntimeSchemaDatabase database;
    ASSERT_EQ(database.exec(TransferRow::outgoing(5, "'t1'").sql()), kAccepted);
    ASSERT_EQ(database.exec(TransferRow::incoming(9, "'t2'").sql()), kAccepted);
    ASSERT_EQ(database.exec(attachmentProjection("sent", "t1", 0, 1)), kAccepted) << database.lastError();
    ASSERT_EQ(database.exec(attachmentProjection("received", "t2", 1, 0)), kAccepted) << database.lastError();

    // There is no WHERE, so t1 goes from 5 to 15 and t2 from 9 to 15 in one statement. SQLite
    // triggers fire per row, which is why two cleanup rows are expected below.
    ASSERT_EQ(database.exec("UPDATE runtime_attachment_transfers SET state=15;"), kAccepted) << database.lastError();
    EXPECT_EQ(database.queryInt("SELECT state FROM runtime_projections WHERE projection_id='sent';"), 1);
    EXPECT_EQ(database.queryInt("SELECT state FROM runtime_projections WHERE projection_id='received';"), 0);
    // Both transfers are queued for cleanup all the same.
    EXPECT_EQ(countRows(database, "runtime_attachment_artifact_cleanup"), 2);
}

// Covers the insert path, where no earlier state exists to compare with: a transfer that arrives
// in state 7 is queued at once, while one in state 6 is not.
TEST(SchemaTriggers, InsertingATerminalTransferQueuesItAndANonTerminalOneDoesNot) {
    RuntimeSchemaDatabase database;
    ASSERT_EQ(database.exec(TransferRow::outgoing(7, "'ended'").sql()), kAccepted) << database.lastError();
    ASSERT_EQ(database.exec(TransferRow::outgoing(6, "'running'").sql()), kAccepted) << database.lastError();
    EXPECT_EQ(countRows(database, "runtime_attachment_artifact_cleanup"), 1);
    EXPECT_EQ(database.queryInt("SELECT terminal_state FROM runtime_attachment_artifact_cleanup"
                                " WHERE transfer_id='ended';"),
              7);
    // A later terminal state of a transfer already queued keeps the first queue row.
    ASSERT_EQ(database.exec("UPDATE runtime_attachment_transfers SET state=15 WHERE transfer_id='ended';"), kAccepted);
    EXPECT_EQ(countRows(database, "runtime_attachment_artifact_cleanup"), 1);
    // The query needs no WHERE because the count above expects a single row. Its value is still 7,
    // not 15, so the later update neither added a row nor overwrote the first.
    EXPECT_EQ(database.queryInt("SELECT terminal_state FROM runtime_attachment_artifact_cleanup;"), 7);
}

TEST(SchemaTriggers, ATransferTravelsByTheDeviceRoadOrTheAccountRoadNeverBoth) {
    RuntimeSchemaDatabase database;
    // account_attachment_routes belongs to the account store; a one-column stand-in is enough
    // for the two triggers, which read only its transfer_id.
    ASSERT_EQ(database.exec("CREATE TABLE account_attachment_routes(transfer_id TEXT PRIMARY KEY NOT NULL);"),
              kAccepted);
    // The triggers are created after the table above, since SQLite cannot attach a trigger to a
    // table that does not exist.
    ASSERT_EQ(database.exec(schema::accountAttachmentExclusive.sql), kAccepted) << database.lastError();
    ASSERT_EQ(database.exec(schema::deviceAttachmentExclusive.sql), kAccepted) << database.lastError();
    ASSERT_EQ(database.exec(TransferRow::outgoing(5, "'device'").sql()), kAccepted);
    ASSERT_EQ(database.exec(TransferRow::outgoing(5, "'account'").sql()), kAccepted);

    const std::string deviceRoute =
        "INSERT INTO runtime_attachment_descriptor_routes VALUES('%', 'c1', '10042', 'd1', '10043', 'd2', 't', NULL);";
    // Copies the template and replaces its one % with the transfer id, so routeFor("device")
    // begins its values with 'device', 'c1'. The template itself stays unchanged for the next
    // call.
    auto routeFor = [&](std::string id) {
        std::string sql = deviceRoute;
        sql.replace(sql.find('%'), 1, id);
        return sql;
    };
    // Each transfer first takes one road, which must be accepted. The two inserts after that cross
    // over, so each trigger is tried against a route already held in the other table.
    ASSERT_EQ(database.exec(routeFor("device")), kAccepted) << database.lastError();
    ASSERT_EQ(database.exec("INSERT INTO account_attachment_routes VALUES('account');"), kAccepted);

    EXPECT_EQ(database.exec("INSERT INTO account_attachment_routes VALUES('device');"), kRefused);
    // The result code is the same for any broken constraint, so the message is what shows that the
    // trigger refused the row and not, say, a duplicate key. It has to be read before the next
    // statement replaces it.
    EXPECT_EQ(database.lastError(), "attachment route conflict");
    EXPECT_EQ(database.exec(routeFor("account")), kRefused);
    EXPECT_EQ(database.lastError(), "attachment route conflict");
    // The counts confirm that the refused inserts left nothing behind: one account route and one
    // device route remain.
    EXPECT_EQ(countRows(database, "account_attachment_routes"), 1);
    EXPECT_EQ(countRows(database, "runtime_attachment_descriptor_routes"), 1);
}

TEST(SchemaCascades, DeletingAnOutboxEntryTakesItsSideRowsWithIt) {
    RuntimeSchemaDatabase database;
    // Both archive context tables take the same ten values, so the text is shared and appended to
    // each INSERT.
    const std::string archive = "VALUES('o1', 'u2', 'd2', zeroblob(65), 1, zeroblob(65), zeroblob(12),"
                                " zeroblob(16), zeroblob(8), 't');";
    // Parents come before the rows that name them: o1 is first, and transfer t1 precedes the
    // descriptor row that links it to o1.
    const std::string rows[] = {
        outboxRow("o1", "s1"),
        "INSERT INTO runtime_outbox_relation_bindings VALUES('o1', 1);",
        "INSERT INTO runtime_established_outbox_sessions VALUES('o1', X'01');",
        "INSERT INTO runtime_outbound_routes VALUES('o1', '10042', '10043', 'd2');",
        "INSERT INTO runtime_pending_direct_outbound_routes VALUES('o1', '10042', '10043');",
        "INSERT INTO runtime_history_archive_context " + archive,
        "INSERT INTO runtime_sender_history_archive_context " + archive,
        TransferRow::outgoing(6).sql(),
        "INSERT INTO runtime_attachment_descriptor_outbox VALUES('t1', 'o1');",
    };
    for (const std::string& row : rows) {
        ASSERT_EQ(database.exec(row), kAccepted) << row << "\n" << database.lastError();
    }
    ASSERT_EQ(database.exec("DELETE FROM runtime_outbox WHERE outbox_id='o1';"), kAccepted) << database.lastError();
    for (const char* table : {"runtime_outbox_relation_bindings", "runtime_established_outbox_sessions",
                              "runtime_outbound_routes", "runtime_pending_direct_outbound_routes",
                              "runtime_history_archive_context", "runtime_sender_history_archive_context",
                              "runtime_attachment_descriptor_outbox"}) {
        EXPECT_EQ(countRows(database, table), 0) << table;
    }
    // The descriptor row linked t1 to o1. Deleting the outbox entry removes that link, but the
    // cascade does not carry on to the transfer, which outlives its message.
    EXPECT_EQ(countRows(database, "runtime_attachment_transfers"), 1);
}

// Each envelope has a different kind of dependent: e1 has context and prekey rows that go with it,
// e2 is named by stored content, and e3 by an attachment descriptor. The last two block the
// delete.
TEST(SchemaCascades, AnInboundEnvelopeGoesWithItsContextButNotWhileContentOrADescriptorNamesIt) {
    RuntimeSchemaDatabase database;
    for (const char* id : {"e1", "e2", "e3"}) {
        ASSERT_EQ(database.exec(envelopeRow(id)), kAccepted) << database.lastError();
    }
    const std::string rows[] = {
        "INSERT INTO runtime_inbound_crypto_context(envelope_id, route) VALUES('e1', 0);",
        "INSERT INTO local_one_time_prekey_consumptions(envelope_id, prekey_id) VALUES('e1', 42);",
        "INSERT INTO runtime_unsupported_message_contents VALUES('e2', X'01', 'unsupported');",
        TransferRow::incoming(8).sql(),
        "INSERT INTO runtime_inbound_attachment_descriptors VALUES('t1', 'e3', 'c1', 's1', 'u1', 'd1', X'');",
    };
    for (const std::string& row : rows) {
        ASSERT_EQ(database.exec(row), kAccepted) << row << "\n" << database.lastError();
    }
    ASSERT_EQ(database.exec("DELETE FROM inbound_envelopes WHERE envelope_id='e1';"), kAccepted);
    EXPECT_EQ(countRows(database, "runtime_inbound_crypto_context"), 0);
    EXPECT_EQ(countRows(database, "local_one_time_prekey_consumptions"), 0);
    EXPECT_EQ(database.exec("DELETE FROM inbound_envelopes WHERE envelope_id='e2';"), kRefused);
    EXPECT_EQ(database.exec("DELETE FROM inbound_envelopes WHERE envelope_id='e3';"), kRefused);
    // Starting from three envelopes, one delete succeeded and two were refused, so e2 and e3 are
    // left.
    EXPECT_EQ(countRows(database, "inbound_envelopes"), 2);
}

TEST(SchemaCascades, DeletingATransferTakesEveryAttachmentRowOfIt) {
    RuntimeSchemaDatabase database;
    // One transfer carries rows of both directions, which the schema accepts, so a single delete
    // covers all nine tables. The cleanup row is inserted by hand with terminal state 8 and does
    // not come from the transfer, which is in state 3.
    const std::string rows[] = {
        TransferRow::outgoing(3).sql(),
        "INSERT INTO runtime_attachment_chunks VALUES('t1', 0, 1, 'ci', 'ck');",
        "INSERT INTO runtime_attachment_upload_attempts VALUES('t1', 1, 1, 0, 'ci', 10, 0, 0);",
        "INSERT INTO runtime_attachment_prepare_intents VALUES('t1', X'');",
        "INSERT INTO runtime_attachment_descriptor_routes VALUES('t1', 'c1', '10042', 'd1', '10043', 'd2', 't', NULL);",
        "INSERT INTO runtime_inbound_attachment_artifacts VALUES('t1', 'sk', 'ci', 10);",
        "INSERT INTO runtime_attachment_artifact_cleanup VALUES('t1', 1, 8);",
        "INSERT INTO runtime_attachment_download_holds VALUES('t1');",
        "INSERT INTO runtime_attachment_reuse_decisions VALUES('t1');",
        "INSERT INTO runtime_attachment_message_correlations VALUES('t1', 'attachment:t1', NULL, NULL, NULL);",
    };
    for (const std::string& row : rows) {
        ASSERT_EQ(database.exec(row), kAccepted) << row << "\n" << database.lastError();
    }
    ASSERT_EQ(database.exec("DELETE FROM runtime_attachment_transfers;"), kAccepted) << database.lastError();
    for (const char* table : {"runtime_attachment_chunks", "runtime_attachment_upload_attempts",
                              "runtime_attachment_prepare_intents", "runtime_attachment_descriptor_routes",
                              "runtime_inbound_attachment_artifacts", "runtime_attachment_artifact_cleanup",
                              "runtime_attachment_download_holds", "runtime_attachment_reuse_decisions",
                              "runtime_attachment_message_correlations"}) {
        EXPECT_EQ(countRows(database, table), 0) << table;
    }

    // An inbound descriptor also needs an envelope, so it gets a second round with a new transfer.
    ASSERT_EQ(database.exec(TransferRow::incoming(8, "'t2'").sql()), kAccepted);
    ASSERT_EQ(database.exec(envelopeRow("e1")), kAccepted);
    ASSERT_EQ(database.exec("INSERT INTO runtime_inbound_attachment_descriptors VALUES('t2', 'e1', 'c1', 's1', 'u1',"
                            " 'd1', X'');"),
              kAccepted);
    ASSERT_EQ(database.exec("DELETE FROM runtime_attachment_transfers;"), kAccepted);
    // The descriptor goes with its transfer, although the same kind of row blocks the deletion of
    // its envelope. Its two references behave differently on delete, and both behaviours are
    // relied on.
    EXPECT_EQ(countRows(database, "runtime_inbound_attachment_descriptors"), 0);
}

TEST(SchemaCascades, ReferencedRowsAreKeptUnlessTheirReferenceCascades) {
    RuntimeSchemaDatabase database;
    // Two different 64-digit identities keep the cases apart: the first cache entry is named by a
    // source alias, the second by reuse material.
    const std::string content = "'0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef'";
    const std::string other = "'fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210'";
    // The order matters, since a row must follow the one it refers to. The longest chain is
    // projection p1, the default id of ProjectionRow, then history message hm1 that names it, then
    // the page item that names hm1.
    const std::string rows[] = {
        "INSERT INTO runtime_media_cache_entries VALUES(" + content + ", 'k1', 10);",
        "INSERT INTO runtime_media_source_aliases VALUES('s1', " + content + ", X'');",
        "INSERT INTO runtime_media_cache_entries VALUES(" + other + ", 'k2', 10);",
        "INSERT INTO runtime_media_reuse_materials VALUES(" + other + ", " + other + ", zeroblob(16), 10, 1, X'', X'01');",
        "INSERT INTO remote_identity_trust VALUES('10042', 'd1', 'key', 0, 1);",
        "INSERT INTO session_identity_binding VALUES(X'01', '10042', 'd1', 'key', 1, 0, 0);",
        "INSERT INTO runtime_message_mutations VALUES('mu1', 'c1', 'm1', 1, 1, 0, NULL, 't', 1, 0);",
        "INSERT INTO runtime_message_tombstones VALUES('m1', 'c1', 1, 'mu1', 1);",
        "INSERT INTO runtime_critical_application_events VALUES('u1', 'd1', 'r1', 'chat.unread', X'01', 1);",
        "INSERT INTO runtime_critical_relation_decisions VALUES('u1', 'd1', 'r1', 'c1', 1, 1, 1);",
        ProjectionRow().sql(),
        "INSERT INTO runtime_history_messages VALUES('hm1', 'cm1', 'c1', 'u1', '10042', 'd1', zeroblob(65), 'u2',"
        " 'd2', 1, zeroblob(65), zeroblob(12), zeroblob(16), zeroblob(8), 't', 'p1', 1);",
        "INSERT INTO runtime_history_page_commits VALUES('c1', 'q1', NULL, 1, 1, 't');",
        "INSERT INTO runtime_history_page_items VALUES('c1', 'q1', 0, 'hm1');",
    };
    for (const std::string& row : rows) {
        ASSERT_EQ(database.exec(row), kAccepted) << row << "\n" << database.lastError();
    }
    // Alias s1 still names this entry. A refused delete removes nothing, so the later checks run
    // on the same rows.
    EXPECT_EQ(database.exec("DELETE FROM runtime_media_cache_entries WHERE content_identity=" + content + ";"),
              kRefused);
    // Reuse material has no foreign key: its cache entry may go, and the material stays.
    EXPECT_EQ(database.exec("DELETE FROM runtime_media_cache_entries WHERE content_identity=" + other + ";"),
              kAccepted);
    EXPECT_EQ(countRows(database, "runtime_media_reuse_materials"), 1);
    // These four deletes are each blocked by one row: the session binding holds the trusted
    // identity, the tombstone holds mutation mu1, hm1 holds projection p1, and the page item holds
    // hm1.
    EXPECT_EQ(database.exec("DELETE FROM remote_identity_trust;"), kRefused);
    EXPECT_EQ(database.exec("DELETE FROM runtime_message_mutations;"), kRefused);
    EXPECT_EQ(database.exec("DELETE FROM runtime_projections;"), kRefused);
    EXPECT_EQ(database.exec("DELETE FROM runtime_history_messages;"), kRefused);
    // The cascades of the critical event and page tables.
    EXPECT_EQ(database.exec("DELETE FROM runtime_critical_application_events;"), kAccepted);
    EXPECT_EQ(countRows(database, "runtime_critical_relation_decisions"), 0);
    // Deleting the page commit also removes its item, the last row that names hm1.
    EXPECT_EQ(database.exec("DELETE FROM runtime_history_page_commits;"), kAccepted);
    EXPECT_EQ(countRows(database, "runtime_history_page_items"), 0);
    // The same statement was refused above. It succeeds now because the page item is gone, so this
    // check must stay after the page commit is deleted.
    EXPECT_EQ(database.exec("DELETE FROM runtime_history_messages;"), kAccepted);
}

}  // namespace
}  // namespace vesk::runtime::testing
