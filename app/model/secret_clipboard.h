// SecretClipboard: puts a secret (a new account's recovery key) on the system clipboard marked
// for password managers and clipboard histories to leave alone, and takes it off again.
//
// Contract:
// - `copy` replaces the clipboard's content with the text and the hint "x-kde-passwordManagerHint"
//   = "secret", and (re)starts the clearing timer.
// - `clearIfStillHeld` (the timer's end, the owner when the secret's page goes, and destruction,
//   so the secret does not outlive the program) empties the clipboard only while its text is
//   still the secret: something the person copied since is never touched. Either way the secret
//   is forgotten (its copy wiped) and the timer stopped.
// - GUI thread only (the clipboard belongs to it); the clipboard may be absent (no platform
//   clipboard), in which case nothing happens.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace vesk::app {

class SecretClipboard : public QObject {
    Q_OBJECT

public:
    // The MIME type and value that mark clipboard content as a secret.
    static constexpr char kHintFormat[] = "x-kde-passwordManagerHint";
    static constexpr char kHintValue[] = "secret";

    explicit SecretClipboard(int clearAfterMs, QObject* parent = nullptr);
    ~SecretClipboard() override;
    SecretClipboard(const SecretClipboard&) = delete;
    SecretClipboard& operator=(const SecretClipboard&) = delete;

    void copy(const QString& secret);
    void clearIfStillHeld();
    // Whether a copied secret is still remembered (the timer runs).
    bool holding() const { return !secret_.isEmpty(); }

private:
    void forget();

    QString secret_;
    QTimer clearTimer_;
};

}  // namespace vesk::app
