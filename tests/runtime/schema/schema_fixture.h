// Shared helpers of the schema tests: the version-74 runtime schema in a real database file, row
// builders for the tables the cases touch most, and a runner for tables of accept/refuse cases.
#pragma once

#include "runtime/support/temp_database.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime::testing {

inline constexpr int kAccepted = 0;   // SQLITE_OK
inline constexpr int kRefused = 19;   // SQLITE_CONSTRAINT

// Creates every object of runtimeSchemaObjects() in one transaction; fails the test otherwise.
void createRuntimeSchema(TempDatabase& database);

// A database file holding the version-74 runtime schema.
class RuntimeSchemaDatabase : public TempDatabase {
public:
    RuntimeSchemaDatabase();
};

// Row counts of every runtime table, in catalogue order.
std::vector<std::int64_t> runtimeTableRowCounts(const TempDatabase& database);

std::int64_t countRows(const TempDatabase& database, std::string_view tableOrQuery);

// One case: the setup statements must all be accepted; then `statement` must have `expected` as
// its outcome. Each case runs inside its own savepoint and is rolled back afterwards.
struct RowCase {
    std::string name;
    std::vector<std::string> setup;
    std::string statement;
    int expected;
};

void expectRowCases(TempDatabase& database, std::span<const RowCase> cases);

// Row builders. Values are SQL literals ("NULL", "'text'", "X'00'").
std::string outboxRow(std::string_view outboxId, std::string_view clientMessageId);
std::string envelopeRow(std::string_view envelopeId);

struct ProjectionRow {
    std::string id = "'p1'";
    std::string messageId = "NULL";
    std::string conversation = "'c1'";
    std::string clientMessageId = "NULL";
    std::string body = "X'01'";
    int direction = 1;
    int state = 1;
    std::string outbox = "NULL";
    std::string envelope = "NULL";
    std::string history = "'h1'";
    std::string replyTo = "NULL";
    int kind = 1;
    std::string transfer = "NULL";
    std::string sql() const;
};

struct TransferRow {
    std::string id = "'t1'";
    int direction = 0;
    int state = 0;
    int retryPending = 0;
    std::string retryState = "NULL";
    std::string error = "NULL";
    std::string sourceKey = "NULL";
    std::string sourceIdentity = "NULL";
    std::string sourceLength = "NULL";
    std::string attachmentId = "NULL";
    std::string cryptoRecord = "NULL";
    std::string sql() const;

    // A well-formed transfer of that direction in that state (for outgoing 13, retry state 2).
    static TransferRow outgoing(int state, std::string id = "'t1'");
    static TransferRow incoming(int state, std::string id = "'t1'");
    TransferRow& withSource();
    TransferRow& withAttachment();
};

inline constexpr std::string_view kAttachmentId = "X'000102030405060708090a0b0c0d0e0f'";

}  // namespace vesk::runtime::testing
