// SessionWorker's flows that end what the person has on this computer: the ordered logout, the
// account deletion (retried a little while the service cannot answer, then signed out), and the
// installation reset (an orderly logout, then every folder of the installation erased, then a
// restore from the empty folder).
//
// Invariants:
// - Each runs as the account flow and cancels the dialog work first.
// - leaving_ is set exactly while a logout through the session is awaited and deletingAccount_
//   exactly while the deletion requests run; a guard clears each on every way out, the flow's
//   destruction included.
// - The deletion publishes its busy page before anything is asked of the authentication, so the
//   page never reads the previous attempt's message as this attempt's outcome; its password lives
//   in the flow's frame only and is wiped on every way out.
// - The reset releases the data folder (and its instance lock) before erasing, and erases only
//   under the instance lock: another process holding it leaves every file in place.
#include "app/session_worker/outcome_messages.h"
#include "app/session_worker/session_worker.h"

#include "kit/auth/authentication.h"
#include "kit/coroutine/timer_wait.h"
#include "kit/runtime/registration_key_answer.h"
#include "kit/session/application_session.h"
#include "kit/updates/updates.h"

#include "windows/auth_record_store.h"

namespace vesk::app {

using Root = AppModel::Root;
using Message = AppModel::Message;
using LogoutOutcome = kit::ApplicationSession::LogoutOutcome;

namespace {

// The attempts of one account deletion while the service gives no usable answer.
constexpr int kDeletionAttempts = 3;

}  // namespace

// ---- Slots ----

void SessionWorker::logout() {
    if (!sessionOpen() || !snapshot_.is(Root::Home) || snapshot_.busy || leaving_) return;
    runAccountTask(signOut(numberIn(Message::None)));
}

void SessionWorker::deleteAccount(QString password) {
    if (!sessionOpen() || !snapshot_.is(Root::Home) || snapshot_.busy || leaving_ || deletingAccount_) {
        kit::wipeText(password);
        return;
    }
    runAccountTask(removeAccount(std::move(password)));
}

void SessionWorker::resetInstallation() {
    const bool offered = snapshot_.resetOffered ||
                         (snapshot_.is(Root::RestoreFailed) && !snapshot_.says(Message::AlreadyRunning) &&
                          !snapshot_.says(Message::NetworkNeeded));
    if (!offered || snapshot_.busy) return;
    // An open session must offer it now, whatever the last page said.
    if (sessionOpen() && !resetOffered()) return;
    runAccountTask(eraseInstallation());
}

// ---- Flows ----

kit::Task<> SessionWorker::signOut(int message) {
    cancelDialogWork();
    AppSnapshot busy = snapshot_;
    busy.busy = true;
    busy.message = numberIn(Message::None);
    publishSnapshot(busy);

    std::optional<LogoutOutcome> outcome;
    if (session_) {
        const kit::BusyGuard leaving(leaving_);
        accountCheckTask_ = kit::Task<>{};
        kit::Task<LogoutOutcome> loggedOut = session_->logOut();
        outcome = co_await loggedOut;
    }
    if (outcome == LogoutOutcome::NeedsBinding) {
        // Nothing was logged out: the session stays until the device is bound.
        startAccountCheck();
        AppSnapshot copy = snapshot_;
        copy.busy = false;
        copy.message = numberIn(Message::LogoutNeedsBinding);
        copy.connection = connectionState();
        copy.resetOffered = false;
        publishSnapshot(copy);
        co_return;
    }
    // Done or failed: the restore finishes whatever the logout journal left pending.
    kit::Task<> restored = restoreSession(message);
    co_await restored;
}

kit::Task<> SessionWorker::removeAccount(QString password) {
    const kit::TextWipe wipe(password);
    cancelDialogWork();
    AppSnapshot copy = snapshot_;
    copy.busy = true;
    copy.message = numberIn(Message::None);
    publishSnapshot(copy);
    if (!authentication_->beginAccountDeletion()) {
        copy.busy = false;
        copy.message = numberIn(Message::AccountDeleteFailed);
        publishSnapshot(copy);
        co_return;
    }

    sessionCheckDeferred_ = false;
    accountCheckTask_ = kit::Task<>{};
    kit::DeletionOutcome outcome = kit::DeletionOutcome::NoAnswer;
    {
        const kit::BusyGuard deleting(deletingAccount_);
        for (int attempt = 1; attempt <= kDeletionAttempts; ++attempt) {
            if (attempt > 1) {
                kit::TimerWait pause((attempt - 1) * timings_.accountDeletionRetryMs);
                co_await pause;
            }
            kit::Task<kit::DeletionOutcome> call = authentication_->deleteAccount(password);
            outcome = co_await call;
            if (outcome != kit::DeletionOutcome::NoAnswer) break;
        }
    }
    kit::wipeText(password);
    password.clear();

    if (outcome == kit::DeletionOutcome::Deleted) {
        kit::Task<> signedOut = signOut(numberIn(Message::AccountDeleted));
        co_await signedOut;
        co_return;
    }
    bool checkDue = sessionCheckDeferred_ || outcome == kit::DeletionOutcome::Unauthorized;
    if (outcome == kit::DeletionOutcome::WrongPassword || outcome == kit::DeletionOutcome::RateLimited ||
        outcome == kit::DeletionOutcome::Failed) {
        // The answered deletion is cleared; a refusal of the sign-in it held back now applies.
        checkDue = authentication_->clearAccountDeletion() == kit::DeletionSettlement::SignedOut || checkDue;
    }
    copy = snapshot_;
    copy.busy = false;
    copy.message = numberIn(deletionMessage(outcome));
    publishSnapshot(copy);
    if (checkDue) {
        scheduleSessionCheck();
    } else {
        accountSummaryStale_ = true;
    }
}

kit::Task<> SessionWorker::eraseInstallation() {
    cancelDialogWork();
    publishFresh(Root::Restoring, Message::None);
    if (session_) {
        // A reset is the last resort: whatever the logout answers, the erasing goes on.
        const kit::BusyGuard leaving(leaving_);
        accountCheckTask_ = kit::Task<>{};
        kit::Task<LogoutOutcome> loggedOut = session_->logOut();
        co_await loggedOut;
    }
    closeSession();
    authentication_.reset();
    environment_ = kit::AuthenticationEnvironment{};
    if (updates_) {
        updates_.reset();
        emit updateChanged(kit::UpdateState{});
    }
    signInStore_.reset();
    dataDirectory_.reset();

    bool alreadyRunning = false;
    if (!windows_platform::resetInstallation(paths_, &alreadyRunning)) {
        // The lock is gone: another program took it in between, or the reset let it go.
        reportInstanceLock(alreadyRunning ? AppModel::InstanceLock::HeldElsewhere
                                          : AppModel::InstanceLock::NotHeld);
        publishFresh(Root::RestoreFailed, alreadyRunning ? Message::AlreadyRunning : Message::ResetFailed);
        co_return;
    }
    kit::Task<> restored = restoreSession(numberIn(Message::None));
    co_await restored;
}

}  // namespace vesk::app
