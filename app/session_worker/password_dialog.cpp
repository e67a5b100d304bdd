// SessionWorker's side of the password dialog: asking for a mailed code with the current and the
// new password, and confirming the change with that code. Both run in passwordTask_, one at a
// time; each first answers {"busy": true, "error": ""} and ends with the answer of
// password_answers.h. A 401 ends the step without a word and queues the session check.
//
// Invariants: the passwords live in the flow's frame only and are wiped when it ends, however it
// ends; none reaches a log. A flow destroyed with the dialog work answers nothing more.
#include "app/session_worker/password_answers.h"
#include "app/session_worker/session_worker.h"

#include "kit/auth/authentication.h"
#include "kit/runtime/registration_key_answer.h"

#include <optional>
#include <utility>

namespace vesk::app {
namespace {

QVariantMap busyAnswer() { return {{QStringLiteral("busy"), true}, {QStringLiteral("error"), QString()}}; }

}  // namespace

kit::Task<> SessionWorker::passwordRequestFlow(std::uint64_t dialog, QString current, QString fresh,
                                               QString language) {
    const kit::TextWipe wipeCurrent(current);
    const kit::TextWipe wipeFresh(fresh);
    emit passwordChange(dialog, busyAnswer());
    std::optional<kit::PasswordChangeResult> result;
    {
        kit::Task<kit::PasswordChangeResult> call =
            authentication_->requestPasswordChange(current, fresh, std::move(language));
        result = co_await call;
    }
    emit passwordChange(dialog, passwordRequestAnswer(*result));
    if (result->outcome == kit::PasswordChangeOutcome::Unauthorized) scheduleSessionCheck();
}

kit::Task<> SessionWorker::passwordConfirmFlow(std::uint64_t dialog, QString challenge, QString code) {
    emit passwordChange(dialog, busyAnswer());
    std::optional<kit::PasswordConfirmOutcome> outcome;
    {
        kit::Task<kit::PasswordConfirmOutcome> call =
            authentication_->confirmPasswordChange(std::move(challenge), std::move(code));
        outcome = co_await call;
    }
    emit passwordChange(dialog, passwordConfirmAnswer(*outcome));
    if (*outcome == kit::PasswordConfirmOutcome::Unauthorized) scheduleSessionCheck();
}

}  // namespace vesk::app
