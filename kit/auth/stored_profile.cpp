/*
 * Turns the signed-in session into a flat JSON object and back, and holds the rules its values
 * must meet together. Decoding refuses wrong structure and types but lets contradictory fields
 * through; isValidStoredProfile then checks how the device id, registration, admission and
 * deletion fields fit each other. Encoding does no checking, so a value has to be validated before
 * it is written, or the next load may refuse it.
 */
#include "kit/auth/stored_profile.h"

#include "kit/auth/record_fields.h"
#include "kit/http/value_checks.h"
#include "kit/json/json_document.h"
#include "kit/json/json_readers.h"
#include "kit/limits.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vesk::kit {
namespace {

using namespace record_fields;

const QString kStoredVersion = QStringLiteral("version");
const QString kStoredUserId = QStringLiteral("userID");
const QString kStoredUserNumber = QStringLiteral("userNumber");
const QString kStoredEmail = QStringLiteral("email");
const QString kStoredDisplayName = QStringLiteral("displayName");
const QString kToken = QStringLiteral("token");
const QString kStoredDeviceId = QStringLiteral("deviceID");
const QString kRegistrationSession = QStringLiteral("registrationSession");
const QString kPendingAdmission = QStringLiteral("pendingAdmission");
const QString kAvatarId = QStringLiteral("avatarID");
const QString kAvatarRevision = QStringLiteral("avatarRevision");
const QString kAvatarUpdatedAt = QStringLiteral("avatarUpdatedAt");
const QString kDeletionId = QStringLiteral("pendingAccountDeletionID");
const QString kDeletionUnanswered = QStringLiteral("pendingAccountDeletionUnanswered");

// The id key alone decides whether there is an avatar. Once it is there, the revision and time
// must be readable too, or the whole profile fails to decode; out is assigned only after every
// check has passed.
bool readAvatar(const QJsonObject& object, std::optional<AvatarReference>& out) {
    if (!object.contains(kAvatarId)) return true;  // the other two keys alone mean nothing
    AvatarReference avatar{};
    // A missing revision key gives an undefined JSON value here, which is no integer; the
    // condition below turns that into a failure.
    const std::optional<std::int64_t> revision = readJsonInteger(object.value(kAvatarRevision));
    if (!readRequiredText(object, kAvatarId, avatar.avatarId) ||
        !readRequiredText(object, kAvatarUpdatedAt, avatar.avatarUpdatedAt) || !revision || *revision < 1 ||
        *revision > kMaxAvatarRevision) {
        return false;
    }
    avatar.avatarRevision = *revision;
    out = avatar;
    return true;
}

}  // namespace

QByteArray encodeStoredProfile(const StoredProfile& profile) {
    QJsonObject object;
    object.insert(kStoredVersion, 1);
    object.insert(kStoredUserId, profile.userID);
    object.insert(kStoredUserNumber, profile.userNumber);
    object.insert(kStoredEmail, profile.email);
    object.insert(kStoredDisplayName, profile.displayName);
    object.insert(kToken, profile.token);
    if (!profile.deviceID.isEmpty()) object.insert(kStoredDeviceId, profile.deviceID);
    // False is expressed by leaving the key out, which works because the member defaults to false
    // when the decoder finds no key.
    if (profile.registrationSession) object.insert(kRegistrationSession, true);
    if (profile.pendingAdmission) object.insert(kPendingAdmission, *profile.pendingAdmission);
    if (profile.avatar) {
        object.insert(kAvatarId, profile.avatar->avatarId);
        // The cast selects the qint64 constructor of QJsonValue, whatever integer type the member
        // has.
        object.insert(kAvatarRevision, static_cast<qint64>(profile.avatar->avatarRevision));
        object.insert(kAvatarUpdatedAt, profile.avatar->avatarUpdatedAt);
    }
    if (!profile.pendingAccountDeletionID.isEmpty()) object.insert(kDeletionId, profile.pendingAccountDeletionID);
    if (profile.pendingAccountDeletionUnanswered) object.insert(kDeletionUnanswered, true);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<StoredProfile> decodeStoredProfile(const QByteArray& bytes) {
    const std::optional<QJsonObject> object = parseJsonObject(bytes);
    // A pending sign-in has its version one level down, under "entry", so it is not accepted as a
    // profile here.
    if (!object || !hasVersionOne(*object)) return std::nullopt;
    StoredProfile profile;
    // Each reader fills its member directly, so a failure midway leaves a partial profile, which
    // is dropped with this scope.
    if (!readRequiredText(*object, kStoredUserId, profile.userID) ||
        !readRequiredText(*object, kStoredUserNumber, profile.userNumber) ||
        !readRequiredText(*object, kStoredEmail, profile.email) ||
        !readRequiredText(*object, kStoredDisplayName, profile.displayName) ||
        !readRequiredText(*object, kToken, profile.token) ||
        !readOptionalText(*object, kStoredDeviceId, profile.deviceID) ||
        !readOptionalFlag(*object, kRegistrationSession, profile.registrationSession) ||
        !readOptionalInt32(*object, kPendingAdmission, profile.pendingAdmission) || !readAvatar(*object, profile.avatar) ||
        !readOptionalText(*object, kDeletionId, profile.pendingAccountDeletionID) ||
        !readOptionalFlag(*object, kDeletionUnanswered, profile.pendingAccountDeletionUnanswered)) {
        return std::nullopt;
    }
    return profile;
}

bool isValidStoredProfile(const StoredProfile& profile) {
    if (!isUuidText(profile.userID) || !isCanonicalDecimal(profile.userNumber) || !isEmailText(profile.email) ||
        !isShortText(profile.displayName) || !isOpaqueToken(profile.token)) {
        return false;
    }
    if (!profile.deviceID.isEmpty() && !isNonNilUuidText(profile.deviceID)) return false;
    // A device id and an unfinished registration exclude each other: finishing registration means
    // clearing the flag in the same change that sets the id, or the profile in between is invalid.
    if (profile.registrationSession && !profile.deviceID.isEmpty()) return false;
    // An admission of 5 passes with a device id and fails without one; 0 fails either way.
    // Clearing the device id therefore requires clearing the admission as well.
    if (profile.pendingAdmission &&
        (*profile.pendingAdmission <= 0 || profile.deviceID.isEmpty() || profile.registrationSession)) {
        return false;
    }
    // The revision range is checked again because a profile built in memory has not been through
    // readAvatar.
    if (profile.avatar &&
        (!isUuidText(profile.avatar->avatarId) || profile.avatar->avatarRevision < 1 ||
         profile.avatar->avatarRevision > kMaxAvatarRevision || !isTimestampText(profile.avatar->avatarUpdatedAt))) {
        return false;
    }
    // A pending deletion also depends on the device id, so the id cannot be dropped while a
    // deletion is still recorded.
    if (!profile.pendingAccountDeletionID.isEmpty() &&
        (!isUuidText(profile.pendingAccountDeletionID) || profile.deviceID.isEmpty())) {
        return false;
    }
    // Reads as "unanswered implies a deletion id": the mark without an id fails, an id without the
    // mark passes. Both have to be cleared together once a deletion is settled.
    return !profile.pendingAccountDeletionUnanswered || !profile.pendingAccountDeletionID.isEmpty();
}

}  // namespace vesk::kit
