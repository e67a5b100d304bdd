#include "message/message_mutation_decision.h"

namespace vesk::runtime {

namespace {

constexpr std::int32_t kTextProjection = 1;
constexpr std::int32_t kRevoked = 2;

}  // namespace

MessageMutationDecision decideMessageMutation(const MessageMutationCommand& command,
                                              const MutationTarget& target) noexcept {
    const bool plainRemoval = command.expectedRevision == 0 && command.replacementPlaintext.empty();
    switch (static_cast<MessageMutationKind>(command.kind)) {
        case MessageMutationKind::hide:
            if (target.visibility == kRevoked) {
                return MessageMutationDecision::noEffect;
            }
            return plainRemoval ? MessageMutationDecision::hideApplies : MessageMutationDecision::invalid;
        case MessageMutationKind::revoke:
            if (!plainRemoval || (target.exists && command.authorDirection != target.direction)) {
                return MessageMutationDecision::invalid;
            }
            return target.visibility == kRevoked ? MessageMutationDecision::noEffect
                                                 : MessageMutationDecision::revokeApplies;
        case MessageMutationKind::edit: {
            const std::size_t length = command.replacementPlaintext.size();
            if (command.expectedRevision < 1 || command.expectedRevision > kMessageRevisionMax || length < 1 ||
                length > kMessageEditReplacementMaxBytes) {
                return MessageMutationDecision::invalid;
            }
            if (target.visibility == kRevoked) {
                return MessageMutationDecision::noEffect;
            }
            if (!target.exists) {
                return MessageMutationDecision::editPending;
            }
            if (target.kind != kTextProjection || command.authorDirection != target.direction) {
                return MessageMutationDecision::invalid;
            }
            if (target.revision == command.expectedRevision) {
                return MessageMutationDecision::editAppliesNow;
            }
            return target.revision < command.expectedRevision ? MessageMutationDecision::editPending
                                                              : MessageMutationDecision::noEffect;
        }
    }
    return MessageMutationDecision::invalid;
}

}  // namespace vesk::runtime
