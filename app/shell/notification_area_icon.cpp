/*
 * Keeps one tray icon registered through a TrayBackend and retries while the desktop refuses it.
 * create wires the callbacks and makes the first attempt; after a refusal the single-shot timer
 * calls retry, which calls add again until it succeeds or the retries run out.
 */
#include "app/shell/notification_area_icon.h"

#include "app/shell/shell_text.h"

#include <QMetaObject>
#include <QPointer>

namespace vesk::app {

std::unique_ptr<NotificationAreaIcon> NotificationAreaIcon::create(std::unique_ptr<TrayBackend> backend, Texts texts,
                                                                   TrayCallbacks callbacks, Retries retries) {
    std::unique_ptr<NotificationAreaIcon> icon(new NotificationAreaIcon(std::move(backend), std::move(texts), retries));
    // Queued through the icon: a choice made while the icon goes is dropped with it.
    const auto queued = [raw = icon.get()](std::function<void()> callback) -> std::function<void()> {
        // An empty callback stays empty, so the queued wrapper never calls an empty function.
        if (!callback) return {};
        return [guard = QPointer<NotificationAreaIcon>(raw), callback = std::move(callback)] {
            // The backend may hold this wrapper longer than the icon lives.
            if (guard.isNull()) return;
            QMetaObject::invokeMethod(
                guard.data(), [callback] { callback(); }, Qt::QueuedConnection);
        };
    };
    // Set before add, so a choice made as soon as the menu is up finds its callback.
    icon->backend_->setCallbacks({queued(std::move(callbacks.open)), queued(std::move(callbacks.quit))});
    icon->add();
    return icon;
}

NotificationAreaIcon::NotificationAreaIcon(std::unique_ptr<TrayBackend> backend, Texts texts, Retries retries)
    : backend_(std::move(backend)), texts_(std::move(texts)), limits_(retries) {
    retryTimer_.setSingleShot(true);
    retryTimer_.setInterval(limits_.retryMs);
    connect(&retryTimer_, &QTimer::timeout, this, &NotificationAreaIcon::retry);
}

NotificationAreaIcon::~NotificationAreaIcon() {
    retryTimer_.stop();
    // Cleared first, so nothing the removal sets off can reach the callbacks.
    backend_->setCallbacks({});
    backend_->remove();
}

void NotificationAreaIcon::add() {
    added_ = backend_->add(cutToShellField(texts_.tooltip, ShellField::Tooltip), texts_.open, texts_.quit);
    if (added_) {
        retryTimer_.stop();
        retries_ = 0;
        return;
    }
    // With maxRetries 30 there are up to 31 attempts: the first at count 0, then retries 1 to 30.
    // When the thirtieth fails, 30 < 30 is false and the signal goes out. With maxRetries 0 the
    // first refusal ends it without a signal.
    if (retries_ < limits_.maxRetries) {
        retryTimer_.start();
    } else if (retries_ > 0) {
        emit retriesEnded();
    }
}

void NotificationAreaIcon::retry() {
    // Counted before the attempt, so that a success in add can set the count back to zero.
    ++retries_;
    if (!added_) add();
}

}  // namespace vesk::app
