/*
 * Joins three table definitions taken from elsewhere with two spelled out here, which keep the
 * early shapes of tables that later changed. The text is put together on the first call, and later
 * calls get the same string.
 */
#include "schema/base_schema_v1.h"

#include "schema/runtime_tables.h"

namespace vesk::runtime {

namespace schema {

// The CHECK refuses a zero-length ciphertext, so X'' fails where X'01' passes, while state has no
// range check in this form.
constexpr SchemaObject inboundEnvelopesV1{SchemaObjectType::table, "inbound_envelopes", "inbound_envelopes",
    "CREATE TABLE inbound_envelopes(\n"
    "  envelope_id TEXT PRIMARY KEY NOT NULL,\n"
    "  conversation_id TEXT NOT NULL,\n"
    "  sender_user_id TEXT NOT NULL,\n"
    "  sender_device_id TEXT NOT NULL,\n"
    "  recipient_user_id TEXT NOT NULL,\n"
    "  recipient_device_id TEXT NOT NULL,\n"
    "  ciphertext BLOB NOT NULL CHECK(length(ciphertext) > 0),\n"
    "  ciphertext_format TEXT NOT NULL,\n"
    "  received_at TEXT NOT NULL,\n"
    "  state INTEGER NOT NULL,\n"
    "  session_key BLOB,\n"
    "  message_id TEXT,\n"
    "  last_error_code TEXT,\n"
    "  generation INTEGER NOT NULL\n"
    ")"};

// client_message_id is unique over the whole table here, whatever the direction or conversation,
// though SQLite lets many rows hold NULL in it.
constexpr SchemaObject runtimeProjectionsV1{SchemaObjectType::table, "runtime_projections", "runtime_projections",
    "CREATE TABLE runtime_projections(\n"
    "  projection_id TEXT PRIMARY KEY NOT NULL,\n"
    "  message_id TEXT,\n"
    "  conversation_id TEXT NOT NULL,\n"
    "  client_message_id TEXT UNIQUE,\n"
    "  body BLOB NOT NULL CHECK(length(body) > 0),\n"
    "  created_at TEXT NOT NULL,\n"
    "  direction INTEGER NOT NULL,\n"
    "  state INTEGER NOT NULL,\n"
    "  source_outbox_id TEXT UNIQUE,\n"
    "  source_envelope_id TEXT UNIQUE,\n"
    "  generation INTEGER NOT NULL\n"
    ")"};

}  // namespace schema

const std::string& runtimeSchemaV1BaseSql() {
    // C++ initialises a function-local static once even when threads race to it.
    static const std::string script = [] {
        std::string out;
        for (const SchemaObject* table : {&schema::cryptoSessions, &schema::runtimeOutbox,
                 &schema::runtimeOutboxRelationBindings, &schema::inboundEnvelopesV1,
                 &schema::runtimeProjectionsV1}) {
            out += createIfNotExistsSql(*table);
            out += ";\n";
        }
        return out;
    }();
    return script;
}

}  // namespace vesk::runtime
