// The suggested name for saving a received attachment: safe for a Windows folder, never a path
// out of the download folder, and never cut inside a character.
#include "app/model/attachment_save_name.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QStandardPaths>

namespace vesk::app {
namespace {

TEST(AttachmentSaveName, MakesNamesSafeForAFolder) {
    struct Case {
        const char* given;
        const char* suggested;
    };
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"con.txt", "attachment_con.txt"},
        {"Com1.log", "attachment_Com1.log"},
        {"lpt9", "attachment_lpt9"},
        {"nul.tar.gz", "attachment_nul.tar.gz"},
        {"com0.txt", "com0.txt"},
        {"console.txt", "console.txt"},
        {". . .", "attachment"},
        {"", "attachment"},
        {"..", "attachment"},
        {"a<b>.txt", "a_b_.txt"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"x:\\y|z?*\"q\".txt", "x__y_z___q_.txt"},
        {"tab\there\x01.txt", "tab_here_.txt"},
        {"  notes.txt . ", "notes.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(attachmentSaveName(QString::fromUtf8(c.given)), QString::fromUtf8(c.suggested)) << c.given;
    }
    // An unpaired surrogate (a JSON escape can carry one) does not shield the rest of the name.
    const QString lone(QChar(0xD800));
    EXPECT_EQ(attachmentSaveName(lone + QStringLiteral("../../x:y")), lone + QStringLiteral(".._.._x_y"));
}

TEST(AttachmentSaveName, LongNamesAreCutOnACodePoint) {
    EXPECT_EQ(attachmentSaveName(QString(200, QLatin1Char('a'))), QString(180, QLatin1Char('a')));

    // An emoji in units 179 and 180 would be split by a cut at 180: it goes whole.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // U+1F600, two UTF-16 units
    const QString split = QString(179, QLatin1Char('b')) + emoji + QString(20, QLatin1Char('c'));
    const QString cut = attachmentSaveName(split);
    EXPECT_EQ(cut, QString(179, QLatin1Char('b')));
    EXPECT_FALSE(cut.back().isSurrogate());

    // One unit earlier it fits whole.
    const QString fits = QString(178, QLatin1Char('b')) + emoji + QString(20, QLatin1Char('c'));
    EXPECT_EQ(attachmentSaveName(fits), QString(178, QLatin1Char('b')) + emoji);
}

TEST(AttachmentSaveName, UrlPointsIntoTheDownloadFolder) {
    const QUrl url = attachmentSaveUrl(QStringLiteral("con.txt"));
    ASSERT_TRUE(url.isLocalFile());
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    EXPECT_EQ(url.toLocalFile(), QDir(folder).filePath(QStringLiteral("attachment_con.txt")));
}

}  // namespace
}  // namespace vesk::app
