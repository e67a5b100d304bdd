// The XDG autostart entry: its exact Exec line, writing and removing it in a real config folder,
// and reading it as not set once the program has moved.
#include "app/shell/autostart_entry.h"

#include "runtime/support/temp_database.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

QString folderOf(const runtime::testing::TempFolder& folder) { return QString::fromStdString(folder.path().string()); }

TEST(AutostartEntryTest, QuotesThePathSoTheLauncherStartsExactlyThisProgram) {
    const runtime::testing::TempFolder config;
    const AutostartEntry entry = autostartEntry(QStringLiteral("/opt/my apps/$HOME/100%/a\"b`c\\d/halvo"), folderOf(config));
    EXPECT_EQ(entry.filePath, folderOf(config) + QStringLiteral("/autostart/halvo.desktop"));
    // Inside quotes `"`, `` ` ``, `$` and `\` take a backslash, then every backslash is doubled by
    // the file's string escaping; `%` is doubled so it is not a field code.
    EXPECT_EQ(entry.execLine,
              QStringLiteral("Exec=\"/opt/my apps/\\\\$HOME/100%%/a\\\\\"b\\\\`c\\\\\\\\d/halvo\" --background"));
}

TEST(AutostartEntryTest, WritesOwnerOnlyReadsBackAndRemoves) {
    const runtime::testing::TempFolder config;
    const AutostartEntry entry = autostartEntry(QStringLiteral("/opt/halvo/halvo"), folderOf(config));
    EXPECT_FALSE(autostartIsSet(entry));

    ASSERT_TRUE(setAutostart(entry, true));
    EXPECT_TRUE(autostartIsSet(entry));
    QFile file(entry.filePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("[Desktop Entry]\nType=Application\nName=Halvo\n"
                                         "Exec=\"/opt/halvo/halvo\" --background\n"));
    EXPECT_EQ(QFileInfo(entry.filePath).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // The same program installed elsewhere: the entry no longer starts it.
    EXPECT_FALSE(autostartIsSet(autostartEntry(QStringLiteral("/usr/local/bin/halvo"), folderOf(config))));

    ASSERT_TRUE(setAutostart(entry, false));
    EXPECT_FALSE(QFileInfo::exists(entry.filePath));
    EXPECT_FALSE(autostartIsSet(entry));
}

}  // namespace
}  // namespace vesk::app
