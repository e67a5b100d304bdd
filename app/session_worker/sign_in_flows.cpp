// SessionWorker's flows before a session is open: signing in or registering on the sign-in page,
// entering the recovery key on a new computer (or abandoning that entry), and confirming that a
// new account's recovery key was saved.
//
// Invariants:
// - Each long step runs as the account flow, so it cancels any other; a cancelled flow publishes
//   nothing more.
// - Every refusal ends on a snapshot that is not busy, so the page is usable again.
// - Passwords and typed keys live only in the flow's frame and are wiped when it ends, however it
//   ends; none reaches a log.
#include "app/session_worker/outcome_messages.h"
#include "app/session_worker/session_worker.h"

#include "kit/auth/authentication.h"
#include "kit/runtime/registration_key_answer.h"
#include "kit/session/application_session.h"

namespace vesk::app {

using Root = AppModel::Root;
using Message = AppModel::Message;

// ---- Slots ----

void SessionWorker::login(QString identifier, QString password) {
    if (!authentication_ || !snapshot_.is(Root::SignedOut) || snapshot_.busy) {
        kit::wipeText(password);
        return;
    }
    runAccountTask(submitCredentials(false, std::move(identifier), std::move(password), QString()));
}

void SessionWorker::registerAccount(QString email, QString password, QString displayName) {
    if (!authentication_ || !snapshot_.is(Root::SignedOut) || snapshot_.busy) {
        kit::wipeText(password);
        return;
    }
    runAccountTask(submitCredentials(true, std::move(email), std::move(password), std::move(displayName)));
}

void SessionWorker::enterRecoveryKey(QString text) {
    if (!authentication_ || !snapshot_.is(Root::RecoveryKey) || snapshot_.busy) {
        kit::wipeText(text);
        return;
    }
    runAccountTask(recoverWithKey(std::move(text)));
}

void SessionWorker::cancelEntry() {
    if (!authentication_ || !snapshot_.is(Root::RecoveryKey) || snapshot_.busy) return;
    // Whatever the cancellation answers, the page follows the state it leaves.
    (void)authentication_->cancelEntry();
    runAccountTask(enterSignedInState(numberIn(Message::None)));
}

void SessionWorker::confirmRegistrationKeySaved() {
    if (!sessionOpen() || !authentication_ || !snapshot_.is(Root::RegistrationKey)) return;
    const kit::RuntimeResult<kit::RegistrationKeyAnswer> answer = session_->acknowledgeRegistrationKey();
    const bool acknowledged = answer.value && (answer.value->outcome == kit::RegistrationKeyOutcome::Acknowledged ||
                                               answer.value->outcome == kit::RegistrationKeyOutcome::NoKey);
    if (!acknowledged) {
        // The service has not accepted the device yet: the key stays shown until it has.
        AppSnapshot copy = snapshot_;
        copy.message = numberIn(Message::KeyNotEnrolled);
        publishSnapshot(copy);
        session_->resumeAfterRegistrationKey();
        return;
    }
    const std::optional<kit::AuthenticatedProfile> profile = authentication_->currentProfile();
    if (!profile) {
        runAccountTask(enterSignedInState(numberIn(Message::None)));
        return;
    }
    AppSnapshot fresh;
    fresh.root = numberIn(Root::Home);
    fresh.profile = *profile;
    fresh.connection = connectionState();
    fresh.resetOffered = resetOffered();
    publishSnapshot(fresh);
}

// ---- Flows ----

kit::Task<> SessionWorker::submitCredentials(bool registration, QString first, QString password,
                                             QString displayName) {
    const kit::TextWipe wipe(password);
    AppSnapshot busy;
    busy.root = numberIn(Root::SignedOut);
    busy.busy = true;
    publishSnapshot(busy);

    AppSnapshot refused;
    refused.root = numberIn(Root::SignedOut);
    if (registration) {
        std::optional<kit::CredentialResult> result;
        {
            kit::Task<kit::CredentialResult> call =
                authentication_->registerAccount(std::move(first), password, std::move(displayName));
            result = co_await call;
        }
        // The request's copy is gone with its frame: this wipes the one buffer left.
        kit::wipeText(password);
        if (!result->profile) {
            refused.message = numberIn(signInMessage(result->outcome));
            publishSnapshot(refused);
            co_return;
        }
    } else {
        std::optional<kit::SignInResult> result;
        {
            kit::Task<kit::SignInResult> call = authentication_->signIn(std::move(first), password);
            result = co_await call;
        }
        kit::wipeText(password);
        if (!result->success) {
            refused.message = numberIn(signInMessage(result->outcome));
            publishSnapshot(refused);
            co_return;
        }
        if (!result->success->signedIn) {
            // This computer needs the account's recovery key before the sign-in completes.
            AppSnapshot entry;
            entry.root = numberIn(Root::RecoveryKey);
            entry.profile = result->success->profile;
            publishSnapshot(entry);
            co_return;
        }
    }
    kit::Task<> entered = enterSignedInState(numberIn(Message::None));
    co_await entered;
}

kit::Task<> SessionWorker::recoverWithKey(QString text) {
    const kit::TextWipe wipe(text);
    AppSnapshot copy = snapshot_;
    copy.busy = true;
    copy.message = numberIn(Message::None);
    publishSnapshot(copy);

    kit::RecoveryResult result;
    {
        kit::Task<kit::RecoveryResult> call =
            authentication_->enterRecoveryKey(std::optional<QString>(text), QString::fromLatin1(kClientLabel));
        result = co_await call;
    }
    kit::wipeText(text);

    copy.busy = false;
    if (!result.outcome) {
        copy.message = numberIn(Message::RetryLater);
        publishSnapshot(copy);
        if (authentication_->authenticationState().state != kit::AuthenticationState::EntryPending) {
            // The entry is gone: the stored record decides the page again.
            kit::Task<> restored = restoreSession(numberIn(Message::None));
            co_await restored;
        }
        co_return;
    }
    switch (*result.outcome) {
    case kit::RecoveryOutcome::Entered: {
        kit::Task<> entered = enterSignedInState(numberIn(Message::None));
        co_await entered;
        co_return;
    }
    case kit::RecoveryOutcome::SignInAgain: {
        AppSnapshot signedOut;
        signedOut.root = numberIn(Root::SignedOut);
        signedOut.message = numberIn(Message::PasswordRequired);
        publishSnapshot(signedOut);
        co_return;
    }
    default:
        // The page stays and the person can try again.
        copy.message = numberIn(recoveryMessage(*result.outcome));
        publishSnapshot(copy);
        co_return;
    }
}

}  // namespace vesk::app
