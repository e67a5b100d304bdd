// SessionWorker's opening and watching of the signed-in person's session: the session object, its
// local runtime (called again after a pause while it answers busy, a bounded number of times), the
// first signed-in page (Home or the new account's recovery key), the reactions to the session's
// state changes, the account check (GET v1/me once the device session is bound) and the settling
// of a session whose sign-in has ended.
//
// Invariants: a session that could not open its local runtime is destroyed before the failure
// page is published; the page of an opened session is decided from the runtime's answer about the
// registration key, read after the open. Nothing here closes the session on a refused sign-in: it
// schedules the session check, so a running logout or deletion decides first.
#include "app/session_worker/session_worker.h"

#include "app/alerts/message_alerts.h"
#include "app/peers/peer_projection.h"

#include "kit/account/conversation_notifications.h"
#include "kit/auth/authentication.h"
#include "kit/coroutine/timer_wait.h"
#include "kit/session/application_session.h"
#include "kit/updates/updates.h"

namespace vesk::app {

using Root = AppModel::Root;
using Message = AppModel::Message;

kit::Task<> SessionWorker::openSession(kit::AuthenticatedProfile profile) {
    closeSession();
    session_ = std::make_unique<kit::ApplicationSession>(environment_, *authentication_, profile.userId,
                                                         QString::fromLatin1(kClientLabel),
                                                         kit::SessionOptions{kClientBuild, kit::WebSocketTimings{}});

    kit::OpenFailure opened = kit::OpenFailure::Busy;
    localRuntimeCalls_ = 0;
    for (int call = 0; call < timings_.localRuntimeBusyCalls; ++call) {
        ++localRuntimeCalls_;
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
    connect(session_.get(), &kit::ApplicationSession::stateChanged, this, &SessionWorker::onSessionStateChanged);
    peers_ = std::make_unique<PeerProjection>(
        *session_, profile.userNumber, [this] { scheduleSessionCheck(); }, nullptr, timings_);
    connect(peers_.get(), &PeerProjection::chatsChanged, this, &SessionWorker::chatsChanged);
    connect(peers_.get(), &PeerProjection::contactsChanged, this, &SessionWorker::contactsChanged);
    connect(peers_.get(), &PeerProjection::lookupChanged, this, &SessionWorker::lookupChanged);
    connect(peers_.get(), &PeerProjection::busyChanged, this, &SessionWorker::peerBusyChanged);
    connect(peers_.get(), &PeerProjection::notice, this, &SessionWorker::peerNotice);
    connect(peers_.get(), &PeerProjection::ownAvatarChanged, this, &SessionWorker::ownAvatarChanged);

    // The alerts read mute states through a client of their own, so the settings dialog's client
    // never blocks them; the read function keeps it alive.
    auto notifications =
        std::make_shared<kit::ConversationNotifications>(&endpoints_, network_.get(), *authentication_);
    alerts_ = std::make_unique<MessageAlerts>(
        [notifications](const QString& chatId) { return kit::readNotificationSettings(*notifications, chatId); },
        [this] {
            if (sessionEnded()) scheduleSessionCheck();
        });
    connect(peers_.get(), &PeerProjection::chatsChanged, alerts_.get(), &MessageAlerts::observeChats);
    connect(alerts_.get(), &MessageAlerts::alert, this, &SessionWorker::messageAlert);

    peers_->start();
    session_->startNetworkWork();
    startAccountCheck();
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

void SessionWorker::onSessionStateChanged() {
    if (!session_) return;
    const kit::NetworkStateKind state = session_->sessionState().kind;
    if (snapshot_.is(Root::Home)) {
        const int connection = connectionState();
        const bool offered = resetOffered();
        if (connection != snapshot_.connection || offered != snapshot_.resetOffered) {
            AppSnapshot copy = snapshot_;
            copy.connection = connection;
            copy.resetOffered = offered;
            copy.message = numberIn(Message::None);
            publishSnapshot(copy);
        }
    }
    const bool checkRunning = accountCheckTask_.valid() && !accountCheckTask_.finished();
    if (accountSummaryStale_ && snapshot_.is(Root::Home) && !leaving_ && !deletingAccount_ &&
        state == kit::NetworkStateKind::Connected && !checkRunning) {
        accountSummaryStale_ = false;
        startAccountCheck();
    }
    if (snapshot_.is(Root::RegistrationKey)) {
        if (state == kit::NetworkStateKind::Failed) publishSessionRoot(snapshot_.profile, snapshot_.message);
        if (snapshot_.is(Root::RegistrationKey) && snapshot_.says(Message::KeyNotEnrolled) &&
            session_->isDeviceSessionBound()) {
            AppSnapshot copy = snapshot_;
            copy.message = numberIn(Message::None);
            publishSnapshot(copy);
        }
    }
    if (state == kit::NetworkStateKind::Unauthorized) scheduleSessionCheck();
    if (state == kit::NetworkStateKind::ClientTooOld && updates_) updates_->checkNow();
}

void SessionWorker::startAccountCheck() {
    accountCheckTask_ = refreshAccountSummary();
    accountCheckTask_.start();
}

kit::Task<> SessionWorker::refreshAccountSummary() {
    while (session_ && !session_->isDeviceSessionBound()) {
        kit::TimerWait pause(timings_.accountSummaryPollMs);
        co_await pause;
    }
    if (!session_ || !authentication_) co_return;
    kit::AccountSummaryResult result;
    {
        kit::Task<kit::AccountSummaryResult> fetch = authentication_->fetchAccountSummary();
        result = co_await fetch;
    }
    if (!result.summary) {
        // No usable answer: the next connected state asks again, unless the sign-in has ended.
        if (sessionEnded()) {
            scheduleSessionCheck();
        } else {
            accountSummaryStale_ = true;
        }
        co_return;
    }
    accountSummaryStale_ = false;
    if (!*result.summary) {
        scheduleSessionCheck();
        co_return;
    }
    if (snapshot_.is(Root::Home)) {
        AppSnapshot copy = snapshot_;
        copy.profile = **result.summary;
        publishSnapshot(copy);
    }
}

kit::Task<> SessionWorker::settleEndedSession() {
    if (!authentication_->hasPendingDeletion()) {
        closeSession();
        kit::Task<> entered = enterSignedInState(numberIn(Message::None));
        co_await entered;
        co_return;
    }
    // A requested deletion ended the sign-in: the device leaves in order.
    kit::Task<> signedOut = signOut(numberIn(Message::None));
    co_await signedOut;
}

}  // namespace vesk::app
