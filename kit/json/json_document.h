// The one way the client layer parses JSON it did not write itself (service bodies, WebSocket
// frames, cache files). Never call QJsonDocument::fromJson on such bytes directly.
//
// Why: Qt keeps 5.0, 1e3 and 1E0 as 64-bit integers, and clamps integers beyond the signed 64-bit
// range, so a reader of a QJsonValue cannot tell how a number was written. Before Qt parses the
// bytes, every number literal outside strings is checked against the JSON number grammar
// (RFC 8259): a literal that breaks it refuses the whole document (Qt itself accepts "1." and
// ".5"); a literal written with a fraction or an exponent, or an integer outside the signed 64-bit
// range, is replaced by 0.5, so the readers see a double there and refuse it where an integer is
// required. No reader of the kit uses a non-integer number, so nothing is lost.
//
// All functions are pure and may run on any thread.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace vesk::kit {

// The document of `bytes` when they parse as JSON without error (after the number rewrite above).
std::optional<QJsonDocument> parseJsonDocument(const QByteArray& bytes);

// The document's object when the bytes parse and the document is an object, else nothing.
std::optional<QJsonObject> parseJsonObject(const QByteArray& bytes);

// The document's array when the bytes parse and the document is an array, else nothing.
std::optional<QJsonArray> parseJsonArray(const QByteArray& bytes);

// The bytes with every number literal outside strings checked and rewritten as above; none when a
// literal breaks the JSON number grammar. Exposed for its own tests and fuzz target.
std::optional<QByteArray> rewriteJsonNumbers(const QByteArray& bytes);

// The object written as compact JSON text, without whitespace between tokens.
inline QByteArray compactJson(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}  // namespace vesk::kit
