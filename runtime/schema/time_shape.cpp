/*
 * Builds and runs SQL that brings stored UTC times into one 27-character text shape, so that SQL
 * can compare them as text. An enumerator is turned into fixed table and column names, these are
 * spliced into a CASE expression, and the expression becomes the SET part of an UPDATE whose WHERE
 * picks the rows that can be converted. The UPDATEs of several columns are joined into one script
 * and executed together.
 */
#include "schema/time_shape.h"

#include "schema/schema_reasons.h"
#include "schema/sqlite_statement.h"

#include <array>

namespace vesk::runtime {
namespace {

// The fraction of "YYYY-MM-DDTHH:MM:SS.<fraction>Z" starts at character 21 and ends before the
// final Z. utcFractionGlob alone lets any character through there; a fraction that is not all
// digits is not a time and must stay as it is.
std::string fractionIsDigitsSql(std::string_view c) {
    // For 2024-01-02T03:04:05.12Z the length is 23, so 23-21=2 characters are taken from position
    // 21: "12".
    std::string out = "substr(";
    out += c;
    out += ",21,length(";
    out += c;
    out += ")-21) NOT GLOB '*[^0-9]*'";
    return out;
}

}  // namespace

TimeColumnName timeColumnName(TimeColumn column) {
    switch (column) {
    case TimeColumn::projectionCreatedAt:
        return {"runtime_projections", "created_at"};
    case TimeColumn::descriptorRouteCreatedAt:
        return {"runtime_attachment_descriptor_routes", "created_at"};
    case TimeColumn::inboundEnvelopeReceivedAt:
        return {"inbound_envelopes", "received_at"};
    case TimeColumn::conversationReadUpToAt:
        return {"runtime_conversation_reads", "read_up_to_at"};
    case TimeColumn::removedConversationUpToAt:
        return {"runtime_removed_conversations", "removed_up_to_at"};
    case TimeColumn::accountAttachmentRouteCreatedAt:
        return {"account_attachment_routes", "created_at"};
    case TimeColumn::accountInboundDescriptorCreatedAt:
        return {"account_inbound_attachment_descriptors", "created_at"};
    }
    return {};
}

std::string normalizedTimeSql(TimeColumn column) {
    const std::string c(timeColumnName(column).column);
    std::string out;
    // This branch must come first: a value already in the shape also matches utcFractionGlob.
    out += "CASE WHEN " + c + " GLOB " + std::string(utcMicrosGlob) + " THEN " + c;
    out += " WHEN " + c + " GLOB " + std::string(utcSecondsGlob) + " THEN substr(" + c + ",1,19)||'.000000Z'";
    // Appending six zeros and keeping six characters both pads and cuts: "12" becomes "120000" and
    // "1234567" becomes "123456", without rounding.
    out += " WHEN " + c + " GLOB " + std::string(utcFractionGlob) + " AND " + fractionIsDigitsSql(c) +
           " THEN substr(" + c + ",1,19)||'.'||substr(substr(" + c + ",21,length(" + c + ")-21)||'000000',1,6)||'Z'";
    out += " ELSE " + c + " END";
    return out;
}

std::string timeNormalizeUpdateSql(TimeColumn column) {
    const TimeColumnName name = timeColumnName(column);
    const std::string c(name.column);
    std::string out = "UPDATE ";
    out += name.table;
    out += " SET " + c + "=" + normalizedTimeSql(column);
    // The WHERE repeats the conditions of the CASE, so a change to one needs the same change in
    // the other. For a NULL value it is NULL, and the row is left alone.
    out += " WHERE " + c + " NOT GLOB " + std::string(utcMicrosGlob);
    out += " AND (" + c + " GLOB " + std::string(utcSecondsGlob);
    out += " OR (" + c + " GLOB " + std::string(utcFractionGlob) + " AND " + fractionIsDigitsSql(c) + "));";
    return out;
}

bool normalizeTimeColumns(sqlite3* db, std::span<const TimeColumn> columns) {
    if (db == nullptr) {
        return false;
    }
    std::string script;
    for (TimeColumn column : columns) {
        script += timeNormalizeUpdateSql(column);
        script += '\n';
    }
    return sqlite::execute(db, script);
}

bool normalizeAccountAttachmentTimes(sqlite3* db, std::string& reason) {
    static constexpr std::array<TimeColumn, 2> kColumns{
        TimeColumn::accountAttachmentRouteCreatedAt,
        TimeColumn::accountInboundDescriptorCreatedAt,
    };
    if (!normalizeTimeColumns(db, kColumns)) {
        reason = schema_reasons::kAttachmentTimelineTimeNormalizeFailed;
        return false;
    }
    return true;
}

}  // namespace vesk::runtime
