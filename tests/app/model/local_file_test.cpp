// The local-file rule against real entries in a temporary folder: regular files, a folder, a FIFO,
// a device, links, remote and non-file URLs.
#include "app/model/local_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace vesk::app {
namespace {

// Each test gets a fresh temporary folder that SetUp fills with one entry of each kind, then
// passes file URLs to localFilePath for Read or Write and checks the optional path that comes
// back. A refusal is std::nullopt. path() gives the expected value and url() the input for the
// same entry name, so both sides of a comparison point into the same folder.
class LocalFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        QFile file(path("regular.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        ASSERT_TRUE(QDir(folder_.path()).mkdir(QStringLiteral("folder")));
        ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
        ASSERT_TRUE(QFile::link(path("regular.txt"), path("link-to-regular")));
        // Nothing named "missing" is ever created, so this link exists while following it leads
        // nowhere.
        ASSERT_TRUE(QFile::link(path("missing"), path("dangling")));
    }

    QString path(const char* name) const { return folder_.filePath(QString::fromUtf8(name)); }
    QUrl url(const char* name) const { return QUrl::fromLocalFile(path(name)); }

    QTemporaryDir folder_;
};

TEST_F(LocalFile, ReadAcceptsOnlyExistingRegularFiles) {
    EXPECT_EQ(localFilePath(url("regular.txt"), LocalFileUse::Read), path("regular.txt"));
    // The link's own path comes back, not the path of its target.
    EXPECT_EQ(localFilePath(url("link-to-regular"), LocalFileUse::Read), path("link-to-regular"));
    for (const char* refused : {"fifo", "folder", "missing", "dangling"}) {
        EXPECT_EQ(localFilePath(url(refused), LocalFileUse::Read), std::nullopt) << refused;
    }
    EXPECT_EQ(localFilePath(QUrl::fromLocalFile(QStringLiteral("/dev/null")), LocalFileUse::Read), std::nullopt);
}

TEST_F(LocalFile, WriteAcceptsANewPlaceOrARegularFile) {
    EXPECT_EQ(localFilePath(url("not-yet.txt"), LocalFileUse::Write), path("not-yet.txt"));
    EXPECT_EQ(localFilePath(url("regular.txt"), LocalFileUse::Write), path("regular.txt"));
    // "missing" is left out here because an unused name is what Write accepts. A dangling link is
    // still refused, although its target is just as absent.
    for (const char* refused : {"fifo", "folder", "dangling"}) {
        EXPECT_EQ(localFilePath(url(refused), LocalFileUse::Write), std::nullopt) << refused;
    }
    EXPECT_EQ(localFilePath(QUrl::fromLocalFile(QStringLiteral("/dev/null")), LocalFileUse::Write), std::nullopt);
}

TEST_F(LocalFile, OnlyFileUrlsOfThisComputer) {
    const QString file = path("regular.txt");
    QUrl localhost = QUrl::fromLocalFile(file);
    // With a host set, QUrl::toLocalFile() gives "//host/path", yet the plain path is expected
    // here.
    localhost.setHost(QStringLiteral("LocalHost"));
    EXPECT_EQ(localFilePath(localhost, LocalFileUse::Read), file);

    QUrl remote = QUrl::fromLocalFile(file);
    remote.setHost(QStringLiteral("host"));
    // "remote" names a file that does exist on this machine, so only its host can be the reason
    // for refusing it.
    for (const QUrl& refused : {QUrl(QStringLiteral("file://host/x")), remote,
                                QUrl(QStringLiteral("http://localhost") + file), QUrl(QStringLiteral("file:relative.txt")),
                                QUrl(QStringLiteral("qrc:/x")), QUrl()}) {
        for (LocalFileUse use : {LocalFileUse::Read, LocalFileUse::Write}) {
            EXPECT_EQ(localFilePath(refused, use), std::nullopt) << refused.toString().toStdString();
        }
    }
}

}  // namespace
}  // namespace vesk::app
