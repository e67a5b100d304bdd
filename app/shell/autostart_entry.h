// AutostartEntry: starting the program with the desktop session, as an XDG autostart entry
// "<config home>/autostart/halvo.desktop" ($XDG_CONFIG_HOME, default ~/.config).
//
// Contract:
// - The entry holds "Type=Application", "Name=Halvo" and an Exec line: the program's path in
//   double quotes (with `"`, `` ` ``, `$` and `\` escaped by a backslash as the Desktop Entry
//   format asks inside quotes, then every backslash doubled for the format's string escaping, and
//   `%` written "%%" so no part of the path reads as a field code), followed by " --background".
// - "Set" means the file exists and holds exactly that Exec line: an entry left by the program at
//   another path reads as not set.
// - Writing replaces the file atomically, readable and writable by its owner only; removing
//   deletes it.
#pragma once

#include <QString>

namespace vesk::app {

struct AutostartEntry {
    QString filePath;  // the entry's file
    QString execLine;  // the whole line, "Exec=" included
};

// The entry for `programPath` in `configHome` (empty: $XDG_CONFIG_HOME, else ~/.config).
AutostartEntry autostartEntry(const QString& programPath, const QString& configHome = {});

bool autostartIsSet(const AutostartEntry& entry);
// Writes (wanted) or removes the entry; whether the file now says so.
bool setAutostart(const AutostartEntry& entry, bool wanted);

}  // namespace vesk::app
