// Small building blocks shared by the schema validators and the migration steps: writing a
// reason, proving several layouts at once, and running a constraint probe under the reason codes
// of its validator.
#pragma once

#include "schema/constraint_probes.h"
#include "schema/schema_layouts.h"

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

struct sqlite3;

namespace vesk::runtime::validation {

// Writes `code` over the reason and answers false, for `return fail(reason, code);`.
bool fail(std::string& reason, std::string_view code);

// True when the table has at least one of the layouts.
bool hasAnyLayout(sqlite3* db, std::initializer_list<const TableLayout*> layouts);
// True when every listed table has its layout.
bool hasAllLayouts(sqlite3* db, std::initializer_list<const TableLayout*> layouts);

// True when none of the named tables exists.
bool tablesAbsent(sqlite3* db, std::initializer_list<std::string_view> tables);

// True when every statement is refused with a constraint error (run without a savepoint).
bool allRefused(sqlite3* db, std::initializer_list<std::string_view> statements);

// Runs a savepoint probe. A failed probe, or one whose savepoint could not be opened, writes
// `code`; a probe whose statements all passed but whose closing ROLLBACK TO or RELEASE failed
// writes `closeCode`.
bool probeHolds(sqlite3* db, std::string_view savepoint, std::span<const ProbeStatement> statements,
                ProbeStyle style, std::string& reason, std::string_view code, std::string_view closeCode);
// The same with one code for both kinds of failure.
bool probeHolds(sqlite3* db, std::string_view savepoint, std::span<const ProbeStatement> statements,
                ProbeStyle style, std::string& reason, std::string_view code);

}  // namespace vesk::runtime::validation
