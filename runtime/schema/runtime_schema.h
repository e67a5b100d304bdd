// The version-74 runtime schema as one ordered list: every table, index and trigger that the
// runtime owns, parents before children, each index after its table, the triggers last. The
// account-security tables and the two exclusivity triggers that name them belong to the account
// store and are not in the list.
#pragma once

#include "schema/schema_object.h"

#include <cstdint>
#include <span>

namespace vesk::runtime {

inline constexpr int kRuntimeSchemaVersion = 74;

// The runtime database's PRAGMA application_id: the four ASCII bytes "VRD1" read as a big-endian
// 32-bit integer. The migration writes it into every file it commits whose id is still 0 (a new
// file, or one of ours from before the id was written) and refuses a file that carries any other
// id: that file belongs to another program. Stored in files: never changes.
inline constexpr std::int32_t kRuntimeApplicationId = 0x56524431;

std::span<const SchemaObject* const> runtimeSchemaObjects();

}  // namespace vesk::runtime
