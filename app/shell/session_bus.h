// The session bus, only when the session announces one ($DBUS_SESSION_BUS_ADDRESS, which every
// desktop session and `dbus-run-session` set). Without it, asking the bus library for the session
// bus could start a bus of its own for the display that outlives the program, or reach a bus
// the process was kept away from (the tests unset the variable).
#pragma once

#include <QDBusConnection>

namespace vesk::app {

// The session bus when announced and reachable; otherwise a connection that is not connected.
QDBusConnection announcedSessionBus();

}  // namespace vesk::app
