// The suggested name for saving a received attachment: safe for a folder, never a path out of the
// download folder, never hidden, never disguised, never one that is already taken, and never cut
// inside a character.
#include "app/model/attachment_save_name.h"

#include "platform_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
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
        {"../../etc/passwd", "_._.._etc_passwd"},
        {"x:\\y|z?*\"q\".txt", "x__y_z___q_.txt"},
        {"  notes.txt . ", "notes.txt"},
        // Never a hidden file, however the dot is reached.
        {".bashrc", "_bashrc"},
        {" .profile", "_profile"},
        {"...ssh", "_..ssh"},
        // Controls and direction marks go, so what is left is what the name reads as.
        {"tab\there\x01.txt", "tabhere.txt"},
        {"invoice\u202Efdp.exe", "invoicefdp.exe"},
        {"\u2066photo\u2069.jpg\u202A\u202B\u202C\u202D\u2067\u2068", "photo.jpg"},
        {"bell\u0085\u009F\u0080.txt", "bell.txt"},
        {"\u202E.bashrc", "_bashrc"},
        {"caf\u00E9 \u00A0r\u00E9sum\u00E9.pdf", "caf\u00E9 \u00A0r\u00E9sum\u00E9.pdf"},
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

TEST(AttachmentSaveName, NumbersGoBeforeTheExtension) {
    EXPECT_EQ(numberedSaveName(QStringLiteral("report.pdf"), 0), QStringLiteral("report.pdf"));
    EXPECT_EQ(numberedSaveName(QStringLiteral("report.pdf"), 2), QStringLiteral("report (2).pdf"));
    EXPECT_EQ(numberedSaveName(QStringLiteral("archive.tar.gz"), 1), QStringLiteral("archive.tar (1).gz"));
    EXPECT_EQ(numberedSaveName(QStringLiteral("README"), 1), QStringLiteral("README (1)"));
    EXPECT_EQ(numberedSaveName(QStringLiteral("_bashrc"), 1), QStringLiteral("_bashrc (1)"));
}

// The download folder as xdg-user-dirs sets it when ~/Downloads is missing: the home folder.
class DownloadFolderAtHome : public ::testing::Test {
protected:
    DownloadFolderAtHome()
        : home_(QString::fromStdString(folder_.root())),
          homeVariable_("HOME", folder_.root().c_str()),
          configVariable_("XDG_CONFIG_HOME", (folder_.root() + "/.config").c_str()) {
        QDir(home_).mkpath(QStringLiteral(".config"));
        place(QStringLiteral(".config/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"$HOME/\"\n");
    }

    void place(const QString& name, const QByteArray& bytes) {
        QFile file(QDir(home_).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QString suggested(const QString& fileName) { return attachmentSaveUrl(fileName).toLocalFile(); }
    QString atHome(const QString& name) const { return QDir(home_).filePath(name); }

    windows_platform::testing::PlatformFolder folder_;
    QString home_;
    windows_platform::testing::ScopedEnvironment homeVariable_;
    windows_platform::testing::ScopedEnvironment configVariable_;
};

TEST_F(DownloadFolderAtHome, APeersDotfileIsNeverProposedAsTheHomeFoldersOwn) {
    ASSERT_EQ(QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)), QDir(home_));
    place(QStringLiteral(".bashrc"), "echo mine\n");
    EXPECT_EQ(suggested(QStringLiteral(".bashrc")), atHome(QStringLiteral("_bashrc")));
    EXPECT_EQ(suggested(QStringLiteral("invoice\u202Efdp.exe")), atHome(QStringLiteral("invoicefdp.exe")));
}

TEST_F(DownloadFolderAtHome, AnExistingNameGetsTheFirstFreeNumber) {
    place(QStringLiteral("report.pdf"), "first");
    EXPECT_EQ(suggested(QStringLiteral("report.pdf")), atHome(QStringLiteral("report (1).pdf")));
    place(QStringLiteral("report (1).pdf"), "second");
    // A link that points nowhere still takes its name: saving there would write through it.
    ASSERT_TRUE(QFile::link(atHome(QStringLiteral("nowhere")), atHome(QStringLiteral("report (2).pdf"))));
    EXPECT_EQ(suggested(QStringLiteral("report.pdf")), atHome(QStringLiteral("report (3).pdf")));
    // A folder of that name counts too, and the number follows the safe name, not the sent one.
    ASSERT_TRUE(QDir(home_).mkdir(QStringLiteral("_profile")));
    EXPECT_EQ(suggested(QStringLiteral(".profile")), atHome(QStringLiteral("_profile (1)")));
    EXPECT_EQ(suggested(QStringLiteral("fresh.txt")), atHome(QStringLiteral("fresh.txt")));
}

TEST(AttachmentSaveName, UrlPointsIntoTheDownloadFolder) {
    // In a home of the test's own: the suggestion makes the download folder when it is missing.
    windows_platform::testing::PlatformFolder home;
    windows_platform::testing::ScopedEnvironment homeVariable("HOME", home.root().c_str());
    windows_platform::testing::ScopedEnvironment configVariable("XDG_CONFIG_HOME", home.root().c_str());
    const QUrl url = attachmentSaveUrl(QStringLiteral("con.txt"));
    ASSERT_TRUE(url.isLocalFile());
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    EXPECT_EQ(url.toLocalFile(), QDir(folder).filePath(QStringLiteral("attachment_con.txt")));
}

}  // namespace
}  // namespace vesk::app
