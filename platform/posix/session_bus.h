// Whether this session announces a session bus: $DBUS_SESSION_BUS_ADDRESS set and not empty, as
// every desktop session and `dbus-run-session` leave it. The program asks the bus for nothing
// (the keyring, notifications, the badge) otherwise: without it the bus libraries could start a
// bus of their own for the display that outlives the program, or reach a bus the process was
// kept away from (the tests unset the variable).
#pragma once

namespace vesk::posix {

bool sessionBusAnnounced();

}  // namespace vesk::posix
