// The fixed name lists of the WebSocket session, in their order: the capabilities that
// "session.resume" requires and offers (and that "session.ready" must name), the command types
// the command channel accepts, the paced message commands, and the live event types. Built once,
// on first use (thread-safe), never changed.
#pragma once

#include <QStringList>

namespace vesk::kit {

// "resume.explicit_outcome", "replay.boundary_before_ready", "replay.cursor_ack",
// "ack.sender_commit", "runtime.single_active_owner".
const QStringList& requiredCapabilityNames();
// "replay.quarantine_unknown_records".
const QStringList& offeredCapabilityNames();
// "account.fetch", "account.history", "account.ack", "account.reject", "message.send",
// "message.mutate", "message.hide".
const QStringList& accountCommandTypes();
// "message.send", "message.mutate", "message.hide".
const QStringList& mutationCommandTypes();
// "presence.snapshot", "presence.update", "chat.typing", "chat.unread",
// "chat.message_send_decision", "message.delivered", "message.read", "contact_requests.snapshot".
const QStringList& liveEventTypes();

}  // namespace vesk::kit
