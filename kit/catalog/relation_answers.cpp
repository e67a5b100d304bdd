/*
 * Validates the body of an answer to a relation change by parsing it and testing a few members,
 * leaving the status to the caller.
 */
#include "kit/catalog/relation_answers.h"

#include "kit/json/json_document.h"
#include "kit/json/json_readers.h"

#include <QJsonObject>
#include <QJsonValue>

namespace vesk::kit {

bool isContactAnswerFor(const HttpAnswer& answer, const QString& number) {
    const std::optional<QJsonObject> document = parseJsonObject(answer.body);
    if (!document) return false;
    const QJsonValue contactValue = document->value(QLatin1String("contact"));
    if (!contactValue.isObject()) return false;
    const QJsonObject contact = contactValue.toObject();
    // One flag serves both reads below, so it is tested once, after the second.
    bool valid = true;
    const QString displayName = optionalJsonString(contact, QStringLiteral("displayName"), valid);
    const QString alias = optionalJsonString(contact, QStringLiteral("alias"), valid);
    // QJsonValue equality compares type as well as content: for "42" the string "42" matches, the
    // JSON number 42 does not.
    return valid && contact.value(QLatin1String("number")) == QJsonValue(number) &&
           (displayName.isNull() || isShortText(displayName)) && (alias.isNull() || isShortText(alias));
}

bool isOkAnswer(const HttpAnswer& answer) {
    const std::optional<QJsonObject> document = parseJsonObject(answer.body);
    // A missing "ok" is undefined and so unequal to true, as are 1 and the string "true".
    return document && document->value(QLatin1String("ok")) == QJsonValue(true);
}

}  // namespace vesk::kit
