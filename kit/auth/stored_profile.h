// The signed-in session as kept in the sign-in record, its JSON document and its validity rule.
//
// Document: one compact JSON object, "version" 1. Written: "userID", "userNumber", "email",
// "displayName" and "token" always; "deviceID" and "pendingAccountDeletionID" only when not empty;
// "registrationSession" and "pendingAccountDeletionUnanswered" only when true; "pendingAdmission"
// only when present; "avatarID", "avatarRevision" and "avatarUpdatedAt" together, only with an
// avatar. Read: a missing optional key means its default, a present one must have its JSON type
// (null is a wrong type, never absent); integers must be whole JSON integers in range; the avatar
// is present exactly when "avatarID" is; unknown keys are ignored.
//
// The decoder checks form only; isValidStoredProfile checks contents. encode(decode(x)) decodes
// to the same value, so a stored profile reloads identically.
#pragma once

#include "kit/json/avatar_reference.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

struct StoredProfile {
    QString userID;                      // lower-case UUID text
    QString userNumber;                  // canonical decimal
    QString email;
    QString displayName;
    QString token;                       // the session's bearer token
    QString deviceID;                    // empty until the device is bound
    bool registrationSession = false;    // registration not complete; never with a device id
    std::optional<std::int32_t> pendingAdmission;  // > 0, with a device id, until admitted
    std::optional<AvatarReference> avatar;
    QString pendingAccountDeletionID;    // a begun, unsettled account deletion
    bool pendingAccountDeletionUnanswered = false;  // sent, no answer read

    friend bool operator==(const StoredProfile&, const StoredProfile&) = default;
};

QByteArray encodeStoredProfile(const StoredProfile& profile);
std::optional<StoredProfile> decodeStoredProfile(const QByteArray& bytes);

// The contents rule, checked in order: ids, number, e-mail, short name and opaque token; a device
// id empty or a non-nil UUID; a registration session without a device id; a pending admission
// above 0 with a device id and no registration session; a valid avatar; a deletion id empty or a
// UUID with a device id; the unanswered mark only with a deletion id.
bool isValidStoredProfile(const StoredProfile& profile);

}  // namespace vesk::kit
