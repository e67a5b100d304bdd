// The shape rules of trust rows and session bindings, shared by the store's argument checks and
// its reads of stored rows.
#include "core/enum_number.h"
#include "core/text_values.h"
#include "ports/remote_identity_record.h"
#include "ports/session_identity_binding.h"

#include <cstdint>
#include <limits>

namespace vesk::runtime {
namespace {

// Revisions are unsigned but stop at the signed 64-bit maximum, which is also the largest SQLite
// INTEGER.
constexpr std::uint64_t kMaxIdentityRevision = std::numeric_limits<std::int64_t>::max();

bool revisionFits(std::uint64_t revision) { return revision >= 1 && revision <= kMaxIdentityRevision; }

}  // namespace

bool isValidTrustKey(std::string_view remoteUserNumber, std::string_view remoteDeviceId) {
    return parseDecimalInt64(remoteUserNumber) && !remoteDeviceId.empty();
}

// An enum can carry a number that none of its names has, so the state is checked against
// pendingVerification as the upper bound.
bool RemoteIdentityRecord::isValid() const {
    return isValidTrustKey(remoteUserNumber, remoteDeviceId) && !identityPublicKey.empty() &&
           numberOf(state) <= numberOf(RemoteIdentityTrustState::pendingVerification) && revisionFits(revision);
}

// This is a range test, so a blocking reason numbered outside these two ends would be refused.
bool isBlockingReason(std::uint32_t reason) {
    return reason >= numberOf(BindingBlockReason::identityUnavailable) &&
           reason <= numberOf(BindingBlockReason::bindingConflict);
}

// Takes raw numbers, so a pair can be judged before it becomes enums; active goes only with none.
bool isValidBindingStatePair(std::int64_t state, std::int64_t reason) {
    if (state == numberOf(SessionBindingState::active)) return reason == numberOf(BindingBlockReason::none);
    // The range checks must precede the cast: 4294967297 would otherwise narrow to 1.
    return state == numberOf(SessionBindingState::blocked) && reason >= 0 &&
           reason <= std::numeric_limits<std::uint32_t>::max() && isBlockingReason(static_cast<std::uint32_t>(reason));
}

bool SessionIdentityBinding::isValid() const {
    return !sessionKey.empty() && isValidTrustKey(remoteUserNumber, remoteDeviceId) &&
           !authorizedIdentityPublicKey.empty() && revisionFits(authorizedTrustRevision) &&
           isValidBindingStatePair(numberOf(state), numberOf(blockReason));
}

}  // namespace vesk::runtime
