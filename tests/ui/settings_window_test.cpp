// The settings of the real program under Xvfb against the loopback service: a signed-in person
// saves the profile and reads it back, sets a picture through the file chooser and removes it,
// changes the password with the mailed code, sees the update offer, and deletes the account with
// a wrong, then the right password. "Update and restart" on the offered update starts the
// service's test installer with the Linux switches and ends the program; with one byte of the
// downloaded installer changed, nothing starts and the program runs on. Screenshots go to
// build/test-artifacts/ui/SettingsWindowTest.<test>/.
#include "ui/program_fixture.h"

#include "app/model/app_model.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"

#include <QDirIterator>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::app::testing {
namespace {

using kit::testing::runUntil;

constexpr int kSettingsWindowDeadlineMs = 30000;

class SettingsWindowTest : public ProgramTest {
protected:
    void TearDown() override {
        program.reset();
        EXPECT_TRUE(offerUpdate(false));
        ProgramTest::TearDown();
    }

    QObject* object(const char* name) const {
        return program->window()->findChild<QObject*>(QString::fromLatin1(name));
    }
    QVariant read(const char* name, const char* property) const {
        QObject* found = object(name);
        return found ? found->property(property) : QVariant();
    }
    bool waitFor(const char* name, const char* property, const QVariant& value, const std::string& what) const {
        return runUntil([&] { return read(name, property) == value; }, kSettingsWindowDeadlineMs, what);
    }
    // The settings' own toast (the window has one of its own with the same inner name).
    QString toastText() const {
        QObject* toast = object("settingsToast");
        QObject* text = toast ? toast->findChild<QObject*>(QStringLiteral("toastText")) : nullptr;
        return text ? text->property("text").toString() : QString();
    }
    void click(const char* name) const {
        QObject* found = object(name);
        ASSERT_NE(found, nullptr) << name;
        QMetaObject::invokeMethod(found, "clicked");
    }
    void setText(const char* name, const QString& text) const {
        QObject* found = object(name);
        ASSERT_NE(found, nullptr) << name;
        found->setProperty("text", text);
    }
    void openSettings(const QString& part) const {
        QObject* shell = object("homeShell");
        ASSERT_NE(shell, nullptr);
        QMetaObject::invokeMethod(shell, "openSettings", Q_ARG(QVariant, QVariant(part)));
    }

    // With the feed's offer on: Anna signed in at Home with the About part open and the offered
    // update ready.
    void readyToUpdate() {
        ASSERT_TRUE(offerUpdate(true));
        anna = kit::testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Anna"));
        ASSERT_TRUE(anna);
        program = makeProgram();
        ASSERT_EQ(program->start(), std::nullopt);
        ASSERT_TRUE(signInAtHome(*program, *anna));
        ASSERT_TRUE(
            runUntil([this] { return object("homeShell") != nullptr; }, kSettingsWindowDeadlineMs, "the home shell"));
        openSettings(QStringLiteral("about"));
        ASSERT_TRUE(waitFor("aboutPane", "visible", true, "the about part"));
        ASSERT_TRUE(waitFor("installUpdate", "visible", true, "the update ready"));
    }
    QString updateKind() const { return program->model()->update().value(QStringLiteral("kind")).toString(); }

    // The test installer's starts the service recorded, each its arguments.
    QList<QStringList> installerStarts() {
        QList<QStringList> starts;
        const std::optional<kit::HttpAnswer> answer = control("GET", QStringLiteral("updates/starts"));
        if (!answer || answer->status != 200) return starts;
        for (const QJsonValue& start : QJsonDocument::fromJson(answer->body)[QStringLiteral("starts")].toArray()) {
            QStringList arguments;
            for (const QJsonValue& argument : start.toArray()) arguments << argument.toString();
            starts << arguments;
        }
        return starts;
    }
    // The downloaded installer in the test's data folder; empty when there is none.
    QString downloadedInstaller() const {
        QDirIterator found(QString::fromStdString(dataFolder().path().string()),
                           {QStringLiteral("halvo-test-installer.run")}, QDir::Files, QDirIterator::Subdirectories);
        return found.hasNext() ? found.next() : QString();
    }

    std::unique_ptr<kit::testing::EnrolledAccount> anna;
    std::unique_ptr<Program> program;
};

TEST_F(SettingsWindowTest, ProfilePicturePasswordUpdateAndDeletion) {
    ASSERT_TRUE(offerUpdate(true));
    anna = kit::testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Anna"));
    ASSERT_TRUE(anna);
    program = makeProgram();
    ASSERT_EQ(program->start(), std::nullopt);
    AppModel* model = program->model();
    ASSERT_TRUE(signInAtHome(*program, *anna));
    ASSERT_TRUE(
        runUntil([this] { return object("homeShell") != nullptr; }, kSettingsWindowDeadlineMs, "the home shell"));

    // The profile: loaded, edited, saved once, and read back on a new opening.
    openSettings(QStringLiteral("profile"));
    ASSERT_TRUE(waitFor("profileName", "enabled", true, "the profile loaded"));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("profile")));
    setText("profileName", QStringLiteral("Anna Lee"));
    setText("profileBio", QStringLiteral("Tea and trains"));
    click("profileSave");
    ASSERT_TRUE(runUntil([this] { return toastText() == QStringLiteral("Profile saved"); }, kSettingsWindowDeadlineMs,
                         "the saved word"));
    ASSERT_TRUE(waitFor("profileName", "enabled", true, "the save answered"));
    QMetaObject::invokeMethod(object("settingsDialog"), "close");
    ASSERT_TRUE(waitFor("settingsDialog", "visible", false, "the settings closed"));
    openSettings(QStringLiteral("profile"));
    ASSERT_TRUE(waitFor("profileName", "enabled", true, "the profile loaded again"));
    EXPECT_EQ(read("profileName", "text").toString(), QStringLiteral("Anna Lee"));
    EXPECT_EQ(read("profileBio", "text").toString(), QStringLiteral("Tea and trains"));

    // The picture: a generated JPEG accepted in the chooser, then removed.
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(QColor(0x3a, 0x7b, 0xd5));
    const QString file = QString::fromStdString((dataFolder().path() / "portrait.jpg").string());
    ASSERT_TRUE(picture.save(file, "JPEG"));
    QObject* chooser = object("choosePicture");
    ASSERT_NE(chooser, nullptr);
    chooser->setProperty("selectedFile", QUrl::fromLocalFile(file));
    QMetaObject::invokeMethod(chooser, "accepted");
    ASSERT_TRUE(runUntil([model] { return model->hasAvatar() && !model->avatarBusy(); }, kSettingsWindowDeadlineMs,
                         "the picture set"));
    EXPECT_TRUE(model->avatarError().isEmpty()) << model->avatarError().toStdString();
    ASSERT_TRUE(waitFor("avatarRemove", "visible", true, "remove offered"));
    ASSERT_TRUE(runUntil(
        [this] {
            QObject* avatar = object("profileAvatar");
            QObject* shown = avatar ? avatar->findChild<QObject*>(QStringLiteral("avatarPicture")) : nullptr;
            return shown != nullptr && shown->property("visible").toBool();
        },
        kSettingsWindowDeadlineMs, "the picture shown"));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("profile-with-picture")));
    click("avatarRemove");
    ASSERT_TRUE(runUntil([model] { return !model->hasAvatar() && !model->avatarBusy(); }, kSettingsWindowDeadlineMs,
                         "the picture removed"));
    EXPECT_FALSE(read("avatarRemove", "visible").toBool());

    // The password, changed with the mailed code.
    openSettings(QStringLiteral("account"));
    ASSERT_TRUE(waitFor("accountPane", "visible", true, "the account part"));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("account")));
    click("openPassword");
    ASSERT_TRUE(waitFor("passwordDialog", "opened", true, "the password dialog"));
    const QString fresh = QStringLiteral("a new password 2");
    setText("passwordCurrent", QString::fromLatin1(kit::testing::kEnrolledAccountPassword));
    setText("passwordNew", fresh);
    setText("passwordRepeat", fresh);
    click("passwordSubmit");
    ASSERT_TRUE(waitFor("passwordDialog", "coded", true, "the code asked for"));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("password-code")));
    const std::optional<QJsonObject> mail = lastMail(anna->profile().email);
    ASSERT_TRUE(mail);
    setText("passwordCode", mail->value(QStringLiteral("code")).toString());
    click("passwordConfirm");
    ASSERT_TRUE(runUntil([this] { return toastText() == QStringLiteral("Password changed."); },
                         kSettingsWindowDeadlineMs, "the changed word"));
    ASSERT_TRUE(waitFor("passwordDialog", "visible", false, "the password dialog closed"));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("password-changed")));

    // The other parts, and the update the feed offers.
    openSettings(QStringLiteral("notifications"));
    ASSERT_TRUE(waitFor("notificationsPane", "visible", true, "the notifications part"));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("notifications")));
    openSettings(QStringLiteral("storage"));
    ASSERT_TRUE(waitFor("storagePane", "visible", true, "the storage part"));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("storage")));
    openSettings(QStringLiteral("about"));
    ASSERT_TRUE(waitFor("aboutPane", "visible", true, "the about part"));
    ASSERT_TRUE(model->updatesOffered());
    ASSERT_TRUE(runUntil(
        [model] { return model->update().value(QStringLiteral("kind")).toString() == QStringLiteral("ready"); },
        kSettingsWindowDeadlineMs, "the update offered"));
    EXPECT_TRUE(read("updateStatus", "visible").toBool());
    EXPECT_TRUE(read("installUpdate", "visible").toBool());
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("about")));

    // Deletion: a wrong password is refused in the dialog; the right one signs out.
    openSettings(QStringLiteral("account"));
    click("openDeletion");
    ASSERT_TRUE(waitFor("deleteAccountDialog", "opened", true, "the deletion dialog"));
    setText("deletionPassword", QStringLiteral("not the password"));
    click("deletionConfirm");
    ASSERT_TRUE(waitFor("deleteAccountDialog", "outcome",
                        QVariant(numberIn(AppModel::Message::AccountDeleteWrongPassword)), "the wrong password"));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("deletion-wrong-password")));
    setText("deletionPassword", fresh);
    click("deletionConfirm");
    ASSERT_TRUE(waitForRoot(*program, numberIn(AppModel::Root::SignedOut)));
    EXPECT_EQ(model->message(), AppModel::Message::AccountDeleted);
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("signed-out")));
    EXPECT_EQ(qmlWarnings(), 0);
}

TEST_F(SettingsWindowTest, UpdateAndRestartStartsTheInstallerAndEndsTheProgram) {
    readyToUpdate();
    if (HasFatalFailure()) return;
    const qsizetype before = installerStarts().size();
    click("installUpdate");
    // The program's own loop, as `main` runs it: it ends when the shell quits for the installer.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(kSettingsWindowDeadlineMs);
    EXPECT_EQ(program->exec(), 0) << "the program did not end";
    EXPECT_EQ(updateKind(), QStringLiteral("installing"));
    ASSERT_TRUE(runUntil([&] { return installerStarts().size() > before; }, kSettingsWindowDeadlineMs,
                         "the installer started"));
    EXPECT_EQ(installerStarts().mid(before), (QList<QStringList>{{QStringLiteral("--silent"),
                                                                  QStringLiteral("--no-restart")}}));
}

TEST_F(SettingsWindowTest, AnInstallerWithOneByteChangedNeverStarts) {
    readyToUpdate();
    if (HasFatalFailure()) return;
    const qsizetype before = installerStarts().size();
    const QString installer = downloadedInstaller();
    ASSERT_FALSE(installer.isEmpty());
    {
        // A byte of the padding after the script: still a script that would record its start.
        QFile file(installer);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(file.size() - 2));
        char byte = 0;
        ASSERT_TRUE(file.getChar(&byte));
        ASSERT_TRUE(file.seek(file.size() - 2));
        ASSERT_TRUE(file.putChar(byte == 'a' ? 'b' : 'a'));
    }
    click("installUpdate");
    ASSERT_TRUE(runUntil([this] { return updateKind() == QStringLiteral("none"); }, kSettingsWindowDeadlineMs,
                         "the install refused"));
    EXPECT_TRUE(program->model()->update().value(QStringLiteral("failed")).toBool());
    EXPECT_FALSE(QFile::exists(installer));
    EXPECT_TRUE(waitFor("installUpdate", "visible", false, "the button gone"));
    // Refused before the launcher: nothing was started that could still record itself.
    EXPECT_EQ(installerStarts().size(), before);
    EXPECT_EQ(qmlWarnings(), 0);
}

}  // namespace
}  // namespace vesk::app::testing
