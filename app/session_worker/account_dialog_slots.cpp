// The settings commands: updates, the profile editor, the own picture and the password change.
// Each slot checks the common gate of the signed-in dialogs first; the work itself is a coroutine
// in the family's own task member (profile_editor.cpp, own_avatar_change.cpp, password_dialog.cpp).
//
// Contract: every dialog command a slot refuses (gate closed, or another command of its family
// running) is answered at once in its dialog's own form, since the model marked the dialog busy
// when it sent the command and only an answer ends that: a password step with "failed", a profile
// command not busy, not ready and "unavailable" ("inProgress" while one runs), a picture refused
// by the gate with an empty error (one refused while another runs is answered by that one).
#include "app/session_worker/session_worker.h"

#include "kit/auth/authentication.h"
#include "kit/runtime/registration_key_answer.h"
#include "kit/updates/updates.h"

#include <utility>

namespace vesk::app {

using Root = AppModel::Root;

namespace {

bool running(const kit::Task<>& task) { return task.valid() && !task.finished(); }

// The answer to a refused password command: it ends the dialog's busy state, which no later
// answer would end.
QVariantMap passwordRefusedAnswer() {
    return {{QStringLiteral("busy"), false}, {QStringLiteral("error"), QStringLiteral("failed")}};
}

}  // namespace

bool SessionWorker::dialogGateOpen() const {
    return sessionOpen() && authentication_ && snapshot_.is(Root::Home) && !snapshot_.busy && !leaving_;
}

kit::AuthenticatedProfile SessionWorker::profileWithoutAvatar() const {
    kit::AuthenticatedProfile identity = authentication_->authenticationState().summary;
    identity.avatar.reset();
    return identity;
}

void SessionWorker::checkForUpdates() {
    if (updates_) updates_->checkNow();
}

void SessionWorker::installUpdate() {
    if (updates_) updates_->install();
}

void SessionWorker::profileCommand(qulonglong editor, bool save, QVariantMap fields) {
    // Editor 0 stands for none: it never holds a loaded profile to save against.
    const bool mayNotSave = save && (editor != profileEditor_ || profileEditor_ == 0);
    const QString error = !dialogGateOpen()       ? QStringLiteral("unavailable")
                          : running(profileTask_) ? QStringLiteral("inProgress")
                          : mayNotSave            ? QStringLiteral("unavailable")
                                                  : QString();
    if (!error.isEmpty()) {
        emit profileChanged(editor, {{QStringLiteral("busy"), false},
                                     {QStringLiteral("ready"), false},
                                     {QStringLiteral("error"), error}});
        return;
    }
    profileTask_ = editProfile(editor, save, std::move(fields));
    profileTask_.start();
}

void SessionWorker::avatarCommand(QString path) {
    if (!dialogGateOpen()) {
        emit avatarChange(false, QString());
        return;
    }
    if (running(avatarTask_)) return;
    avatarTask_ = changeAvatar(std::move(path));
    avatarTask_.start();
}

void SessionWorker::requestPasswordChange(qulonglong dialog, QString current, QString fresh, QString language) {
    // A refused command wipes the passwords here; a started flow takes them into its own frame.
    const kit::TextWipe wipeCurrent(current);
    const kit::TextWipe wipeFresh(fresh);
    if (!dialogGateOpen() || running(passwordTask_)) {
        emit passwordChange(dialog, passwordRefusedAnswer());
        return;
    }
    passwordTask_ = passwordRequestFlow(dialog, std::move(current), std::move(fresh), std::move(language));
    passwordTask_.start();
}

void SessionWorker::confirmPasswordChange(qulonglong dialog, QString challenge, QString code) {
    if (!dialogGateOpen() || running(passwordTask_)) {
        emit passwordChange(dialog, passwordRefusedAnswer());
        return;
    }
    passwordTask_ = passwordConfirmFlow(dialog, std::move(challenge), std::move(code));
    passwordTask_.start();
}

}  // namespace vesk::app
