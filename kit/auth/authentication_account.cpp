// The account calls of the signed-in session: the account summary (GET "v1/me"), the account
// deletion (POST "v1/me/deletion") and the two steps of the password change. Each is one exchange
// under the current host, never retried and never moved to another host, holding the busy flag
// from before it is sent until its answer is mapped. The answers are read by the pure functions of
// account_summary.h, account_deletion.h and password_change.h.
#include "kit/auth/authentication.h"

#include "kit/auth/credential_checks.h"
#include "kit/http/http_status.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/error_code.h"
#include "kit/http/http_exchange.h"
#include "kit/http/value_checks.h"

#include <utility>

namespace vesk::kit {
namespace {


constexpr char kAccountPath[] = "v1/me";
constexpr char kDeletionPath[] = "v1/me/deletion";
constexpr char kPasswordChangePath[] = "v1/me/password/change";
constexpr char kPasswordConfirmPath[] = "v1/me/password/change/confirm";
constexpr char kAcceptLanguage[] = "Accept-Language";

AccountSummaryResult summaryFailure(CredentialOutcome outcome) { return {std::nullopt, outcome}; }

AccountSummaryResult noSession() {
    AccountSummaryResult result;
    result.summary.emplace(std::nullopt);
    return result;
}

}  // namespace

Task<AccountSummaryResult> Authentication::fetchAccountSummary() {
    if (!profile_) co_return noSession();
    const StoredProfile copy = *profile_;
    if (closing_ || busy_) co_return summaryFailure(CredentialOutcome::Busy);
    const BusyGuard guard(busy_);

    HttpRequest request;
    request.url = endpointPath(*endpoints_, QLatin1String(kAccountPath));
    request.bearer = copy.token;
    Task<HttpOutcome> exchange = runHttpExchange(networkClient_, std::move(request));
    const HttpOutcome outcome = co_await exchange;
    if (!outcome.answer) co_return summaryFailure(CredentialOutcome::Unavailable);
    if (closing_) co_return summaryFailure(CredentialOutcome::Busy);  // the answer is dropped
    if (!profile_ || profile_->token != copy.token) co_return noSession();

    const HttpAnswer& answer = *outcome.answer;
    if (answer.status == kHttpOk) {
        const AccountSummaryAnswer read = readAccountSummaryAnswer(answer.body, copy.userID, copy.userNumber);
        if (read.verdict == AccountSummaryVerdict::OtherAccount) {
            (void)dropProfile();
            co_return summaryFailure(CredentialOutcome::Protocol);
        }
        // A garbled answer is no evidence against the session: it stays.
        if (read.verdict != AccountSummaryVerdict::Accepted) co_return summaryFailure(CredentialOutcome::Protocol);
        if (!(*profile_ == copy)) {
            // Another operation changed the profile meanwhile: confirm it as it is, write nothing.
            confirmedThisRun_ = true;
            co_return AccountSummaryResult{std::optional<AuthenticatedProfile>(profileSummary(*profile_)),
                                           CredentialOutcome::Invalid};
        }
        StoredProfile updated = copy;
        updated.email = read.email;
        updated.displayName = read.displayName;
        updated.avatar = read.avatar;
        if (!replaceProfile(updated)) co_return summaryFailure(CredentialOutcome::Storage);
        confirmedThisRun_ = true;
        co_return AccountSummaryResult{std::optional<AuthenticatedProfile>(profileSummary(updated)),
                                       CredentialOutcome::Invalid};
    }
    if (answer.status == kHttpForbidden && readErrorCode(answer) == QLatin1String(kDeviceNotBoundCode)) {
        co_return summaryFailure(CredentialOutcome::DeviceNotBound);
    }
    if (answer.status == kHttpUnauthorized || answer.status == kHttpForbidden) {
        if (!profile_->pendingAccountDeletionID.isEmpty()) {
            // The deletion decides: the session stays until clearAccountDeletion settles it.
            unauthorizedWhileDeleting_ = true;
            co_return noSession();
        }
        if (!dropProfile()) co_return summaryFailure(CredentialOutcome::Storage);
        co_return noSession();
    }
    if (answer.status == kHttpTooManyRequests) co_return summaryFailure(CredentialOutcome::RateLimited);
    if (isServerErrorStatus(answer.status)) co_return summaryFailure(CredentialOutcome::Unavailable);
    co_return summaryFailure(CredentialOutcome::Protocol);
}

Task<DeletionOutcome> Authentication::deleteAccount(QString password) {
    if (closing_) co_return DeletionOutcome::NoAnswer;
    if (!profile_ || profile_->pendingAccountDeletionID.isEmpty() || password.isEmpty()) {
        co_return DeletionOutcome::Failed;
    }
    const StoredProfile copy = *profile_;
    QByteArray body = deletionBody(copy.pendingAccountDeletionID, password);
    if (busy_) co_return DeletionOutcome::NoAnswer;
    const BusyGuard guard(busy_);

    // The mark goes to disk before the request, so that a crash or a lost answer leaves it set.
    const bool markedBefore = copy.pendingAccountDeletionUnanswered;
    if (!markedBefore && !markDeletionUnanswered(true)) co_return DeletionOutcome::Failed;

    HttpRequest request;
    request.method = "POST";
    request.url = endpointPath(*endpoints_, QLatin1String(kDeletionPath));
    request.bearer = copy.token;
    request.jsonBody = std::move(body);
    Task<HttpOutcome> exchange = runHttpExchange(networkClient_, std::move(request));
    const HttpOutcome outcome = co_await exchange;

    const DeletionOutcome result = outcome.answer ? evaluateDeletionAnswer(*outcome.answer) : DeletionOutcome::NoAnswer;
    if (result == DeletionOutcome::Unauthorized) unauthorizedWhileDeleting_ = true;
    // A definite answer lifts the mark whoever set it: the service has now answered for this
    // deletion id, and a mark left standing would make every later refusal of the sign-in read
    // as the end of a requested deletion (whose logout destroys the local data).
    if (result != DeletionOutcome::NoAnswer) (void)markDeletionUnanswered(false);
    co_return result;
}

Task<AuthorizedPostResult> postWithLocale(Authentication& authentication, QUrl url, QByteArray body,
                                          QString language) {
    AuthorizedPostResult result;
    if (authentication.closing_ || !authentication.profile_ || authentication.profile_->deviceID.isEmpty()) {
        co_return result;
    }
    const StoredProfile copy = *authentication.profile_;
    if (authentication.closing_ || authentication.busy_) co_return result;
    const BusyGuard guard(authentication.busy_);

    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.bearer = copy.token;
    request.jsonBody = std::move(body);
    if (!language.isEmpty()) request.headers.append({QByteArray(kAcceptLanguage), language.toLatin1()});
    Task<HttpOutcome> exchange = runHttpExchange(authentication.networkClient_, std::move(request));
    HttpOutcome outcome = co_await exchange;

    if (outcome.answer && outcome.answer->status == kHttpUnauthorized && authentication.profile_ &&
        authentication.profile_->token == copy.token) {
        authentication.reportUnauthorized();
    }
    result.sent = true;
    result.answer = std::move(outcome.answer);
    co_return result;
}

Task<PasswordChangeResult> Authentication::requestPasswordChange(QString current, QString fresh, QString language) {
    if (!isPasswordText(current)) co_return PasswordChangeResult{PasswordChangeOutcome::Refused, {}};
    if (!isNewPasswordText(fresh)) co_return PasswordChangeResult{PasswordChangeOutcome::NewPasswordRefused, {}};
    Task<AuthorizedPostResult> post =
        postWithLocale(*this, endpointPath(*endpoints_, QLatin1String(kPasswordChangePath)),
                       passwordChangeBody(current, fresh), std::move(language));
    const AuthorizedPostResult posted = co_await post;
    if (!posted.sent) co_return PasswordChangeResult{PasswordChangeOutcome::Refused, {}};
    if (!posted.answer) co_return PasswordChangeResult{PasswordChangeOutcome::Failed, {}};
    co_return evaluatePasswordChangeAnswer(*posted.answer);
}

Task<PasswordConfirmOutcome> Authentication::confirmPasswordChange(QString challengeId, QString code) {
    if (!isPasswordCodeText(code) || !isUuidText(challengeId)) co_return PasswordConfirmOutcome::Refused;
    Task<AuthorizedPostResult> post =
        postWithLocale(*this, endpointPath(*endpoints_, QLatin1String(kPasswordConfirmPath)),
                       passwordConfirmBody(challengeId, code), QString());
    const AuthorizedPostResult posted = co_await post;
    if (!posted.sent) co_return PasswordConfirmOutcome::Refused;
    if (!posted.answer) co_return PasswordConfirmOutcome::Failed;
    co_return evaluatePasswordConfirmAnswer(*posted.answer);
}

}  // namespace vesk::kit
