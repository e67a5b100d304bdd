#include "app/shell/session_bus.h"

#include "posix/session_bus.h"

#include <QString>

namespace vesk::app {

QDBusConnection announcedSessionBus() {
    if (!posix::sessionBusAnnounced()) {
        // A name no connection was ever made under: a connection that is not connected.
        return QDBusConnection(QStringLiteral("halvo-no-session-bus"));
    }
    return QDBusConnection::sessionBus();
}

}  // namespace vesk::app
