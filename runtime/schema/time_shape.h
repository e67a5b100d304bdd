// The one text shape of times that the runtime database compares inside SQL: UTC,
// "YYYY-MM-DDTHH:MM:SS.ffffffZ", 27 characters (2024-01-02T03:04:05.000000Z). Text compares like
// time only when every value has this shape.
#pragma once

#include <span>
#include <string>
#include <string_view>

struct sqlite3;

namespace vesk::runtime {

// GLOB patterns as SQL string literals, enclosing quotes included. In GLOB the dot is an
// ordinary character and classes are case-sensitive.
// The shape itself (109 characters).
inline constexpr std::string_view utcMicrosGlob =
    "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]"
    ".[0-9][0-9][0-9][0-9][0-9][0-9]Z'";
// Whole seconds directly followed by Z (78 characters).
inline constexpr std::string_view utcSecondsGlob =
    "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]Z'";
// A dot, at least one digit, then anything up to a final Z (85 characters). The pattern alone
// also matches fractions with other characters; the rewrite below adds a digits-only test.
inline constexpr std::string_view utcFractionGlob =
    "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9]*Z'";

// How SQLite writes the current time in the shape: milliseconds and three zeros.
inline constexpr std::string_view utcNowSql = "strftime('%Y-%m-%dT%H:%M:%f000Z','now')";

// The time columns whose names the rewrite may splice into SQL. Names come only from this list.
enum class TimeColumn {
    projectionCreatedAt,                // runtime_projections.created_at
    descriptorRouteCreatedAt,           // runtime_attachment_descriptor_routes.created_at
    inboundEnvelopeReceivedAt,          // inbound_envelopes.received_at
    conversationReadUpToAt,             // runtime_conversation_reads.read_up_to_at
    removedConversationUpToAt,          // runtime_removed_conversations.removed_up_to_at
    accountAttachmentRouteCreatedAt,    // account_attachment_routes.created_at
    accountInboundDescriptorCreatedAt,  // account_inbound_attachment_descriptors.created_at
};

struct TimeColumnName {
    std::string_view table;
    std::string_view column;
};

TimeColumnName timeColumnName(TimeColumn column);

// An SQL expression whose value is the column's value in the shape where it can be brought into
// it (whole seconds gain ".000000"; a fraction of digits only is padded or cut to six digits)
// and the value unchanged otherwise.
std::string normalizedTimeSql(TimeColumn column);

// One UPDATE statement that rewrites, with `normalizedTimeSql`, every row of the column's table
// whose value is not in the shape but is whole seconds or a digits-only fraction. Values in the
// shape are excluded, so a second run changes no row.
std::string timeNormalizeUpdateSql(TimeColumn column);

// Runs the rewrite of each column as one script. False without a connection or on any failure.
bool normalizeTimeColumns(sqlite3* db, std::span<const TimeColumn> columns);

// Rewrites created_at of account_attachment_routes and account_inbound_attachment_descriptors.
// On failure, or without a connection, writes "sqlite_attachment_timeline_time_normalize_failed".
bool normalizeAccountAttachmentTimes(sqlite3* db, std::string& reason);

}  // namespace vesk::runtime
