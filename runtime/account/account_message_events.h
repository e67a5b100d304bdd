// Which message event an account operation's answer announces: the rules that turn a changed
// visible message into one runtime event of kind 5 {direction, conversation id, message id}.
// Pure.
#pragma once

#include "ports/account_outbound_result.h"
#include "ports/account_security_result.h"
#include "ports/runtime_event_sink.h"

#include <optional>
#include <string_view>

namespace vesk::runtime {

// The event of `direction` about one message; none when either id is empty.
std::optional<RuntimeEventRecord> accountMessageEvent(std::string_view direction, std::string_view conversationId,
                                                      std::string_view messageId, RuntimeGeneration generation);

// prepare, complete, fail: only with a record whose visible message changed. Always "outgoing",
// in the record's chat, naming the message an edit or revoke targets, else the record's own.
std::optional<RuntimeEventRecord> outboundMessageEvent(const AccountOutboundResult& result,
                                                       RuntimeGeneration generation);

// process: only with a record the call applied. "outgoing" for the sender's own copy (role 1),
// else "imported" once acknowledged (state 4), else "incoming"; the copy's chat and message.
std::optional<RuntimeEventRecord> inboundMessageEvent(const AccountSecurityResult& result,
                                                      RuntimeGeneration generation);

}  // namespace vesk::runtime
