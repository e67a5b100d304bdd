// The suggested name for saving a received attachment: safe for a folder, never a path out of the
// download folder, never hidden, never disguised, never one that is already taken, never cut
// inside a character, and short enough for a Linux file name even with its number.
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
        // C0 controls become "_" as the other refused characters do; the hidden characters
        // (C1 controls, DEL, format characters, line and paragraph separators) go, so what is
        // left is what the name reads as.
        {"tab\there\x01.txt", "tab_here_.txt"},
        {"report.pdf\u2028.desktop", "report.pdf.desktop"},
        {"a\u2029b\u007F\u200B\uFEFF\u00AD.txt", "ab.txt"},
        {"notes.\u200B", "notes"},
        {"\u2028 \u200B.profile", "_profile"},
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

TEST(AttachmentSaveName, TheCutOf180UnitsCountsTheNameAsSent) {
    // Ten zero-width spaces take their share of the 180 units before they are removed.
    const QString sent = QString(10, QChar(0x200B)) + QString(175, QLatin1Char('a'));
    EXPECT_EQ(attachmentSaveName(sent), QString(170, QLatin1Char('a')));
}

// 255 bytes is the longest Linux file name: the suggestion keeps at most 240, cut between code
// points, so " (999)" still fits after it.
TEST(AttachmentSaveName, LongNamesKeepRoomForTheirNumberInUtf8) {
    const QString e2(QChar(0xE9));                            // two bytes
    const QString euro(QChar(0x20AC));                        // three bytes
    const QString emoji = QString::fromUcs4(U"\U0001F600");  // four bytes, two units
    const QString e79 = euro.repeated(79);                    // 237 bytes
    struct Case {
        QString given;
        QString suggested;
    };
    const Case cases[] = {
        {euro.repeated(180), euro.repeated(80)},
        {emoji.repeated(100), emoji.repeated(60)},
        {euro.repeated(80) + QStringLiteral("x"), euro.repeated(80)},
        {e79 + e2 + QStringLiteral("x"), e79 + e2 + QStringLiteral("x")},
        {e79 + e2 + e2, e79 + e2},
        {e79 + emoji, e79},
        // A cut that ends in a dot or a space drops it as the end of any name does.
        {e79 + QStringLiteral(".") + euro, e79},
        {e79 + QStringLiteral(" ") + emoji, e79},
        // The device-name prefix takes its bytes from the end.
        {QStringLiteral("con.") + euro.repeated(78) + QStringLiteral("xx"),
         QStringLiteral("attachment_con.") + euro.repeated(75)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.left(8).toStdString() + "... of " + std::to_string(c.given.toUtf8().size()) + " bytes");
        const QString suggested = attachmentSaveName(c.given);
        EXPECT_EQ(suggested, c.suggested);
        EXPECT_LE(suggested.toUtf8().size(), kSavedNameBytes);
        EXPECT_LE(numberedSaveName(suggested, kSavedNameNumbers).toUtf8().size(), 255);
    }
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

TEST_F(DownloadFolderAtHome, WhenEveryNumberIsTakenNoNameIsProposed) {
    for (int number = 0; number <= kSavedNameNumbers; ++number) {
        place(numberedSaveName(QStringLiteral("r.txt"), number), "taken");
    }
    const QUrl url = attachmentSaveUrl(QStringLiteral("r.txt"));
    ASSERT_TRUE(url.isLocalFile());
    EXPECT_EQ(url.toLocalFile(), home_ + QLatin1Char('/'));
    EXPECT_EQ(suggested(QStringLiteral("s.txt")), atHome(QStringLiteral("s.txt")));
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
