// The field rules shared by the two sign-in record documents. A present key must have its JSON
// type; JSON null is a wrong type, never "absent". Each reader answers false for a wrong form and
// leaves `out` at its default when the key is absent.
#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit::record_fields {

// "version" is the JSON integer 1.
bool hasVersionOne(const QJsonObject& object);
// A present string (empty allowed).
bool readRequiredText(const QJsonObject& object, const QString& key, QString& out);
// Absent: empty; else a string.
bool readOptionalText(const QJsonObject& object, const QString& key, QString& out);
// Absent: false; else a boolean.
bool readOptionalFlag(const QJsonObject& object, const QString& key, bool& out);
// Absent: none; else a JSON integer within signed 32 bits.
bool readOptionalInt32(const QJsonObject& object, const QString& key, std::optional<std::int32_t>& out);

}  // namespace vesk::kit::record_fields
