// WindowsShell: the desktop object the window receives as "desktop". It keeps the program in the
// notification area when the window is closed at Home, shows a desktop notification for each
// message alert (one per chat, with or without a tray), keeps the taskbar badge at the unread
// total, tells the session whether the person is at the computer, keeps the autostart entry and
// the two preferences of "preferences.ini" ("keepsRunning", "showsMessageText"), answers a second
// start's hand-over, and decides when the program ends.
//
// Contract:
// - The four properties are the interface's contract: `keepsRunning` and `showsMessageText` read
//   the preferences file afresh on every read (true without a data folder) and can be written
//   only at Home; `startsWithWindows` is the autostart entry's actual state; `startOffered` is
//   false when HALVO_DATA_DIRECTORY overrides the data folder, and then writing
//   `startsWithWindows` does nothing. Every write that changes something emits `changed`.
// - Closing the attached window only hides it when the icon is in the notification area, the
//   root is Home and "keepsRunning" reads true; every other close ends the program once the
//   window has closed. So do "Quit Halvo", a "quit" hand-over, an update installation starting,
//   and a background start whose restore ends signed out.
// - Notifications are closed when the root leaves Home and when the window becomes active, and
//   one whose message was revoked or hidden shows the chat's next unread text or closes;
//   choosing one opens its chat. A background start whose icon is still not in the
//   notification area when the icon's retries end shows the window without activating it.
// - The window is held as a QWindow and forgotten, with every connection from it, when it is
//   destroyed or another is attached: ~QWindow still sends signals after ~QQuickWindow has run.
// - Only the holder of the data folder's instance lock listens on the hand-over socket, whatever
//   page shows: from the moment the model says the worker took the lock (or, when that came
//   first, from attaching the window) until it says another program holds it or the worker lost
//   it. A program that has not tried the lock yet, or found it held, does not listen. While
//   another program answers on the socket, the holder leaves it alone and tries again every
//   AppTimings::handOverListenRetryMs.
// - Everything the icon and the hand-over server report arrives queued on the event loop.
//
// Lives on the GUI thread; created after the model and before the QML engine, destroyed after the
// engine and before the model. Holds the window weakly (the engine owns it). Destruction drops the
// badge, then the icon (which leaves the notification area), then the hand-over socket.
#pragma once

#include "app/shell/autostart_entry.h"
#include "app/shell/taskbar_badge.h"
#include "app/shell/tray_backend.h"
#include "app/timings.h"

#include "windows/data_directory.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QQuickWindow;
class QWindow;

namespace vesk::app {

class AppModel;
class DesktopNotifications;
class HandOverServer;
class NotificationAreaIcon;

class WindowsShell : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool keepsRunning READ keepsRunning WRITE setKeepsRunning NOTIFY changed)
    Q_PROPERTY(bool showsMessageText READ showsMessageText WRITE setShowsMessageText NOTIFY changed)
    Q_PROPERTY(bool startsWithWindows READ startsWithWindows WRITE setStartsWithWindows NOTIFY changed)
    Q_PROPERTY(bool startOffered READ startOffered CONSTANT)

public:
    // What the shell reaches outside itself; tests replace the desktop's parts.
    struct Seams {
        AppTimings timings;
        TrayBackendFactory tray = makeSystemTrayBackend;
        BadgeBackendFactory badge = makeLauncherEntryBadgeBackend;
        // The program the autostart entry starts; empty: this process's executable.
        QString programPath;
        // Ends the event loop; empty: QCoreApplication::quit.
        std::function<void()> quit;
    };

    WindowsShell(AppModel* model, const windows_platform::DataDirectoryLayout& layout, bool background,
                 QObject* parent = nullptr);
    WindowsShell(AppModel* model, const windows_platform::DataDirectoryLayout& layout, bool background, Seams seams,
                 QObject* parent = nullptr);
    ~WindowsShell() override;

    bool keepsRunning() const { return readPreference(QStringLiteral("keepsRunning")); }
    bool showsMessageText() const { return readPreference(QStringLiteral("showsMessageText")); }
    bool startsWithWindows() const;
    bool startOffered() const { return startOffered_; }
    void setKeepsRunning(bool value) { writePreference(QStringLiteral("keepsRunning"), value); }
    void setShowsMessageText(bool value) { writePreference(QStringLiteral("showsMessageText"), value); }
    void setStartsWithWindows(bool wanted);

    bool readPreference(const QString& key) const;
    void writePreference(const QString& key, bool value);

    // Watches `window`: its close, visibility and activation; makes the badge, the icon and the
    // hand-over server (listening only while this program holds the instance lock).
    void attach(QQuickWindow* window);

    // Removes the icon and ends the event loop.
    void quitApplication();
    // Shows, restores, raises and activates the window.
    void openWindow();
    // Shows the window without taking the focus.
    void showWithoutActivating();
    // Opens the window (with the notification server's activation token, when it sent one) and
    // asks for the chat of the notification the person chose.
    void openChatFromAlert(const QString& chat, const QString& activationToken);

    QString instanceKey() const { return instanceKey_; }
    NotificationAreaIcon* icon() const { return icon_.get(); }
    const DesktopNotifications* notifications() const { return notifications_.get(); }
    const TaskbarBadge* badge() const { return badge_.get(); }
    bool personPresent() const { return present_; }
    bool backgroundStart() const { return background_; }

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Forgets the window and every connection from it (also when it is being destroyed).
    void detachWindow();
    void applyModelState();
    void refreshBadge();
    void showMessageAlert(const QString& chat, const QString& title, int preview, const QString& text,
                          const QString& messageId, const QString& withdraws);
    void updatePresence();
    void windowActiveChanged();
    void trayRetriesEnded();
    void markAway();
    // Listens on the hand-over socket while the instance lock is held here, and stops otherwise.
    void followInstanceLock();

    AppModel* model_;
    Seams seams_;
    QString preferencesPath_;
    QString instanceKey_;
    bool startOffered_;
    AutostartEntry autostart_;
    int lastRoot_;
    bool background_;
    bool present_;
    QTimer awayTimer_;
    // Paces the holder's tries while another program answers on the hand-over socket.
    QTimer handOverRetry_;
    bool shownWithoutActivation_ = false;
    bool connectionAlertGiven_ = false;
    // Held as its base: a signal sent from ~QWindow finds the QQuickWindow part already gone.
    QPointer<QWindow> window_;
    std::unique_ptr<DesktopNotifications> notifications_;
    std::unique_ptr<HandOverServer> handOver_;
    std::unique_ptr<NotificationAreaIcon> icon_;
    std::unique_ptr<TaskbarBadge> badge_;
};

}  // namespace vesk::app
