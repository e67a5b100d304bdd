/*
 * Turns small row descriptions into INSERT text, runs statements against a SQLite file and
 * compares the result codes through gtest. The schema is created in the constructor, so a test
 * starts with its tables in place. The row builders return text and touch no database; a row
 * exists once a test passes that text to exec. Cases of a case table share one database, and a
 * savepoint undone after each keeps its rows from the next.
 */
#include "schema_fixture.h"

#include "schema/runtime_schema.h"
#include "schema/schema_layouts.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace vesk::runtime::testing {

void createRuntimeSchema(TempDatabase& database) {
    ASSERT_EQ(database.exec("BEGIN IMMEDIATE;"), SQLITE_OK);
    for (const SchemaObject* object : runtimeSchemaObjects()) {
        // Objects run in the order listed. SQLite refuses an index or trigger whose table does not
        // exist yet, so a table has to come before them.
        ASSERT_EQ(database.exec(object->sql), SQLITE_OK) << object->name << ": " << database.lastError();
    }
    ASSERT_EQ(database.exec("COMMIT;"), SQLITE_OK);
}

RuntimeSchemaDatabase::RuntimeSchemaDatabase() {
    createRuntimeSchema(*this);
}

// Text starting with upper-case SELECT runs as given; anything else is taken as a table name, so
// "runtime_outbox" becomes "SELECT count(*) FROM runtime_outbox;". A failed query records a test
// failure and gives -1, which no real count can equal.
std::int64_t countRows(const TempDatabase& database, std::string_view tableOrQuery) {
    const std::string sql = tableOrQuery.starts_with("SELECT")
                                ? std::string(tableOrQuery)
                                : "SELECT count(*) FROM " + std::string(tableOrQuery) + ";";
    const auto value = database.queryInt(sql);
    EXPECT_TRUE(value.has_value()) << sql << ": " << database.lastError();
    return value.value_or(-1);
}

std::vector<std::int64_t> runtimeTableRowCounts(const TempDatabase& database) {
    std::vector<std::int64_t> counts;
    for (const TableLayout* layout : layouts::finalLayouts()) {
        counts.push_back(countRows(database, layout->table));
    }
    return counts;
}

void expectRowCases(TempDatabase& database, std::span<const RowCase> cases) {
    for (const RowCase& rowCase : cases) {
        SCOPED_TRACE(rowCase.name);
        ASSERT_EQ(database.exec("SAVEPOINT row_case;"), SQLITE_OK);
        bool setupOk = true;
        for (const std::string& setup : rowCase.setup) {
            const int outcome = database.exec(setup);
            EXPECT_EQ(outcome, kAccepted) << "setup: " << setup << "\n" << database.lastError();
            setupOk = setupOk && outcome == kAccepted;
        }
        // After a failed setup the statement is skipped, because its outcome would then say
        // nothing about the rule under test.
        if (setupOk) {
            EXPECT_EQ(database.exec(rowCase.statement), rowCase.expected)
                << rowCase.statement << "\n" << database.lastError();
        }
        // ROLLBACK TO undoes the rows but leaves the savepoint open; RELEASE closes it, so
        // savepoints do not nest deeper with each case.
        ASSERT_EQ(database.exec("ROLLBACK TO row_case; RELEASE row_case;"), SQLITE_OK);
    }
}

// The ids are quoted here, so callers pass o1 and not 'o1', unlike the string fields of the row
// structs.
std::string outboxRow(std::string_view outboxId, std::string_view clientMessageId) {
    return "INSERT INTO runtime_outbox(outbox_id, conversation_id, client_message_id, session_key, ciphertext,"
           " state, generation, retry_pending, last_error_code) VALUES('" +
           std::string(outboxId) + "', 'c1', '" + std::string(clientMessageId) + "', NULL, X'', 0, 1, 0, NULL);";
}

std::string envelopeRow(std::string_view envelopeId) {
    return "INSERT INTO inbound_envelopes(envelope_id, conversation_id, sender_user_id, sender_device_id,"
           " recipient_user_id, recipient_device_id, ciphertext, ciphertext_format, received_at, state,"
           " session_key, message_id, last_error_code, generation, delivery_ack_pending, resume_cursor) VALUES('" +
           std::string(envelopeId) +
           "', 'c1', 'u1', 'd1', 'u2', 'd2', X'01', 'f', '2024-01-02T03:04:05.000000Z', 1, NULL, NULL, NULL, 1,"
           " 0, NULL);";
}

// String fields are pasted in unchanged and need their own quotes. The values must keep the order
// of the column list; generation is fixed at 1.
std::string ProjectionRow::sql() const {
    return "INSERT INTO runtime_projections(projection_id, message_id, conversation_id, client_message_id, body,"
           " created_at, direction, state, source_outbox_id, source_envelope_id, generation,"
           " source_history_message_id, reply_to_message_id, kind, attachment_transfer_id) VALUES(" +
           id + ", " + messageId + ", " + conversation + ", " + clientMessageId + ", " + body +
           ", '2024-01-02T03:04:05.000000Z', " + std::to_string(direction) + ", " + std::to_string(state) + ", " +
           outbox + ", " + envelope + ", 1, " + history + ", " + replyTo + ", " + std::to_string(kind) + ", " +
           transfer + ");";
}

std::string TransferRow::sql() const {
    return "INSERT INTO runtime_attachment_transfers(transfer_id, direction, state, generation, chunk_count,"
           " retry_pending, retry_state, last_error_code, source_storage_key, source_content_identity,"
           " source_byte_length, attachment_id, opaque_crypto_record) VALUES(" +
           id + ", " + std::to_string(direction) + ", " + std::to_string(state) + ", 1, 1, " +
           std::to_string(retryPending) + ", " + retryState + ", " + error + ", " + sourceKey + ", " +
           sourceIdentity + ", " + sourceLength + ", " + attachmentId + ", " + cryptoRecord + ");";
}

TransferRow& TransferRow::withSource() {
    sourceKey = "'source-key'";
    sourceIdentity = "'source-identity'";
    sourceLength = "10";
    return *this;
}

TransferRow& TransferRow::withAttachment() {
    attachmentId = std::string(kAttachmentId);
    cryptoRecord = "X'01'";
    return *this;
}

TransferRow TransferRow::outgoing(int state, std::string id) {
    TransferRow row;
    row.id = std::move(id);
    row.direction = 0;
    row.state = state;
    if (state == 13) {
        row.retryPending = 1;
        row.retryState = "2";
        row.error = "'network'";
    } else if (state == 14) {
        row.error = "'failed'";
    }
    // State 0 has neither group of fields, state 1 has the source, and from 2 up both are set,
    // which includes 13, 14 and 15.
    if (state == 1) {
        row.withSource();
    } else if (state >= 2) {
        row.withSource().withAttachment();
    }
    return row;
}

// The source fields stay NULL and the attachment fields are set in every state. The retry state
// for 13 is 9 here, against 2 for outgoing.
TransferRow TransferRow::incoming(int state, std::string id) {
    TransferRow row;
    row.id = std::move(id);
    row.direction = 1;
    row.state = state;
    if (state == 13) {
        row.retryPending = 1;
        row.retryState = "9";
        row.error = "'network'";
    } else if (state == 14) {
        row.error = "'failed'";
    }
    row.withAttachment();
    return row;
}

}  // namespace vesk::runtime::testing
