// Hiding a message and the queue of outbound message mutations, as the facade drives them.
//
// A hide is recorded by the runtime as a message mutation of the hide kind, applied locally and,
// where the server must learn of it, queued as an outbound mutation. The network session lists the
// next prepared outbound mutation after a cursor (creation order), tells the server and settles it
// with completeOutboundMessageMutation. Only hides travel through this queue: a listed mutation of
// another kind, or one with a body, is a malformed answer. The hide and completion outcomes are
// passed through as values (HideOutcome, MutationCompletion).
//
// Invariant: a listed mutation is never the cursor's own, so a caller that walks the queue with
// the last id as its cursor always advances.
#pragma once

#include "kit/runtime/runtime_result.h"

#include <vesk/runtime.h>

#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

// Runtime::hideMessage's value.
enum class HideOutcome : std::uint32_t {
    Queued = 1,         // recorded, queued for the server
    Duplicate = 2,      // already recorded under the same mutation id
    Conflicting = 3,    // refused as conflicting
    Invalid = 4,        // invalid request
    Stale = 5,          // stale generation
    NotApplied = 6,     // a failure, or a local outcome that changes nothing
    AppliedHere = 7,    // hidden locally, nothing to tell the server
};

// Runtime::completeOutboundMessageMutation's value.
enum class MutationCompletion : std::uint32_t {
    Applied = 1,
    RetryKept = 2,
    MarkedFailed = 3,
    AlreadySettled = 4,
    NotFound = 5,
    Conflicting = 6,  // or not prepared
    RuntimeFailed = 7,
    Stale = 8,
    ApplyFailed = 9,
};

// The server's answer a completion records.
enum class MutationResult : std::uint32_t {
    Accepted = 1,
    RetryLater = 2,
    Refused = 3,
};

struct OutboundMessageMutation {
    QString mutationId;      // lower-case UUIDs
    QString conversationId;
    QString messageId;
    std::uint64_t generation = 0;  // the runtime generation it was created under; not 0

    bool operator==(const OutboundMessageMutation&) const = default;
};

// The hide result after the entry returned `returnCode` for the hide `mutationId`: status 1..7;
// status 1 echoes a generation other than 0; statuses 1 and 2 echo `mutationId`.
RuntimeResult<std::uint32_t> readHideResult(std::uint32_t returnCode, const VeskRuntimeCreateMessageMutationResultV1& result,
                                            const QString& mutationId);

// The list result after the entry returned `returnCode` for `cursor`, `bodyBytesNeeded` being what
// the entry wrote to the request's counter.
RuntimeResult<std::optional<OutboundMessageMutation>> readOutboundMutationList(
    std::uint32_t returnCode, const VeskRuntimeListOutboundMessageMutationsResultV1& result,
    std::uint64_t bodyBytesNeeded, const QString& cursor);

// The completion's argument checks (before any call).
bool isValidMutationCompletion(const OutboundMessageMutation& mutation, std::uint32_t result, const QString& errorCode);

}  // namespace vesk::kit
