// SystemOpener: hands a local file to the desktop's default application for it
// (QDesktopServices::openUrl), and refuses received files whose type runs code when opened.
//
// Contract of `openReceived`: a file whose type, judged both by its name and by its content
// (QMimeDatabase), is or derives from an executable, a shared library, a script or a launcher
// (application/x-executable, x-sharedlib, x-shellscript, x-desktop, the Windows program, installer,
// shortcut and script types, Java archives, AppImages, Flatpak references) is never handed over
// and answers Refused (so does every file when the MIME database is missing). Otherwise the file
// is handed over; Failed when no application took it.
// Received files are saved owner-only and not executable, so refusing here closes the remaining
// way from a peer's bytes to running them with one click. GUI thread (QDesktopServices).
#pragma once

#include <QString>

#include <cstdint>

namespace vesk::app {

enum class OpenOutcome : std::uint32_t {
    Opened = 0,
    Refused = 1,  // a type that runs code when opened
    Failed = 2,   // no application opened it
};

class SystemOpener {
public:
    SystemOpener() = delete;

    // Opens any local file (the program's own files, such as the licence notice).
    static bool open(const QString& path);
    // Opens a file that came from another person; see the contract above.
    static OpenOutcome openReceived(const QString& path);
    // The type test of openReceived on its own.
    static bool runsCode(const QString& path);
};

}  // namespace vesk::app
