// The client layer's JSON reading over arbitrary bytes. Properties: the number rewrite is
// idempotent; in a parsed document every number is either a 64-bit integer or exactly 0.5 (the
// stand-in for a number written with a fraction, an exponent or beyond 64 bits); where Qt alone
// also parses the bytes, both documents have the same shape, strings and integers; the field
// readers and readErrorCode take any value without crashing.
#include "fuzz_check.h"
#include "kit/http/error_code.h"
#include "kit/json/json_document.h"
#include "kit/json/json_readers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaType>
#include <QVariant>

#include <cstddef>
#include <cstdint>

using namespace vesk::kit;

namespace {

bool isIntegerValue(const QJsonValue& value) { return value.toVariant().metaType().id() == QMetaType::LongLong; }

void readEveryWay(const QJsonValue& value) {
    (void)readJsonText(value);
    const std::optional<std::int64_t> integer = readJsonInteger(value);
    FUZZ_CHECK(integer.has_value() == (value.isDouble() && isIntegerValue(value)));
    if (const std::optional<std::int64_t> positive = readJsonPositiveInteger(value)) FUZZ_CHECK(*positive >= 1);
    if (const std::optional<std::int64_t> count = readJsonNonNegativeInteger(value)) FUZZ_CHECK(*count >= 0);
}

// Ours against Qt's reading of the same bytes.
void compare(const QJsonValue& ours, const QJsonValue& qt) {
    FUZZ_CHECK(ours.type() == qt.type());
    if (ours.isDouble()) {
        if (isIntegerValue(ours)) {
            FUZZ_CHECK(isIntegerValue(qt) && ours.toInteger() == qt.toInteger());
        } else {
            FUZZ_CHECK(ours.toDouble() == 0.5);
        }
    } else if (ours.isString()) {
        FUZZ_CHECK(ours.toString() == qt.toString());
    } else if (ours.isBool()) {
        FUZZ_CHECK(ours.toBool() == qt.toBool());
    } else if (ours.isArray()) {
        const QJsonArray a = ours.toArray();
        const QJsonArray b = qt.toArray();
        FUZZ_CHECK(a.size() == b.size());
        for (qsizetype i = 0; i < a.size(); ++i) compare(a[i], b[i]);
    } else if (ours.isObject()) {
        const QJsonObject a = ours.toObject();
        const QJsonObject b = qt.toObject();
        FUZZ_CHECK(a.keys() == b.keys());
        for (auto it = a.begin(); it != a.end(); ++it) compare(it.value(), b.value(it.key()));
    }
}

void walk(const QJsonValue& value) {
    readEveryWay(value);
    if (value.isDouble()) FUZZ_CHECK(isIntegerValue(value) || value.toDouble() == 0.5);
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray()) walk(item);
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        bool valid = true;
        (void)parseAvatarFields(object, valid);
        for (auto it = object.begin(); it != object.end(); ++it) {
            bool flag = true;
            (void)optionalJsonString(object, it.key(), flag);
            walk(it.value());
        }
    }
}

QJsonValue rootOf(const QJsonDocument& document) {
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const std::optional<QByteArray> rewritten = rewriteJsonNumbers(bytes);
    if (rewritten) {
        const std::optional<QByteArray> again = rewriteJsonNumbers(*rewritten);
        FUZZ_CHECK(again && *again == *rewritten);
    }

    const std::optional<QJsonDocument> document = parseJsonDocument(bytes);
    FUZZ_CHECK(!document || rewritten);
    if (document) {
        walk(rootOf(*document));
        QJsonParseError error{};
        const QJsonDocument qt = QJsonDocument::fromJson(bytes, &error);
        if (error.error == QJsonParseError::NoError) compare(rootOf(*document), rootOf(qt));
    }
    FUZZ_CHECK(parseJsonObject(bytes).has_value() == (document && document->isObject()));

    HttpAnswer answer;
    answer.body = bytes;
    (void)readErrorCode(answer);
    return 0;
}
