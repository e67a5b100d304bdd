// SessionWorker's start-up and restore: the Restoring page, the data folder under its instance
// lock (told to the model the moment it is taken or found held elsewhere), the sign-in store, the
// network client and the update checker (each made at most once per worker and kept by later
// restores), the pending ordered logouts finished before any authentication exists, a fresh
// authentication from the stored sign-in record, and the first real page.
//
// Invariants: every restore builds a new authentication only after resumePendingLogouts has
// answered one; a failure page is published only while this flow is the account task (a flow
// replaced meanwhile was destroyed at its suspension point and publishes nothing).
#include "app/session_worker/outcome_messages.h"
#include "app/session_worker/session_worker.h"

#include "kit/auth/authentication.h"
#include "kit/auth/ordered_logout.h"
#include "kit/http/network_client.h"
#include "kit/updates/updates.h"

#include "windows/auth_record_store.h"

namespace vesk::app {

using Root = AppModel::Root;
using Message = AppModel::Message;

void SessionWorker::openInstallation(bool& alreadyRunning) {
    if (!dataDirectory_) {
        dataDirectory_ = windows_platform::DataDirectory::open(paths_, &alreadyRunning);
        // Told before anything below can wait: the shell listens for later starts from now on.
        reportInstanceLock(dataDirectory_    ? AppModel::InstanceLock::Held
                           : alreadyRunning ? AppModel::InstanceLock::HeldElsewhere
                                            : AppModel::InstanceLock::NotHeld);
    }
    if (dataDirectory_ && !signInStore_) signInStore_ = windows_platform::AuthRecordStore::open(paths_.auth);
    if (!network_) {
        network_ = std::make_unique<kit::NetworkClient>(timings_.network, extraTrust_);
        network_->active = personPresent_;
    }
    if (dataDirectory_ && !updates_ && updateSource_) {
        updates_ = std::make_unique<kit::Updates>(*updateSource_, kClientBuild, paths_.updates, network_.get(),
                                                  installerLauncher_, timings_.updates);
        connect(updates_.get(), &kit::Updates::changed, this, &SessionWorker::updateChanged);
        updates_->start();
    }
}

void SessionWorker::reportInstanceLock(AppModel::InstanceLock lock) {
    if (lock == instanceLock_) return;
    instanceLock_ = lock;
    emit instanceLockChanged(lock);
}

kit::Task<> SessionWorker::restoreSession(int message) {
    publishFresh(Root::Restoring, Message::None);
    closeSession();
    authentication_.reset();

    bool alreadyRunning = false;
    openInstallation(alreadyRunning);
    if (!dataDirectory_ || !signInStore_) {
        publishFresh(Root::RestoreFailed, alreadyRunning ? Message::AlreadyRunning : Message::LocalDataFailed);
        co_return;
    }

    environment_ = kit::AuthenticationEnvironment{&dataDirectory_->logoutLayout(), signInStore_.get(),
                                                  dataDirectory_->layout().runtimeSecrets, &endpoints_,
                                                  network_.get()};
    kit::Task<kit::PendingLogoutsResult> pending = kit::resumePendingLogouts(environment_);
    kit::PendingLogoutsResult resumed = co_await pending;
    if (!resumed.authentication) {
        publishFresh(Root::RestoreFailed, restoreMessage(resumed.outcome));
        co_return;
    }
    authentication_ = std::move(resumed.authentication);

    if (authentication_->hasPendingAdmission() &&
        authentication_->admitToLogoutJournal(QString::fromLatin1(kClientLabel)).failed) {
        publishFresh(Root::RestoreFailed, Message::RestoreFailed);
        co_return;
    }

    kit::Task<> entered = enterSignedInState(message);
    co_await entered;
}

kit::Task<> SessionWorker::enterSignedInState(int message) {
    const kit::AuthenticationStatus status = authentication_->authenticationState();
    switch (status.state) {
    case kit::AuthenticationState::SignedOut: {
        AppSnapshot fresh;
        fresh.root = numberIn(Root::SignedOut);
        fresh.message = message;
        publishSnapshot(fresh);
        co_return;
    }
    case kit::AuthenticationState::EntryPending: {
        AppSnapshot fresh;
        fresh.root = numberIn(Root::RecoveryKey);
        fresh.profile = status.summary;
        publishSnapshot(fresh);
        co_return;
    }
    case kit::AuthenticationState::SignedIn:
    case kit::AuthenticationState::SignedInConfirmed: {
        kit::Task<> opened = openSession(status.summary);
        co_await opened;
        co_return;
    }
    }
}

}  // namespace vesk::app
