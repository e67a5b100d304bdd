// What a message mutation does to the message it targets, decided from the mutation and what the
// store holds of the message. The store records the decision as the mutation's disposition and
// answers its caller by it.
#pragma once

#include "ports/message_limits.h"
#include "ports/message_mutation_command.h"

#include <cstddef>
#include <cstdint>

namespace vesk::runtime {

// The stored state of the targeted message. For a message without a projection: `exists` false,
// `kind` 1, `direction` 0, `revision` 0, and the visibility of a tombstone it may already have.
struct MutationTarget {
    bool exists = false;          // a projection of the message is stored
    std::int32_t kind = 1;        // the projection's ProjectionKind
    std::int32_t direction = 0;   // the ProjectionDirection: outgoing is this account's own message
    std::uint32_t revision = 0;   // the projection's revision
    std::int32_t visibility = 0;  // the tombstone's MessageVisibility
};

enum class MessageMutationDecision : std::uint32_t {
    hideApplies = 0,
    revokeApplies = 1,
    editAppliesNow = 2,
    editPending = 3,  // the message or its expected revision is not there yet
    noEffect = 4,     // superseded: a revoke or a later revision came first
    invalid = 5,      // the mutation cannot apply to this message
};

// Pure. Hide: revoked gives noEffect; expected revision 0 without a replacement applies; else
// invalid. Revoke: expected revision 0, no replacement, and no projection or the same author
// direction as the message: noEffect once revoked, else applies; otherwise invalid. Edit: needs
// an expected revision of 1..4294967294 and a replacement of 1..5000 bytes (else invalid); revoked
// gives noEffect, no projection pending; a text message of the same direction applies now at its
// expected revision, is pending below it and has no effect above it; an attachment message or
// the other direction's message gives invalid. Any other kind is invalid.
MessageMutationDecision decideMessageMutation(const MessageMutationCommand& command,
                                              const MutationTarget& target) noexcept;

}  // namespace vesk::runtime
