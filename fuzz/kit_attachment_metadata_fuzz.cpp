// The attachment application metadata reader over arbitrary bytes. Properties: it never fails; a
// record with no file name is exactly the default record; a file name holds 1..255 UTF-8 bytes
// without "/", "\" or NUL; a content type at most 255 bytes without NUL; an Image, Video or Audio
// kind has a content type of that family; a presentation only for Audio; a thumbnail only for an
// Image, at most 8000 bytes; bytes over 16384 give the default record.
#include "fuzz_check.h"
#include "kit/conversation/attachment_metadata.h"

#include <cstddef>
#include <cstdint>

using namespace vesk::kit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const AttachmentMetadata record = readAttachmentMetadata(bytes);
    if (record.fileName.isEmpty() || size > 16384) {
        FUZZ_CHECK(record == AttachmentMetadata{});
        return 0;
    }
    const qsizetype nameBytes = record.fileName.toUtf8().size();
    FUZZ_CHECK(nameBytes >= 1 && nameBytes <= 255);
    FUZZ_CHECK(!record.fileName.contains(QLatin1Char('/')) && !record.fileName.contains(QLatin1Char('\\')) &&
               !record.fileName.contains(QChar(u'\0')));
    FUZZ_CHECK(record.contentType.toUtf8().size() <= 255 && !record.contentType.contains(QChar(u'\0')));
    const QString family = record.contentType.toLower();
    switch (record.kind) {
    case AttachmentKind::Image:
        FUZZ_CHECK(family.startsWith(QLatin1String("image/")));
        break;
    case AttachmentKind::Video:
        FUZZ_CHECK(family.startsWith(QLatin1String("video/")));
        break;
    case AttachmentKind::Audio:
        FUZZ_CHECK(family.startsWith(QLatin1String("audio/")));
        break;
    case AttachmentKind::File:
    case AttachmentKind::Unclassified:
        break;
    default:
        FUZZ_CHECK(false);
    }
    FUZZ_CHECK(!record.audioPresentation || record.kind == AttachmentKind::Audio);
    FUZZ_CHECK(record.thumbnail.isEmpty() || (record.kind == AttachmentKind::Image && record.thumbnail.size() <= 8000));
    return 0;
}
