// The download folder a save starts in: made owner-only when nothing is there, kept as it is when
// it is a folder, and the home folder (never the working folder) when something else takes its
// name or its parent is missing.
#include "app/model/download_folder.h"

#include "platform_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace vesk::app {
namespace {

using windows_platform::testing::modeOf;
using windows_platform::testing::PlatformFolder;
using windows_platform::testing::ScopedEnvironment;

class DownloadFolder : public ::testing::Test {
protected:
    DownloadFolder()
        : home_(QString::fromStdString(folder_.root())),
          homeVariable_("HOME", folder_.root().c_str()),
          configVariable_("XDG_CONFIG_HOME", (folder_.root() + "/.config").c_str()) {
        QDir(home_).mkpath(QStringLiteral(".config"));
    }

    // xdg-user-dirs' setting for the download folder.
    void nameDownloads(const QByteArray& value) {
        QFile dirs(QDir(home_).filePath(QStringLiteral(".config/user-dirs.dirs")));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        ASSERT_GT(dirs.write("XDG_DOWNLOAD_DIR=\"" + value + "\"\n"), 0);
    }
    QString atHome(const QString& name) const { return QDir(home_).filePath(name); }

    PlatformFolder folder_;
    QString home_;
    ScopedEnvironment homeVariable_;
    ScopedEnvironment configVariable_;
};

TEST_F(DownloadFolder, AMissingFolderIsMadeOwnerOnly) {
    const QString downloads = atHome(QStringLiteral("Downloads"));
    EXPECT_EQ(downloadFolder(), downloads);
    EXPECT_TRUE(QFileInfo(downloads).isDir());
    EXPECT_EQ(modeOf(downloads.toStdString()) & 07777, 0700u);

    // The person's own folder keeps its mode; a folder elsewhere is taken where it is named.
    ASSERT_EQ(::chmod(downloads.toLocal8Bit().constData(), 0755), 0);
    EXPECT_EQ(downloadFolder(), downloads);
    EXPECT_EQ(modeOf(downloads.toStdString()) & 07777, 0755u);
    nameDownloads("$HOME/Fetched");
    EXPECT_EQ(downloadFolder(), atHome(QStringLiteral("Fetched")));
    EXPECT_TRUE(QFileInfo(atHome(QStringLiteral("Fetched"))).isDir());
}

TEST_F(DownloadFolder, WhatCannotBeTheFolderGivesTheHomeFolder) {
    ASSERT_NE(QDir::currentPath(), home_);
    struct Case {
        const char* setting;
        const char* place;  // what takes the name first: "file", "link" (pointing nowhere) or nothing
    };
    const Case cases[] = {
        {"$HOME/AFile", "file"},
        {"$HOME/ALink", "link"},
        {"$HOME/Missing/Downloads", ""},
    };
    for (const Case& c : cases) {
        nameDownloads(c.setting);
        const QString named = QString::fromUtf8(c.setting).replace(QStringLiteral("$HOME"), home_);
        if (QByteArrayView(c.place) == "file") {
            QFile file(named);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        } else if (QByteArrayView(c.place) == "link") {
            ASSERT_TRUE(QFile::link(atHome(QStringLiteral("nowhere")), named));
        }
        EXPECT_EQ(downloadFolder(), home_) << c.setting;
        EXPECT_FALSE(QFileInfo(named).isDir()) << c.setting;
        EXPECT_FALSE(QFileInfo::exists(atHome(QStringLiteral("nowhere")))) << c.setting;
    }
}

}  // namespace
}  // namespace vesk::app
