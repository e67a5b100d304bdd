// The account summary (GET "v1/me"): its result and the reading of its 200 answer.
//
// Contract: readAccountSummaryAnswer is a pure function of its arguments; the body is outside
// input. An answer is Accepted only when it is a JSON object whose "id" and "number" are strings
// equal to the held ones, whose "email" passes isEmailText, whose "displayName" is a string that
// passes isShortText and whose avatar keys are all absent or all well formed. "id" or "number"
// present with another value or another JSON type (a number given as a JSON number) is
// OtherAccount: the service answered for someone else, and the caller ends the local sign-in.
// Every other refusal is Malformed and ends nothing. Only an Accepted answer carries fields.
#pragma once

#include "kit/auth/authenticated_profile.h"
#include "kit/auth/credential_result.h"
#include "kit/json/avatar_reference.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

// How a 200 answer of GET v1/me reads against the held profile (readAccountSummaryAnswer).
enum class AccountSummaryVerdict : std::uint32_t {
    Accepted = 0,      // this person's account, with usable e-mail, display name and avatar
    OtherAccount = 1,  // "id" or "number" is present and is not the held one as a string
    Malformed = 2,     // not a JSON object, an identity key missing, or a field of the wrong form
};

// What fetchAccountSummary answers. summary present with a profile: the session is valid and this
// is the (refreshed) profile; present without one: there is no valid session (nothing was held,
// the service refused it, or it changed while the answer was awaited). Without a summary the
// outcome says why: RateLimited, Unavailable, DeviceNotBound, Protocol, Storage or Busy.
struct AccountSummaryResult {
    std::optional<std::optional<AuthenticatedProfile>> summary;
    CredentialOutcome outcome = CredentialOutcome::Unavailable;
};

// The fields an accepted answer refreshes in the stored profile.
struct AccountSummaryAnswer {
    AccountSummaryVerdict verdict = AccountSummaryVerdict::Malformed;
    QString email;
    QString displayName;
    std::optional<AvatarReference> avatar;  // the avatar id lower-cased; none clears the stored one
};

AccountSummaryAnswer readAccountSummaryAnswer(const QByteArray& body, const QString& userId, const QString& userNumber);

}  // namespace vesk::kit
