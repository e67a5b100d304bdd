/*
 * Turns the result of an outgoing or incoming message operation into at most one runtime event.
 * Both result functions first require a record and the flag that the call changed something, then
 * choose direction and ids. accountMessageEvent builds the event and still answers none when an id
 * is empty.
 */
#include "account/account_message_events.h"

#include "core/enum_number.h"

#include <string>

namespace vesk::runtime {
namespace {

constexpr std::string_view kEventKindEdit = "edit";
constexpr std::string_view kKindRevoke = "revoke";

}  // namespace

std::optional<RuntimeEventRecord> accountMessageEvent(std::string_view direction, std::string_view conversationId,
                                                      std::string_view messageId, RuntimeGeneration generation) {
    if (conversationId.empty() || messageId.empty()) return std::nullopt;
    RuntimeEventRecord event;
    event.kind = RuntimeEventKind::message;
    event.generation = generation;
    event.label = std::string(direction);
    event.firstId = std::string(conversationId);
    event.secondId = std::string(messageId);
    return event;
}

std::optional<RuntimeEventRecord> outboundMessageEvent(const AccountOutboundResult& result,
                                                       RuntimeGeneration generation) {
    if (!result.record || !result.projectionChanged) return std::nullopt;
    const AccountOutboundRecord& record = *result.record;
    // An edit or revoke has a message id of its own, but what changes on screen is its target:
    // with own id M2 and target M1 the event names M1.
    const bool mutation = record.intent.kind == kEventKindEdit || record.intent.kind == kKindRevoke;
    return accountMessageEvent(kMessageEventOutgoing, record.intent.chatId,
                               mutation ? record.intent.targetMessageId : record.messageId, generation);
}

std::optional<RuntimeEventRecord> inboundMessageEvent(const AccountSecurityResult& result,
                                                      RuntimeGeneration generation) {
    if (!result.record || !result.applied) return std::nullopt;
    const AccountInboundRecord& record = *result.record;
    std::string_view direction = kMessageEventIncoming;
    // The role is tested before the state, so an acknowledged copy of the sender's own message is
    // announced as outgoing, not as imported.
    if (record.envelope.copyRole == numberOf(AccountCopyRole::sender)) {
        direction = kMessageEventOutgoing;
    } else if (record.state == AccountInboxState::acknowledged) {
        direction = kMessageEventImported;
    }
    return accountMessageEvent(direction, record.envelope.chatId, record.envelope.messageId, generation);
}

}  // namespace vesk::runtime
