/*
 * Turns the body of a 200 answer into a verdict, plus the refreshed fields when that verdict is
 * Accepted. Identity is settled before the other fields are looked at, so a wrong account is
 * reported even when the rest is malformed too. The verdict starts as Malformed, and the early
 * returns other than the mismatch rely on that default.
 */
#include "kit/auth/account_summary.h"

#include "kit/http/value_checks.h"
#include "kit/json/json_document.h"
#include "kit/json/json_readers.h"

#include <QJsonObject>
#include <QJsonValue>

namespace vesk::kit {
namespace {

// Absent: nothing said; present: whether it is exactly `held` as a JSON string.
std::optional<bool> namesHeld(const QJsonObject& object, const QString& key, const QString& held) {
    const auto found = object.constFind(key);
    if (found == object.constEnd()) return std::nullopt;
    // A JSON null under the key counts as present, so it gives false and not nullopt.
    return found->isString() && found->toString() == held;
}

}  // namespace

AccountSummaryAnswer readAccountSummaryAnswer(const QByteArray& body, const QString& userId,
                                              const QString& userNumber) {
    AccountSummaryAnswer answer;
    const std::optional<QJsonObject> document = parseJsonObject(body);
    if (!document) return answer;
    const std::optional<bool> sameId = namesHeld(*document, QStringLiteral("id"), userId);
    const std::optional<bool> sameNumber = namesHeld(*document, QStringLiteral("number"), userNumber);
    // One mismatch is enough: a foreign "id" with no "number" at all is OtherAccount, not
    // Malformed.
    if ((sameId && !*sameId) || (sameNumber && !*sameNumber)) {
        answer.verdict = AccountSummaryVerdict::OtherAccount;
        return answer;
    }
    if (!sameId || !sameNumber) return answer;

    const QJsonValue email = document->value(QLatin1String("email"));
    const QJsonValue displayName = document->value(QLatin1String("displayName"));
    if (!email.isString() || !isEmailText(email.toString()) || !displayName.isString() ||
        !isShortText(displayName.toString())) {
        return answer;
    }
    bool avatarValid = true;
    // An empty avatar is a good answer when the keys are absent, so avatarValid, not the optional,
    // tells a malformed one.
    std::optional<AvatarReference> avatar = parseAvatarFields(*document, avatarValid);
    if (!avatarValid) return answer;
    answer.verdict = AccountSummaryVerdict::Accepted;
    answer.email = email.toString();
    answer.displayName = displayName.toString();
    answer.avatar = std::move(avatar);
    return answer;
}

}  // namespace vesk::kit
