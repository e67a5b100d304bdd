// The program's icon and its identity on the desktop.
//
// Contract: `programIcon` is the installed theme icon named by the desktop id, else the copy of
// the same SVG embedded in the program (":/icons/<id>.svg"), so an uninstalled build looks the
// same. `applyDesktopIdentity` gives the application its desktop file name (the Wayland app id,
// matched to the installed entry by docks and the notification server) and its window icon.
#pragma once

#include <QIcon>

namespace vesk::app {

QIcon programIcon();
// Once, after the application object exists and before the first window is made.
void applyDesktopIdentity();

}  // namespace vesk::app
