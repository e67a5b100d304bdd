// Building blocks of the migration steps: running a step's script under its reason code, the
// outbox cutover that several steps share, the relation-revision repair, and the texts that
// rebuild a table under another name.
#pragma once

#include "schema/schema_object.h"

#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace vesk::runtime::migration {

// Writes `code` when the reason is still empty (a validator's or an earlier, more specific code
// stands) and answers false, for `return stepFailed(reason, code);`.
bool stepFailed(std::string& reason, std::string_view code);

// Executes `script` (one or more statements); on failure writes `code` as stepFailed does.
bool runScript(sqlite3* db, std::string_view script, std::string& reason, std::string_view code);

// The inbound side of a cutover: envelopes admitted but not yet opened (state 1) are moved to
// `state` with `error`, their delivery acknowledgement no longer pending.
struct InboundCutover {
    int state;
    std::string_view error;
};

// The outbox cutover after a change of the sealed wire form, as one script. Outbox rows not yet
// delivered (states 0..6) whose projection is still unsent and that have a device route are put
// back to be sealed again (state 0); every other such row fails for good (state 7) with
// `outboxError`. Sealed material is emptied either way; sessions and their bindings are deleted.
std::string outboxCutoverSql(std::string_view outboxError);
std::string outboxCutoverSql(std::string_view outboxError, InboundCutover inbound);

// Outbox rows admitted without a relation revision (no binding, but a route, a pending direct
// route or already prepared) wait for one (state 9, "RELATION_REVISION_REQUIRED"); their unsent
// projections are failed.
std::string_view relationRevisionRepairSql();

// "CREATE TABLE <name>" followed by the body of `table`: the same table under another name.
std::string createTableNamed(const SchemaObject& table, std::string_view name);

// `text` with its single occurrence of `from` replaced by `to`; nothing when `from` does not
// occur exactly once.
std::optional<std::string> replaceOnly(std::string_view text, std::string_view from, std::string_view to);

// "PRAGMA user_version=<version>;".
std::string userVersionSql(int version);

}  // namespace vesk::runtime::migration
