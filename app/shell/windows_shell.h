// WindowsShell: the desktop object the window receives as "desktop", in its first form: the four
// properties the interface reads, at their defaults (both preferences on, no autostart and none
// offered), and the rules that decide when the program ends. It has no notification-area icon,
// so every close of the attached window ends the program, and so does the start of an update
// installation (the installer replaces the running program).
//
// Lives on the GUI thread; created after the model and before the QML engine, destroyed after
// the engine and before the model (the program's teardown order). Holds the window it is attached
// to weakly: the engine owns it.
#pragma once

#include "windows/data_directory.h"

#include <QObject>
#include <QPointer>

class QQuickWindow;

namespace vesk::app {

class AppModel;

class WindowsShell : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool keepsRunning READ keepsRunning WRITE setKeepsRunning NOTIFY changed)
    Q_PROPERTY(bool showsMessageText READ showsMessageText WRITE setShowsMessageText NOTIFY changed)
    Q_PROPERTY(bool startsWithWindows READ startsWithWindows WRITE setStartsWithWindows NOTIFY changed)
    Q_PROPERTY(bool startOffered READ startOffered CONSTANT)

public:
    // The data folder and the background flag are what the preferences, the autostart entry and
    // the quiet background start will read; this form reads neither.
    WindowsShell(AppModel* model, const windows_platform::DataDirectoryLayout& layout, bool background,
                 QObject* parent = nullptr);
    ~WindowsShell() override;

    bool keepsRunning() const { return true; }
    bool showsMessageText() const { return true; }
    bool startsWithWindows() const { return false; }
    bool startOffered() const { return false; }
    // The preferences cannot be changed yet: writes change nothing and announce nothing.
    void setKeepsRunning(bool) {}
    void setShowsMessageText(bool) {}
    void setStartsWithWindows(bool) {}

    // Watches `window` for its close; a close ends the program once the window has closed.
    void attach(QQuickWindow* window);

    // Ends the event loop.
    void quitApplication();

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QQuickWindow> window_;
};

}  // namespace vesk::app
