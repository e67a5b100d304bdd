/*
 * Turns a pending sign-in into its JSON document and back, and judges its contents as a separate
 * step. Encoding writes whatever it is given, decoding checks structure and types, and
 * isValidSignInEntry applies the value rules, so a writer validates before encoding and a reader
 * after decoding. Optional members that are unset have no key in the document and come back unset.
 */
#include "kit/auth/sign_in_entry.h"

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

const QString kEntry = QStringLiteral("entry");
const QString kEntryVersion = QStringLiteral("version");
const QString kEntryUserId = QStringLiteral("userID");
const QString kEntryUserNumber = QStringLiteral("userNumber");
const QString kEntryEmail = QStringLiteral("email");
const QString kEntryDisplayName = QStringLiteral("displayName");
const QString kAttemptToken = QStringLiteral("attemptToken");
const QString kEntryId = QStringLiteral("entryID");
const QString kAccountGeneration = QStringLiteral("accountGeneration");
const QString kEntryDeviceId = QStringLiteral("deviceID");
const QString kProof = QStringLiteral("proof");
const QString kChallengeId = QStringLiteral("challengeID");
const QString kSignature = QStringLiteral("signature");

// An absent proof is a success that leaves challengeID and signature empty. On false, challengeID
// may already be filled, so the caller has to drop the entry, as decodeSignInEntry does.
bool readProof(const QJsonObject& object, SignInEntry& entry) {
    if (!object.contains(kProof)) return true;
    const QJsonValue value = object.value(kProof);
    if (!value.isObject()) return false;
    const QJsonObject proof = value.toObject();
    QString signature;
    if (!readRequiredText(proof, kChallengeId, entry.challengeID) || !readRequiredText(proof, kSignature, signature)) {
        return false;
    }
    // Only the encoding is judged here; the byte count waits for isValidSignInEntry. A signature
    // of 8 bytes arrives as 12 characters, the last one padding.
    const std::optional<QByteArray> bytes = decodeStrictBase64(signature);
    if (!bytes) return false;
    entry.signature = *bytes;
    return true;
}

}  // namespace

QByteArray encodeSignInEntry(const SignInEntry& entry) {
    QJsonObject inner;
    inner.insert(kEntryVersion, 1);
    inner.insert(kEntryUserId, entry.userID);
    inner.insert(kEntryUserNumber, entry.userNumber);
    inner.insert(kEntryEmail, entry.email);
    inner.insert(kEntryDisplayName, entry.displayName);
    inner.insert(kAttemptToken, entry.attemptToken);
    if (!entry.entryID.isEmpty()) inner.insert(kEntryId, entry.entryID);
    // Presence decides, not the value: a generation of 0 would be written, and isValidSignInEntry
    // is what refuses it.
    if (entry.accountGeneration) inner.insert(kAccountGeneration, *entry.accountGeneration);
    if (!entry.deviceID.isEmpty()) inner.insert(kEntryDeviceId, entry.deviceID);
    // Half a proof is left out silently: a challengeID without a signature would reload with both
    // empty and no longer show the mismatch. Validating before encoding catches such a pair.
    if (!entry.challengeID.isEmpty() && !entry.signature.isEmpty()) {
        QJsonObject proof;
        proof.insert(kChallengeId, entry.challengeID);
        proof.insert(kSignature, QString::fromLatin1(entry.signature.toBase64()));
        inner.insert(kProof, proof);
    }
    QJsonObject outer;
    // The version sits inside the inner object, while decodeStoredProfile looks for it at the top
    // level, which keeps the two kinds of document apart.
    outer.insert(kEntry, inner);
    return QJsonDocument(outer).toJson(QJsonDocument::Compact);
}

std::optional<SignInEntry> decodeSignInEntry(const QByteArray& bytes) {
    const std::optional<QJsonObject> document = parseJsonObject(bytes);
    if (!document) return std::nullopt;
    const QJsonValue value = document->value(kEntry);
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    if (!hasVersionOne(object)) return std::nullopt;
    SignInEntry entry;
    // The chain stops at the first failed read; the half-filled entry is local and never reaches
    // the caller.
    if (!readRequiredText(object, kEntryUserId, entry.userID) ||
        !readRequiredText(object, kEntryUserNumber, entry.userNumber) ||
        !readRequiredText(object, kEntryEmail, entry.email) ||
        !readRequiredText(object, kEntryDisplayName, entry.displayName) ||
        !readRequiredText(object, kAttemptToken, entry.attemptToken) ||
        !readOptionalText(object, kEntryId, entry.entryID) ||
        !readOptionalInt32(object, kAccountGeneration, entry.accountGeneration) ||
        !readOptionalText(object, kEntryDeviceId, entry.deviceID) || !readProof(object, entry)) {
        return std::nullopt;
    }
    return entry;
}

bool isValidSignInEntry(const SignInEntry& entry) {
    if (!isUuidText(entry.userID) || !isCanonicalDecimal(entry.userNumber) || !isEmailText(entry.email) ||
        !isShortText(entry.displayName) || !isOpaqueToken(entry.attemptToken)) {
        return false;
    }
    if (!entry.entryID.isEmpty() && !isNonNilUuidText(entry.entryID)) return false;
    if (entry.accountGeneration && *entry.accountGeneration <= 0) return false;
    if (!entry.deviceID.isEmpty() && !isNonNilUuidText(entry.deviceID)) return false;
    // Past this line challengeID and signature are both empty or both filled, so testing
    // challengeID alone settles whether there is a proof to check.
    if (entry.signature.isEmpty() != entry.challengeID.isEmpty()) return false;
    if (entry.challengeID.isEmpty()) return true;
    return isNonNilUuidText(entry.challengeID) && entry.signature.size() >= kMinProofSignatureBytes &&
           entry.signature.size() <= kMaxProofSignatureBytes;
}

}  // namespace vesk::kit
