/*
 * Maps the outcome of each password step to the state map that the worker's flows emit once their
 * call has returned. The answers build on each other: a bare not-busy map, the same with an error
 * word, and that with an emptied challenge. Each switch decides by its choice of builder whether
 * the dialog keeps its pending change. Nothing is stored between calls.
 */
#include "app/session_worker/password_answers.h"

#include <QString>

namespace vesk::app {
namespace {

const QString kPasswordBusy = QStringLiteral("busy");
const QString kPasswordError = QStringLiteral("error");
const QString kPasswordChallenge = QStringLiteral("challenge");

QVariantMap ended() { return {{kPasswordBusy, false}}; }

QVariantMap failedWith(const char* error) {
    QVariantMap answer = ended();
    answer.insert(kPasswordError, QString::fromLatin1(error));
    return answer;
}

// Back to the password step with `error`.
QVariantMap restartWith(const char* error) {
    // For example, "wrongCurrent" gives busy false, error "wrongCurrent" and challenge "".
    QVariantMap answer = failedWith(error);
    answer.insert(kPasswordChallenge, QString());
    return answer;
}

}  // namespace

QVariantMap passwordRequestAnswer(const kit::PasswordChangeResult& result) {
    using Outcome = kit::PasswordChangeOutcome;
    switch (result.outcome) {
    case Outcome::ChallengeIssued: {
        QVariantMap answer = ended();
        answer.insert(kPasswordChallenge, result.challengeId);
        answer.insert(QStringLiteral("sent"), true);
        return answer;
    }
    case Outcome::WrongPassword:
        return restartWith("wrongCurrent");
    case Outcome::NewPasswordRefused:
        return restartWith("invalidNew");
    case Outcome::RateLimited:
        return failedWith("rateLimited");
    case Outcome::MailUnavailable:
        return restartWith("mail");
    case Outcome::Unauthorized:
        // No error word here: passwordRequestFlow schedules the session check for this outcome
        // after emitting the answer.
        return ended();
    case Outcome::Failed:
        return failedWith("unreachable");
    case Outcome::Refused:
        return failedWith("failed");
    }
    // Reached only by a value outside the listed outcomes; it still clears busy.
    return ended();
}

QVariantMap passwordConfirmAnswer(kit::PasswordConfirmOutcome outcome) {
    using Outcome = kit::PasswordConfirmOutcome;
    switch (outcome) {
    case Outcome::Changed: {
        QVariantMap answer = ended();
        answer.insert(QStringLiteral("changed"), true);
        return answer;
    }
    case Outcome::WrongCode:
        // The challenge is left out, so another code can be tried against the same pending change.
        return failedWith("wrongCode");
    case Outcome::Expired:
        return restartWith("expired");
    case Outcome::RateLimited:
        return failedWith("rateLimited");
    case Outcome::Unauthorized:
        return ended();
    case Outcome::Failed:
        return failedWith("unreachable");
    case Outcome::Refused:
        return failedWith("failed");
    }
    return ended();
}

}  // namespace vesk::app
