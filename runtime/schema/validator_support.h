// Small building blocks shared by the schema validators and the migration steps: writing a
// reason, proving several layouts at once, running a constraint probe under the reason codes
// of its validator, and remembering which validators one migration run has already proved.
#pragma once

#include "schema/constraint_probes.h"
#include "schema/schema_layouts.h"

#include <bitset>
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

// One migration run on the calling thread, from construction to destruction: while it lasts, a
// validator that has passed on its connection answers true again without running its checks
// (the validators of later versions call those of earlier ones, from two chains, and every step
// keeps what the earlier validators prove, so proving each once per run suffices). Runs do not
// nest across connections: a run of another connection, or none, proves everything afresh.
class ValidationRun {
public:
    explicit ValidationRun(sqlite3* db) noexcept;
    ~ValidationRun();
    ValidationRun(const ValidationRun&) = delete;
    ValidationRun& operator=(const ValidationRun&) = delete;

private:
    friend bool provedOnce(sqlite3* db, int version, bool (*prove)(sqlite3*, std::string&), std::string& reason);
    sqlite3* db_;
    ValidationRun* outer_;
    std::bitset<128> proved_;
};

// Runs `prove` for validator `version` (1..127) unless the current run has proved it already on
// `db`; a pass is remembered for the rest of the run, a failure is not.
bool provedOnce(sqlite3* db, int version, bool (*prove)(sqlite3*, std::string&), std::string& reason);

}  // namespace vesk::runtime::validation
