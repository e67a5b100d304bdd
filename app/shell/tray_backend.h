// TrayBackend: what the notification-area icon needs of the desktop, behind a small interface so
// that the icon's rules run the same against the desktop's tray and against a recording stand-in.
//
// Contract: `add` puts the icon in the notification area (or refreshes its tooltip) and says
// whether it is there now; `remove` takes the icon away. The backend reports the person's choices
// through the callbacks given to it (open, quit); it calls them on the GUI thread, outside any of
// its own calls. Message alerts do not go through the tray (desktop_notifications.h). GUI thread
// only.
#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace vesk::app {

struct TrayCallbacks {
    std::function<void()> open;
    std::function<void()> quit;
};

class TrayBackend {
public:
    virtual ~TrayBackend() = default;
    virtual bool add(const QString& tooltip, const QString& openText, const QString& quitText) = 0;
    virtual void remove() = 0;
    virtual void setCallbacks(TrayCallbacks callbacks) = 0;
};

using TrayBackendFactory = std::function<std::unique_ptr<TrayBackend>()>;

// The desktop's tray (QSystemTrayIcon with its two-entry menu: a StatusNotifierItem where the
// panel has a host for one, else the X11 system tray). Under an application object that
// cannot show widget menus it is a tray that never has a host: `add` always fails.
std::unique_ptr<TrayBackend> makeSystemTrayBackend();

}  // namespace vesk::app
