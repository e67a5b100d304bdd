// The program's one desktop id: it names the installed desktop entry ("<id>.desktop"), the
// AppStream metainfo ("<id>.metainfo.xml"), the icon in the hicolor theme, the Wayland app id
// (QGuiApplication::setDesktopFileName), the launcher-entry badge and the notifications' desktop
// entry hint. cmake/desktop_install.cmake installs the files under the same id; the install test
// checks that the two agree.
#pragma once

namespace vesk::app {

inline constexpr char kDesktopId[] = "app.halvo.Halvo";

}  // namespace vesk::app
