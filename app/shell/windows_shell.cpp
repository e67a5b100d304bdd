#include "app/shell/windows_shell.h"

#include "app/model/app_model.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QQuickWindow>

namespace vesk::app {

WindowsShell::WindowsShell(AppModel* model, const windows_platform::DataDirectoryLayout&, bool, QObject* parent)
    : QObject(parent) {
    connect(model, &AppModel::updateInstalling, this, &WindowsShell::quitApplication);
}

WindowsShell::~WindowsShell() {
    if (window_) window_->removeEventFilter(this);
}

void WindowsShell::attach(QQuickWindow* window) {
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (window_) window_->installEventFilter(this);
}

void WindowsShell::quitApplication() { QCoreApplication::quit(); }

bool WindowsShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close) {
        // The window closes first; the loop ends right after. The application does not quit on
        // its last window by itself.
        QMetaObject::invokeMethod(this, &WindowsShell::quitApplication, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vesk::app
