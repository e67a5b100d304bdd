/*
 * Builds the SQL texts that several migration steps share, and runs scripts so that a failure
 * becomes a reason code. The text builders touch no database: a step joins their result to its own
 * statements and passes the whole to runScript. When that fails, stepFailed records the code
 * unless an earlier one already stands.
 */
#include "schema/migration_step_support.h"

#include "schema/sqlite_statement.h"

namespace vesk::runtime::migration {
namespace {

// Adds the outer quotes but does not double a quote inside, so text must hold no single quote.
std::string quoted(std::string_view text) {
    std::string out = "'";
    out += text;
    out += "'";
    return out;
}

// Rows of the outbox that can be sealed again: a projection still waits to be sent and a device
// route says where.
constexpr std::string_view kResealable =
    "EXISTS(SELECT 1 FROM runtime_projections p WHERE p.source_outbox_id=runtime_outbox.outbox_id AND p.state=0)"
    " AND EXISTS(SELECT 1 FROM runtime_outbound_routes r WHERE r.outbox_id=runtime_outbox.outbox_id)";

}  // namespace

bool stepFailed(std::string& reason, std::string_view code) {
    if (reason.empty()) {
        reason = code;
    }
    return false;
}

bool runScript(sqlite3* db, std::string_view script, std::string& reason, std::string_view code) {
    return sqlite::execute(db, script) || stepFailed(reason, code);
}

namespace {

// EXISTS is never null, so kResealable and its negation split the rows in states 0 to 6 without
// gap or overlap. The first UPDATE changes neither projections nor routes, so a row it sets to 0
// is still excluded by the NOT of the second. A state-5 row with an unsent projection and a route
// becomes 0; without the route it becomes 7.
std::string cutoverSql(std::string_view outboxError, const InboundCutover* inbound) {
    std::string out;
    out += "UPDATE runtime_outbox SET ciphertext=X'', state=0, retry_pending=0, last_error_code=NULL"
           " WHERE state BETWEEN 0 AND 6 AND ";
    out += kResealable;
    out += ";\nUPDATE runtime_outbox SET ciphertext=X'', state=7, retry_pending=0, last_error_code=";
    out += quoted(outboxError);
    out += " WHERE state BETWEEN 0 AND 6 AND NOT (";
    out += kResealable;
    out += ");\n";
    if (inbound != nullptr) {
        out += "UPDATE inbound_envelopes SET state=";
        out += std::to_string(inbound->state);
        out += ", delivery_ack_pending=0, last_error_code=";
        out += quoted(inbound->error);
        out += " WHERE state=1;\n";
    }
    out += "DELETE FROM session_identity_binding;\nDELETE FROM crypto_sessions;\n";
    return out;
}

}  // namespace

std::string outboxCutoverSql(std::string_view outboxError) {
    return cutoverSql(outboxError, nullptr);
}

std::string outboxCutoverSql(std::string_view outboxError, InboundCutover inbound) {
    return cutoverSql(outboxError, &inbound);
}

// The second statement finds its rows by the state and code that the first one sets, so their
// order matters.
std::string_view relationRevisionRepairSql() {
    return "UPDATE runtime_outbox SET state=9, retry_pending=0, last_error_code='RELATION_REVISION_REQUIRED'"
           " WHERE state BETWEEN 0 AND 7"
           " AND (EXISTS(SELECT 1 FROM runtime_outbound_routes r WHERE r.outbox_id=runtime_outbox.outbox_id)"
           " OR EXISTS(SELECT 1 FROM runtime_pending_direct_outbound_routes d"
           " WHERE d.outbox_id=runtime_outbox.outbox_id)"
           " OR state=3)"
           " AND NOT EXISTS(SELECT 1 FROM runtime_outbox_relation_bindings b WHERE b.outbox_id=runtime_outbox.outbox_id);\n"
           "UPDATE runtime_projections SET state=2 WHERE state=0 AND source_outbox_id IN"
           " (SELECT outbox_id FROM runtime_outbox WHERE state=9 AND last_error_code='RELATION_REVISION_REQUIRED');\n";
}

std::string createTableNamed(const SchemaObject& table, std::string_view name) {
    std::string out = "CREATE TABLE ";
    out += name;
    out += tableBody(table);
    return out;
}

std::optional<std::string> replaceOnly(std::string_view text, std::string_view from, std::string_view to) {
    // Searching again from at + 1 also catches overlapping matches: "aa" in "aaa" is found at 0
    // and at 1, so nothing is returned.
    const std::size_t at = text.find(from);
    if (from.empty() || at == std::string_view::npos || text.find(from, at + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    std::string out(text.substr(0, at));
    out += to;
    out += text.substr(at + from.size());
    return out;
}

std::string userVersionSql(int version) {
    return "PRAGMA user_version=" + std::to_string(version) + ";";
}

}  // namespace vesk::runtime::migration
