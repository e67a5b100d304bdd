/*
 * Finishes logouts that were recorded but not completed, then loads the sign-in record. For each
 * pending profile it takes the logout operation lock, opens the journal and lets the journal's
 * state choose the path: send the request, settle a replacement, or go straight to the local
 * destruction. The request's answer is stored in the journal before any destruction starts.
 * Profiles are handled one after another, and the first that does not complete ends the run
 * without an Authentication.
 */
#include "kit/auth/ordered_logout.h"

#include "kit/auth/logout_journal_handle.h"
#include "kit/auth/sign_in_record.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/http_exchange.h"
#include "kit/http/http_status.h"
#include "kit/runtime/platform_binding.h"

#include "posix/data_protection.h"
#include "windows/logout_layout.h"

#include <utility>
#include <vector>

namespace vesk::kit {
namespace {

// Recorded lets the open journal advance and Rejected makes the caller reopen it first. RetryLater
// and Failed end the logout before any local destruction.
enum class RequestVerdict : std::uint32_t {
    Recorded = 0,
    Rejected = 1,
    RetryLater = 2,
    Failed = 3,
};

// The request step of a pending entry in state 1: the journal's transcript, with the stored
// profile's token only when that profile is the entry's user and device.
Task<RequestVerdict> sendRecordedLogout(const AuthenticationEnvironment& environment, LogoutJournalHandle& handle) {
    std::optional<StoredProfile> stored;
    std::optional<SignInEntry> entry;
    if (environment.signInStore == nullptr || environment.endpoints == nullptr ||
        !loadSignInRecord(*environment.signInStore, stored, entry)) {
        co_return RequestVerdict::Failed;
    }
    HttpRequest request;
    request.method = "POST";
    request.url = endpointPath(*environment.endpoints, QLatin1String(kOrderedLogoutPath));
    // Another account may have signed in since the logout was recorded. Its token must not
    // accompany this transcript, so on a mismatch of user or device the request goes out without a
    // bearer.
    if (stored && stored->userID == handle.userId() && stored->deviceID == handle.deviceId()) {
        request.bearer = stored->token;
    }
    // The temporary transcript wipes its own copy of the secret at the end of this statement.
    request.jsonBody = buildLogoutBody(handle.transcript());
    request.responseBound = kLogoutResponseBound;
    // The one copy of the body (it carries the receipt secret) moves into the exchange.
    Task<HttpOutcome> exchange = runHttpExchange(environment.networkClient, std::move(request));
    const HttpOutcome outcome = co_await exchange;
    if (!outcome.answer) co_return RequestVerdict::RetryLater;
    const int status = outcome.answer->status;
    // A 401 is singled out before the journal sees it, because the caller answers it by closing
    // and resuming the journal instead of recording the response.
    if (status == kHttpUnauthorized) co_return RequestVerdict::Rejected;
    // No usable answer: the transcript is sent again at the next start.
    if (isTransientHttpStatus(status)) co_return RequestVerdict::RetryLater;
    // Any status left over is the journal's to judge. An engaged result means that it refused the
    // answer, or that the answer was outside the bounds recordResponse checks.
    if (handle.recordResponse(status, outcome.answer->body)) co_return RequestVerdict::Failed;
    co_return RequestVerdict::Recorded;
}

// Unlike finishLocalDestruction, this passes the transcript's device id to the effects, so the
// destruction is tied to that device.
PendingLogoutOutcome advanceJournal(const AuthenticationEnvironment& environment, LogoutJournalHandle& handle) {
    const LogoutEffectFunction effects =
        destructionEffects(environment, handle.binding(), handle.userId(), handle.deviceId());
    return handle.advance(effects) ? PendingLogoutOutcome::Failed : PendingLogoutOutcome::Completed;
}

// State 8 stays while the stored entry, or a stored profile with a pending admission, is this
// profile's (a recovery is under way); otherwise the local destruction is finished.
PendingLogoutOutcome settleReplacement(const AuthenticationEnvironment& environment, LogoutJournalHandle& handle,
                                       PlatformBinding& binding, const QString& name) {
    std::optional<StoredProfile> stored;
    std::optional<SignInEntry> entry;
    // An unreadable record has to stop here: without it nobody can tell whether a sign-in is using
    // the profile, and the destruction would run blindly.
    if (environment.signInStore == nullptr || !loadSignInRecord(*environment.signInStore, stored, entry)) {
        return PendingLogoutOutcome::Failed;
    }
    if ((entry && entry->userID == name) || (stored && stored->userID == name && stored->pendingAdmission)) {
        return PendingLogoutOutcome::Completed;
    }
    return handle.finishLocalDestruction(environment, binding) ? PendingLogoutOutcome::Completed
                                                               : PendingLogoutOutcome::Failed;
}

}  // namespace

// The environment and profile are taken by value because the coroutine frame must own them across
// its suspensions. Binding, owner and handle are declared in this order so that they are destroyed
// in reverse: the journal closes while the operation lock is still held, and before the binding it
// points to goes away.
Task<PendingLogoutOutcome> orderedLogout(AuthenticationEnvironment environment, std::string profile) {
    if (environment.logoutLayout == nullptr) co_return PendingLogoutOutcome::Failed;
    const QByteArray name = QByteArray::fromStdString(profile);
    const std::unique_ptr<PlatformBinding> binding =
        makePlatformBinding(environment.logoutLayout, QByteArray::fromStdString(environment.secretsRoot), name);
    if (!binding) co_return PendingLogoutOutcome::Failed;
    const std::unique_ptr<windows_platform::LogoutOperationOwner> owner =
        environment.logoutLayout->acquireLogoutOperation();
    if (!owner) co_return PendingLogoutOutcome::Failed;
    LogoutJournalResult opened = openLogoutJournal(*binding);
    if (!opened.value) co_return PendingLogoutOutcome::Failed;
    std::unique_ptr<LogoutJournalHandle> handle = std::move(*opened.value);

    switch (handle->state()) {
        case VESK_LOGOUT_STATUS_ADMITTED: {
            Task<RequestVerdict> request = sendRecordedLogout(environment, *handle);
            const RequestVerdict verdict = co_await request;
            if (verdict == RequestVerdict::RetryLater) co_return PendingLogoutOutcome::RetryLater;
            if (verdict == RequestVerdict::Failed) co_return PendingLogoutOutcome::Failed;
            if (verdict == RequestVerdict::Rejected) {
                // Moving the handle leaves it null, so it has to be refilled before advanceJournal
                // dereferences it; a failed reopen returns first.
                LogoutJournalResult reopened = reopenLogoutJournal(std::move(handle));
                if (!reopened.value) co_return PendingLogoutOutcome::Failed;
                handle = std::move(*reopened.value);
            }
            break;
        }
        case VESK_LOGOUT_STATUS_REPLACEMENT_PENDING:
            co_return settleReplacement(environment, *handle, *binding, QString::fromUtf8(name));
        case VESK_LOGOUT_STATUS_REPLACED:
            co_return PendingLogoutOutcome::Completed;
        // Committed, clearing and cleared journals need no request and go directly to the advance
        // below.
        default:
            break;
    }
    co_return advanceJournal(environment, *handle);
}

namespace {

Task<PendingLogoutsResult> resumeEveryPendingLogout(AuthenticationEnvironment environment) {
    PendingLogoutsResult result;
    if (environment.logoutLayout == nullptr) co_return result;
    std::vector<std::string> names;
    std::string cursor;
    // All names are collected before the first logout starts, so the logouts cannot disturb the
    // listing, and a listing that fails runs none of them. Each name found serves as the cursor
    // for the next.
    for (;;) {
        const windows_platform::PendingIntent next = environment.logoutLayout->nextPendingIntent(cursor);
        if (next.status == windows_platform::PendingIntentStatus::failure) co_return result;
        if (next.status == windows_platform::PendingIntentStatus::noFurther) break;
        names.push_back(next.profile);
        cursor = next.profile;
    }
    for (const std::string& name : names) {
        Task<PendingLogoutOutcome> logout = orderedLogout(environment, name);
        const PendingLogoutOutcome outcome = co_await logout;
        // With profiles A, B and C, a RetryLater from B is returned as the outcome and C is not
        // tried in this run.
        if (outcome != PendingLogoutOutcome::Completed) {
            result.outcome = outcome;
            co_return result;
        }
    }
    auto authentication = std::make_unique<Authentication>(environment);
    // The Authentication is handed over only after its record has loaded, so a caller never
    // receives one together with a failed load.
    if (!authentication->loadSignInRecord()) co_return result;
    result.authentication = std::move(authentication);
    result.outcome = PendingLogoutOutcome::Completed;
    co_return result;
}

}  // namespace

// Only a Failed outcome is refined into KeyringRefused, and only after the whole run has ended;
// RetryLater and Completed pass through unchanged.
Task<PendingLogoutsResult> resumePendingLogouts(AuthenticationEnvironment environment) {
    Task<PendingLogoutsResult> resumed = resumeEveryPendingLogout(std::move(environment));
    PendingLogoutsResult result = co_await resumed;
    if (result.outcome == PendingLogoutOutcome::Failed && posix::userKeyRefusedByKeyring()) {
        result.outcome = PendingLogoutOutcome::KeyringRefused;
    }
    co_return result;
}

}  // namespace vesk::kit
