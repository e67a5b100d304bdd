// SystemOpener against real files in a temporary folder. The "file" URL handler is replaced for
// each test, so no application of the machine is started.
#include "app/model/system_opener_probe.h"
#include "app/photos/image_samples.h"
#include "app/model/system_opener.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace vesk::app {
namespace {

using testing::OpenedUrls;

class SystemOpenerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

    QString write(const char* name, const QByteArray& bytes) {
        return testing::writeFile(folder_.path().toStdString(), name, bytes);
    }

    // The first bytes of this test program: a real ELF executable's header and program headers.
    static QByteArray elfStart() {
        QFile self(QCoreApplication::applicationFilePath());
        EXPECT_TRUE(self.open(QIODevice::ReadOnly));
        return self.read(4096);
    }

    QTemporaryDir folder_;
    OpenedUrls opened_;
};

TEST_F(SystemOpenerTest, CodeIsRecognisedByNameAndByContent) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool runsCode;
    };
    const Case cases[] = {
        {"run.sh", "echo hi\n", true},
        {"start.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c id\n", true},
        {"setup.exe", "MZ\x90\x00", true},
        {"tool.py", "print(1)\n", true},
        {"app.jar", "PK\x03\x04", true},
        {"libx.so", "x", true},
        {"notes.txt", "#!/bin/sh\nrm -rf ~\n", true},  // a script by content under a harmless name
        {"holiday.jpg", elfStart(), true},              // a program by content under a picture's name
        {"program", elfStart(), true},
        {"notes.txt", "shopping list\n", false},
        {"report.pdf", "%PDF-1.4\n", false},
        {"photo.png", "\x89PNG\r\n\x1a\n", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SystemOpener::runsCode(write(c.name, c.bytes)), c.runsCode) << c.name;
    }
}

TEST_F(SystemOpenerTest, ReceivedCodeIsNeverHandedOver) {
    const QString script = write("run.sh", "echo hi\n");
    EXPECT_EQ(SystemOpener::openReceived(script), OpenOutcome::Refused);
    EXPECT_TRUE(opened_.urls().isEmpty());

    const QString text = write("notes.txt", "shopping list\n");
    EXPECT_EQ(SystemOpener::openReceived(text), OpenOutcome::Opened);
    ASSERT_EQ(opened_.urls().size(), 1);
    EXPECT_EQ(opened_.urls().front(), QUrl::fromLocalFile(text));
}

}  // namespace
}  // namespace vesk::app
