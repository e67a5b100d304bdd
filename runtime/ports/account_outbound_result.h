// The values the account outbound runtime takes and answers beyond the outbox record itself.
#pragma once

#include "ports/account_outbound_record.h"
#include "ports/account_security_status.h"
#include "ports/runtime_lifecycle_port.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::runtime {

// One dispatch of a prepared record; only the latest attempt of the current generation is current.
struct AccountOutboundAttempt {
    std::string outboxId;
    std::uint64_t attemptSequence = 0;
    RuntimeGeneration generation = 0;
    std::string submission;  // the "message.send" payload
};

// What prepare seals with: capability bundle JSON texts and the revisions the caller saw.
struct AccountOutboundCapabilities {
    std::string ownSigningBundle;
    std::string ownEncryptionBundle;
    std::string peerBundle;
    bool ownSigningBundleAvailable = false;
    bool ownEncryptionBundleAvailable = false;
    bool peerBundleAvailable = false;
    std::uint64_t expectedTrustRevision = 0;
    std::uint64_t revision = 0;  // the record revision being prepared
};

enum class AccountOutboundFailure : std::uint32_t {
    acceptanceUnknown = 0,
    generationWithdrawn = 1,
    idempotencyConflict = 2,
    invalidInput = 3,
    relationNotAllowed = 4,
    rejectionUninterpreted = 5,
    // A mutation refused because its message is revoked: given up for good, as withdrawn or as
    // invalid input by revokedMessageFailureCode (account_outbound_rules.h).
    messageRevoked = 6,
};

struct AccountOutboundResult {
    AccountSecurityStatus status = AccountSecurityStatus::unavailable;
    std::string reason;
    std::optional<AccountOutboundRecord> record;
    std::optional<AccountOutboundAttempt> attempt;
    // The visible message changed; the facade announces it.
    bool projectionChanged = false;
};

}  // namespace vesk::runtime
