// A keyring that is locked when the program starts, in the real window under Xvfb: the private
// desktop session's real gnome-keyring-daemon holds the data-protection key, and gcr's mock
// prompter stands for the person at its unlock prompt. The person dismisses the prompt: the
// failed-restore page says the device's secure storage is unavailable, with Retry first and the
// reset still offered. Retry asks the keyring once more; the person types its password and is
// signed in. Each restore shows the prompt once. So too beside a key file restored from a backup
// of the configuration folder.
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

#include <unistd.h>

#include <memory>
#include <string>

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
        calls_.reset();
        // The next test finds an unlocked keyring whose prompts go nowhere, as at the start.
        EXPECT_TRUE(vesk::testing::restartKeyringForThisProcess(KeyringStart::unlocked));
        prompter_.reset();
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        SignedInWindowTest::TearDown();
    }

    // The next login leaves the keyring locked, and its prompts come to the person; the bus's
    // Secret Service calls are counted from then on.
    void lockTheKeyringAtLogin() {
        prompter_ = std::make_unique<vesk::testing::KeyringPrompter>();
        ASSERT_FALSE(prompter_->busName().empty());
        ASSERT_TRUE(vesk::testing::restartKeyringForThisProcess(KeyringStart::locked, prompter_->busName()));
        calls_ = std::make_unique<vesk::posix::testing::SecretServiceCalls>(address_);
        ASSERT_TRUE(calls_->watching());
    }

    // The program starts and the person dismisses the unlock prompt: the failed-restore page says
    // the device's secure storage is unavailable, after one prompt.
    void startAndDismissTheUnlockPrompt() {
        prompter_->expectDismissal();
        program = makeProgram();
        ASSERT_EQ(program->start(), std::nullopt);
        AppModel* model = program->model();
        ASSERT_TRUE(waitForRoot(*program, numberIn(Root::RestoreFailed)))
            << "root " << numberIn(model->root()) << ", message " << numberIn(model->message());
        EXPECT_FALSE(prompter_->expecting()) << "the unlock prompt was shown";
        EXPECT_EQ(calls_->count("Prompt"), 1u);
        EXPECT_EQ(model->message(), Message::SecureStorage);
    }

    // Retry, the person typing the keyring's password at the one more prompt: signed in.
    void retryWithThePassword() {
        prompter_->expectPassword(vesk::testing::kPrivateKeyringPassword);
        ASSERT_TRUE(click(item("retry"), "Retry"));
        AppModel* model = program->model();
        ASSERT_TRUE(waitForRoot(*program, numberIn(Root::Home)))
            << "root " << numberIn(model->root()) << ", message " << numberIn(model->message());
        EXPECT_FALSE(prompter_->expecting()) << "the unlock prompt was shown again";
        EXPECT_EQ(calls_->count("Prompt"), 2u);
    }

    std::string address_;
    runtime::testing::TempFolder config_;
    std::unique_ptr<vesk::testing::KeyringPrompter> prompter_;
    std::unique_ptr<vesk::posix::testing::SecretServiceCalls> calls_;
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

    ASSERT_NO_FATAL_FAILURE(lockTheKeyringAtLogin());
    ASSERT_NO_FATAL_FAILURE(startAndDismissTheUnlockPrompt());
    EXPECT_TRUE(program->model()->canReset());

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
    ASSERT_NO_FATAL_FAILURE(retryWithThePassword());
    EXPECT_TRUE(photograph(QStringLiteral("signed-in")));
    EXPECT_EQ(qmlWarnings(), 0);
}

// A configuration folder restored from a backup taken while its key was a file (the file back, no
// marker) while the keyring, locked at login, holds the folder's current key: the person dismisses
// the unlock prompt and the page says the secure storage is unavailable, as for any locked
// keyring. Retry asks the keyring once more (not "Couldn't restore sign-in" with no prompt); the
// person types its password and is signed in.
TEST_F(LockedKeyringWindowTest, ARestoredKeyFileBesideALockedKeyringSaysSecureStorageAndRetryAsksAgain) {
    auto anna = kit::testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Anna"));
    ASSERT_TRUE(anna);
    const windows_platform::testing::ScopedEnvironment config("XDG_CONFIG_HOME", config_.path().c_str());
    const std::string keyPath = (config_.path() / "halvo" / "protection-v1.key").string();
    std::string backup;
    {
        // The backup's time: no keyring on this session, so the key is a file.
        const windows_platform::testing::ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
        ASSERT_TRUE(signIn(*anna));
        program.reset();
        backup = windows_platform::testing::contentOf(keyPath);
        ASSERT_EQ(backup.size(), 32u);
    }
    // The next start moves the key into the keyring and seals the sign-in record again under its
    // new key.
    const windows_platform::testing::ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
    program = makeProgram();
    ASSERT_EQ(program->start(), std::nullopt);
    ASSERT_TRUE(waitForRoot(*program, numberIn(Root::Home)));
    program.reset();
    ASSERT_FALSE(windows_platform::testing::exists(keyPath));

    // The backup comes back, and the next login leaves the keyring locked.
    ASSERT_EQ(::unlink((config_.path() / "halvo" / "protection-v1.keyring").c_str()), 0);
    windows_platform::testing::writeFile(keyPath, backup, 0600);
    ASSERT_NO_FATAL_FAILURE(lockTheKeyringAtLogin());
    ASSERT_NO_FATAL_FAILURE(startAndDismissTheUnlockPrompt());
    EXPECT_EQ(windows_platform::testing::contentOf(keyPath), backup) << "the key file is left as it is";
    EXPECT_TRUE(photograph(QStringLiteral("secure-storage-unavailable")));

    ASSERT_NO_FATAL_FAILURE(retryWithThePassword());
    EXPECT_FALSE(windows_platform::testing::exists(keyPath));
    EXPECT_TRUE(photograph(QStringLiteral("signed-in")));
    EXPECT_EQ(qmlWarnings(), 0);
}

}  // namespace
}  // namespace vesk::app::testing
