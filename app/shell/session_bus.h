// The session bus, only when the session announces one (posix/session_bus.h).
#pragma once

#include <QDBusConnection>

namespace vesk::app {

// The session bus when announced and reachable; otherwise a connection that is not connected.
QDBusConnection announcedSessionBus();

}  // namespace vesk::app
