/*
 * Reads single fields of a JSON object strictly, reporting a wrong form by false and writing `out`
 * only on success. The optional readers test for the key first, so an absent key succeeds while a
 * present null fails the type check.
 */
#include "kit/auth/record_fields.h"

#include "kit/json/json_readers.h"

#include <limits>

namespace vesk::kit::record_fields {

bool hasVersionOne(const QJsonObject& object) {
    const std::optional<std::int64_t> version = readJsonInteger(object.value(QLatin1String("version")));
    return version && *version == 1;
}

bool readRequiredText(const QJsonObject& object, const QString& key, QString& out) {
    const QJsonValue value = object.value(key);
    // An absent key gives an undefined value, which is no string, so it is refused here too.
    if (!value.isString()) return false;
    out = value.toString();
    return true;
}

bool readOptionalText(const QJsonObject& object, const QString& key, QString& out) {
    return !object.contains(key) || readRequiredText(object, key, out);
}

bool readOptionalFlag(const QJsonObject& object, const QString& key, bool& out) {
    if (!object.contains(key)) return true;
    const QJsonValue value = object.value(key);
    if (!value.isBool()) return false;
    out = value.toBool();
    return true;
}

bool readOptionalInt32(const QJsonObject& object, const QString& key, std::optional<std::int32_t>& out) {
    if (!object.contains(key)) return true;
    const std::optional<std::int64_t> number = readJsonInteger(object.value(key));
    // Compared in 64 bits before the cast: 2147483647 passes, 2147483648 is refused instead of
    // wrapping to a negative number.
    if (!number || *number < std::numeric_limits<std::int32_t>::min() ||
        *number > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    out = static_cast<std::int32_t>(*number);
    return true;
}

}  // namespace vesk::kit::record_fields
