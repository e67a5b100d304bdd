// The validators against tampered schemas: a current file whose schema lost a constraint, kept a
// leftover table or index, or holds an older form refuses to open with the validator's reason
// and stays exactly as it was.
#include "migration_fixture.h"

#include "schema/intermediate_tables.h"
#include "schema/schema_validators.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

// Rewrites the stored CREATE text of one object without touching its data, as a hand-edited or
// damaged file would have it. The connection is opened again so that SQLite reads the new text.
void rewriteStoredSql(MigrationFile& file, std::string_view name, std::string_view from, std::string_view to) {
    // A missing name yields no value here and ends the helper at the next check, before the schema
    // is opened for writing.
    const std::optional<std::string> stored =
        file.queryText("SELECT sql FROM sqlite_master WHERE name='" + std::string(name) + "';");
    ASSERT_TRUE(stored.has_value()) << name;
    // The match is byte for byte, so `from` must repeat the stored text with its line breaks and
    // spacing. Only the first occurrence is replaced.
    const std::size_t at = stored->find(from);
    // Without this stop, replace() would get npos as its position and throw std::out_of_range.
    ASSERT_NE(at, std::string::npos) << *stored;
    std::string changed = *stored;
    changed.replace(at, from.size(), to);

    // SQLite refuses an UPDATE of sqlite_master unless writable_schema is on. It is turned off
    // again below, before the file is reopened.
    ASSERT_EQ(file.exec("PRAGMA writable_schema=ON;"), SQLITE_OK);
    sqlite3_stmt* update = nullptr;
    // The new text is bound rather than pasted into the UPDATE, so quotes inside a CREATE
    // statement need no escaping.
    ASSERT_EQ(sqlite3_prepare_v2(file.db(), "UPDATE sqlite_master SET sql=?1 WHERE name=?2;", -1, &update, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(update, 1, changed.c_str(), static_cast<int>(changed.size()), SQLITE_TRANSIENT);
    // A string_view need not end in a NUL, so its length is passed explicitly.
    sqlite3_bind_text(update, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(update), SQLITE_DONE) << file.lastError();
    sqlite3_finalize(update);
    ASSERT_EQ(file.exec("PRAGMA writable_schema=OFF;"), SQLITE_OK);
    file.reopen();
}

// One way to damage a current file, with the exact reason the open must then answer. The name
// serves only to label a failing case.
struct TamperCase {
    std::string name;
    std::function<void(MigrationFile&)> tamper;
    std::string_view reason;
};

std::function<void(MigrationFile&)> run(std::string sql) {
    // The text is captured by value because the lambda outlives this call's parameter. A failing
    // ASSERT here leaves only the lambda, not the test that calls it.
    return [sql](MigrationFile& file) { ASSERT_EQ(file.exec(sql), SQLITE_OK) << file.lastError(); };
}

std::function<void(MigrationFile&)> rewrite(std::string name, std::string from, std::string to) {
    // The three strings are copied into the lambda, so the views handed to rewriteStoredSql stay
    // valid for the whole call.
    return [=](MigrationFile& file) { rewriteStoredSql(file, name, from, to); };
}

TEST(SchemaValidatorAtOpen, TamperedCurrentFileIsRefusedAndLeftUntouched) {
    // The cases differ in kind: a rule removed, an object left over, dropped or recreated in
    // another form, and text changed without a change of meaning. Writing IN (7,8,14,15) as IN (7,
    // 8, 14, 15) accepts the same values and is still refused. A fragment passed to rewrite() must
    // match the stored CREATE text exactly, so a reworded table definition needs its case here
    // reworded too.
    const std::vector<TamperCase> cases = {
        // The version-2 probe, reached through the chain from version 47, finds the rule gone.
        {"binding without its state and block reason rule",
         rewrite("session_identity_binding",
                 ",\n  CHECK((state = 0 AND block_reason = 0) OR (state = 1 AND block_reason != 0))", ""),
         "sqlite_security_schema_constraint_invalid"},
        // The version-1 probe's envelope row, reached the same way, meets the current columns.
        {"inbound envelopes accepting an empty ciphertext",
         rewrite("inbound_envelopes", "ciphertext BLOB NOT NULL CHECK(length(ciphertext) > 0)",
                 "ciphertext BLOB NOT NULL"),
         "sqlite_schema_constraint_invalid"},
        {"leftover projection rebuild", run("CREATE TABLE runtime_projections_v18(projection_id TEXT);"),
         "sqlite_schema_legacy_artifact_present"},
        {"completion generation declared INT",
         rewrite("runtime_outbox_completions", "generation INTEGER NOT NULL", "generation INT NOT NULL"),
         "sqlite_outbox_completion_schema_layout_invalid"},
        {"reply target index made unique",
         run("DROP INDEX runtime_projections_reply_target; CREATE UNIQUE INDEX runtime_projections_reply_target"
             " ON runtime_projections(conversation_id, generation, reply_to_message_id);"),
         "sqlite_message_reply_schema_invalid"},
        {"reply target allowed to be empty",
         rewrite("runtime_projections",
                 "reply_to_message_id TEXT CHECK(reply_to_message_id IS NULL OR length(reply_to_message_id)>0)",
                 "reply_to_message_id TEXT"),
         "sqlite_message_reply_constraint_invalid"},
        {"quarantined replays without their columns",
         run("DROP TABLE runtime_quarantined_replay_records;"
             "CREATE TABLE runtime_quarantined_replay_records(recipient_user_id TEXT);"),
         "sqlite_quarantined_replay_record_schema_invalid"},
        {"send-ended trigger missing", run("DROP TRIGGER runtime_attachment_send_ended;"),
         "sqlite_message_kind_schema_invalid"},
        {"cleanup CHECK written with spaces",
         rewrite("runtime_attachment_artifact_cleanup", "IN (7,8,14,15)", "IN (7, 8, 14, 15)"),
         "sqlite_attachment_cache_schema_invalid"},
        {"reuse material still going with its cache entry",
         run("DROP TABLE runtime_media_reuse_materials;" + std::string(schema::runtimeMediaReuseMaterialsV42.sql) + ";"),
         "sqlite_media_reuse_outlives_copy_invalid"},
        {"first account copy table left", run("CREATE TABLE account_copy_applied(profile TEXT);"),
         "sqlite_account_copy_v1_tables_exist"},
        {"incoming attachment ids still unique",
         run(std::string(schema::idxRuntimeAttachmentTransfersAttachmentIdV42.sql) + ";"),
         "sqlite_inbound_attachment_identity_shared_invalid"},
        {"relation decisions without the deleted account",
         rewrite("runtime_direct_relation_decisions", "BETWEEN 1 AND 5", "BETWEEN 1 AND 4"),
         "sqlite_account_deleted_decision_invalid"},
        // V58 runs in the part of the final stage whose failures all read as the account schema's.
        {"inbound correlation index with its conditions swapped",
         rewrite("runtime_attachment_message_correlations_inbound_message",
                 "WHERE message_id IS NOT NULL AND outbox_id IS NULL",
                 "WHERE outbox_id IS NULL AND message_id IS NOT NULL"),
         "sqlite_account_security_schema_invalid"},
    };
    for (const TamperCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own copy of the current file, so no damage carries over into the next
        // one.
        MigrationFile file;
        file.overwrite(currentFileBytes());
        c.tamper(file);
        // An ASSERT inside the tamper function returns from that function alone. Without this
        // check the loop would go on to migrate a file that was not damaged as intended.
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        // The bytes are taken after the tampering, so the comparison below covers just what
        // migrate() does.
        const std::vector<char> before = file.bytes();
        // The result is the refusal's reason; an empty string would mean that the damaged file was
        // accepted.
        EXPECT_EQ(file.migrate(), c.reason);
        // A nonzero autocommit flag means that the refusal left no transaction open on the
        // connection.
        EXPECT_NE(sqlite3_get_autocommit(file.db()), 0);
        EXPECT_EQ(file.bytes(), before);
    }
}

// Runs one validator inside a transaction that is rolled back afterwards; returns its reason.
std::string validate(MigrationFile& file, bool (*validator)(sqlite3*, std::string&)) {
    EXPECT_EQ(file.exec("BEGIN IMMEDIATE;"), SQLITE_OK);
    std::string reason;
    const bool valid = validator(file.db(), reason);
    // The two answers have to agree: true comes with an empty reason, and false with a reason that
    // is filled in. Callers can therefore compare the reason alone.
    EXPECT_EQ(valid, reason.empty());
    EXPECT_EQ(file.exec("ROLLBACK;"), SQLITE_OK);
    return reason;
}

TEST(SchemaValidatorDirect, CorrelationIndexTextIsComparedByteForByte) {
    MigrationFile file;
    file.overwrite(currentFileBytes());
    // The untouched file passes first, so the refusal further down can come only from the
    // rewritten index.
    EXPECT_EQ(validate(file, validateSchemaV58), "");
    rewriteStoredSql(file, "runtime_attachment_message_correlations_inbound_message",
                     "WHERE message_id IS NOT NULL AND outbox_id IS NULL",
                     "WHERE outbox_id IS NULL AND message_id IS NOT NULL");
    // AND gives the same result in either order, so both indexes cover the same rows and only a
    // comparison of text tells them apart. Called directly, the validator gives its own reason;
    // the same damage met while opening a file reads as the account schema's.
    EXPECT_EQ(validate(file, validateSchemaV58), "sqlite_attachment_message_correlation_schema_invalid");
}

TEST(SchemaValidatorDirect, AttachmentIdIndexIsOptionalAt26AndForbiddenAt73) {
    MigrationFile at26;
    ASSERT_EQ(at26.migrateTo(26), "");
    // The file as migrated to 26 has this index, since the DROP succeeds. Validation must still
    // pass once it is gone.
    ASSERT_EQ(at26.exec("DROP INDEX idx_runtime_attachment_transfers_attachment_id;"), SQLITE_OK);
    EXPECT_EQ(validate(at26, validateSchemaV26), "");

    MigrationFile at73;
    ASSERT_EQ(at73.migrateTo(73), "");
    // Version 73 passes as migrated; adding the one index afterwards is what turns the answer into
    // a refusal.
    EXPECT_EQ(validate(at73, validateSchemaV73), "");
    ASSERT_EQ(at73.exec(std::string(schema::idxRuntimeAttachmentTransfersAttachmentIdV42.sql) + ";"), SQLITE_OK);
    EXPECT_EQ(validate(at73, validateSchemaV73), "sqlite_inbound_attachment_identity_shared_invalid");
}

// A predecessor's failure is reported with the predecessor's code.
TEST(SchemaValidatorDirect, PredecessorReasonStands) {
    MigrationFile file;
    file.overwrite(currentFileBytes());
    rewriteStoredSql(file, "session_identity_binding",
                     ",\n  CHECK((state = 0 AND block_reason = 0) OR (state = 1 AND block_reason != 0))", "");
    // V44 answers with the security schema's code, the same one this damage gives when a file is
    // opened.
    EXPECT_EQ(validate(file, validateSchemaV44), "sqlite_security_schema_constraint_invalid");
    // V74 accepts the very same file, so its success says nothing about the rule that V44 misses.
    // Calling a later validator directly does not stand in for the earlier ones.
    EXPECT_EQ(validate(file, validateSchemaV74), "");
}

}  // namespace
}  // namespace vesk::runtime::testing
