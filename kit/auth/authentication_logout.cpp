// The Authentication's side of a logout: the live ordered logout's quiesce and request, the
// logout of a session without a bound device, the profile drop at the end of a logout, and the
// cancellation of a pending entry with the local destruction its attempt left in the journal.
#include "kit/auth/authentication.h"

#include "kit/auth/logout_journal_handle.h"
#include "kit/auth/ordered_logout.h"
#include "kit/auth/sign_in_record.h"
#include "kit/coroutine/timer_wait.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/http_exchange.h"
#include "kit/runtime/platform_binding.h"
#include "kit/timings.h"

#include "windows/auth_record_store.h"
#include "windows/logout_layout.h"
#include "windows/logout_record.h"

#include <utility>

namespace vesk::kit {
namespace {

constexpr char kUnboundLogoutPath[] = "v1/auth/logout";
constexpr char kSessionPhaseHeader[] = "X-Vesk-Session-Phase";
constexpr char kUnboundPhase[] = "unbound";

}  // namespace

// Closing comes before the wait: a request that checks closing_ then gives up, so the loop waits
// for the exchange already under way. There is no time limit; the loop ends when isBusy turns
// false.
Task<> drainAuthentication(Authentication& authentication) {
    authentication.beginClosing();
    while (authentication.isBusy()) {
        TimerWait wait(KitTimings{}.drainPollMs);
        co_await wait;
    }
}

// The identity is tested on both sides of the drain, because an exchange that ends during it may
// still drop or replace the profile. A mismatch at the first test returns false before closing
// begins; one at the second returns false with closing already begun. The ids are taken by value,
// so they live in the coroutine frame as long as the lambda refers to them.
Task<bool> Authentication::quiesceForLogout(QString userId, QString deviceId) {
    const auto holds = [this, &userId, &deviceId] {
        return profile_ && profile_->userID == userId && profile_->deviceID == deviceId;
    };
    if (!holds()) co_return false;
    Task<> drain = drainAuthentication(*this);
    co_await drain;
    co_return holds();
}

// Unlike logOutUnbound it does not test closing_, so it can still send after quiesceForLogout has
// begun closing.
Task<OrderedLogoutHttpResponse> Authentication::sendOrderedLogout(LogoutTranscript transcript) {
    OrderedLogoutHttpResponse response;
    if (!profile_ || profile_->userID != transcript.userId || profile_->deviceID != transcript.deviceId) {
        response.failure = CredentialOutcome::Protocol;
        co_return response;
    }
    const StoredProfile copy = *profile_;
    const BusyGuard guard(busy_);
    if (!guard.held()) {
        response.failure = CredentialOutcome::Busy;
        co_return response;
    }
    HttpRequest request;
    request.method = "POST";
    request.url = endpointPath(*endpoints_, QLatin1String(kOrderedLogoutPath));
    request.bearer = copy.token;
    request.jsonBody = buildLogoutBody(transcript);
    request.responseBound = kLogoutResponseBound;
    // The one copy of the body (it carries the receipt secret) moves into the exchange.
    Task<HttpOutcome> exchange = runHttpExchange(networkClient_, std::move(request));
    const HttpOutcome outcome = co_await exchange;
    if (!outcome.answer) {
        response.failure = CredentialOutcome::Unavailable;
    } else if (!profile_ || !(*profile_ == copy)) {
        // The request did go out, but the profile changed during the wait, so the answer is
        // withheld instead of being applied to another session state.
        response.failure = CredentialOutcome::Busy;
    } else {
        response.answer = OrderedLogoutHttpResponse::Answer{outcome.answer->status, outcome.answer->body};
    }
    co_return response;
}

// Works on a session without a device, local side first: the stored record, then the profile in
// memory, then the request. True therefore means that the local session is gone, whether or not
// the service answered; false means nothing was sent.
Task<bool> Authentication::logOutUnbound() {
    if (!profile_ || !profile_->deviceID.isEmpty() || closing_ || busy_) co_return false;
    const BusyGuard guard(busy_);
    // Copied now because forgetProfile runs before the request needs it.
    const QString token = profile_->token;
    if (environment_.signInStore == nullptr || !environment_.signInStore->remove()) co_return false;
    forgetProfile();
    HttpRequest request;
    request.method = "POST";
    request.url = endpointPath(*endpoints_, QLatin1String(kUnboundLogoutPath));
    request.bearer = token;
    request.headers.append({QByteArray(kSessionPhaseHeader), QByteArray(kUnboundPhase)});
    request.responseBound = kLogoutResponseBound;
    Task<HttpOutcome> exchange = runHttpExchange(networkClient_, std::move(request));
    const HttpOutcome ignored = co_await exchange;
    (void)ignored;
    co_return true;
}

bool Authentication::dropStaleProfile(const QString& userId, const QString& deviceId) {
    if (!closing_ || busy_ || environment_.signInStore == nullptr) return false;
    std::optional<StoredProfile> stored;
    std::optional<SignInEntry> storedEntry;
    if (!vesk::kit::loadSignInRecord(*environment_.signInStore, stored, storedEntry)) return false;
    // Stale means the record no longer names this user and device. A stored profile of the same
    // user with an empty deviceID is not stale, while one with another device is; a record that
    // cannot be read has already returned false.
    const bool stale = !stored || stored->userID != userId ||
                       (!stored->deviceID.isEmpty() && stored->deviceID != deviceId);
    if (!stale) return false;
    forgetProfile();
    return true;
}

std::optional<CredentialOutcome> Authentication::cancelEntry() {
    if (!entry_ || closing_ || profile_) return std::nullopt;
    const BusyGuard guard(busy_);
    if (!guard.held()) return CredentialOutcome::Busy;
    // Removal counts only once a read finds the record absent. On failure entry_ stays, so the
    // cancellation can be tried again.
    if (environment_.signInStore == nullptr || !environment_.signInStore->remove() ||
        readSignInRecordBytes(*environment_.signInStore).status != windows_platform::AuthRecordReadResult::absent) {
        return CredentialOutcome::Storage;
    }
    const QString userId = entry_->userID;
    entry_.reset();
    recoveryCache_.reset();
    const AbandonedLogoutResult finished = finishAbandonedLogout(userId);
    // Invalid stands for success here. By this point the entry is gone, even when a failure code
    // is returned.
    if (!finished.failed) return CredentialOutcome::Invalid;
    return finished.code;
}

AbandonedLogoutResult Authentication::finishAbandonedLogout(const QString& userId) {
    using windows_platform::LogoutIntentState;
    using windows_platform::PendingIntentStatus;
    if (environment_.logoutLayout == nullptr) return {true, CredentialOutcome::Storage};
    // Held until the function returns, so the intent is read and the destruction finished under
    // the same ownership.
    const std::unique_ptr<windows_platform::LogoutOperationOwner> owner =
        environment_.logoutLayout->acquireLogoutOperation();
    if (!owner) return {true, CredentialOutcome::Busy};
    const windows_platform::PendingIntent intent = environment_.logoutLayout->pendingIntentFor(userId.toStdString());
    if (intent.status == PendingIntentStatus::failure) return {true, CredentialOutcome::Storage};
    // Nothing is left to finish unless the intent is clearing or replacementPending; failed is
    // then false and the code beside it carries no meaning.
    if (intent.status == PendingIntentStatus::noFurther ||
        (intent.state != LogoutIntentState::clearing && intent.state != LogoutIntentState::replacementPending)) {
        return {false, CredentialOutcome::Storage};
    }
    const std::unique_ptr<PlatformBinding> binding = makePlatformBinding(
        environment_.logoutLayout, QByteArray::fromStdString(environment_.secretsRoot), userId.toUtf8());
    if (!binding) return {true, CredentialOutcome::Storage};
    LogoutJournalResult opened = openLogoutJournal(*binding);
    if (!opened.value) return {true, CredentialOutcome::Storage};
    if (!(*opened.value)->finishLocalDestruction(environment_, *binding)) return {true, CredentialOutcome::Storage};
    return {false, CredentialOutcome::Storage};
}

}  // namespace vesk::kit
