// The layout, index, foreign-key and presence checks against tables built to differ from the
// expected form in one respect each.
#include "schema/attachment_tables.h"
#include "schema/runtime_tables.h"
#include "schema/schema_checks.h"
#include "schema/schema_layouts.h"
#include "schema_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::runtime::testing {
namespace {

// Builds SQLite tables in temporary databases and checks what the schema check functions answer
// about them. RuntimeSchemaDatabase supplies the complete current schema, mostly for expected
// matches, while TempDatabase starts empty and receives hand-written near misses. The checks
// return a plain bool that is also false for a missing object, so the tests assert that their
// CREATE statements succeeded before they trust a refusal. The near misses keep the expected table
// and index names, which leaves the difference under test as the reason for the answer. LayoutCase
// carries one such variant for the column comparison.
struct LayoutCase {
    // Passed to SCOPED_TRACE, so a failure inside the loop says which variant caused it.
    const char* name;
    // Holds only the part after the opening parenthesis. It must bring its own closing parenthesis
    // but no semicolon, because the test adds the CREATE TABLE prefix before it and the semicolon
    // after it.
    const char* createTable;
    // The answer tableHasColumns must give when the table is compared with
    // runtimeAttachmentUploadAttempts8.
    bool matches;
};

TEST(SchemaChecks, TableHasColumnsComparesEveryColumnExactly) {
    // Shared by the variants so that the table name stays right and a false answer has to come
    // from the columns.
    constexpr const char* kAttempts = "CREATE TABLE runtime_attachment_upload_attempts(";
    // The first entry is the control that must match; the later ones depart from it in one
    // respect. Some departures hardly change how SQLite behaves: INT and INTEGER give a column the
    // same affinity, yet the declared type differs as text and must be refused. The swapped case
    // has the same set of columns and shows that their position counts too. A new column in the
    // expected layout has to be added to all entries, or the refusals would no longer test what
    // their names say.
    const LayoutCase cases[] = {
        {"the expected form",
         "transfer_id TEXT PRIMARY KEY NOT NULL, generation INTEGER NOT NULL, attempt_sequence INTEGER NOT NULL,"
         " chunk_index INTEGER NOT NULL, ciphertext_identity TEXT NOT NULL, byte_length INTEGER NOT NULL,"
         " uploaded_byte_length INTEGER NOT NULL DEFAULT 0, state INTEGER NOT NULL)",
         true},
        {"INT in place of INTEGER",
         "transfer_id TEXT PRIMARY KEY NOT NULL, generation INT NOT NULL, attempt_sequence INTEGER NOT NULL,"
         " chunk_index INTEGER NOT NULL, ciphertext_identity TEXT NOT NULL, byte_length INTEGER NOT NULL,"
         " uploaded_byte_length INTEGER NOT NULL DEFAULT 0, state INTEGER NOT NULL)",
         false},
        {"one column more",
         "transfer_id TEXT PRIMARY KEY NOT NULL, generation INTEGER NOT NULL, attempt_sequence INTEGER NOT NULL,"
         " chunk_index INTEGER NOT NULL, ciphertext_identity TEXT NOT NULL, byte_length INTEGER NOT NULL,"
         " uploaded_byte_length INTEGER NOT NULL DEFAULT 0, state INTEGER NOT NULL, extra TEXT)",
         false},
        {"one column fewer",
         "transfer_id TEXT PRIMARY KEY NOT NULL, generation INTEGER NOT NULL, attempt_sequence INTEGER NOT NULL,"
         " chunk_index INTEGER NOT NULL, ciphertext_identity TEXT NOT NULL, byte_length INTEGER NOT NULL,"
         " uploaded_byte_length INTEGER NOT NULL DEFAULT 0)",
         false},
        {"DEFAULT missing",
         "transfer_id TEXT PRIMARY KEY NOT NULL, generation INTEGER NOT NULL, attempt_sequence INTEGER NOT NULL,"
         " chunk_index INTEGER NOT NULL, ciphertext_identity TEXT NOT NULL, byte_length INTEGER NOT NULL,"
         " uploaded_byte_length INTEGER NOT NULL, state INTEGER NOT NULL)",
         false},
        {"another DEFAULT",
         "transfer_id TEXT PRIMARY KEY NOT NULL, generation INTEGER NOT NULL, attempt_sequence INTEGER NOT NULL,"
         " chunk_index INTEGER NOT NULL, ciphertext_identity TEXT NOT NULL, byte_length INTEGER NOT NULL,"
         " uploaded_byte_length INTEGER NOT NULL DEFAULT 1, state INTEGER NOT NULL)",
         false},
        {"a DEFAULT where none is expected",
         "transfer_id TEXT PRIMARY KEY NOT NULL, generation INTEGER NOT NULL DEFAULT 1, attempt_sequence INTEGER NOT NULL,"
         " chunk_index INTEGER NOT NULL, ciphertext_identity TEXT NOT NULL, byte_length INTEGER NOT NULL,"
         " uploaded_byte_length INTEGER NOT NULL DEFAULT 0, state INTEGER NOT NULL)",
         false},
        {"NOT NULL missing",
         "transfer_id TEXT PRIMARY KEY NOT NULL, generation INTEGER, attempt_sequence INTEGER NOT NULL,"
         " chunk_index INTEGER NOT NULL, ciphertext_identity TEXT NOT NULL, byte_length INTEGER NOT NULL,"
         " uploaded_byte_length INTEGER NOT NULL DEFAULT 0, state INTEGER NOT NULL)",
         false},
        {"another primary key",
         "transfer_id TEXT NOT NULL, generation INTEGER NOT NULL, attempt_sequence INTEGER NOT NULL,"
         " chunk_index INTEGER NOT NULL, ciphertext_identity TEXT NOT NULL, byte_length INTEGER NOT NULL,"
         " uploaded_byte_length INTEGER NOT NULL DEFAULT 0, state INTEGER NOT NULL,"
         " PRIMARY KEY(transfer_id, generation))",
         false},
        {"two columns swapped",
         "transfer_id TEXT PRIMARY KEY NOT NULL, attempt_sequence INTEGER NOT NULL, generation INTEGER NOT NULL,"
         " chunk_index INTEGER NOT NULL, ciphertext_identity TEXT NOT NULL, byte_length INTEGER NOT NULL,"
         " uploaded_byte_length INTEGER NOT NULL DEFAULT 0, state INTEGER NOT NULL)",
         false},
    };
    for (const LayoutCase& layoutCase : cases) {
        SCOPED_TRACE(layoutCase.name);
        // A new database per case is needed because the cases create a table of the same name,
        // which a shared database would refuse the second time.
        TempDatabase database;
        // A failed CREATE would leave no table, and tableHasColumns would then answer false, so
        // the refusal cases would pass for the wrong reason. ASSERT_EQ ends the test at that point
        // instead.
        ASSERT_EQ(database.exec(std::string(kAttempts) + layoutCase.createTable + ";"), kAccepted)
            << database.lastError();
        EXPECT_EQ(tableHasColumns(database.db(), layouts::runtimeAttachmentUploadAttempts8), layoutCase.matches);
    }
    TempDatabase empty;
    EXPECT_FALSE(tableHasColumns(empty.db(), layouts::runtimeAttachmentUploadAttempts8)) << "missing table";
    EXPECT_FALSE(tableHasColumns(empty.db(), "PRAGMA no_such_pragma_text(", layouts::runtimeOutbox9.columns));
}

TEST(SchemaChecks, OlderLayoutsTellTheFormsOfOneTableApart) {
    RuntimeSchemaDatabase database;
    // The next lines come in pairs: two layouts of one table are compared with the same database,
    // and exactly one may match. If the comparison overlooked the difference between them, both
    // would be accepted and a caller could not tell which form a database has.
    EXPECT_TRUE(tableHasColumns(database.db(), layouts::runtimeProjections17));
    EXPECT_FALSE(tableHasColumns(database.db(), layouts::runtimeProjections15));
    EXPECT_TRUE(tableHasColumns(database.db(), layouts::inboundEnvelopes16));
    EXPECT_FALSE(tableHasColumns(database.db(), layouts::inboundEnvelopes15));
    EXPECT_TRUE(tableHasColumns(database.db(), layouts::runtimeDeviceEnrollment6));
    EXPECT_FALSE(tableHasColumns(database.db(), layouts::runtimeDeviceEnrollment6r));
    // The last two layouts have no accepted counterpart here. A false answer says that the
    // database does not hold the table in that form; a missing table would give the same answer.
    EXPECT_FALSE(tableHasColumns(database.db(), layouts::runtimeOutboundMessageMutations17));
    EXPECT_FALSE(tableHasColumns(database.db(), layouts::runtimeAttachmentTransfers12));
}

TEST(SchemaChecks, UniqueColumnIndexComesFromAUniqueConstraintNotAWiderIndex) {
    TempDatabase columnUnique;
    ASSERT_EQ(columnUnique.exec("CREATE TABLE runtime_outbox(outbox_id TEXT PRIMARY KEY NOT NULL,"
                                " client_message_id TEXT UNIQUE NOT NULL, conversation_id TEXT);"),
              kAccepted);
    // A UNIQUE constraint on a column makes SQLite create an automatic unique index on that column
    // alone, and this is what the check finds. No CREATE INDEX statement is needed.
    EXPECT_TRUE(uniqueColumnIndexExists(columnUnique.db(), "runtime_outbox", "client_message_id"));
    // A TEXT primary key is backed by an automatic unique index as well. An INTEGER PRIMARY KEY in
    // an ordinary table would have none, since it is the rowid itself.
    EXPECT_TRUE(uniqueColumnIndexExists(columnUnique.db(), "runtime_outbox", "outbox_id"));
    EXPECT_FALSE(uniqueColumnIndexExists(columnUnique.db(), "runtime_outbox", "conversation_id"));

    TempDatabase wide;
    // Two decoys for client_message_id: a unique index over a pair of columns and a plain index on
    // the column itself. Neither makes the column unique, since the rows ('c1', 's') and ('c2',
    // 's') would fit side by side.
    ASSERT_EQ(wide.exec("CREATE TABLE runtime_outbox(outbox_id TEXT PRIMARY KEY NOT NULL,"
                        " client_message_id TEXT NOT NULL, conversation_id TEXT,"
                        " UNIQUE(conversation_id, client_message_id));"
                        "CREATE INDEX plain_client ON runtime_outbox(client_message_id);"),
              kAccepted);
    EXPECT_FALSE(uniqueColumnIndexExists(wide.db(), "runtime_outbox", "client_message_id"));
    // The same column is found once uniqueness is not asked for, so the refusal above is due to
    // the kind of index and not to a missing one.
    EXPECT_TRUE(indexHasColumns(wide.db(), "runtime_outbox", {"client_message_id"}));
    EXPECT_TRUE(uniqueIndexHasColumns(wide.db(), "runtime_outbox", {"conversation_id", "client_message_id"}, false));
    // The constraint was declared with conversation_id first. The same two columns in the other
    // order count as a different index.
    EXPECT_FALSE(uniqueIndexHasColumns(wide.db(), "runtime_outbox", {"client_message_id", "conversation_id"}, false));
}

TEST(SchemaChecks, APartialUniqueIndexIsNotAPlainOne) {
    RuntimeSchemaDatabase database;
    sqlite3* db = database.db();
    // The last argument states whether the index must be partial, that is, have a WHERE clause.
    // Asking for both values on the same columns shows that a partial index does not pass for a
    // full one; the three-column index below gives the opposite pair of answers.
    EXPECT_TRUE(uniqueIndexHasColumns(db, "runtime_projections", {"client_message_id"}, true));
    EXPECT_FALSE(uniqueIndexHasColumns(db, "runtime_projections", {"client_message_id"}, false));
    EXPECT_TRUE(uniqueIndexHasColumns(db, "runtime_projections",
                                      {"conversation_id", "direction", "client_message_id"}, false));
    EXPECT_FALSE(uniqueIndexHasColumns(db, "runtime_projections",
                                       {"conversation_id", "direction", "client_message_id"}, true));
    // A partial unique index still shows a unique column.
    EXPECT_TRUE(uniqueColumnIndexExists(db, "runtime_projections", "message_id"));
    // Order matters for lookups: an index that begins with state can serve a search by state,
    // which one beginning with transfer_id cannot.
    EXPECT_TRUE(indexHasColumns(db, "runtime_attachment_transfers", {"state", "transfer_id"}));
    EXPECT_FALSE(indexHasColumns(db, "runtime_attachment_transfers", {"transfer_id", "state"}));
}

TEST(SchemaChecks, NamedIndexesMustHaveTheirKindColumnsAndStoredText) {
    RuntimeSchemaDatabase database;
    sqlite3* db = database.db();
    EXPECT_TRUE(plainIndexMatches(db, "runtime_projections", "runtime_projections_conversation_chronology",
                                  {"conversation_id", "generation", "created_at", "projection_id"}));
    // The first three of the four indexed columns are not enough. The list must be complete, not
    // just a leading part.
    EXPECT_FALSE(plainIndexMatches(db, "runtime_projections", "runtime_projections_conversation_chronology",
                                   {"conversation_id", "generation", "created_at"}));
    // Name and columns are right, but the index belongs to runtime_projections, so asking for it
    // on another table must fail.
    EXPECT_FALSE(plainIndexMatches(db, "runtime_outbox", "runtime_projections_conversation_chronology",
                                   {"conversation_id", "generation", "created_at", "projection_id"}));
    // The previous test finds these columns in a unique index without a WHERE clause. Name, table
    // and columns therefore fit, and being unique is what rules it out as a plain index.
    EXPECT_FALSE(plainIndexMatches(db, "runtime_projections", "runtime_projections_scoped_client_message_id",
                                   {"conversation_id", "direction", "client_message_id"}));
    EXPECT_TRUE(partialUniqueIndexMatches(db, "runtime_attachment_message_correlations",
                                          "runtime_attachment_message_correlations_inbound_message", {"message_id"},
                                          schema::runtimeAttachmentMessageCorrelationsInboundMessage.sql));
    EXPECT_TRUE(partialUniqueIndexMatches(db, "runtime_attachment_message_correlations",
                                          "runtime_attachment_message_correlations_outbound_message", {"message_id"},
                                          schema::runtimeAttachmentMessageCorrelationsOutboundMessage.sql));
    // The inbound and outbound indexes share table, column and kind. Passing the outbound text for
    // the inbound name leaves the stored CREATE text as the one thing that can tell them apart.
    EXPECT_FALSE(partialUniqueIndexMatches(db, "runtime_attachment_message_correlations",
                                           "runtime_attachment_message_correlations_inbound_message", {"message_id"},
                                           schema::runtimeAttachmentMessageCorrelationsOutboundMessage.sql));
    // The index is unique but not partial, so even its own CREATE text does not get it accepted.
    EXPECT_FALSE(partialUniqueIndexMatches(db, "runtime_projections", "runtime_projections_scoped_client_message_id",
                                           {"conversation_id", "direction", "client_message_id"},
                                           schema::runtimeProjectionsScopedClientMessageId.sql));

    // A plain index created UNIQUE, and a partial index whose WHERE differs in its order only.
    TempDatabase variant;
    // The tables come from the schema texts and must precede the indexes on them. The two indexes
    // are written out under their real names, so the checks find them and have to refuse them for
    // their kind or text.
    ASSERT_EQ(variant.exec(std::string(schema::runtimeProjections.sql) + ";" +
                           std::string(schema::runtimeAttachmentTransfers.sql) + ";" +
                           std::string(schema::runtimeAttachmentMessageCorrelations.sql) + ";" +
                           "CREATE UNIQUE INDEX runtime_projections_conversation_chronology ON"
                           " runtime_projections(conversation_id, generation, created_at, projection_id);"
                           "CREATE UNIQUE INDEX runtime_attachment_message_correlations_inbound_message\n"
                           "ON runtime_attachment_message_correlations(message_id)\n"
                           "WHERE outbox_id IS NULL AND message_id IS NOT NULL;"),
              kAccepted)
        << variant.lastError();
    EXPECT_FALSE(plainIndexMatches(variant.db(), "runtime_projections", "runtime_projections_conversation_chronology",
                                   {"conversation_id", "generation", "created_at", "projection_id"}));
    // Swapping the two sides of AND selects the same rows, but SQLite keeps the WHERE clause as it
    // was written. The comparison is on that text, so an equivalent condition is still a mismatch.
    EXPECT_FALSE(partialUniqueIndexMatches(variant.db(), "runtime_attachment_message_correlations",
                                           "runtime_attachment_message_correlations_inbound_message", {"message_id"},
                                           schema::runtimeAttachmentMessageCorrelationsInboundMessage.sql));
}

TEST(SchemaChecks, TheSessionBindingForeignKeyIsExactlyTheTrustKey) {
    RuntimeSchemaDatabase database;
    EXPECT_TRUE(sessionBindingReferencesTrust(database.db()));

    constexpr const char* kColumns =
        "session_key BLOB PRIMARY KEY NOT NULL, remote_user_number TEXT NOT NULL, remote_device_id TEXT NOT NULL";
    // The constraints text starts with a comma because it is appended directly to kColumns; an
    // empty text leaves a table without a foreign key. The last variant contains the right key
    // plus another one, which shows that finding the right key is not sufficient.
    const struct {
        const char* name;
        const char* constraints;
    } variants[] = {
        {"no foreign key", ""},
        {"columns crossed",
         ", FOREIGN KEY(remote_device_id, remote_user_number)"
         " REFERENCES remote_identity_trust(remote_user_number, remote_device_id)"},
        {"one column only", ", FOREIGN KEY(remote_user_number) REFERENCES remote_identity_trust(remote_user_number)"},
        {"another table",
         ", FOREIGN KEY(remote_user_number, remote_device_id) REFERENCES other_trust(remote_user_number, remote_device_id)"},
        {"a second foreign key",
         ", FOREIGN KEY(remote_user_number, remote_device_id)"
         " REFERENCES remote_identity_trust(remote_user_number, remote_device_id),"
         " FOREIGN KEY(session_key) REFERENCES crypto_sessions(session_key)"},
    };
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.name);
        TempDatabase other;
        // Appended in steps: GCC 12 warns falsely (-Warray-bounds) on a chain of + over a literal.
        std::string table = "CREATE TABLE session_identity_binding(";
        table += kColumns;
        table += variant.constraints;
        table += ");";
        // SQLite does not look for the referenced table when it creates a foreign key, so these
        // statements succeed although none of the parent tables exists in this database.
        ASSERT_EQ(other.exec(table), kAccepted)
            << other.lastError();
        EXPECT_FALSE(sessionBindingReferencesTrust(other.db()));
    }
}

TEST(SchemaChecks, PresenceChecksLookAtTypeAndName) {
    RuntimeSchemaDatabase database;
    sqlite3* db = database.db();
    EXPECT_TRUE(schemaObjectExists(db, "table", "runtime_outbox"));
    // The name exists, but as a table. Type and name have to fit together.
    EXPECT_FALSE(schemaObjectExists(db, "index", "runtime_outbox"));
    EXPECT_TRUE(schemaObjectExists(db, "index", "idx_runtime_attachment_transfers_recovery"));
    EXPECT_FALSE(schemaObjectExists(db, "index", "idx_runtime_attachment_transfers_attachment_id"));
    EXPECT_TRUE(triggerExists(db, "runtime_attachment_send_ended"));
    // Again an existing table name, asked for as a trigger.
    EXPECT_FALSE(triggerExists(db, "runtime_attachment_transfers"));
    // A null handle is answered with false like an absent object, so false alone does not prove
    // that a database was read.
    EXPECT_FALSE(schemaObjectExists(nullptr, "table", "runtime_outbox"));
}

}  // namespace
}  // namespace vesk::runtime::testing
