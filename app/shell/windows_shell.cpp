#include "app/shell/windows_shell.h"

#include "app/model/app_model.h"
#include "app/model/peer.h"
#include "app/shell/activation_token.h"
#include "app/shell/desktop_notifications.h"
#include "app/shell/hand_over.h"
#include "app/shell/instance_key.h"
#include "app/shell/notification_area_icon.h"
#include "app/shell/session_bus.h"
#include "app/shell/shell_text.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QQuickWindow>
#include <QSettings>

namespace vesk::app {
namespace {

using Root = AppModel::Root;
using Connection = AppModel::Connection;

QString stringsText(const char* text) { return QCoreApplication::translate("Strings", text); }

}  // namespace

WindowsShell::WindowsShell(AppModel* model, const windows_platform::DataDirectoryLayout& layout, bool background,
                           QObject* parent)
    : WindowsShell(model, layout, background, Seams{}, parent) {}

WindowsShell::WindowsShell(AppModel* model, const windows_platform::DataDirectoryLayout& layout, bool background,
                           Seams seams, QObject* parent)
    : QObject(parent),
      model_(model),
      seams_(std::move(seams)),
      preferencesPath_(QString::fromStdString(layout.preferences)),
      instanceKey_(instanceKeyFor(QString::fromStdString(layout.root))),
      startOffered_(qEnvironmentVariable("HALVO_DATA_DIRECTORY").isEmpty()),
      autostart_(autostartEntry(seams_.programPath.isEmpty() ? QCoreApplication::applicationFilePath()
                                                            : seams_.programPath)),
      lastRoot_(numberIn(model->root())),
      background_(background),
      present_(!background) {
    if (!seams_.quit) seams_.quit = [] { QCoreApplication::quit(); };
    awayTimer_.setSingleShot(true);
    awayTimer_.setInterval(seams_.timings.shellAwayMs);
    connect(&awayTimer_, &QTimer::timeout, this, &WindowsShell::markAway);
    handOverRetry_.setSingleShot(true);
    handOverRetry_.setInterval(seams_.timings.handOverListenRetryMs);
    connect(&handOverRetry_, &QTimer::timeout, this, &WindowsShell::followInstanceLock);
    connect(model_, &AppModel::instanceLockChanged, this, &WindowsShell::followInstanceLock);
    connect(model_, &AppModel::changed, this, &WindowsShell::applyModelState);
    connect(model_, &AppModel::peersChanged, this, &WindowsShell::refreshBadge);
    connect(model_, &AppModel::messageAlert, this, &WindowsShell::showMessageAlert);
    connect(model_, &AppModel::updateInstalling, this, &WindowsShell::quitApplication);
    notifications_ = std::make_unique<DesktopNotifications>(announcedSessionBus());
    connect(notifications_.get(), &DesktopNotifications::chatActivated, this, &WindowsShell::openChatFromAlert);
}

WindowsShell::~WindowsShell() { detachWindow(); }

void WindowsShell::detachWindow() {
    QObject* const window = window_.data();
    window_.clear();
    if (window == nullptr) return;
    window->removeEventFilter(this);
    disconnect(window, nullptr, this, nullptr);
}

// ---- Preferences and autostart ----

bool WindowsShell::readPreference(const QString& key) const {
    if (preferencesPath_.isEmpty()) return true;
    const QSettings settings(preferencesPath_, QSettings::IniFormat);
    return settings.value(key, true).toBool();
}

void WindowsShell::writePreference(const QString& key, bool value) {
    if (preferencesPath_.isEmpty() || model_->root() != Root::Home || value == readPreference(key)) return;
    {
        QSettings settings(preferencesPath_, QSettings::IniFormat);
        settings.setValue(key, value);
        settings.sync();
    }
    emit changed();
}

bool WindowsShell::startsWithWindows() const { return startOffered_ && autostartIsSet(autostart_); }

void WindowsShell::setStartsWithWindows(bool wanted) {
    if (!startOffered_) return;
    if (wanted != autostartIsSet(autostart_)) setAutostart(autostart_, wanted);
    // The interface reads the actual state again, whatever the write did.
    emit changed();
}

// ---- The window ----

void WindowsShell::attach(QQuickWindow* window) {
    detachWindow();
    window_ = window;
    if (!window_) return;
    window_->installEventFilter(this);
    // By the time `destroyed` comes, ~QQuickWindow has run and only the QObject is left: the
    // window's own signals must not reach the shell from then on.
    connect(window_, &QObject::destroyed, this, &WindowsShell::detachWindow);

    badge_ = std::make_unique<TaskbarBadge>(window_, seams_.badge ? seams_.badge() : nullptr);
    refreshBadge();

    connect(window_, &QWindow::visibilityChanged, this, &WindowsShell::updatePresence);
    connect(window_, &QWindow::activeChanged, this, &WindowsShell::windowActiveChanged);
    updatePresence();

    if (!instanceKey_.isEmpty()) {
        if (!handOver_) {
            handOver_ = std::make_unique<HandOverServer>(seams_.timings.handOverConnectMs);
            connect(handOver_.get(), &HandOverServer::activateRequested, this, &WindowsShell::openWindow,
                    Qt::QueuedConnection);
            connect(handOver_.get(), &HandOverServer::quitRequested, this, &WindowsShell::quitApplication,
                    Qt::QueuedConnection);
        }
        followInstanceLock();
        if (!icon_ && seams_.tray) {
            const QPointer<WindowsShell> self(this);
            TrayCallbacks callbacks{
                [self] { if (self) self->openWindow(); },
                [self] { if (self) self->quitApplication(); },
            };
            icon_ = NotificationAreaIcon::create(
                seams_.tray(), {QStringLiteral("Halvo"), stringsText("Open Halvo"), stringsText("Quit Halvo")},
                std::move(callbacks), {seams_.timings.shellIconRetryMs, seams_.timings.shellIconRetries});
            connect(icon_.get(), &NotificationAreaIcon::retriesEnded, this, &WindowsShell::trayRetriesEnded);
        }
    }
    if (!icon_) {
        qWarning("The notification area icon could not be made");
        if (!window_->isVisible()) showWithoutActivating();
    }
}

void WindowsShell::followInstanceLock() {
    if (!handOver_) return;  // not attached yet, or no data folder
    if (model_->instanceLock() != AppModel::InstanceLock::Held) {
        // A later start must find the program that holds the lock, never this one.
        handOverRetry_.stop();
        handOver_->close();
        return;
    }
    if (handOver_->isListening()) return;
    switch (handOver_->listen(handOverSocketPath(instanceKey_))) {
    case HandOverListen::Listening:
        handOverRetry_.stop();
        return;
    case HandOverListen::Answered:
        // Whoever answers (a program still quitting, or an older one that listened without the
        // lock) keeps its socket until it goes.
        handOverRetry_.start();
        return;
    case HandOverListen::Failed:
        qWarning("The hand-over socket could not be made; a second start will not find this one");
        return;
    }
}

void WindowsShell::trayRetriesEnded() {
    // Autostarted programs often come before the panel's tray host: a hidden window with no icon
    // to bring it back would leave the person nothing to click.
    qWarning("The notification area icon could not be added; no tray host answered");
    if (window_ && !window_->isVisible()) showWithoutActivating();
}

void WindowsShell::quitApplication() {
    icon_.reset();
    seams_.quit();
}

void WindowsShell::openWindow() {
    if (!window_) return;
    background_ = false;
    shownWithoutActivation_ = false;
    if (!window_->isVisible()) window_->show();
    if (window_->windowStates() & Qt::WindowMinimized) {
        window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
    }
    window_->raise();
    window_->requestActivate();
    updatePresence();
}

void WindowsShell::showWithoutActivating() {
    if (!window_) return;
    background_ = false;
    shownWithoutActivation_ = true;
    window_->setProperty("_q_showWithoutActivating", true);
    window_->show();
    window_->setProperty("_q_showWithoutActivating", false);
    updatePresence();
}

void WindowsShell::openChatFromAlert(const QString& chat, const QString& activationToken) {
    // Qt 6.4 takes an activation token only from the environment, when it makes a window's
    // Wayland surface, which a hidden window gets anew on showing: so the compositor lets the
    // window take the focus. Only under Wayland (X11 reads no such token); the entry exists since
    // main() (activation_token.h), so other threads reading the environment see no entry move.
    if (!activationToken.isEmpty() && QGuiApplication::platformName().startsWith(QStringLiteral("wayland"))) {
        setActivationToken(activationToken);
    }
    openWindow();
    model_->requestChat(chat);
}

bool WindowsShell::eventFilter(QObject* watched, QEvent* event) {
    if (window_ && watched == window_.data() && event->type() == QEvent::Close) {
        if (icon_ && icon_->isAdded() && model_->root() == Root::Home && keepsRunning()) {
            window_->hide();
            return true;
        }
        // The window closes first; the loop ends right after.
        QMetaObject::invokeMethod(this, &WindowsShell::quitApplication, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

// ---- The model ----

void WindowsShell::applyModelState() {
    const Root root = model_->root();
    if (root == Root::Home) {
        const Connection connection = model_->connection();
        const bool problem = connection == Connection::SignInAgain || connection == Connection::Failed ||
                             connection == Connection::UpdateRequired;
        if (problem && !connectionAlertGiven_) {
            connectionAlertGiven_ = true;
            if (window_ && !window_->isVisible()) showWithoutActivating();
        } else if (connection == Connection::Connected) {
            connectionAlertGiven_ = false;
        }
    } else {
        connectionAlertGiven_ = false;
    }

    const int previous = lastRoot_;
    if (numberIn(root) == previous) return;
    lastRoot_ = numberIn(root);
    refreshBadge();
    emit changed();
    if (root == Root::Home) return;
    notifications_->closeAll();
    if (root == Root::Restoring || !window_ || window_->isVisible()) return;
    if (background_ && previous == numberIn(Root::Restoring) && root == Root::SignedOut) {
        quitApplication();
        return;
    }
    showWithoutActivating();
}

void WindowsShell::refreshBadge() {
    if (!badge_) return;
    const int count = model_->root() == Root::Home ? model_->unreadTotal() : 0;
    badge_->setCount(count, stringsText("Unread messages: %1").arg(count));
}

void WindowsShell::showMessageAlert(const QString& chat, const QString& title, int preview, const QString& text,
                                    const QString& messageId, const QString& withdraws) {
    // A take-back acts only on the notification that still shows the message taken back.
    if (!withdraws.isEmpty()) {
        if (!notifications_->shows(chat, withdraws)) return;
        if (messageId.isEmpty()) {
            notifications_->closeChat(chat);
            return;
        }
    }
    // A hidden window is never the active one, whatever the platform still reports.
    if (!window_ || (window_->isVisible() && window_->isActive())) return;
    QString shown;
    if (showsMessageText()) {
        if (preview == numberIn(Peer::Preview::Text)) shown = text.simplified();
        else if (preview == numberIn(Peer::Preview::Photo)) shown = stringsText("Photo");
        else if (preview == numberIn(Peer::Preview::File)) shown = stringsText("File");
    }
    if (shown.isEmpty()) shown = stringsText("New message");
    const QString summary = title.isEmpty() ? QStringLiteral("Halvo") : title;
    notifications_->show(chat, cutToShellField(summary, ShellField::NotificationSummary),
                         cutToShellField(shown, ShellField::NotificationBody), messageId);
}

// ---- Presence ----

void WindowsShell::updatePresence() {
    if (!window_) return;
    const QWindow::Visibility visibility = window_->visibility();
    if (visibility != QWindow::Hidden && visibility != QWindow::Minimized && !shownWithoutActivation_) {
        awayTimer_.stop();
        if (!present_) {
            present_ = true;
            model_->setPersonPresent(true);
        }
        return;
    }
    if (present_ && !awayTimer_.isActive()) awayTimer_.start();
}

void WindowsShell::markAway() {
    present_ = false;
    model_->setPersonPresent(false);
}

void WindowsShell::windowActiveChanged() {
    if (!window_ || !window_->isActive()) return;
    notifications_->closeAll();
    if (shownWithoutActivation_) {
        shownWithoutActivation_ = false;
        updatePresence();
    }
}

}  // namespace vesk::app
