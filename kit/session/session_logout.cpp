// The session's logout: logOut, the ordered logout of a bound device (completeOrderedLogout) and
// the short logout of a device never bound (logOutUnboundSession).
//
// Contract:
// - ending is set before the first suspension on the bound road, and before the runtime closes on
//   the unbound one; it is never cleared. From then on no task of the session runs, every
//   LocalRuntime handed out stops being current, the forwarding operations answer NoRuntime and
//   openLocalRuntime refuses: a session whose logout began is finished.
// - Nothing is destroyed that the journal has not recorded: the service's answer goes to the
//   journal first (a 401 reopens it instead, which clears the entry locally), and only an accepted
//   entry is advanced through its destruction effects. No answer closes the runtime and leaves the
//   entry for the next start.
// - The platform binding and the process-wide logout operation are held from the journal's open to
//   the end of completeOrderedLogout, whatever its outcome; the operation is never waited for.
// - The sign-in erasure runs only while the authentication is drained (closing, nothing in
//   flight); otherwise it answers NotDrained and the journal stops there.
// - Nothing is retried here. Session thread only.
#include "kit/session/application_session.h"

#include "kit/attachment/attachment_work.h"
#include "kit/auth/logout_journal_handle.h"
#include "kit/auth/ordered_logout.h"
#include "kit/http/http_status.h"
#include "kit/runtime/platform_binding.h"
#include "kit/session/logout_effects.h"

#include "windows/logout_layout.h"

#include <utility>

namespace vesk::kit {
namespace {

bool sameIds(const LogoutJournalHandle& entry, const LogoutTranscript& transcript) {
    return entry.userId() == transcript.userId && entry.deviceId() == transcript.deviceId;
}

// An entry of an earlier logout of this same device that the journal already carries out: the
// new answer is not recorded over it; the destruction simply goes on.
bool isEarlierClearing(const LogoutJournalHandle& entry, const LogoutTranscript& transcript) {
    return entry.logoutId() != transcript.logoutId &&
           (entry.state() == VESK_LOGOUT_STATUS_CLEARING || entry.state() == VESK_LOGOUT_STATUS_CLEARED) &&
           sameIds(entry, transcript);
}

}  // namespace

Task<LogoutOutcome> ApplicationSession::logOut() {
    if (!runtime_ || deviceId_.isEmpty() || ending_) co_return LogoutOutcome::Failed;
    if (authentication_.deviceId().isEmpty()) {
        Task<LogoutOutcome> unbound = logOutUnboundSession();
        const LogoutOutcome outcome = co_await unbound;
        co_return outcome;
    }

    // Everything of the session stops before the first suspension; the runtime stays open for the
    // transcript.
    const QString deviceId = deviceId_;
    ending_ = true;
    ++currentWorkId_;
    if (attachmentWork_) attachmentWork_->stop();
    readReportTask_ = Task<>();
    readReportsRunning_ = false;
    networkTask_ = Task<>();

    Task<bool> quiesce = authentication_.quiesceForLogout(userId_, deviceId);
    const bool quiet = co_await quiesce;
    if (!quiet) co_return LogoutOutcome::Failed;
    // The runtime is still the session's: nothing reopens it once ending is set.
    RuntimeResult<LogoutTranscript> identity = runtime_->deviceIdentity(userId_);
    if (!identity.value) co_return LogoutOutcome::Failed;
    const LogoutTranscript transcript = *identity.value;

    Task<OrderedLogoutHttpResponse> request = authentication_.sendOrderedLogout(transcript);
    const OrderedLogoutHttpResponse response = co_await request;
    if (!response.answer) {
        // The generation was spent by deviceIdentity; the entry waits for the next start, whose
        // pending-logout work needs the profile's owner lock free.
        closeLocalRuntime();
        co_return response.failure == CredentialOutcome::Unavailable ? LogoutOutcome::Unreachable
                                                                     : LogoutOutcome::Failed;
    }
    Task<LogoutOutcome> complete = completeOrderedLogout(transcript, *response.answer);
    const LogoutOutcome outcome = co_await complete;
    co_return outcome;
}

Task<LogoutOutcome> ApplicationSession::logOutUnboundSession() {
    if (!registrationUnconfirmed()) {
        resumeAfterRegistrationKey();
        co_return LogoutOutcome::NeedsBinding;
    }
    ending_ = true;
    closeLocalRuntime();
    Task<bool> request = authentication_.logOutUnbound();
    const bool accepted = co_await request;
    co_return accepted ? LogoutOutcome::Completed : LogoutOutcome::Failed;
}

Task<LogoutOutcome> ApplicationSession::completeOrderedLogout(LogoutTranscript transcript,
                                                              OrderedLogoutHttpResponse::Answer answer) {
    ending_ = true;
    closeLocalRuntime();
    if (transcript.deviceId.isEmpty() || environment_.logoutLayout == nullptr) co_return LogoutOutcome::Failed;

    const std::unique_ptr<PlatformBinding> binding = makePlatformBinding(
        environment_.logoutLayout, QByteArray::fromStdString(environment_.secretsRoot), userId_.toUtf8());
    if (!binding) co_return LogoutOutcome::Failed;
    const std::unique_ptr<windows_platform::LogoutOperationOwner> operation =
        environment_.logoutLayout->acquireLogoutOperation();
    if (!operation) co_return LogoutOutcome::Failed;
    LogoutJournalResult opened = openLogoutJournal(*binding);
    if (!opened.value) co_return LogoutOutcome::Failed;
    std::unique_ptr<LogoutJournalHandle> journal = std::move(*opened.value);

    if (!isEarlierClearing(*journal, transcript)) {
        if (journal->logoutId() != transcript.logoutId || !sameIds(*journal, transcript)) {
            co_return LogoutOutcome::Failed;
        }
        if (answer.status == kHttpUnauthorized) {
            // The service no longer knows the session: the journal clears the entry locally.
            LogoutJournalResult reopened = reopenLogoutJournal(std::move(journal));
            if (!reopened.value) co_return LogoutOutcome::Failed;
            journal = std::move(*reopened.value);
        } else if (journal->recordResponse(answer.status, answer.body)) {
            co_return LogoutOutcome::Failed;
        }
    }

    Task<> drain = drainAuthentication(authentication_);
    co_await drain;

    const LogoutEffectFunction effects = sessionLogoutEffects(
        destructionEffects(environment_, *binding, transcript.userId, transcript.deviceId), authentication_);
    const bool advanceFailed = journal->advance(effects).has_value();
    journal.reset();
    if (advanceFailed || !authentication_.dropStaleProfile(transcript.userId, transcript.deviceId)) {
        co_return LogoutOutcome::Failed;
    }
    co_return LogoutOutcome::Completed;
}

}  // namespace vesk::kit
