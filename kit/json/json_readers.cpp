/*
 * Readers report failure in two ways: an empty optional for a single value, or a valid flag for
 * members that may be absent. The flag is only ever cleared, so a caller sets it to true once,
 * reads several members and tests it at the end.
 */
#include "kit/json/json_readers.h"

#include "kit/http/value_checks.h"
#include "kit/limits.h"

#include <QMetaType>
#include <QVariant>

namespace vesk::kit {

std::optional<QString> readJsonText(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    QString text = value.toString();
    if (text.isEmpty() || text.contains(QChar(u'\0'))) return std::nullopt;
    return text;
}

std::optional<std::int64_t> readJsonInteger(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;  // Qt's type of every JSON number
    // The variant holds a qlonglong only for a number kept as an integer; the 0.5 put in by the
    // number rewrite arrives as a double and is refused.
    const QVariant variant = value.toVariant();
    if (variant.metaType().id() != QMetaType::LongLong) return std::nullopt;
    return static_cast<std::int64_t>(variant.toLongLong());
}

std::optional<std::int64_t> readJsonNonNegativeInteger(const QJsonValue& value) {
    const std::optional<std::int64_t> integer = readJsonInteger(value);
    if (!integer || *integer < 0) return std::nullopt;
    return integer;
}

std::optional<std::int64_t> readJsonPositiveInteger(const QJsonValue& value) {
    const std::optional<std::int64_t> integer = readJsonInteger(value);
    if (!integer || *integer < 1) return std::nullopt;
    return integer;
}

QString optionalJsonString(const QJsonObject& object, const QString& name, bool& valid) {
    const QJsonValue value = object.value(name);
    if (value.isUndefined() || value.isNull()) return QString();
    if (value.isString()) {
        QString text = value.toString();
        // Callers use isNull to tell an absent member from an empty one; parseAvatarFields would
        // otherwise take an empty id for a missing one.
        if (text.isNull()) text = QString(QLatin1String(""));  // present but empty: not null
        return text;
    }
    valid = false;
    return QString();
}

bool isShortText(const QString& text) {
    // Counts encoded bytes, not characters: 128 letters of two bytes each make 256 and are
    // refused.
    return text.toUtf8().size() < kShortTextBytes && !text.contains(QChar(u'\0'));
}

bool isTimestampText(const QString& text) { return parseRfc3339(text).has_value(); }

std::optional<AvatarReference> parseAvatarFields(const QJsonObject& object, bool& valid) {
    const QString id = optionalJsonString(object, QStringLiteral("avatarId"), valid);
    const QString updatedAt = optionalJsonString(object, QStringLiteral("avatarUpdatedAt"), valid);
    const QJsonValue revision = object.value(QLatin1String("avatarRevision"));
    // A member of the wrong type also reads as a null text, but valid is already false then, so
    // this return does not hide the error.
    if (id.isNull() && updatedAt.isNull() && (revision.isUndefined() || revision.isNull())) return std::nullopt;

    const std::optional<std::int64_t> number = readJsonPositiveInteger(revision);
    // isUuidText accepts lower case only, so the id is lowered before the check.
    const QString lowered = id.toLower();
    if (!number || *number > kMaxAvatarRevision || id.isNull() || !isUuidText(lowered) || updatedAt.isNull() ||
        !isTimestampText(updatedAt)) {
        valid = false;
        return std::nullopt;
    }
    return AvatarReference{lowered, *number, updatedAt};
}

}  // namespace vesk::kit
