// Every size limit of the direct inbound store: the records it quarantines from a recipient's
// stream and the read points it hands out for reporting. Stored rows and the C interface depend
// on these numbers (the quarantine table's CHECK says 65536 too), so a limit changes only with a
// new format.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::runtime {

// Quarantined replay records: at most 64 KiB of a record's payload is kept, and a recipient keeps
// only its newest 256 records, so an unreadable stream cannot grow the database without bound.
inline constexpr std::size_t kQuarantinedPayloadMaxBytes = 65536;
inline constexpr std::int64_t kQuarantinedRecordsPerRecipient = 256;

// Read points: a list for reporting holds 1..256 points, and each id of a point fits the
// 64-byte text views the C interface reports it in (a longer one could never be reported).
inline constexpr std::uint64_t kUnreportedReadsMaxLimit = 256;
inline constexpr std::size_t kReadPointIdMaxBytes = 64;

// Inbound recovery: an envelope the decrypt pipeline failed to settle in this many recoveries of
// one open handle is failed for good (the count lives in memory, so a restart starts it again).
inline constexpr std::uint32_t kPendingInboundPassingFailuresMax = 5;

}  // namespace vesk::runtime
