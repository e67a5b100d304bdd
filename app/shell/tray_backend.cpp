#include "app/shell/tray_backend.h"

#include "app/shell/program_icon.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace vesk::app {
namespace {

class SystemTrayBackend final : public TrayBackend {
public:
    SystemTrayBackend() : icon_(programIcon()) {
        menu_.addAction(QString())->setObjectName(QStringLiteral("open"));
        menu_.addSeparator();
        menu_.addAction(QString())->setObjectName(QStringLiteral("quit"));
        tray_.setContextMenu(&menu_);
        tray_.setIcon(icon_);
        QObject::connect(&tray_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) call(callbacks_.open);
        });
        QObject::connect(menu_.actions().first(), &QAction::triggered, [this] { call(callbacks_.open); });
        QObject::connect(menu_.actions().last(), &QAction::triggered, [this] { call(callbacks_.quit); });
    }
    ~SystemTrayBackend() override { tray_.hide(); }

    bool add(const QString& tooltip, const QString& openText, const QString& quitText) override {
        menu_.actions().first()->setText(openText);
        menu_.actions().last()->setText(quitText);
        tray_.setToolTip(tooltip);
        if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
        tray_.show();
        return tray_.isVisible();
    }
    void remove() override { tray_.hide(); }
    void setCallbacks(TrayCallbacks callbacks) override { callbacks_ = std::move(callbacks); }

private:
    static void call(const std::function<void()>& callback) {
        if (callback) callback();
    }

    QIcon icon_;
    QMenu menu_;
    QSystemTrayIcon tray_;
    TrayCallbacks callbacks_;
};

// Where widget menus cannot exist there is no tray either.
class HostlessTrayBackend final : public TrayBackend {
public:
    bool add(const QString&, const QString&, const QString&) override { return false; }
    void remove() override {}
    void setCallbacks(TrayCallbacks) override {}
};

}  // namespace

std::unique_ptr<TrayBackend> makeSystemTrayBackend() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return std::make_unique<HostlessTrayBackend>();
    }
    return std::make_unique<SystemTrayBackend>();
}

}  // namespace vesk::app
