/*
 * Builds the deletion request's body and id, sorts the service's answer into an outcome, and keeps
 * the pending deletion in the stored profile. The Authentication methods change a copy of the
 * profile and commit it through replaceProfile, so a failed write reaches the caller.
 * unauthorizedWhileDeleting_ holds back a refusal until clearAccountDeletion settles the deletion.
 */
#include "kit/auth/account_deletion.h"

#include "kit/auth/authentication.h"
#include "kit/http/http_status.h"
#include "kit/http/error_code.h"
#include "kit/json/json_document.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cstdint>

namespace vesk::kit {
namespace {



}  // namespace

QByteArray deletionBody(const QString& deletionId, const QString& password) {
    const QJsonObject body{{QStringLiteral("deletionId"), deletionId}, {QStringLiteral("password"), password}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

DeletionOutcome evaluateDeletionAnswer(const HttpAnswer& answer) {
    if (answer.status == kHttpOk) {
        const std::optional<QJsonObject> document = parseJsonObject(answer.body);
        const bool deleted = document && document->value(QLatin1String("deleted")).isBool() &&
                             document->value(QLatin1String("deleted")).toBool();
        return deleted ? DeletionOutcome::Deleted : DeletionOutcome::NoAnswer;
    }
    if (answer.status == kHttpUnauthorized) return DeletionOutcome::Unauthorized;
    if (answer.status == kHttpForbidden && readErrorCode(answer) == QLatin1String(kInvalidPasswordCode)) {
        return DeletionOutcome::WrongPassword;
    }
    if (answer.status == kHttpTooManyRequests) return DeletionOutcome::RateLimited;
    if (answer.status == kHttpRequestTimeout || isServerErrorStatus(answer.status)) return DeletionOutcome::NoAnswer;
    return DeletionOutcome::Failed;
}

QString newDeletionId(RandomSource& random) {
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t half = 0; half < 2; ++half) {
        const std::uint64_t value = random.nextUint64();
        // Lowest byte first: a draw of 0x0102030405060708 puts 0x08 in the first byte of its half
        // and 0x01 in the last.
        for (std::size_t i = 0; i < 8; ++i) bytes[half * 8 + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    // The two masks fix six bits and leave 122 random: 0xAB in byte 6 becomes 0x4B, and 0xFF in
    // byte 8 becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    constexpr char kHex[] = "0123456789abcdef";
    QString text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.append(QLatin1Char('-'));
        text.append(QLatin1Char(kHex[bytes[i] >> 4]));
        text.append(QLatin1Char(kHex[bytes[i] & 0x0F]));
    }
    return text;
}

bool Authentication::beginAccountDeletion(RandomSource& random) {
    if (closing_ || !profile_ || profile_->deviceID.isEmpty()) return false;
    if (!profile_->pendingAccountDeletionID.isEmpty()) return true;
    StoredProfile copy = *profile_;
    copy.pendingAccountDeletionID = newDeletionId(random);
    if (!replaceProfile(copy)) return false;
    // Reset once the new id is stored, so a refusal noted earlier cannot sign the session out when
    // this deletion settles.
    unauthorizedWhileDeleting_ = false;
    return true;
}

bool Authentication::markDeletionUnanswered(bool unanswered) {
    if (!profile_ || profile_->pendingAccountDeletionID.isEmpty()) return false;
    StoredProfile copy = *profile_;
    copy.pendingAccountDeletionUnanswered = unanswered;
    return replaceProfile(copy);
}

DeletionSettlement Authentication::clearAccountDeletion() {
    if (closing_ || !profile_ || profile_->pendingAccountDeletionID.isEmpty()) return DeletionSettlement::Kept;
    // markDeletionUnanswered(false) has to succeed first; until then the id is kept for a repeat.
    if (profile_->pendingAccountDeletionUnanswered) return DeletionSettlement::Unanswered;
    StoredProfile copy = *profile_;
    copy.pendingAccountDeletionID.clear();
    copy.pendingAccountDeletionUnanswered = false;
    // A failed write leaves the held-back refusal in place, so a later call can still act on it.
    if (!replaceProfile(copy)) return DeletionSettlement::NotStored;
    if (!unauthorizedWhileDeleting_) return DeletionSettlement::Kept;
    // The refusal held back while the deletion was pending ends the session now.
    unauthorizedWhileDeleting_ = false;
    reportUnauthorized();
    return DeletionSettlement::SignedOut;
}

// True while a deletion is pending and a refusal is held back in unauthorizedWhileDeleting_; false
// once closing_ is set.
bool Authentication::hasUnansweredDeletion() const {
    return !closing_ && profile_ && !profile_->pendingAccountDeletionID.isEmpty() && unauthorizedWhileDeleting_;
}

}  // namespace vesk::kit
