// The application object's connection to a display. Qt ends the process with abort() and several
// lines of its own when no platform plugin can connect (no DISPLAY or WAYLAND_DISPLAY, or one that
// does not answer); the shipped program instead ends with one line on stderr and exit status 1
// (ExitCode::NoDisplay).
//
// Contract: a DisplayConnectionGuard lives in main() exactly around the construction of the
// application object. Meanwhile Qt's messages are held back: a fatal one (the platform plugin
// could not be initialized) prints kNoDisplayLine and ends the process at once with status 1,
// without running destructors of a half-made application; when the guard goes, the messages held
// back are passed on to the handler that was installed before, in their order, and that handler
// is restored. One guard at a time; not part of Program (the window tests make their own
// application object).
#pragma once

namespace vesk::app {

inline constexpr char kNoDisplayLine[] =
    "halvo: no display could be opened (set DISPLAY for X11 or WAYLAND_DISPLAY for Wayland)";

class DisplayConnectionGuard {
public:
    DisplayConnectionGuard();
    ~DisplayConnectionGuard();
    DisplayConnectionGuard(const DisplayConnectionGuard&) = delete;
    DisplayConnectionGuard& operator=(const DisplayConnectionGuard&) = delete;
};

}  // namespace vesk::app
