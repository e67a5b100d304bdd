// A private desktop session for the tests that need a session bus: tests/support/private-desktop-
// session (dbus-run-session with a real, unlocked gnome-keyring-daemon), started once per process
// on first use and ended when the process exits. The harness keeps every other test off any bus
// by unsetting DBUS_SESSION_BUS_ADDRESS; starting this session sets it for the process (the bus
// libraries keep their first connection, so one process keeps one session).
#pragma once

#include <string>

namespace vesk::testing {

// The session's bus address, with DBUS_SESSION_BUS_ADDRESS set to it; empty (and the reason on
// stderr) when the session could not be started.
std::string privateDesktopSession();

}  // namespace vesk::testing
