/*
 * Turns the bytes of an update feed into a checked description of one installer, or into nothing.
 * verifyUpdateManifest opens the outer document, decodes its two Base64 members and checks the
 * signature, and then hands the signed bytes to parseUpdateDescription. That one reads each member
 * and applies the range and pattern rules before a description leaves it. No state is kept between
 * calls apart from the compiled patterns.
 */
#include "kit/updates/update_manifest.h"

#include "kit/http/value_checks.h"
#include "kit/limits.h"
#include "kit/updates/update_signature.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMetaType>
#include <QRegularExpression>
#include <QVariant>

#include <cmath>

namespace vesk::kit {
namespace {

bool isVersionText(const QString& text) {
    // \A and \z tie the match to the whole text. With $ in place of \z, a trailing line break
    // would still match.
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9A-Za-z][0-9A-Za-z.+-]{0,31}\\z"));
    return pattern.match(text).hasMatch();
}

bool isDigestText(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9a-f]{64}\\z"));
    return pattern.match(text).hasMatch();
}

// Qt's own reader: it keeps 1.0 as the whole number 1 and 1.5 as a fraction, which is the rule
// of readManifestInteger.
std::optional<QJsonObject> parseObject(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

}  // namespace

bool isUpdateInstallerName(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9A-Za-z][0-9A-Za-z._-]{0,95}\\.run\\z"));
    // The pattern allows single dots, as in "app-1.2.run", and so would let "a..run" through; the
    // second test refuses that.
    return pattern.match(text).hasMatch() && !text.contains(QLatin1String(".."));
}

std::int64_t readManifestInteger(const QJsonValue& value) {
    if (!value.isDouble()) return -1;
    // Whole numbers are read as 64-bit integers, without a detour through double. Past 2^53 a
    // double can't hold each whole number, so a value just over the limit could be rounded.
    if (value.toVariant().metaType().id() == QMetaType::LongLong) {
        const qint64 whole = value.toInteger();
        return whole >= 0 && whole <= kMaxManifestInteger ? whole : -1;
    }
    // Handles numbers that Qt holds as a double: 1.5 fails the floor test and gives -1.
    const double number = value.toDouble();
    if (!std::isfinite(number) || number < 0 || number > static_cast<double>(kMaxManifestInteger) ||
        std::floor(number) != number) {
        return -1;
    }
    // The cast is exact, because the value is whole and lies between 0 and the limit tested above.
    return static_cast<std::int64_t>(number);
}

std::optional<UpdateDescription> parseUpdateDescription(const QByteArray& bytes) {
    const std::optional<QJsonObject> object = parseObject(bytes);
    if (!object) return std::nullopt;
    // A missing "format" reads as -1 and is refused like any other number than 1.
    if (readManifestInteger(object->value(QLatin1String("format"))) != 1) return std::nullopt;
    if (object->value(QLatin1String("platform")).toString() != QLatin1String(kUpdatePlatform)) return std::nullopt;
    UpdateDescription description;
    description.build = readManifestInteger(object->value(QLatin1String("build")));
    description.size = readManifestInteger(object->value(QLatin1String("size")));
    description.version = object->value(QLatin1String("version")).toString();
    description.file = object->value(QLatin1String("file")).toString();
    // toString gives an empty text for a missing member or one of another type, and the pattern
    // checks below refuse an empty text.
    const QString digest = object->value(QLatin1String("sha256")).toString();
    // Unsigned comparisons: 0 and -1 (nothing read) wrap past the limit.
    if (static_cast<std::uint64_t>(description.build - 1) > static_cast<std::uint64_t>(kMaxUpdateBuild - 1) ||
        static_cast<std::uint64_t>(description.size - 1) > static_cast<std::uint64_t>(kMaxInstallerBytes - 1) ||
        !isVersionText(description.version) || !isUpdateInstallerName(description.file) || !isDigestText(digest)) {
        return std::nullopt;
    }
    description.sha256 = digest.toLatin1();
    return description;
}

std::optional<UpdateDescription> verifyUpdateManifest(const QByteArray& document, const QByteArray& publicKey) {
    // Bounds the input before the JSON reader and the Base64 decoder spend work on it.
    if (document.size() > kMaxUpdateManifestBytes) return std::nullopt;
    const std::optional<QJsonObject> object = parseObject(document);
    if (!object) return std::nullopt;
    const std::optional<QByteArray> description = decodeStrictBase64(object->value(QLatin1String("description")).toString());
    const std::optional<QByteArray> signature = decodeStrictBase64(object->value(QLatin1String("signature")).toString());
    // Sizes are checked before the crypto call, so a key or signature of the wrong length ends
    // here.
    if (!description || !signature || publicKey.size() != kUpdatePublicKeyBytes ||
        signature->size() != kUpdateSignatureBytes) {
        return std::nullopt;
    }
    // The order matters: the description's members are read only from bytes that the key has
    // signed. The outer object is parsed earlier, but just to get at the two texts.
    if (!verifyUpdateSignature(publicKey, *description, *signature)) return std::nullopt;
    return parseUpdateDescription(*description);
}

}  // namespace vesk::kit
