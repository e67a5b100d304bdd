// A keyring that is locked when the program starts, in the real window under Xvfb: the private
// desktop session's real gnome-keyring-daemon holds the data-protection key, and gcr's mock
// prompter stands for the person at its unlock prompt. The person dismisses the prompt: the
// failed-restore page says the device's secure storage is unavailable, with Retry first and the
// reset still offered. Retry asks the keyring once more; the person types its password and is
// signed in. Each restore shows the prompt once.
// Screenshots go to build/test-artifacts/ui/LockedKeyringWindowTest.<test>/.
#include "ui/program_fixture.h"

#include "app/model/app_model.h"
#include "kit/support/enrolled_account.h"
#include "platform_test_support.h"
#include "posix/secret_service_calls.h"
#include "runtime/support/temp_database.h"
#include "support/keyring_prompter.h"

#include <QQuickItem>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::app::testing {
namespace {

using Root = AppModel::Root;
using Message = AppModel::Message;
using vesk::testing::KeyringStart;

class LockedKeyringWindowTest : public SignedInWindowTest {
protected:
    void SetUp() override {
        SignedInWindowTest::SetUp();
        address_ = vesk::testing::privateDesktopSession();  // the bus for the whole process
        ASSERT_FALSE(address_.empty());
    }
    void TearDown() override {
        program.reset();
        // The next test finds an unlocked keyring whose prompts go nowhere, as at the start.
        EXPECT_TRUE(vesk::testing::restartKeyringForThisProcess(KeyringStart::unlocked));
        prompter_.reset();
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        SignedInWindowTest::TearDown();
    }

    std::string address_;
    runtime::testing::TempFolder config_;
    std::unique_ptr<vesk::testing::KeyringPrompter> prompter_;
};

TEST_F(LockedKeyringWindowTest, ADismissedUnlockPromptSaysSecureStorageAndRetryAsksAgain) {
    auto anna = kit::testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Anna"));
    ASSERT_TRUE(anna);
    // Anna's folder keeps its key in a file of its own, off any bus; the program's configuration
    // folder is a new one, whose key goes into the keyring.
    const windows_platform::testing::ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
    const windows_platform::testing::ScopedEnvironment config("XDG_CONFIG_HOME", config_.path().c_str());
    ASSERT_TRUE(signIn(*anna));  // the key is kept in the keyring, the sign-in record sealed under it
    program.reset();

    // The next login leaves the keyring locked, and its prompts come to the person.
    prompter_ = std::make_unique<vesk::testing::KeyringPrompter>();
    ASSERT_FALSE(prompter_->busName().empty());
    ASSERT_TRUE(vesk::testing::restartKeyringForThisProcess(KeyringStart::locked, prompter_->busName()));
    vesk::posix::testing::SecretServiceCalls calls(address_);
    ASSERT_TRUE(calls.watching());

    prompter_->expectDismissal();
    program = makeProgram();
    ASSERT_EQ(program->start(), std::nullopt);
    AppModel* model = program->model();
    ASSERT_TRUE(waitForRoot(*program, numberIn(Root::RestoreFailed)))
        << "root " << numberIn(model->root()) << ", message " << numberIn(model->message());
    EXPECT_FALSE(prompter_->expecting()) << "the unlock prompt was shown";
    EXPECT_EQ(calls.count("Prompt"), 1u);
    EXPECT_EQ(model->message(), Message::SecureStorage);
    EXPECT_TRUE(model->canReset());

    // The page leads with the text, then Retry; the reset comes after them.
    QQuickItem* page = item("restoreFailurePage");
    ASSERT_NE(page, nullptr);
    const QList<QQuickItem*> parts = page->childItems();
    ASSERT_GE(parts.size(), 3);
    EXPECT_EQ(parts[0]->property("text").toString().toStdString(), "The device's secure storage is unavailable.");
    QQuickItem* retry = item("retry");
    QQuickItem* reset = item("reset");
    ASSERT_TRUE(retry && reset);
    EXPECT_EQ(parts[1], retry);
    EXPECT_EQ(parts[2], reset);
    EXPECT_TRUE(reset->isVisible());
    EXPECT_TRUE(photograph(QStringLiteral("secure-storage-unavailable")));

    // Retry runs the whole restore again, and it may ask the keyring once more.
    prompter_->expectPassword(vesk::testing::kPrivateKeyringPassword);
    ASSERT_TRUE(click(retry, "Retry"));
    ASSERT_TRUE(waitForRoot(*program, numberIn(Root::Home)))
        << "root " << numberIn(model->root()) << ", message " << numberIn(model->message());
    EXPECT_FALSE(prompter_->expecting()) << "the unlock prompt was shown again";
    EXPECT_EQ(calls.count("Prompt"), 2u);
    EXPECT_TRUE(photograph(QStringLiteral("signed-in")));
    EXPECT_EQ(qmlWarnings(), 0);
}

}  // namespace
}  // namespace vesk::app::testing
