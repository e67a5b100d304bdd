// The version-74 runtime schema as one ordered list: every table, index and trigger that the
// runtime owns, parents before children, each index after its table, the triggers last. The
// account-security tables and the two exclusivity triggers that name them belong to the account
// store and are not in the list.
#pragma once

#include "schema/schema_object.h"

#include <span>

namespace vesk::runtime {

inline constexpr int kRuntimeSchemaVersion = 74;

std::span<const SchemaObject* const> runtimeSchemaObjects();

}  // namespace vesk::runtime
