// The account attachment tables (outbound routes, inbound descriptors) and the routine the
// migration runs to create and check them together with the two exclusivity triggers
// (schema::accountAttachmentExclusive, schema::deviceAttachmentExclusive). Statements are held
// exactly as SQLite keeps them.
#pragma once

#include "schema/attachment_tables.h"
#include "schema/schema_object.h"

#include <array>

struct sqlite3;

namespace vesk::runtime {
namespace schema {

// outbox_id stays NULL until the route is bound to an outbox row.
inline constexpr SchemaObject accountAttachmentRoutes{SchemaObjectType::table, "account_attachment_routes",
    "account_attachment_routes",
    "CREATE TABLE account_attachment_routes(profile TEXT NOT NULL,transfer_id TEXT NOT NULL UNIQUE,"
    "generation INTEGER NOT NULL CHECK(generation>0),submission_id TEXT NOT NULL,chat_id TEXT NOT NULL,"
    "sender_id TEXT NOT NULL,sender_security TEXT NOT NULL,sender_device TEXT NOT NULL,recipient_id TEXT NOT NULL,"
    "recipient_security TEXT NOT NULL,reply_id TEXT NOT NULL,created_at TEXT NOT NULL,"
    "metadata BLOB NOT NULL CHECK(length(metadata)<=16384),outbox_id TEXT,PRIMARY KEY(profile,transfer_id),"
    "UNIQUE(profile,submission_id),UNIQUE(profile,outbox_id),"
    "FOREIGN KEY(transfer_id) REFERENCES runtime_attachment_transfers(transfer_id),"
    "FOREIGN KEY(profile,outbox_id) REFERENCES account_security_outbox(profile,outbox_id))"};

// A child of account_security_inbox: rebuilding the inbox has to rebuild this table too.
inline constexpr SchemaObject accountInboundAttachmentDescriptors{SchemaObjectType::table,
    "account_inbound_attachment_descriptors", "account_inbound_attachment_descriptors",
    "CREATE TABLE account_inbound_attachment_descriptors(profile TEXT NOT NULL,transfer_id TEXT PRIMARY KEY NOT NULL,"
    "account_envelope_id TEXT NOT NULL,message_id TEXT NOT NULL,conversation_id TEXT NOT NULL,"
    "client_message_id TEXT NOT NULL,sender_user_id TEXT NOT NULL,sender_device_id TEXT NOT NULL,"
    "reply_to_message_id TEXT,created_at TEXT NOT NULL,generation INTEGER NOT NULL CHECK(generation>0),"
    "application_metadata BLOB NOT NULL CHECK(length(application_metadata)<=16384),"
    "UNIQUE(profile,account_envelope_id),UNIQUE(profile,message_id),"
    "FOREIGN KEY(profile,account_envelope_id) REFERENCES account_security_inbox(profile,envelope_id),"
    "FOREIGN KEY(transfer_id) REFERENCES runtime_attachment_transfers(transfer_id))"};

// The four objects in the order the schema routine examines (and creates) them.
inline constexpr std::array<const SchemaObject*, 4> accountAttachmentRouteObjects{&accountAttachmentRoutes,
    &accountInboundAttachmentDescriptors, &accountAttachmentExclusive, &deviceAttachmentExclusive};

}  // namespace schema

// Checks both tables and both triggers inside the caller's migration transaction; before57
// creates an absent object. There is no upgrade path: any other stored text, a missing object at
// 57 or later, or an SQLite failure gives false. Never throws.
bool ensureAccountAttachmentRouteSchema(sqlite3* db, bool before57) noexcept;

}  // namespace vesk::runtime
