/*
 * Supplies the fixed name lists that the session sends and checks. Each function keeps its list in
 * a function-local static and returns a reference to it, so callers share one instance. The
 * required list is used from two sides: sessionResumeFrame sends it and namesRequiredCapabilities
 * demands the same names from session.ready, so adding a name also refuses servers that do not
 * report it.
 */
#include "kit/websocket/session_names.h"

namespace vesk::kit {

const QStringList& requiredCapabilityNames() {
    static const QStringList names{QStringLiteral("resume.explicit_outcome"),
                                   QStringLiteral("replay.boundary_before_ready"), QStringLiteral("replay.cursor_ack"),
                                   QStringLiteral("ack.sender_commit"), QStringLiteral("runtime.single_active_owner")};
    return names;
}

// Sent in session.resume but not checked against the reply, so a server may leave it out of
// session.ready.
const QStringList& offeredCapabilityNames() {
    static const QStringList names{QStringLiteral("replay.quarantine_unknown_records")};
    return names;
}

const QStringList& accountCommandTypes() {
    static const QStringList names{QStringLiteral("account.fetch"),  QStringLiteral("account.history"),
                                   QStringLiteral("account.ack"),    QStringLiteral("account.reject"),
                                   QStringLiteral("message.send"),   QStringLiteral("message.mutate"),
                                   QStringLiteral("message.hide")};
    return names;
}

// The same three names also end accountCommandTypes.
const QStringList& mutationCommandTypes() {
    static const QStringList names{QStringLiteral("message.send"), QStringLiteral("message.mutate"),
                                   QStringLiteral("message.hide")};
    return names;
}

const QStringList& liveEventTypes() {
    static const QStringList names{QStringLiteral("presence.snapshot"),
                                   QStringLiteral("presence.update"),
                                   QStringLiteral("chat.typing"),
                                   QStringLiteral("chat.unread"),
                                   QStringLiteral("chat.message_send_decision"),
                                   QStringLiteral("message.delivered"),
                                   QStringLiteral("message.read"),
                                   QStringLiteral("contact_requests.snapshot")};
    return names;
}

}  // namespace vesk::kit
