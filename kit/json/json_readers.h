// Strict readers of JSON fields shared by every parser of service answers, WebSocket frames and
// cache files. Each refuses every wrong type and never coerces one; none logs or throws.
//
// A JSON integer is a number Qt keeps as a 64-bit integer (QJsonValue::toVariant() holds a
// qlonglong). Values must come from parseJsonDocument/parseJsonObject (json_document.h), which
// turns numbers written with a fraction or an exponent into doubles first; otherwise Qt's 5.0
// and 1e3 would read as integers.
#pragma once

#include "kit/json/avatar_reference.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

// A non-empty string without U+0000, as received.
std::optional<QString> readJsonText(const QJsonValue& value);
// A JSON integer, negative values included.
std::optional<std::int64_t> readJsonInteger(const QJsonValue& value);
// A JSON integer of 0 or more.
std::optional<std::int64_t> readJsonNonNegativeInteger(const QJsonValue& value);
// A JSON integer of 1 or more.
std::optional<std::int64_t> readJsonPositiveInteger(const QJsonValue& value);

// Member absent or null: a null text, `valid` untouched. A string: its text (an empty string
// gives an empty text that is not null). Any other type: a null text and `valid` set to false.
QString optionalJsonString(const QJsonObject& object, const QString& name, bool& valid);

// UTF-8 form at most 255 bytes and no U+0000; the empty text passes.
bool isShortText(const QString& text);
// parseRfc3339 accepts the text.
bool isTimestampText(const QString& text);

// The avatar of a user or peer object: none (valid untouched) when "avatarId", "avatarRevision"
// and "avatarUpdatedAt" are all absent or null; otherwise all three must be right (revision a
// JSON integer 1..2^53-1, lower-cased id a UUID text, a valid RFC 3339 time) or the result is
// none and `valid` becomes false. The id is returned lower-cased, the time as received.
std::optional<AvatarReference> parseAvatarFields(const QJsonObject& object, bool& valid);

}  // namespace vesk::kit
