/*
 * Plants the rows that the read tests query, writing SQL straight to the store's own connection
 * under its lock. Each test starts from cleared tables and then builds what it needs, parents
 * first: a transfer before its route. Simple rows are assembled as SQL text and run through exec,
 * while projections are bound as parameters. Related ids come from the caller's id by fixed
 * prefixes, so linked rows match and a test can predict them. Ids are pasted into the SQL text
 * unescaped and so must not contain a single quote.
 */
#include "store_reads_fixture.h"

#include "schema/sqlite_statement.h"
#include "store/store_state.h"

#include <cstdio>
#include <mutex>

namespace vesk::runtime::testing::store_reads {
namespace {

// Children before parents: the account tables refer to transfers without a delete action.
constexpr char kClearSql[] =
    "DELETE FROM account_attachment_routes; DELETE FROM account_inbound_attachment_descriptors;"
    " DELETE FROM account_security_inbox; DELETE FROM runtime_attachment_transfers;"
    " DELETE FROM runtime_projections; DELETE FROM runtime_message_tombstones;"
    " DELETE FROM runtime_message_mutations; DELETE FROM runtime_conversation_reads;"
    " DELETE FROM runtime_removed_conversations; DELETE FROM runtime_attachment_descriptor_outbox;"
    " DELETE FROM runtime_outbox; DELETE FROM inbound_envelopes;";

}  // namespace

// Each field has a fixed width, so comparing the texts orders them by time. From 3600 on the
// minutes wrap to 00 and that order breaks.
std::string timeAt(int second) {
    char text[32];
    // Second 75 gives minute 75 / 60 = 1 and second 75 % 60 = 15, so
    // "2024-03-01T10:01:15.000000Z". That is 27 characters and the terminator, within the 32
    // bytes.
    std::snprintf(text, sizeof text, "2024-03-01T10:%02d:%02d.000000Z", (second / 60) % 60, second % 60);
    return text;
}

void StoreReadsTest::clear() {
    // The list names neither the chunk nor the artifact table, so it relies on those rows going
    // away together with their transfer.
    exec(kClearSql);
}

void StoreReadsTest::exec(std::string_view sql) {
    StoreState& state = store().state();
    std::lock_guard lock(state.storeLock);
    // A failed ASSERT returns from this helper alone: the test is marked as failed but its body
    // runs on. The message is read while the lock is held, before another user of the connection
    // can replace it.
    ASSERT_TRUE(sqlite::execute(state.connection, sql)) << sqlite3_errmsg(state.connection) << "\n" << sql;
}

void StoreReadsTest::execUnchecked(std::string_view sql) {
    StoreState& state = store().state();
    std::lock_guard lock(state.storeLock);
    ASSERT_TRUE(sqlite::execute(state.connection, "PRAGMA ignore_check_constraints=ON;"));
    // The result is kept instead of asserted here, because an early return would leave the checks
    // off for the rest of the suite, which shares this connection.
    const bool done = sqlite::execute(state.connection, sql);
    const std::string message = sqlite3_errmsg(state.connection);
    ASSERT_TRUE(sqlite::execute(state.connection, "PRAGMA ignore_check_constraints=OFF;"));
    ASSERT_TRUE(done) << message << "\n" << sql;
}

void StoreReadsTest::addProjection(const ProjectionRow& row) {
    StoreState& state = store().state();
    std::lock_guard lock(state.storeLock);
    sqlite::Statement statement(state.connection,
                                "INSERT INTO runtime_projections(projection_id,message_id,conversation_id,body,"
                                "created_at,direction,state,source_outbox_id,source_envelope_id,generation,kind,"
                                "attachment_transfer_id) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12);");
    // Direction 0 is outgoing. Exactly one source id is set: row "p1" gets "outbox-p1" and a NULL
    // envelope when outgoing, "envelope-p1" and a NULL outbox id otherwise.
    const bool outgoing = row.direction == 0;
    const auto* bodyBytes = reinterpret_cast<const std::uint8_t*>(row.body.data());
    const std::optional<std::string> outboxId =
        outgoing ? std::optional<std::string>("outbox-" + row.id) : std::nullopt;
    const std::optional<std::string> envelopeId =
        outgoing ? std::nullopt : std::optional<std::string>("envelope-" + row.id);
    // The chain stops at the first bind that fails. Kind 2 binds NULL as its body, so the default
    // "hello" of the row never reaches the table; other kinds store the body as a blob, even when
    // it is empty.
    const bool bound =
        statement.bindText(1, row.id) && statement.bindOptionalText(2, row.messageId) &&
        statement.bindText(3, row.conversation) &&
        (row.kind == 2 ? statement.bindNull(4)
                       : statement.bindBytes(4, std::span(bodyBytes, row.body.size()))) &&
        statement.bindText(5, row.createdAt) && statement.bindInt32(6, row.direction) &&
        statement.bindInt32(7, row.state) && statement.bindOptionalText(8, outboxId) &&
        statement.bindOptionalText(9, envelopeId) && statement.bindInt64(10, row.generation) &&
        statement.bindInt32(11, row.kind) && statement.bindOptionalText(12, row.transferId);
    ASSERT_TRUE(bound);
    // An INSERT returns no row, so success is SQLITE_DONE; a broken table rule surfaces here, with
    // the id of the row that caused it.
    ASSERT_EQ(statement.step(), SQLITE_DONE) << sqlite3_errmsg(state.connection) << " (" << row.id << ")";
}

void StoreReadsTest::addTombstone(std::string_view messageId, std::int64_t generation) {
    const std::string id(messageId);
    const std::string number = std::to_string(generation);
    // The mutation goes in first because the tombstone names it. Message "m1" in generation 7 gets
    // "mutation-m1-7"; with the generation in the id, two generations of one message don't clash.
    // The final 1 marks the mutation as applied.
    exec("INSERT INTO runtime_message_mutations(mutation_id,conversation_id,message_id,kind,author_direction,"
         "expected_revision,replacement_plaintext,mutated_at,generation,disposition) VALUES('mutation-" +
         id + "-" + number + "','conv','" + id + "',1,1,0,NULL,'2024-03-01T11:00:00.000000Z'," + number + ",1);");
    exec("INSERT INTO runtime_message_tombstones(message_id,conversation_id,visibility,mutation_id,generation)"
         " VALUES('" + id + "','conv',1,'mutation-" + id + "-" + number + "'," + number + ");");
}

// Builds a row whose optional columns fit `state`: state 0 has neither source nor crypto columns,
// state 1 has the source alone, and later states have both.
void StoreReadsTest::addOutboundTransfer(std::string_view transferId, int state, std::int64_t generation,
                                         int chunkCount, std::int64_t sourceLength) {
    const std::string id(transferId);
    const bool hasSource = state != 0;
    // Fills retry_pending, retry_state and last_error_code together. State 13 has a retry pending
    // towards state 3, state 14 keeps the error with no retry, and other states have neither.
    const std::string retry = state == 13   ? "1,3,'upload_failed'"
                              : state == 14 ? "0,NULL,'upload_failed'"
                                            : "0,NULL,NULL";
    const std::string source = hasSource ? "'source/" + id + "','source-" + id + "'," + std::to_string(sourceLength)
                                         : "NULL,NULL,NULL";
    const std::string crypto = hasSource && state != 1 ? "zeroblob(16),X'01'" : "NULL,NULL";
    // `retry` and `source` stand for three columns each and `crypto` for two, so with the five
    // leading values they make up the 13 listed columns. A change to the column list must keep
    // these groups together and in order.
    exec("INSERT INTO runtime_attachment_transfers(transfer_id,direction,state,generation,chunk_count,retry_pending,"
         "retry_state,last_error_code,source_storage_key,source_content_identity,source_byte_length,attachment_id,"
         "opaque_crypto_record) VALUES('" + id + "',0," + std::to_string(state) + "," + std::to_string(generation) +
         "," + std::to_string(chunkCount) + "," + retry + "," + source + "," + crypto + ");");
    // Chunks are numbered from 0, so the default count of 3 writes 0, 1 and 2, matching the
    // chunk_count of the row just stored.
    for (int chunk = 0; chunk < chunkCount; ++chunk) {
        exec("INSERT INTO runtime_attachment_chunks VALUES('" + id + "'," + std::to_string(chunk) + ",0,NULL,NULL);");
    }
}

void StoreReadsTest::addRoute(std::string_view transferId) {
    const std::string id(transferId);
    // The generation is fixed at 7, the default of addOutboundTransfer; a transfer added with
    // another generation gets a route that doesn't match it. The cast stores the metadata as a
    // blob, since a plain literal would be text.
    exec("INSERT INTO account_attachment_routes(profile,transfer_id,generation,submission_id,chat_id,sender_id,"
         "sender_security,sender_device,recipient_id,recipient_security,reply_id,created_at,metadata,outbox_id)"
         " VALUES('profile','" + id + "',7,'submission-" + id + "','chat','user-a','1','device-a','user-b','2','',"
         "'2024-03-01T10:00:00.000000Z',CAST('meta' AS BLOB),NULL);");
}

// An imported "VAR1" reference (attachment id and file key zero) for a one-chunk file of 1234
// bytes, the length of the stored copy addArtifact records.
constexpr char kStoreReadsInboundReference[] =
    "X'5641523101020100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000004D200040000000000010000'";

void StoreReadsTest::addInboundTransfer(std::string_view transferId, int state) {
    const std::string id(transferId);
    // Direction 1 with a single chunk and no retry pending; the chunk count has to agree with the
    // one chunk row written next.
    exec("INSERT INTO runtime_attachment_transfers(transfer_id,direction,state,generation,chunk_count,retry_pending,"
         "attachment_id,opaque_crypto_record) VALUES('" + id + "',1," + std::to_string(state) +
         ",7,1,0,zeroblob(16)," + kStoreReadsInboundReference + ");");
    exec("INSERT INTO runtime_attachment_chunks VALUES('" + id + "',0,0,NULL,NULL);");
    // The next seq is one above the highest. On an empty table max is NULL and coalesce makes it
    // 0, so the first download gets 1 and a second one 2.
    exec("INSERT INTO account_security_inbox(profile,envelope_id,message_id,seq,immutable,state,reason,sender_id,"
         "client_id) VALUES('profile','envelope-" + id + "','message-" + id + "',"
         "(SELECT coalesce(max(seq),0)+1 FROM account_security_inbox),X'01',3,'','sender-user','client-" + id + "');");
    // Repeats the envelope, message and client ids of the inbox row above, so that the two can be
    // matched; it goes in last because it refers to both the transfer and that envelope.
    exec("INSERT INTO account_inbound_attachment_descriptors(profile,transfer_id,account_envelope_id,message_id,"
         "conversation_id,client_message_id,sender_user_id,sender_device_id,reply_to_message_id,created_at,generation,"
         "application_metadata) VALUES('profile','" + id + "','envelope-" + id + "','message-" + id +
         "','conv','client-" + id + "','sender-user','sender-device',NULL,'2024-03-01T10:00:00.000000Z',7,"
         "CAST('meta-in' AS BLOB));");
}

void StoreReadsTest::addArtifact(std::string_view transferId) {
    const std::string id(transferId);
    // Without a column list the four values follow the table's own column order: transfer id,
    // storage key, content identity and length.
    exec("INSERT INTO runtime_inbound_attachment_artifacts VALUES('" + id + "','stored/" + id + "','content-" + id +
         "',1234);");
}

}  // namespace vesk::runtime::testing::store_reads
