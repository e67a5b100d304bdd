#include "kit/conversation/attachment_metadata.h"

#include "kit/conversation/received_file_name.h"
#include "kit/http/value_checks.h"
#include "kit/json/json_document.h"
#include "kit/limits.h"

#include <QJsonObject>
#include <QJsonValue>

namespace vesk::kit {
namespace {

// The member's string, or the empty text for a missing or non-string member.
QString stringMember(const QJsonObject& object, QLatin1String key) {
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

bool holdsNul(const QString& text) { return text.contains(QChar(u'\0')); }

bool isFileName(const QString& name) {
    return !name.isEmpty() && name.toUtf8().size() <= kMaxMetadataFileNameBytes &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !holdsNul(name);
}

// The kind the record's "kind" names, when its content type (lower-cased) fits it.
AttachmentKind kindOf(const QString& kind, const QString& lowerContentType) {
    if (kind == QLatin1String("image") && lowerContentType.startsWith(QLatin1String("image/"))) {
        return AttachmentKind::Image;
    }
    if (kind == QLatin1String("video") && lowerContentType.startsWith(QLatin1String("video/"))) {
        return AttachmentKind::Video;
    }
    if (kind == QLatin1String("audio") && lowerContentType.startsWith(QLatin1String("audio/"))) {
        return AttachmentKind::Audio;
    }
    if (kind == QLatin1String("file")) return AttachmentKind::File;
    return AttachmentKind::Unclassified;
}

// Absent or not a string: an audio file; "voice" and "audioFile" by name; any other string: none.
std::optional<AudioPresentation> presentationOf(const QJsonValue& value) {
    if (!value.isString()) return AudioPresentation::AudioFile;
    const QString text = value.toString();
    if (text == QLatin1String("voice")) return AudioPresentation::Voice;
    if (text == QLatin1String("audioFile")) return AudioPresentation::AudioFile;
    return std::nullopt;
}

}  // namespace

AttachmentMetadata readAttachmentMetadata(const QByteArray& bytes) {
    AttachmentMetadata record;
    if (bytes.size() > kMaxAttachmentMetadataBytes) return record;
    const std::optional<QJsonObject> parsed = parseJsonObject(bytes);
    if (!parsed) return record;
    const QJsonObject& object = *parsed;

    // The written name is checked as sent; the kept name has no character that could disguise
    // it (received_file_name.h), and a name made only of such characters is no name.
    const QString written = stringMember(object, QLatin1String("fileName"));
    if (!isFileName(written)) return record;
    const QString fileName = withoutHiddenFileNameCharacters(written);
    if (fileName.isEmpty()) return record;
    QString contentType = stringMember(object, QLatin1String("contentType"));
    if (contentType.toUtf8().size() > kMaxMetadataContentTypeBytes || holdsNul(contentType)) contentType.clear();

    record.kind = kindOf(stringMember(object, QLatin1String("kind")), contentType.toLower());
    if (record.kind == AttachmentKind::Audio) {
        record.audioPresentation = presentationOf(object.value(QLatin1String("audioPresentation")));
    }
    record.fileName = fileName;
    record.contentType = contentType;
    if (record.kind == AttachmentKind::Image) {
        const QJsonValue thumbnail = object.value(QLatin1String("thumbnailJPEGBase64"));
        if (thumbnail.isString()) {
            // Standard padded Base64 only: the URL-safe alphabet and stray characters drop it.
            const std::optional<QByteArray> decoded = decodeStrictBase64(thumbnail.toString());
            if (decoded && decoded->size() <= kMaxThumbnailBytes) record.thumbnail = *decoded;
        }
    }
    return record;
}

}  // namespace vesk::kit
