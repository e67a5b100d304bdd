// The pages before Home in the real window, under Xvfb, driven by pointer clicks against the
// loopback service: a person registers, copies and confirms the recovery key, reaches Home, signs
// out and in again (with the key), and opens the account on a second data folder with the key.
// The second computer signs in with the number typed as the window shows it, in groups. Each
// page's picture is saved as a test artifact.
#include "ui/program_fixture.h"

#include "app/model/app_model.h"
#include "kit/support/event_loop.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk::app::testing {
namespace {

using kit::testing::runUntil;
using Root = AppModel::Root;
using Message = AppModel::Message;

const QString kPassword = QStringLiteral("window password 1");

class PagesWindowTest : public ProgramTest {
protected:
    // A started program whose window is on screen at the sign-in page.
    std::unique_ptr<Program> startSignedOut() {
        std::unique_ptr<Program> program = makeProgram();
        EXPECT_EQ(program->start(), std::nullopt);
        EXPECT_NE(program->window(), nullptr);
        if (program->window() == nullptr) return program;
        EXPECT_TRUE(waitForRoot(*program, numberIn(Root::SignedOut)));
        QQuickWindow* window = program->window();
        EXPECT_TRUE(runUntil([window] { return window->isExposed(); }, kProgramStartDeadlineMs, "the window shown"));
        EXPECT_NE(waitForItem(*program, "signInPage"), nullptr);
        return program;
    }

    // The window's item named `name`, once it exists and is visible.
    static QQuickItem* waitForItem(Program& program, const char* name) {
        QQuickItem* found = nullptr;
        const QString wanted = QString::fromLatin1(name);
        runUntil(
            [&] {
                found = visibleItem(program.window()->contentItem(), wanted);
                return found != nullptr;
            },
            kProgramStartDeadlineMs, std::string("the item ") + name);
        return found;
    }

    // A pointer click in the middle of the item named `name`, the way a person clicks.
    static void click(Program& program, const char* name) {
        QQuickItem* item = waitForItem(program, name);
        ASSERT_NE(item, nullptr) << name;
        ASSERT_TRUE(
            runUntil([item] { return item->isEnabled(); }, kProgramStartDeadlineMs, std::string("enabled ") + name));
        const QPointF middle = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(program.window(), Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    }

    static void type(Program& program, const char* name, const QString& text) {
        QQuickItem* field = waitForItem(program, name);
        ASSERT_NE(field, nullptr) << name;
        field->setProperty("text", text);
    }

    static bool waitForMessage(Program& program, Message message) {
        AppModel* model = program.model();
        return runUntil([model, message] { return model->message() == message && !model->busy(); },
                        kProgramStartDeadlineMs, "the message " + std::to_string(numberIn(message)));
    }

    // Signs in through the sign-in tab; on a computer without the account's keys this ends on the
    // recovery-key page.
    static void signIn(Program& program, const QString& email, const QString& password) {
        type(program, "login", email);
        type(program, "password", password);
        click(program, "submit");
    }

    // Enters the key (in lower case, as a person may type it) on the recovery-key page and waits
    // for Home.
    void enterKey(Program& program, const QString& key) {
        ASSERT_NE(waitForItem(program, "recoveryKeyPage"), nullptr);
        type(program, "key", key.toLower());
        click(program, "continue");
        ASSERT_TRUE(waitForRoot(program, numberIn(Root::Home)));
    }
};

TEST_F(PagesWindowTest, RegisterConfirmTheKeySignOutAndInAndRecoverOnAnotherDataFolder) {
    std::unique_ptr<Program> program = makeProgram();
    ASSERT_EQ(program->start(), std::nullopt);
    ASSERT_NE(program->window(), nullptr);
    // The worker's snapshots arrive through the event loop, which has not run yet.
    ASSERT_EQ(program->model()->root(), Root::Restoring);
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("1-restoring")));
    ASSERT_TRUE(waitForRoot(*program, numberIn(Root::SignedOut)));
    QQuickWindow* window = program->window();
    ASSERT_TRUE(runUntil([window] { return window->isExposed(); }, kProgramStartDeadlineMs, "the window shown"));
    ASSERT_NE(waitForItem(*program, "signInPage"), nullptr);
    const QString email = uniqueEmail();

    // Sign-in tab, refused: the model's message on the page.
    signIn(*program, email, QStringLiteral("not a known password"));
    ASSERT_TRUE(waitForMessage(*program, Message::InvalidCredentials));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("2-sign-in-refused")));

    // Sign-up tab: the page's own check first, then a real registration.
    click(*program, "modeTab1");
    type(*program, "name", QStringLiteral("Window Tester"));
    type(*program, "email", email);
    type(*program, "password", kPassword);
    type(*program, "repeated", QStringLiteral("a different password"));
    click(*program, "submit");
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("3-sign-up-passwords-differ")));
    EXPECT_EQ(program->model()->root(), Root::SignedOut);
    type(*program, "repeated", kPassword);
    click(*program, "submit");
    ASSERT_TRUE(waitForRoot(*program, numberIn(Root::RegistrationKey)));
    ASSERT_NE(waitForItem(*program, "registrationKeyPage"), nullptr);
    const QString key = program->model()->registrationKey();
    ASSERT_EQ(key.size(), 19);
    EXPECT_EQ(waitForItem(*program, "key")->property("text").toString(), key);

    // Copy, then confirm until the service has bound the device (a refusal says so and stays).
    click(*program, "copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), key);
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("4-registration-key-copied")));
    for (int attempt = 0; attempt < 5 && program->model()->root() != Root::Home; ++attempt) {
        click(*program, "continue");
        AppModel* model = program->model();
        ASSERT_TRUE(runUntil(
            [model] { return model->root() == Root::Home || (model->message() == Message::KeyNotEnrolled); },
            kProgramStartDeadlineMs, "the confirmation answered"));
        if (model->root() != Root::Home) {
            EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("4-registration-key-not-enrolled")));
            ASSERT_TRUE(waitForMessage(*program, Message::None));
        }
    }
    ASSERT_TRUE(waitForRoot(*program, numberIn(Root::Home)));
    ASSERT_NE(waitForItem(*program, "homeShell"), nullptr);
    EXPECT_NE(waitForItem(*program, "navigation3"), nullptr);
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("5-home")));
    // The key does not stay on the clipboard once its page is gone.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());

    // Signing out and in again on this computer: the ordered sign-out took the account's keys
    // with it, so the password leads to the recovery-key page and the key to Home.
    program->model()->logout();
    ASSERT_TRUE(waitForRoot(*program, numberIn(Root::SignedOut)));
    ASSERT_NE(waitForItem(*program, "signInPage"), nullptr);
    signIn(*program, email, kPassword);
    ASSERT_TRUE(waitForRoot(*program, numberIn(Root::RecoveryKey)));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("6-recovery-key")));
    enterKey(*program, key);
    ASSERT_NE(waitForItem(*program, "homeShell"), nullptr);
    // The number as the window shows it, in groups, is what a person types on the next computer.
    const QString shownNumber = waitForItem(*program, "accountNumber")->property("text").toString();
    ASSERT_TRUE(shownNumber.contains(QLatin1Char(' '))) << shownNumber.toStdString();
    EXPECT_EQ(qmlWarnings(), 0);
    program.reset();

    // Another computer: a wrong key is refused with its message, the right one opens the account.
    runtime::testing::TempFolder otherData;
    qputenv("HALVO_DATA_DIRECTORY", QByteArray::fromStdString(otherData.path().string()));
    program = startSignedOut();
    ASSERT_NE(program->window(), nullptr);
    signIn(*program, shownNumber, kPassword);
    ASSERT_TRUE(waitForRoot(*program, numberIn(Root::RecoveryKey)));
    QQuickItem* page = waitForItem(*program, "recoveryKeyPage");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(waitForItem(*program, "account")->property("text").toString(),
              QStringLiteral("Window Tester \u00B7 ") + program->model()->userNumber());
    type(*program, "key", QStringLiteral("AAAA-BBBB-CCCC-DDDD"));
    click(*program, "continue");
    ASSERT_TRUE(waitForMessage(*program, Message::WrongKey));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("7-recovery-key-wrong")));
    enterKey(*program, key);
    ASSERT_NE(waitForItem(*program, "homeShell"), nullptr);
    EXPECT_EQ(qmlWarnings(), 0);
    program.reset();
}

}  // namespace
}  // namespace vesk::app::testing
