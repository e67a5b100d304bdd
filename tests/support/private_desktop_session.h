// A private desktop session for the tests that need a session bus: tests/support/private-desktop-
// session (dbus-run-session with a real, unlocked gnome-keyring-daemon), started once per process
// on first use and ended when the process exits. The harness keeps every other test off any bus
// by unsetting DBUS_SESSION_BUS_ADDRESS; starting this session sets it for the process (the bus
// libraries keep their first connection, so one process keeps one session). The keyring daemon
// inside can be restarted in other states.
#pragma once

#include <string>

namespace vesk::testing {

// The session's bus address, with DBUS_SESSION_BUS_ADDRESS set to it; empty (and the reason on
// stderr) when the session could not be started.
std::string privateDesktopSession();

// The password of the session's login keyring, as a person types it at the unlock prompt.
inline constexpr char kPrivateKeyringPassword[] = "PASSWORD";

enum class KeyringStart : unsigned {
    unlocked = 0,  // a new, unlocked login keyring, as at the session's start
    locked = 1,    // the same keyrings, loaded from disk and left locked (no one types the password)
    empty = 2,     // no keyring at all, so no default collection
};

// Restarts the session's keyring daemon as `start` says, once the new one owns the Secret
// Service's name; with `prompter` (a bus name, keyring_prompter.h) its prompts are shown there.
// A process's cached connection to the old daemon is stale afterwards: the caller drops it
// (libsecret: secret_service_disconnect).
bool restartPrivateKeyring(KeyringStart start, const std::string& prompter = {});

}  // namespace vesk::testing
