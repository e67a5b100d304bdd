// Constraint probes: statements that must be refused, and rows that must be accepted, run
// against the live database to prove that its constraints hold, leaving nothing behind.
// An outcome is SQLite's primary result code: 0 accepted, 19 refused (every kind of constraint
// failure, with extended result codes left disabled); any other code is unexpected.
#pragma once

#include <span>
#include <string_view>

struct sqlite3;

namespace vesk::runtime {

enum class ProbeExpectation {
    accepted,   // the statement runs without error
    refused,    // the statement fails with a constraint error (19)
    zeroCount,  // the statement is a query whose single row holds the integer 0
};

struct ProbeStatement {
    std::string_view sql;
    ProbeExpectation expected;
    // Index of the earlier statement that inserts the parent row this one needs, or -1. When the
    // parent was not accepted this statement is skipped (and the probe has already failed).
    int parent = -1;
};

// How a probe ends. judgeAtEnd: run every statement, then ROLLBACK TO and RELEASE exactly once,
// and judge at the end. stopAtFirst: stop at the first unexpected outcome; after a failure of any
// kind (a failed closing ROLLBACK TO or RELEASE included) issue ROLLBACK TO and RELEASE once
// more, ignoring their outcome, so that no savepoint stays open.
enum class ProbeStyle { judgeAtEnd, stopAtFirst };

// The form of inbound_envelopes the version-1 probe writes to: versions 1 and 2 have no
// delivery_ack_pending; from version 3 on it is NOT NULL and the probe row sets it.
enum class EnvelopeProbeForm { withoutAckPending, withAckPending };

enum class ProbeResult {
    passed,
    failed,       // a statement had an unexpected outcome, or the savepoint could not be opened
    closeFailed,  // every statement was as expected but ROLLBACK TO or RELEASE failed
};

// Primary result code of running `sql` on the connection with no row callback.
int statementOutcome(sqlite3* db, std::string_view sql);

// Refusal-only checks, run without a savepoint: a refused statement changes nothing, and one
// wrongly accepted is left for the enclosing transaction's rollback. True when all are refused.
bool allStatementsRefused(sqlite3* db, std::span<const std::string_view> statements);

// Runs the statements inside "SAVEPOINT <name>;" nested in whatever transaction is open, and
// rolls back to it and releases it, so nothing written survives. `savepointName` must be one of
// the probe names ("vesk_v<version>_<subject>", lower-case letters, digits and "_"); any other
// name fails without running anything.
ProbeResult runSavepointProbe(sqlite3* db, std::string_view savepointName,
                              std::span<const ProbeStatement> statements, ProbeStyle style);

// The probes that more than one validator runs; each answers only whether it passed, and the
// calling validator chooses the reason code. They run in the judge-at-end style. Their
// statements name only columns that every later form of the probed tables still has, and set
// every column a later form made NOT NULL, so that only the rule under test can refuse them.
bool probeConstraintsV1(sqlite3* db, EnvelopeProbeForm form);  // savepoint vesk_v1_constraint_probe
bool probeConstraintsV2(sqlite3* db);       // savepoint vesk_v2_constraint_probe
bool probeProjectionIdentity(sqlite3* db);  // savepoint vesk_v19_projection_identity_probe

}  // namespace vesk::runtime
