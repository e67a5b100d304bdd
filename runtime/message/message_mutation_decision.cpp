/*
 * Decides what a hide, revoke or edit does to its target by comparing the command with the
 * target's state, and changes neither. A malformed command is invalid, a revoked message is past
 * changing, and an edit that comes too early is reported as pending.
 */
#include "message/message_mutation_decision.h"

#include "core/enum_number.h"
#include "ports/runtime_read_model_records.h"

namespace vesk::runtime {

MessageMutationDecision decideMessageMutation(const MessageMutationCommand& command,
                                              const MutationTarget& target) noexcept {
    const bool plainRemoval = command.expectedRevision == 0 && command.replacementPlaintext.empty();
    switch (static_cast<MessageMutationKind>(command.kind)) {
        case MessageMutationKind::hide:
            // Tested before the command's form, so even a hide that carries a revision or text
            // answers noEffect on a revoked message.
            if (target.visibility == numberOf(MessageVisibility::revoked)) {
                return MessageMutationDecision::noEffect;
            }
            return plainRemoval ? MessageMutationDecision::hideApplies : MessageMutationDecision::invalid;
        case MessageMutationKind::revoke:
            if (!plainRemoval || (target.exists && command.authorDirection != target.direction)) {
                return MessageMutationDecision::invalid;
            }
            return target.visibility == numberOf(MessageVisibility::revoked) ? MessageMutationDecision::noEffect
                                                                             : MessageMutationDecision::revokeApplies;
        case MessageMutationKind::edit: {
            const std::size_t length = command.replacementPlaintext.size();
            if (command.expectedRevision < 1 || command.expectedRevision > kMessageRevisionMax || length < 1 ||
                length > kMessageEditReplacementMaxBytes) {
                return MessageMutationDecision::invalid;
            }
            // Comes before the existence test, so an edit of a missing target already marked
            // revoked has no effect and is not left pending.
            if (target.visibility == numberOf(MessageVisibility::revoked)) {
                return MessageMutationDecision::noEffect;
            }
            if (!target.exists) {
                return MessageMutationDecision::editPending;
            }
            if (target.kind != numberOf(ProjectionKind::text) || command.authorDirection != target.direction) {
                return MessageMutationDecision::invalid;
            }
            // An edit fits exactly one revision. With the target at 3, an edit expecting 3 applies
            // now, one expecting 5 is pending until the revisions between arrive, and one
            // expecting 2 is outdated and has no effect.
            if (target.revision == command.expectedRevision) {
                return MessageMutationDecision::editAppliesNow;
            }
            return target.revision < command.expectedRevision ? MessageMutationDecision::editPending
                                                              : MessageMutationDecision::noEffect;
        }
    }
    // Reached when the number in command.kind matches none of the cases.
    return MessageMutationDecision::invalid;
}

}  // namespace vesk::runtime
