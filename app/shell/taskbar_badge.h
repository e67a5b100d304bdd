// TaskbarBadge: the unread count on the program's taskbar entry, through a BadgeBackend.
//
// Contract:
// - `setCount` takes a negative count as 0; a count and description equal to the ones shown call
//   nothing; otherwise both are kept and handed to the backend. A count of 0 clears the badge.
// - `renderBadgeImage` draws the badge as a picture (for desktops that take one): a red circle for
//   one digit, a pill for more, "99+" from 100 on, white bold text centred on it.
//
// GUI thread only.
#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWindow>

#include <functional>
#include <memory>

namespace vesk::app {

class BadgeBackend {
public:
    virtual ~BadgeBackend() = default;
    // Shows `count` (0: none) with its accessible description on `window`'s taskbar entry.
    virtual void apply(QWindow* window, int count, const QString& description) = 0;
};

using BadgeBackendFactory = std::function<std::unique_ptr<BadgeBackend>()>;

// The Linux form: the launcher-entry count ("com.canonical.Unity.LauncherEntry", understood by
// the common docks and panels) for the installed desktop entry (desktop_id.h), sent whenever the
// session announces a bus (session_bus.h); under X11 also the count drawn over the window's icon
// (renderBadgeImage), which task bars show. A count of 0 hides the count and gives the window
// the program's icon back.
std::unique_ptr<BadgeBackend> makeLauncherEntryBadgeBackend();

class TaskbarBadge {
public:
    TaskbarBadge(QWindow* window, std::unique_ptr<BadgeBackend> backend);

    void setCount(int count, const QString& description);
    int count() const { return count_; }
    QString description() const { return description_; }

private:
    QPointer<QWindow> window_;
    std::unique_ptr<BadgeBackend> backend_;
    int count_ = 0;
    QString description_;
};

// The badge's side in device pixels at a device pixel ratio: 16 logical pixels, rounded.
int badgeSizeFor(qreal devicePixelRatio);

QImage renderBadgeImage(int count, int size);

}  // namespace vesk::app
