// The sealed form of an outgoing account message, fixed when its outbox record is prepared.
#pragma once

#include "ports/account_artifact.h"
#include "ports/account_security_key.h"

#include <cstdint>
#include <string>

namespace vesk::runtime {

struct AccountOutboundPrepared {
    std::string logicalRecipientUserId;          // non-nil UUID
    std::int32_t senderSigningGeneration = 0;    // 1..2147483647
    AccountArtifact senderCopy;
    AccountArtifact recipientCopy;
    AccountSecurityKey recipientKey;             // the generation the recipient copy is sealed to
    AccountSecurityKey senderKey;                // own keys of senderSigningGeneration
    std::int64_t peerTrustRevision = 0;          // > 0
    std::string notificationEnvelope;            // padded Base64 of a notification box, or empty
    std::string submissionJson;
};

}  // namespace vesk::runtime
