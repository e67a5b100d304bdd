// The status of every account-security operation. The numbers are stored, compared and carried
// across the C interface (which reports value + 1), so they never change.
#pragma once

#include <cstdint>

namespace vesk::runtime {

enum class AccountSecurityStatus : std::uint32_t {
    ok = 0,
    notFound = 1,          // no such record, nothing stored, not available
    invalid = 2,           // the input fails its rules
    conflict = 3,          // stored data, revision, identity or profile scope disagree
    refused = 4,           // not allowed now: bootstrap, key material or trust missing, revoked,
                           // acceptance required, not dispatchable or deliverable
    rejected = 5,          // the cryptographic core refused a signature, bundle, escrow or descriptor
    failed = 6,            // crypto provider, encoding, allocation or identifier generation failed
    unavailable = 7,       // storage failure, transaction not run or aborted, no store
    staleGeneration = 8,   // the RuntimeGeneration is not current
    exhausted = 9,         // a revision or attempt counter (or a capacity bound) is at its maximum
    rolledBack = 10,       // only from accountTransaction when its callback answered false; callers
                           // replace it by the callback's own status
};

}  // namespace vesk::runtime
