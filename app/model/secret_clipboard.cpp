#include "app/model/secret_clipboard.h"

#include "kit/runtime/registration_key_answer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <memory>

namespace vesk::app {

SecretClipboard::SecretClipboard(int clearAfterMs, QObject* parent) : QObject(parent) {
    clearTimer_.setSingleShot(true);
    clearTimer_.setInterval(clearAfterMs);
    connect(&clearTimer_, &QTimer::timeout, this, &SecretClipboard::clearIfStillHeld);
}

// The program may end on the key's page; the key must not outlive it on the clipboard (where the
// platform may hand the clipboard to a manager that keeps it).
SecretClipboard::~SecretClipboard() { clearIfStillHeld(); }

void SecretClipboard::copy(const QString& secret) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return;
    forget();
    auto content = std::make_unique<QMimeData>();
    content->setText(secret);
    content->setData(QString::fromLatin1(kHintFormat), QByteArray(kHintValue));
    clipboard->setMimeData(content.release(), QClipboard::Clipboard);
    if (secret.isEmpty()) return;
    secret_ = secret;
    clearTimer_.start();
}

void SecretClipboard::clearIfStillHeld() {
    if (secret_.isEmpty()) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard != nullptr && clipboard->text(QClipboard::Clipboard) == secret_) {
        clipboard->clear(QClipboard::Clipboard);
    }
    forget();
}

void SecretClipboard::forget() {
    clearTimer_.stop();
    if (secret_.isEmpty()) return;
    kit::wipeText(secret_);
    secret_.clear();
}

}  // namespace vesk::app
