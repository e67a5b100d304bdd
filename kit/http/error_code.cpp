/*
 * Walks a JSON answer body down to error.code, giving empty text at the first step that fails.
 */
#include "kit/http/error_code.h"

#include "kit/json/json_document.h"

#include <QJsonObject>
#include <QJsonValue>

namespace vesk::kit {

QString readErrorCode(const HttpAnswer& answer) {
    const std::optional<QJsonObject> document = parseJsonObject(answer.body);
    if (!document) return {};
    const QJsonValue error = document->value(QLatin1String("error"));
    // A missing key reads as an Undefined value, so this covers absence too.
    if (!error.isObject()) return {};
    const QJsonValue code = error.toObject().value(QLatin1String("code"));
    return code.isString() ? code.toString() : QString();
}

}  // namespace vesk::kit
