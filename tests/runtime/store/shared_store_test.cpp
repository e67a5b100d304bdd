/*
 * Supplies the common helpers for store tests: running SQL, planting rows, building mutation
 * commands and reading back single values. The insert helpers write straight to the tables through
 * a prepared statement, so a test can set up a state without going through the store's own
 * operations. The command builders fill in a fixed conversation, message and generation, leaving
 * the caller to choose what varies. After the operation under test, the small readers at the end
 * fetch one column by message or mutation id.
 */
#include "shared_store_test.h"

#include "schema/sqlite_statement.h"

#include <mutex>

namespace vesk::runtime::testing::mutation_store {

// Returns the SQLite result code, which callers compare with SQLITE_OK. The unchecked route is for
// planting values that a test wants the store to meet as already stored.
int SharedStoreTest::exec(const std::string& sql, bool unchecked) {
    return unchecked ? execUnchecked(store(), sql) : execOnStore(store(), sql);
}

std::int64_t SharedStoreTest::count(std::string_view table) {
    // -1 stands for a query that gave no value, so a failed count cannot pass for an empty table.
    return intOf("SELECT count(*) FROM " + std::string(table) + ";").value_or(-1);
}

// Derives the other ids from the message id: "m1" gives "projection:m1" and "history:m1". The
// state is always written as 1.
void insertProjection(sqlite3* connection, const ProjectionRow& row) {
    sqlite::Statement insert(connection,
                             "INSERT INTO runtime_projections(projection_id, message_id, conversation_id, body,"
                             " created_at, direction, state, generation, source_history_message_id, revision,"
                             " kind, attachment_transfer_id)"
                             " VALUES(?1, ?2, ?3, ?4, ?5, ?6, 1, ?7, ?8, ?9, ?10, ?11);");
    const std::string projectionId = "projection:" + row.messageId;
    // Kind 2 rows carry a transfer id and a NULL body; other kinds carry the body and a NULL
    // transfer id. Both bindings below depend on this flag and must stay opposite.
    const bool attachment = row.kind == 2;
    const std::vector<std::uint8_t> body = bytesOf(row.body);
    // The chain stops at the first bind that fails, and the numbers must follow the ?n places in
    // the SQL; state has none, so generation is ?7.
    const bool bound =
        insert.bindText(1, projectionId) && insert.bindText(2, row.messageId) && insert.bindText(3, row.conversationId) &&
        (attachment ? insert.bindNull(4) : insert.bindBytes(4, body)) &&
        insert.bindText(5, kCreatedAt) && insert.bindInt32(6, row.direction) &&
        insert.bindInt64(7, row.generation) && insert.bindText(8, "history:" + row.messageId) &&
        insert.bindInt64(9, row.revision) && insert.bindInt32(10, row.kind) &&
        (attachment ? insert.bindText(11, "transfer:" + row.messageId) : insert.bindNull(11));
    // A fatal assertion leaves only this helper, not the calling test, which runs on unless it
    // checks for the failure itself.
    ASSERT_TRUE(bound);
    ASSERT_EQ(insert.step(), SQLITE_DONE) << sqlite3_errmsg(connection);
}

// Records a mutation as if already handled, with the outcome the caller passes as disposition; the
// projection it refers to is not touched.
void insertMutationRow(sqlite3* connection, const MessageMutationCommand& command, std::int32_t disposition) {
    sqlite::Statement insert(connection,
                             "INSERT INTO runtime_message_mutations(mutation_id, conversation_id, message_id, kind,"
                             " author_direction, expected_revision, replacement_plaintext, mutated_at, generation,"
                             " disposition) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10);");
    // An empty replacement is stored as NULL whatever the kind, which fits commands from
    // removalCommand.
    const bool bound =
        insert.bindText(1, command.mutationId) && insert.bindText(2, command.conversationId) &&
        insert.bindText(3, command.messageId) && insert.bindInt32(4, command.kind) &&
        insert.bindInt32(5, command.authorDirection) &&
        insert.bindInt64(6, command.expectedRevision) &&
        (command.replacementPlaintext.empty() ? insert.bindNull(7)
                                              : insert.bindBytes(7, command.replacementPlaintext.bytes())) &&
        insert.bindText(8, command.mutatedAt) && insert.bindInt64(9, command.generation) &&
        insert.bindInt32(10, disposition);
    ASSERT_TRUE(bound);
    ASSERT_EQ(insert.step(), SQLITE_DONE) << sqlite3_errmsg(connection);
}

// Targets the one shared message, so several edits in a test differ by mutation id, expected
// revision, body and author. The fixed time keeps results repeatable.
MessageMutationCommand editCommand(std::string mutationId, std::uint32_t expectedRevision, std::string_view body,
                                   std::int32_t authorDirection) {
    MessageMutationCommand command;
    command.mutationId = std::move(mutationId);
    command.conversationId = kConversation;
    command.messageId = kMessage;
    command.kind = static_cast<std::int32_t>(MessageMutationKind::edit);
    command.authorDirection = authorDirection;
    command.expectedRevision = expectedRevision;
    command.replacementPlaintext = SensitiveBytes(bytesOf(body));
    command.mutatedAt = "2024-05-01T11:00:00.000000Z";
    command.generation = kGeneration;
    return command;
}

MessageMutationCommand removalCommand(MessageMutationKind kind, std::string mutationId,
                                      std::int32_t authorDirection) {
    // Starts from an edit to share the fixed fields, with expected revision 0, then replaces the
    // kind and drops the replacement text.
    MessageMutationCommand command = editCommand(std::move(mutationId), 0, "", authorDirection);
    command.kind = static_cast<std::int32_t>(kind);
    command.replacementPlaintext = SensitiveBytes();
    return command;
}

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

namespace {

// Turns m1 into 'm1', ready to follow the equals sign in the readers below.
std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";  // test ids hold no quote
}

}  // namespace

std::optional<std::string> projectionBody(sqlite3* connection, std::string_view messageId) {
    // The body is bound as bytes on insert, so it is cast to let tests compare it with plain text.
    return queryText(connection,
                     "SELECT CAST(body AS TEXT) FROM runtime_projections WHERE message_id=" + quoted(messageId));
}

std::optional<std::int64_t> projectionRevision(sqlite3* connection, std::string_view messageId) {
    return queryInt(connection, "SELECT revision FROM runtime_projections WHERE message_id=" + quoted(messageId));
}

std::optional<std::int64_t> projectionState(sqlite3* connection, std::string_view messageId) {
    // insertProjection writes state 1, so any other value here comes from a later change.
    return queryInt(connection, "SELECT state FROM runtime_projections WHERE message_id=" + quoted(messageId));
}

std::optional<std::int64_t> dispositionOf(sqlite3* connection, std::string_view mutationId) {
    return queryInt(connection,
                    "SELECT disposition FROM runtime_message_mutations WHERE mutation_id=" + quoted(mutationId));
}

std::optional<std::int64_t> tombstoneVisibility(sqlite3* connection, std::string_view messageId) {
    return queryInt(connection,
                    "SELECT visibility FROM runtime_message_tombstones WHERE message_id=" + quoted(messageId));
}

}  // namespace vesk::runtime::testing::mutation_store
