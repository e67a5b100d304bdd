// Sign-in and registration: the local checks, the one exchange they share, and the turning of
// the service's answer into a stored profile or a pending sign-in entry.
#include "kit/auth/authentication.h"

#include "kit/auth/credential_checks.h"
#include "kit/auth/sign_in_record.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/error_code.h"
#include "kit/http/http_exchange.h"
#include "kit/http/value_checks.h"
#include "kit/json/json_document.h"
#include "kit/json/json_readers.h"
#include "kit/wipe_bytes.h"

#include "windows/auth_record_store.h"

#include <QJsonDocument>

#include <utility>

namespace vesk::kit {
namespace {

// Each flow accepts exactly one status. A registration answered with 200 goes to classifyRefusal,
// matches no case there and ends as Protocol.
constexpr int kSignInStatus = 200;
constexpr int kRegistrationStatus = 201;

// The missing profile is what marks a failure; callers test it before they read the outcome.
CredentialResult failure(CredentialOutcome outcome) { return {std::nullopt, outcome}; }

// Any status but the expected one, in the order the flows test them.
CredentialOutcome classifyRefusal(int status, const QString& code, bool registration) {
    if (status == 400) return CredentialOutcome::Invalid;
    // The status alone is not enough: a 401 with another code, or one that answers a registration,
    // falls through to Protocol.
    if (!registration && status == 401 && code == QLatin1String("INVALID_CREDENTIALS")) {
        return CredentialOutcome::BadCredentials;
    }
    if (!registration && status == 403 && code == QLatin1String("ACCOUNT_SUSPENDED")) {
        return CredentialOutcome::Suspended;
    }
    if (status == 409 && code == QLatin1String("EMAIL_ALREADY_EXISTS")) return CredentialOutcome::EmailExists;
    if (status == 429) return CredentialOutcome::RateLimited;
    if (status >= 500 && status <= 599) return CredentialOutcome::Unavailable;
    return CredentialOutcome::Protocol;
}

}  // namespace

Task<SignInResult> Authentication::signIn(QString login, QString password) {
    // The checks run on the text that will be sent, not on the text as typed.
    const QString sent = loginToSend(login);
    if (!isLoginText(sent) || !isPasswordText(password)) co_return SignInResult{std::nullopt, CredentialOutcome::Invalid};
    QByteArray body = compactJson(QJsonObject{{QStringLiteral("login"), sent}, {QStringLiteral("password"), password}});
    Task<CredentialResult> post = postCredentials(QStringLiteral("v1/auth/login"), body, kSignInStatus, false);
    const CredentialResult result = co_await post;
    if (!result.profile) co_return SignInResult{std::nullopt, result.outcome};
    // postCredentials refuses to start while a profile is held, so a profile here comes from this
    // answer. Testing entry_ as well keeps the lines below from reading an empty one.
    if (profile_ || !entry_) co_return SignInResult{SignInSuccess{true, *result.profile, false}, result.outcome};
    // The last flag is true as long as the entry has no account generation.
    co_return SignInResult{SignInSuccess{false, entrySummary(*entry_), !entry_->accountGeneration.has_value()},
                           result.outcome};
}

Task<CredentialResult> Authentication::registerAccount(QString email, QString password, QString displayName) {
    // Email and name are checked and sent trimmed. The password is left as typed, since spaces can
    // be part of it.
    const QString trimmedEmail = email.trimmed();
    const QString trimmedName = displayName.trimmed();
    if (!isEmailText(trimmedEmail) || !isRegistrationPasswordText(password) || !isShortText(trimmedName)) {
        co_return failure(CredentialOutcome::Invalid);
    }
    QByteArray body = compactJson(QJsonObject{{QStringLiteral("displayName"), trimmedName},
                                              {QStringLiteral("email"), trimmedEmail},
                                              {QStringLiteral("password"), password}});
    Task<CredentialResult> post = postCredentials(QStringLiteral("v1/auth/register"), body, kRegistrationStatus, true);
    const CredentialResult result = co_await post;
    co_return result;
}

Task<CredentialResult> Authentication::postCredentials(QString path, QByteArray body, int expectedStatus,
                                                       bool registration) {
    // A held profile gives Conflict even while another exchange runs, because it is tested before
    // busy_.
    if (profile_) co_return failure(CredentialOutcome::Conflict);
    if (closing_ || busy_) co_return failure(CredentialOutcome::Busy);
    // Taken only after the test, so a refused call never touches the running call's flag. The
    // guard lives in the coroutine across the await, which keeps a second sign-in or registration
    // out until this one has stored its result.
    const BusyGuard guard(busy_);

    HttpRequest request;
    request.method = "POST";
    request.url = endpointPath(*endpoints_, path);
    request.jsonBody = std::move(body);
    Task<HttpOutcome> exchange = runHttpExchange(networkClient_, std::move(request));
    const HttpOutcome outcome = co_await exchange;
    if (!outcome.answer) co_return failure(CredentialOutcome::Unavailable);
    // closing_ can change while the exchange is awaited, so it is tested again before the answer
    // may alter memory or the store.
    if (closing_) co_return failure(CredentialOutcome::Busy);  // the answer is dropped

    const HttpAnswer& answer = *outcome.answer;
    if (answer.status != expectedStatus) {
        co_return failure(classifyRefusal(answer.status, readErrorCode(answer), registration));
    }
    co_return acceptCredentials(answer.body, registration);
}

// A missing field or one that is not a string becomes empty text here; nothing is refused at this
// point.
AuthenticatedProfile Authentication::answerTexts(const QJsonObject& user) {
    return AuthenticatedProfile{user.value(QLatin1String("id")).toString(), user.value(QLatin1String("number")).toString(),
                                user.value(QLatin1String("email")).toString(),
                                user.value(QLatin1String("displayName")).toString(), std::nullopt};
}

CredentialResult Authentication::acceptCredentials(const QByteArray& body, bool registration) {
    const std::optional<QJsonObject> document = parseJsonObject(body);
    if (!document || !document->value(QLatin1String("user")).isObject()) return failure(CredentialOutcome::Protocol);
    const QJsonObject user = document->value(QLatin1String("user")).toObject();
    // toString gives empty text for an absent token and for one of the wrong JSON type, so both
    // count as not given. A replacement token is looked at first and decides which way the answer
    // goes.
    const QString replacementToken = document->value(QLatin1String("replacementToken")).toString();
    const QString token = document->value(QLatin1String("token")).toString();

    if (!replacementToken.isEmpty()) {
        // Only a sign-in continues as a device replacement, and only without a session token.
        if (registration || !token.isEmpty() || !isOpaqueToken(replacementToken)) {
            return failure(CredentialOutcome::Protocol);
        }
        return stageSignInEntry(replacementToken, user);
    }
    if (token.isEmpty()) return failure(CredentialOutcome::Protocol);

    const AuthenticatedProfile texts = answerTexts(user);
    StoredProfile profile;
    profile.userID = texts.userId;
    profile.userNumber = texts.userNumber;
    profile.email = texts.email;
    profile.displayName = texts.displayName;
    profile.token = token;
    // A sign-in can also yield a registration session, when the service says the registration is
    // still pending; a value that is not a boolean counts as false.
    profile.registrationSession = registration || document->value(QLatin1String("registrationPending")).toBool(false);
    bool avatarValid = true;
    profile.avatar = parseAvatarFields(user, avatarValid);
    // A broken avatar refuses the whole answer, and nothing has been stored by then.
    if (!avatarValid || !isValidStoredProfile(profile)) return failure(CredentialOutcome::Protocol);
    return storeNewProfile(profile);
}

CredentialResult Authentication::storeNewProfile(const StoredProfile& profile) {
    // The record is written before memory changes, so a profile is held only once it is stored.
    // The encoded bytes contain the session token and are wiped whether or not the write worked.
    QByteArray bytes = encodeStoredProfile(profile);
    const bool written = writeSignInRecord(bytes);
    wipeBytes(bytes);
    if (written) {
        const std::optional<SignInEntry> replaced = std::exchange(entry_, std::nullopt);
        profile_ = profile;
        confirmedThisRun_ = true;
        // abandonSignInEntry is told only a user id, so it is skipped when the replaced entry
        // belongs to the account that has just signed in.
        if (replaced && replaced->userID != profile.userID) abandonSignInEntry(replaced->userID);
        // The outcome is a filler beside a profile; Invalid does not mean a failure here.
        return {profileSummary(profile), CredentialOutcome::Invalid};
    }

    // The write failed. When the store still holds exactly the pending entry, nothing changed.
    if (entry_ && environment_.signInStore != nullptr) {
        std::optional<StoredProfile> storedProfile;
        std::optional<SignInEntry> storedEntry;
        // The stored entry must equal the held one in full. Then entry_ stays in place and the
        // pending sign-in can go on after the Storage failure.
        if (kit::loadSignInRecord(*environment_.signInStore, storedProfile, storedEntry) && storedEntry &&
            *storedEntry == *entry_) {
            return failure(CredentialOutcome::Storage);
        }
    }
    // Otherwise what is stored is unknown: drop both and remove the record, so that no held value
    // outlives its record.
    const std::optional<SignInEntry> dropped = std::exchange(entry_, std::nullopt);
    forgetProfile();
    const bool removed = environment_.signInStore != nullptr && environment_.signInStore->remove();
    // The entry is abandoned only once its record is gone; if the removal fails or there is no
    // store, a record that may still name it could remain.
    if (removed && dropped) abandonSignInEntry(dropped->userID);
    return failure(CredentialOutcome::Storage);
}

}  // namespace vesk::kit
