// The steps of the runtime schema migration, in the order the driver runs them. Each step proves
// the shape it starts from with the validator of that version, changes the schema (or finds the
// change already made), and proves the result with the validator of its target. A step writes no
// user_version: the driver writes versions 1 to 47 after the numbered steps and 74 at the end.
#pragma once

#include <span>
#include <string>

struct sqlite3;

namespace vesk::runtime::migration {

struct MigrationStep {
    int to;  // the version the step produces
    // False with the step's reason code (or a validator's) when the step cannot be made.
    bool (*run)(sqlite3* db, std::string& reason);
};

// One step per version from 0 -> 1 up to 46 -> 47, in order; the step to n starts from n - 1.
std::span<const MigrationStep> numberedSteps();

// The runtime steps after version 47, in order: to 57, 58, 63, 64, 65, 66, 67, 68, 69, 70, 71,
// 73 and 74. Each runs once when the starting version is below its target. The account tables
// of versions 48 to 62 and 72 belong to the account schema routines of the final stage.
std::span<const MigrationStep> laterSteps();

// Drops both relation-decision tables and creates them empty in their version-43 form (codes 1
// to 4), for files that start between 43 and 62: the decisions they hold are given up. Part of
// version 63; the step to 74 then widens the codes.
bool resetRelationDecisions(sqlite3* db, std::string& reason);

}  // namespace vesk::runtime::migration
