// The restore against the loopback service: the worker gets its endpoints and extra certificate
// authorities through the seam functions `main` calls. A logout that stopped right after the
// service's answer was recorded in the journal is finished by the next start before any
// authentication reads the sign-in record, so the person arrives signed out.
#include "app/session_worker/worker_fixture.h"

#include "kit/auth/authentication.h"
#include "kit/auth/device_enrollment.h"
#include "kit/auth/logout_journal_handle.h"
#include "kit/http/network_client.h"
#include "kit/runtime/platform_binding.h"
#include "kit/support/event_loop.h"
#include "kit/support/live_fixture.h"
#include "kit/support/logout_intent.h"

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

using testing::OpenedFolder;
using testing::page;
using testing::pagesOf;
using testing::WorkerRun;
using Root = AppModel::Root;

constexpr int kLiveSessionRestoreDeadlineMs = 30000;

class LiveRestoreTest : public testing::LiveWorkerTest {
protected:
    // Registers and enrols an account in the folder, then runs its ordered logout up to the
    // recorded answer and stops there, as an interrupted logout leaves it. The account's user id.
    QString leaveAnsweredLogout() {
        const OpenedFolder folder(paths_);
        const kit::AuthenticationEnvironment environment = folder.environment(&endpoints(), client());
        kit::Authentication authentication(environment);
        EXPECT_TRUE(authentication.loadSignInRecord());
        const std::optional<kit::AuthenticatedProfile> account = enrol(environment, authentication);
        if (!account) return {};

        std::optional<kit::LogoutTranscript> transcript;
        {
            kit::RuntimeGeneration generation{};
            const std::unique_ptr<kit::Runtime> runtime =
                kit::testing::openBoundRuntime(environment, account->userId, generation);
            if (!runtime) return {};
            kit::Task<bool> quiesce = authentication.quiesceForLogout(account->userId, authentication.deviceId());
            EXPECT_TRUE(kit::testing::runTask(quiesce, kLiveSessionRestoreDeadlineMs, "quiesce"));
            transcript = std::move(runtime->deviceIdentity(account->userId).value);
        }
        if (!transcript) {
            ADD_FAILURE() << "logout transcript";
            return {};
        }
        kit::Task<kit::OrderedLogoutHttpResponse> send = authentication.sendOrderedLogout(*transcript);
        EXPECT_TRUE(kit::testing::runTask(send, kLiveSessionRestoreDeadlineMs, "ordered logout"));
        if (!send.result() || !send.result()->answer) {
            ADD_FAILURE() << "no answer to the ordered logout";
            return {};
        }
        const std::unique_ptr<kit::PlatformBinding> binding = kit::makePlatformBinding(
            environment.logoutLayout, QByteArray::fromStdString(environment.secretsRoot), account->userId.toUtf8());
        if (!binding) return {};
        kit::LogoutJournalResult journal = kit::openLogoutJournal(*binding);
        if (!journal.value) {
            ADD_FAILURE() << "logout journal";
            return {};
        }
        EXPECT_EQ((*journal.value)->recordResponse(send.result()->answer->status, send.result()->answer->body),
                  std::nullopt);
        EXPECT_TRUE(folder.stored());
        return account->userId;
    }
};

TEST_F(LiveRestoreTest, AnInterruptedLogoutIsFinishedBeforeTheSignInIsRead) {
    const QString userId = leaveAnsweredLogout();
    ASSERT_FALSE(userId.isEmpty());
    std::string profileFolder;
    {
        const OpenedFolder folder(paths_);
        profileFolder = folder.logoutLayout().profilePath(userId.toStdString());
        ASSERT_TRUE(windows_platform::testing::exists(profileFolder));
    }

    {
        WorkerRun run(inputsFromEnvironment());
        run.post([](SessionWorker& worker) { worker.start(); });
        ASSERT_TRUE(run.seen().waitForSnapshots(2, kLiveSessionRestoreDeadlineMs));
        EXPECT_EQ(pagesOf(run.seen().snapshots()), (std::vector{page(Root::Restoring), page(Root::SignedOut)}));
    }

    const OpenedFolder folder(paths_);
    EXPECT_FALSE(folder.stored());
    EXPECT_FALSE(windows_platform::testing::exists(profileFolder));
    EXPECT_EQ(folder.logoutLayout().pendingIntentFor(userId.toStdString()).state,
              windows_platform::LogoutIntentState::cleared);
}

TEST_F(LiveRestoreTest, AHeldProfileOpensItsSessionAndARetryOpensItAgain) {
    std::optional<kit::AuthenticatedProfile> account;
    {
        const OpenedFolder folder(paths_);
        const kit::AuthenticationEnvironment environment = folder.environment(&endpoints(), client());
        kit::Authentication authentication(environment);
        ASSERT_TRUE(authentication.loadSignInRecord());
        account = enrol(environment, authentication);
    }
    ASSERT_TRUE(account);

    WorkerRun run(inputsFromEnvironment());
    run.post([](SessionWorker& worker) { worker.start(); });
    ASSERT_TRUE(run.seen().waitForSnapshots(2, kLiveSessionRestoreDeadlineMs));
    // A new account whose recovery key was never confirmed as saved opens on the key page.
    const AppSnapshot opened = run.seen().lastSnapshot();
    EXPECT_EQ(pagesOf(run.seen().snapshots()), (std::vector{page(Root::Restoring), page(Root::RegistrationKey)}));
    EXPECT_EQ(opened.profile.userId, account->userId);
    EXPECT_EQ(opened.profile.userNumber, account->userNumber);
    EXPECT_EQ(opened.registrationKey.size(), 19);
    EXPECT_EQ(opened.connection, numberIn(AppModel::Connection::Offline));
    EXPECT_FALSE(opened.resetOffered);
    EXPECT_FALSE(opened.busy);
    // The held sign-in has a token the service has not refused.
    EXPECT_FALSE(run.onWorker([](SessionWorker& worker) { return SessionWorkerProbe::sessionEnded(worker); }));

    // Retry closes the open session (its runtime's lock goes with it) and opens it again.
    run.post([](SessionWorker& worker) { worker.start(); });
    ASSERT_TRUE(run.seen().waitForSnapshots(4, kLiveSessionRestoreDeadlineMs));
    EXPECT_EQ(pagesOf(run.seen().snapshots().mid(2)),
              (std::vector{page(Root::Restoring), page(Root::RegistrationKey)}));
    EXPECT_EQ(run.seen().lastSnapshot().registrationKey, opened.registrationKey);
}

}  // namespace
}  // namespace vesk::app
