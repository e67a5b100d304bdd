// Reason codes written by the schema checks, repairs and probes of this folder. A failing
// operation writes exactly one code, replacing what was there; a passing one leaves it alone.
#pragma once

#include <string_view>

namespace vesk::runtime::schema_reasons {

inline constexpr std::string_view kV0OutboxLayoutInvalid = "sqlite_v0_outbox_layout_invalid";
inline constexpr std::string_view kV0OutboxMigrationTableExists = "sqlite_v0_outbox_migration_table_exists";
inline constexpr std::string_view kV0OutboxMigrationFailed = "sqlite_v0_outbox_migration_failed";
inline constexpr std::string_view kAttachmentTimelineTimeNormalizeFailed =
    "sqlite_attachment_timeline_time_normalize_failed";

}  // namespace vesk::runtime::schema_reasons
