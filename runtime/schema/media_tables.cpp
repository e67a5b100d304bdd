/*
 * Holds the SQL of the media store: cached content, aliases that lead from a source to it, and
 * material for reusing it. A lookup goes from source_identity through content_identity to the
 * cache row's storage_key. Where SQLite enforces foreign keys, the cache row must be inserted
 * before its aliases and deleted after them.
 */
#include "schema/media_tables.h"

namespace vesk::runtime::schema {

// Both checks on content_identity are needed: length fixes 64 characters, and NOT GLOB refuses a
// value with a character outside the set, such as an upper-case A. NOT NULL is spelled out because
// SQLite otherwise admits nulls in a text primary key. The upper byte_length, 2147483648, is one
// more than a signed 32-bit integer holds.
constexpr SchemaObject runtimeMediaCacheEntries{SchemaObjectType::table, "runtime_media_cache_entries",
    "runtime_media_cache_entries",
    "CREATE TABLE runtime_media_cache_entries(\n"
    "  content_identity TEXT PRIMARY KEY NOT NULL"
    " CHECK(length(content_identity)=64 AND content_identity NOT GLOB '*[^0-9a-f]*'),\n"
    "  storage_key TEXT NOT NULL CHECK(length(storage_key) BETWEEN 1 AND 512),\n"
    "  byte_length INTEGER NOT NULL CHECK(byte_length BETWEEN 1 AND 2147483648)\n"
    ")"};

// A cache entry that an alias still names cannot be deleted.
constexpr SchemaObject runtimeMediaSourceAliases{SchemaObjectType::table, "runtime_media_source_aliases",
    "runtime_media_source_aliases",
    "CREATE TABLE runtime_media_source_aliases(\n"
    "  source_identity TEXT PRIMARY KEY NOT NULL CHECK(length(source_identity) BETWEEN 1 AND 512),\n"
    "  content_identity TEXT NOT NULL,\n"
    "  application_metadata BLOB NOT NULL CHECK(length(application_metadata)<=16384),\n"
    "  FOREIGN KEY(content_identity) REFERENCES runtime_media_cache_entries(content_identity) ON DELETE RESTRICT\n"
    ")"};

// Serves the way back from content to its aliases, which the primary key on source_identity
// cannot. SQLite can also use it to look for remaining aliases when a cache entry is deleted.
constexpr SchemaObject runtimeMediaSourceAliasesContent{SchemaObjectType::index,
    "runtime_media_source_aliases_content", "runtime_media_source_aliases",
    "CREATE INDEX runtime_media_source_aliases_content"
    " ON runtime_media_source_aliases(content_identity, source_identity)"};

// No foreign key on the cache: reuse material outlives the cached copy it was made from.
constexpr SchemaObject runtimeMediaReuseMaterials{SchemaObjectType::table, "runtime_media_reuse_materials",
    "runtime_media_reuse_materials",
    "CREATE TABLE runtime_media_reuse_materials(\n"
    "  content_identity TEXT PRIMARY KEY NOT NULL"
    " CHECK(length(content_identity)=64 AND content_identity NOT GLOB '*[^0-9a-f]*'),\n"
    "  account_reuse_identity TEXT NOT NULL UNIQUE"
    " CHECK(length(account_reuse_identity)=64 AND account_reuse_identity NOT GLOB '*[^0-9a-f]*'),\n"
    "  attachment_id BLOB NOT NULL UNIQUE CHECK(length(attachment_id)=16),\n"
    "  plaintext_size INTEGER NOT NULL CHECK(plaintext_size BETWEEN 1 AND 2147483648),\n"
    "  chunk_count INTEGER NOT NULL CHECK(chunk_count BETWEEN 1 AND 8192),\n"
    "  application_metadata BLOB NOT NULL CHECK(length(application_metadata)<=16384),\n"
    "  opaque_crypto_record BLOB NOT NULL CHECK(length(opaque_crypto_record) BETWEEN 1 AND 16457)\n"
    ")"};

}  // namespace vesk::runtime::schema
