// SessionWorker's opening of the signed-in person's session: the session object, its local
// runtime (called again after a pause while it answers busy, a bounded number of times), and the
// first signed-in page, Home or the new account's recovery key.
//
// Invariants: a session that could not open its local runtime is destroyed before the failure
// page is published; the page of an opened session is decided from the runtime's answer about the
// registration key, read after the open.
#include "app/session_worker/session_worker.h"

#include "kit/auth/authentication.h"
#include "kit/coroutine/timer_wait.h"
#include "kit/session/application_session.h"

namespace vesk::app {

using Root = AppModel::Root;
using Message = AppModel::Message;

kit::Task<> SessionWorker::openSession(kit::AuthenticatedProfile profile) {
    closeSession();
    session_ = std::make_unique<kit::ApplicationSession>(environment_, *authentication_, profile.userId,
                                                         QString::fromLatin1(kClientLabel),
                                                         kit::SessionOptions{kClientBuild, kit::WebSocketTimings{}});

    kit::OpenFailure opened = kit::OpenFailure::Busy;
    for (int call = 0; call < timings_.localRuntimeBusyCalls; ++call) {
        opened = session_->openLocalRuntime(static_cast<std::uint32_t>(timings_.localRuntimeWaitMs));
        if (opened != kit::OpenFailure::Busy) break;
        kit::TimerWait pause(timings_.localRuntimeBusyRetryMs);
        co_await pause;
    }
    if (opened != kit::OpenFailure::None) {
        closeSession();
        publishFresh(Root::RestoreFailed, Message::LocalDataFailed);
        co_return;
    }
    publishSessionRoot(profile, numberIn(Message::None));
}

void SessionWorker::publishSessionRoot(const kit::AuthenticatedProfile& profile, int message) {
    const kit::RuntimeResult<kit::RegistrationKeyAnswer> key = session_->registrationKey();
    AppSnapshot fresh;
    fresh.profile = profile;
    const bool keyToShow = key.value && key.value->outcome == kit::RegistrationKeyOutcome::Key &&
                           key.value->keyState != kit::RegistrationKeyState::Rejected;
    if (!keyToShow) {
        fresh.root = numberIn(Root::Home);
        fresh.connection = connectionState();
        fresh.resetOffered = resetOffered();
    } else {
        fresh.root = numberIn(Root::RegistrationKey);
        fresh.message = message;
        fresh.registrationKey = key.value->key;
    }
    publishSnapshot(fresh);
}

}  // namespace vesk::app
