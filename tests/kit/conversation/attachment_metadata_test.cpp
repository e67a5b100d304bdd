// The attachment application metadata reader: every rule violation degrades the record (default
// record, cleared content type, Unclassified kind, dropped thumbnail); nothing fails.
#include "kit/conversation/attachment_metadata.h"

#include "kit/json/json_document.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace vesk::kit {
namespace {

// Builds the smallest record a test needs. A null content type leaves the member out altogether,
// which is not the same as sending an empty one.
QJsonObject record(const char* kind, const QString& fileName, const QString& contentType = QString()) {
    QJsonObject object{{QStringLiteral("kind"), QLatin1String(kind)}, {QStringLiteral("fileName"), fileName}};
    if (!contentType.isNull()) object.insert(QStringLiteral("contentType"), contentType);
    return object;
}

// `count` copies of a three-byte character (U+20AC).
QString euros(int count) { return QString(count, QChar(0x20AC)); }

TEST(AttachmentMetadata, TheRecordIsBoundedBeforeItIsParsed) {
    QJsonObject object = record("file", QStringLiteral("a.txt"));
    const qsizetype base = compactJson(object).size();
    // A filler member of exactly the length that makes the whole record 16384 bytes.
    const QString padKey = QStringLiteral("pad");
    // The compact form {"pad":""} has 10 bytes; without its 2 braces and with 1 separating comma
    // the member adds 9. The filler is therefore 16384 less the base size less 9, one byte for
    // each x.
    const qsizetype overhead = compactJson(QJsonObject{{padKey, QString()}}).size() - 2 + 1;  // "pad":"" and a comma
    object.insert(padKey, QString(16384 - base - overhead, QLatin1Char('x')));
    QByteArray bytes = compactJson(object);
    // Confirms the arithmetic first, so that a failure below speaks about the reader's limit and
    // not about a wrongly sized record.
    ASSERT_EQ(bytes.size(), 16384);
    EXPECT_EQ(readAttachmentMetadata(bytes).kind, AttachmentKind::File);
    // Inserting under the same key replaces the filler, so the record grows by exactly one byte.
    object.insert(padKey, QString(16384 - base - overhead + 1, QLatin1Char('x')));
    bytes = compactJson(object);
    ASSERT_EQ(bytes.size(), 16385);
    // The record is still valid JSON with a valid name and differs from the accepted one by a
    // single filler character. Its size alone makes it default.
    EXPECT_EQ(readAttachmentMetadata(bytes), AttachmentMetadata{});
}

TEST(AttachmentMetadata, RecordsThatAreNotObjectsOrHaveNoValidNameAreDefault) {
    // The raw strings pass the backslash and NUL cases on as JSON escapes, so the forbidden
    // characters appear only after parsing and the name has to be checked in its decoded form. The
    // fourth body lacks its closing brace. The last name has just 86 characters, but 85 * 3 + 1 =
    // 256 bytes.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray(R"(["kind","file"])"),
        QByteArray(R"("a.txt")"),
        QByteArray(R"({"kind":"file","fileName":"a.txt")"),
        QByteArray(R"({"kind":"file"})"),
        QByteArray(R"({"kind":"file","fileName":""})"),
        QByteArray(R"({"kind":"file","fileName":7})"),
        QByteArray(R"({"kind":"file","fileName":"dir/a.txt"})"),
        QByteArray(R"({"kind":"file","fileName":"dir\\a.txt"})"),
        QByteArray(R"({"kind":"file","fileName":"a\u0000.txt"})"),
        compactJson(record("file", euros(85) + QStringLiteral("a"))),  // 256 bytes
    };
    for (const QByteArray& bytes : cases) {
        EXPECT_EQ(readAttachmentMetadata(bytes), AttachmentMetadata{}) << bytes.left(80).constData();
    }
    // 85 * 3 = 255 bytes is the longest name taken: the limit counts UTF-8 bytes, not characters.
    const AttachmentMetadata longest = readAttachmentMetadata(compactJson(record("file", euros(85))));  // 255 bytes
    EXPECT_EQ(longest.kind, AttachmentKind::File);
    EXPECT_EQ(longest.fileName, euros(85));
}

TEST(AttachmentMetadata, TheNameKeptHasNoHiddenCharacters) {
    struct HiddenCharacterCase {
        QString sent;
        QString kept;
    };
    // Lies beyond the first plane, so a QString stores it as two surrogate units. Looking at one
    // QChar at a time would not see its category, and both halves have to go together.
    const QString tagA = QString::fromUcs4(U"\U000E0041");  // TAG LATIN CAPITAL LETTER A, category Cf
    // Also a surrogate pair, but one that has to survive, so dropping all surrogates would fail
    // the last case.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    // The last row guards the edges of the removed ranges: U+00A0 follows U+009F, U+200A precedes
    // U+200B, U+2027 precedes U+2028 and U+202F follows U+202E. A range that is one too wide would
    // eat one of them.
    const HiddenCharacterCase cases[] = {
        // Shown as "invoiceexe.pdf" if the override stayed.
        {QStringLiteral("invoice\u202Efdp.exe"), QStringLiteral("invoicefdp.exe")},
        {QStringLiteral("\u202A\u202B\u202C\u202Dreport\u2066\u2067\u2068\u2069.pdf"), QStringLiteral("report.pdf")},
        {QStringLiteral("line\nbreak\t\u001F\u007F.txt"), QStringLiteral("linebreak.txt")},
        {QStringLiteral("c1\u0080\u0085\u009F.txt"), QStringLiteral("c1.txt")},
        // A one-line field cut at a line separator would show only "report.pdf".
        {QStringLiteral("report.pdf\u2028.desktop"), QStringLiteral("report.pdf.desktop")},
        {QStringLiteral("a\u2029b.txt"), QStringLiteral("ab.txt")},
        // Format characters that draw nothing, in and beyond the first plane.
        {QStringLiteral("in\u200Bvoice\u200C\u200D\u200E\u200F\u061C\u00AD\uFEFF\u206A.pdf"),
         QStringLiteral("invoice.pdf")},
        {QStringLiteral("x") + tagA + QStringLiteral(".txt"), QStringLiteral("x.txt")},
        // Neighbours of the removed characters stay: spaces, punctuation, a pictograph.
        {QStringLiteral("\u00A0\u2027\u202F\u200Aa") + emoji + QStringLiteral(".txt"),
         QStringLiteral("\u00A0\u2027\u202F\u200Aa") + emoji + QStringLiteral(".txt")},
    };
    for (const HiddenCharacterCase& c : cases) {
        const AttachmentMetadata read = readAttachmentMetadata(compactJson(record("file", c.sent)));
        // Hidden characters are taken out of the name without costing the record its kind; it
        // becomes default only when nothing of the name is left.
        EXPECT_EQ(read.kind, AttachmentKind::File) << c.sent.toStdString();
        EXPECT_EQ(read.fileName, c.kept) << c.sent.toStdString();
    }
    // A name made only of such characters is no name.
    EXPECT_EQ(readAttachmentMetadata(compactJson(record("file", QStringLiteral("\u202E\u0007\u2028\u200B")))),
              AttachmentMetadata{});
}

TEST(AttachmentMetadata, KindsMustFitTheirContentType) {
    struct Case {
        const char* kind;
        QString contentType;
        AttachmentKind expected;
    };
    // The kind is matched exactly, so "Image" is unknown, while the content type is compared
    // without regard to case. Image, video and audio need a content type of their own family; a
    // file takes any, or none. The last type has 6 + 249 + 3 = 258 bytes, is over the limit, and
    // so leaves the image without a type to support it.
    const Case cases[] = {
        {"image", QStringLiteral("IMAGE/PNG"), AttachmentKind::Image},
        {"image", QStringLiteral("video/mp4"), AttachmentKind::Unclassified},
        {"Image", QStringLiteral("image/png"), AttachmentKind::Unclassified},
        {"video", QStringLiteral("video/mp4"), AttachmentKind::Video},
        {"audio", QStringLiteral("audio/ogg"), AttachmentKind::Audio},
        {"audio", QString(), AttachmentKind::Unclassified},
        {"file", QString(), AttachmentKind::File},
        {"file", QStringLiteral("image/png"), AttachmentKind::File},
        {"sticker", QStringLiteral("image/png"), AttachmentKind::Unclassified},
        {"image", QStringLiteral("image/") + QString(249, QLatin1Char('p')) + QChar(0x20AC),
         AttachmentKind::Unclassified},
    };
    for (const Case& c : cases) {
        const AttachmentMetadata read = readAttachmentMetadata(compactJson(record(c.kind, QStringLiteral("a.bin"),
                                                                                  c.contentType)));
        EXPECT_EQ(read.kind, c.expected) << c.kind << " " << c.contentType.toStdString();
        EXPECT_EQ(read.fileName, QStringLiteral("a.bin")) << "the name stays";
    }
    // Upper case is accepted for the comparison, but the text is kept just as it was sent.
    EXPECT_EQ(readAttachmentMetadata(compactJson(record("image", QStringLiteral("a.png"),
                                                        QStringLiteral("IMAGE/PNG")))).contentType,
              QStringLiteral("IMAGE/PNG"));
    // A mismatch costs the record its kind only; the content type that caused it stays readable.
    EXPECT_EQ(readAttachmentMetadata(compactJson(record("image", QStringLiteral("a.mp4"),
                                                        QStringLiteral("video/mp4")))).contentType,
              QStringLiteral("video/mp4"));

    // 256 UTF-8 bytes of content type are cleared, and the image becomes Unclassified.
    const QString tooLong = QStringLiteral("image/") + QString(250, QLatin1Char('p'));
    // The order matters here: the type is cleared first and the kind judged afterwards, which is
    // why a type that begins with "image/" does not save the kind.
    const AttachmentMetadata cleared = readAttachmentMetadata(compactJson(record("image", QStringLiteral("a.png"),
                                                                                 tooLong)));
    EXPECT_TRUE(cleared.contentType.isEmpty());
    EXPECT_EQ(cleared.kind, AttachmentKind::Unclassified);
    EXPECT_EQ(cleared.fileName, QStringLiteral("a.png"));
    // 6 + 249 = 255 bytes, the longest content type kept.
    const QString longest = QStringLiteral("image/") + QString(249, QLatin1Char('p'));
    EXPECT_EQ(readAttachmentMetadata(compactJson(record("image", QStringLiteral("a.png"), longest))).contentType,
              longest);
    const AttachmentMetadata notText =
        readAttachmentMetadata(R"({"kind":"file","fileName":"a.txt","contentType":5})");
    // A content type that is not text is cleared like one that is too long, but a file needs none
    // and so keeps its kind.
    EXPECT_EQ(notText.kind, AttachmentKind::File);
    EXPECT_TRUE(notText.contentType.isEmpty());
}

TEST(AttachmentMetadata, AudioPresentation) {
    struct Case {
        QJsonValue presentation;  // undefined: absent
        std::optional<AudioPresentation> expected;
    };
    // An absent member and one that is not text both fall back to AudioFile. A text that is not
    // known gives no presentation at all, so the two situations stay distinguishable.
    const Case cases[] = {
        {QJsonValue(QJsonValue::Undefined), AudioPresentation::AudioFile},
        {QJsonValue(QStringLiteral("voice")), AudioPresentation::Voice},
        {QJsonValue(QStringLiteral("audioFile")), AudioPresentation::AudioFile},
        {QJsonValue(QStringLiteral("podcast")), std::nullopt},
        {QJsonValue(1), AudioPresentation::AudioFile},
    };
    for (const Case& c : cases) {
        QJsonObject object = record("audio", QStringLiteral("a.ogg"), QStringLiteral("audio/ogg"));
        if (!c.presentation.isUndefined()) object.insert(QStringLiteral("audioPresentation"), c.presentation);
        const AttachmentMetadata read = readAttachmentMetadata(compactJson(object));
        EXPECT_EQ(read.kind, AttachmentKind::Audio);
        EXPECT_EQ(read.audioPresentation, c.expected) << compactJson(object).constData();
    }
    // The content type is audio and the presentation is a known one, so the kind "file" is the
    // only reason it is not read.
    QJsonObject file = record("file", QStringLiteral("a.ogg"), QStringLiteral("audio/ogg"));
    file.insert(QStringLiteral("audioPresentation"), QStringLiteral("voice"));
    EXPECT_EQ(readAttachmentMetadata(compactJson(file)).audioPresentation, std::nullopt) << "audio only";
}

TEST(AttachmentMetadata, ThumbnailsAreReadForImagesOnlyAndDroppedWhenBad) {
    // 8000 bytes is the largest thumbnail kept. The bytes are one repeated value and no real JPEG,
    // so the reader passes them on without looking at the image format.
    const QByteArray jpeg(8000, '\xAB');
    const auto withThumbnail = [](const char* kind, const QString& contentType, const QString& thumbnail) {
        QJsonObject object = record(kind, QStringLiteral("photo.jpg"), contentType);
        object.insert(QStringLiteral("thumbnailJPEGBase64"), thumbnail);
        return readAttachmentMetadata(compactJson(object));
    };
    const QString jpegText = QString::fromLatin1(jpeg.toBase64());
    const AttachmentMetadata photo = withThumbnail("image", QStringLiteral("image/jpeg"), jpegText);
    EXPECT_EQ(photo.kind, AttachmentKind::Image);
    EXPECT_EQ(photo.thumbnail, jpeg);
    EXPECT_EQ(photo.contentType, QStringLiteral("image/jpeg"));

    // The text is the one just accepted for an image; only the kind differs.
    const AttachmentMetadata file = withThumbnail("file", QStringLiteral("image/jpeg"), jpegText);
    EXPECT_EQ(file.kind, AttachmentKind::File);
    EXPECT_TRUE(file.thumbnail.isEmpty()) << "a File's thumbnail is ignored";

    // 8001 bytes encode to 2667 * 4 = 10668 characters, and so do 8000 with padding, so the limit
    // has to hold for the decoded size. The whole record stays well below 16384 bytes, which rules
    // out the record bound as the cause.
    const QString tooLarge = QString::fromLatin1(QByteArray(8001, '\xAB').toBase64());
    const QString urlSafe = QString::fromLatin1(QByteArray(30, '\xFB').toBase64(QByteArray::Base64UrlEncoding));
    // Makes sure that the sample really uses a character found only in the URL-safe alphabet;
    // without one it would be ordinary base64 and test nothing.
    ASSERT_TRUE(urlSafe.contains(QLatin1Char('-')) || urlSafe.contains(QLatin1Char('_')));
    // The last text starts with a valid group of four and ends in U+00E9. A decoder that skips
    // foreign characters would still return bytes for it, so decoding has to be strict.
    for (const QString& bad : {tooLarge, urlSafe, QStringLiteral("not base64!"), QStringLiteral("QUJD") + QChar(0xE9)}) {
        const AttachmentMetadata read = withThumbnail("image", QStringLiteral("image/jpeg"), bad);
        // A bad thumbnail is dropped by itself: kind, name and content type stay as if it had not
        // been sent.
        EXPECT_EQ(read.kind, AttachmentKind::Image);
        EXPECT_EQ(read.fileName, QStringLiteral("photo.jpg"));
        EXPECT_EQ(read.contentType, QStringLiteral("image/jpeg"));
        EXPECT_TRUE(read.thumbnail.isEmpty()) << bad.left(40).toStdString();
    }
}

}  // namespace
}  // namespace vesk::kit
