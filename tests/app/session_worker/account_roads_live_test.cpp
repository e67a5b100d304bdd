// The account roads of the worker against the loopback service: a person registers, confirms the
// recovery key (refused until the device is bound), reaches Home connected, recovers the account
// on a new data folder with that key, logs out in order, deletes the account, and erases an
// installation whose enrolment the service rejected.
#include "app/session_worker/worker_fixture.h"

#include "kit/auth/authentication.h"
#include "kit/support/event_loop.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

using testing::OpenedFolder;
using testing::page;
using testing::pagesOf;
using testing::WorkerRun;
using Connection = AppModel::Connection;
using kit::HttpAnswer;
using Message = AppModel::Message;
using Root = AppModel::Root;

constexpr int kLiveAccountRoadDeadlineMs = 30000;

const QString kPassword = QString::fromLatin1(testing::kLivePassword);

class AccountRoadsLiveTest : public testing::LiveWorkerTest {
protected:
    // A worker on `paths` started up to the sign-in page.
    std::unique_ptr<WorkerRun> signedOut(const windows_platform::DataDirectoryLayout& paths) {
        auto run = std::make_unique<WorkerRun>(inputsFromEnvironment(&paths));
        run->post([](SessionWorker& worker) { worker.start(); });
        EXPECT_TRUE(run->seen().waitForPage(Root::SignedOut, Message::None, kLiveAccountRoadDeadlineMs));
        return run;
    }

    // Registers `email` through the worker and waits for the recovery key page; its key.
    QString registerOnKeyPage(WorkerRun& run, const QString& email) {
        run.post([email](SessionWorker& worker) { worker.registerAccount(email, kPassword, QStringLiteral("Alice")); });
        EXPECT_TRUE(run.seen().waitForPage(Root::RegistrationKey, Message::None, kLiveAccountRoadDeadlineMs));
        return run.seen().reached().registrationKey;
    }

    // Confirms the key until the service has bound the device; ends on Home.
    void confirmUntilHome(WorkerRun& run) {
        for (int attempt = 0; attempt < 2 && !run.seen().lastSnapshot().is(Root::Home); ++attempt) {
            const int before = run.seen().count("snapshotChanged");
            run.post([](SessionWorker& worker) { worker.confirmRegistrationKeySaved(); });
            ASSERT_TRUE(run.seen().waitForSnapshots(before + 1, kLiveAccountRoadDeadlineMs));
            if (run.seen().lastSnapshot().says(Message::KeyNotEnrolled)) {
                ASSERT_TRUE(run.seen().waitForPage(Root::RegistrationKey, Message::None, kLiveAccountRoadDeadlineMs));
            }
        }
        ASSERT_TRUE(run.seen().waitForPage(Root::Home, Message::None, kLiveAccountRoadDeadlineMs));
    }

    // A new account registered through the worker, at Home with its device bound.
    std::unique_ptr<WorkerRun> atHome(const QString& email) {
        std::unique_ptr<WorkerRun> run = signedOut(paths_);
        registerOnKeyPage(*run, email);
        confirmUntilHome(*run);
        return run;
    }

    static bool waitForConnection(WorkerRun& run, Connection connection) {
        return kit::testing::runUntil(
            [&run, connection] { return run.seen().lastSnapshot().connection == numberIn(connection); },
            kLiveAccountRoadDeadlineMs, "connection");
    }

    // Waits for a Ready chat list of `rows` rows.
    static bool waitForChats(WorkerRun& run, qsizetype rows) {
        return kit::testing::runUntil(
            [&run, rows] {
                const QSignalSpy& spy = run.seen().spy("chatsChanged");
                if (spy.isEmpty()) return false;
                const ChatsView view = spy.last().at(0).value<ChatsView>();
                return view.kind == Peer::ListKind::Ready && view.rows.size() == rows;
            },
            kLiveAccountRoadDeadlineMs, "chat list");
    }

    // Every file below `root`, relative to it, sorted.
    static QStringList filesUnder(const std::string& root) {
        const QDir base(QString::fromStdString(root));
        QStringList files;
        QDirIterator walk(base.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (walk.hasNext()) files << base.relativeFilePath(walk.next());
        files.sort();
        return files;
    }

    template <typename F>
    static auto onAuthentication(WorkerRun& run, F read) {
        return run.onWorker([&read](SessionWorker& worker) { return read(*SessionWorkerProbe::authentication(worker)); });
    }
};

TEST_F(AccountRoadsLiveTest, ARegisteredAccountConfirmsItsKeyAndRecoversItOnANewDataFolder) {
    const QString email = uniqueEmail();
    // The first enrolment attempt is answered "try later", so the first confirmation comes before
    // the device is bound.
    ASSERT_TRUE(injectFailure(QStringLiteral("POST /v1/devices/enroll"), 503));

    std::unique_ptr<WorkerRun> first = signedOut(paths_);
    const QString key = registerOnKeyPage(*first, email);
    const AppSnapshot keyPage = first->seen().reached();
    EXPECT_EQ(key.size(), 19);
    EXPECT_EQ(keyPage.connection, numberIn(Connection::Offline));
    EXPECT_FALSE(keyPage.resetOffered);
    EXPECT_EQ(keyPage.profile.email, email);
    const QList<AppSnapshot> registering = first->seen().snapshots();
    EXPECT_TRUE(registering.value(2).busy && registering.value(2).is(Root::SignedOut));

    first->post([](SessionWorker& worker) { worker.confirmRegistrationKeySaved(); });
    ASSERT_TRUE(first->seen().waitForPage(Root::RegistrationKey, Message::KeyNotEnrolled, kLiveAccountRoadDeadlineMs));
    EXPECT_EQ(first->seen().reached().registrationKey, key);
    // The message goes once the device is bound; then the key is accepted.
    ASSERT_TRUE(first->seen().waitForPage(Root::RegistrationKey, Message::None, kLiveAccountRoadDeadlineMs));
    confirmUntilHome(*first);
    const AppSnapshot home = first->seen().reached();
    EXPECT_TRUE(home.registrationKey.isEmpty());
    EXPECT_EQ(home.profile.userId, keyPage.profile.userId);
    ASSERT_TRUE(waitForConnection(*first, Connection::Connected));
    // The lists run: the chat list is fetched once the session is connected.
    EXPECT_TRUE(waitForChats(*first, 0));
    first.reset();

    // A chat with another person, which the account's history on the new computer shows.
    const std::optional<kit::testing::TestAccount> other = registerFreshAccount();
    ASSERT_TRUE(other);
    const std::optional<HttpAnswer> chat = control(
        "POST", QStringLiteral("chats"),
        QJsonObject{{QStringLiteral("members"), QJsonArray{keyPage.profile.userId, other->userId}},
                    {QStringLiteral("decision"), QStringLiteral("allowed")}});
    ASSERT_TRUE(chat && chat->status / 100 == 2);

    // A new computer: the password alone is not enough, the recovery key opens the account.
    windows_platform::testing::PlatformFolder otherBase;
    const windows_platform::DataDirectoryLayout otherPaths = windows_platform::layoutInBase(otherBase.root());
    const std::unique_ptr<WorkerRun> second = signedOut(otherPaths);
    second->post([email](SessionWorker& worker) { worker.login(email, QStringLiteral("not the password")); });
    ASSERT_TRUE(second->seen().waitForPage(Root::SignedOut, Message::InvalidCredentials, kLiveAccountRoadDeadlineMs));
    second->post([email](SessionWorker& worker) { worker.login(email, kPassword); });
    ASSERT_TRUE(second->seen().waitForPage(Root::RecoveryKey, Message::None, kLiveAccountRoadDeadlineMs));
    EXPECT_EQ(second->seen().reached().profile.userNumber, keyPage.profile.userNumber);

    second->post([](SessionWorker& worker) { worker.enterRecoveryKey(QStringLiteral("not a key")); });
    ASSERT_TRUE(second->seen().waitForPage(Root::RecoveryKey, Message::KeyMalformed, kLiveAccountRoadDeadlineMs));
    EXPECT_EQ(second->seen().reached().profile.userNumber, keyPage.profile.userNumber);
    // The entry is kept for the next try.
    EXPECT_EQ(onAuthentication(*second, [](kit::Authentication& a) { return a.authenticationState().state; }),
              kit::AuthenticationState::EntryPending);

    second->post([key](SessionWorker& worker) { worker.enterRecoveryKey(key); });
    ASSERT_TRUE(kit::testing::runUntil([&] { return second->seen().lastSnapshot().is(Root::Home); },
                                       kLiveAccountRoadDeadlineMs, "Home after the key"));
    EXPECT_EQ(second->seen().lastSnapshot().profile.userId, keyPage.profile.userId);
    EXPECT_TRUE(waitForConnection(*second, Connection::Connected));
    ASSERT_TRUE(waitForChats(*second, 1));
    const ChatsView chats = second->seen().spy("chatsChanged").last().at(0).value<ChatsView>();
    EXPECT_EQ(chats.rows.value(0).userNumber, other->number);
}

TEST_F(AccountRoadsLiveTest, AnOrderedLogoutLeavesNothingOfTheAccountBehind) {
    std::unique_ptr<WorkerRun> run = atHome(uniqueEmail());
    const QString userId = run->seen().lastSnapshot().profile.userId;
    // The logout of a connected account: the snapshots of the connection's way there come first.
    ASSERT_TRUE(waitForConnection(*run, Connection::Connected));
    const int before = run->seen().count("snapshotChanged");

    run->post([](SessionWorker& worker) { worker.logout(); });
    ASSERT_TRUE(run->seen().waitForPage(Root::SignedOut, Message::None, kLiveAccountRoadDeadlineMs));
    const QList<AppSnapshot> pages = run->seen().snapshots().mid(before);
    ASSERT_GE(pages.size(), 3);
    EXPECT_TRUE(pages[0].is(Root::Home) && pages[0].busy);
    EXPECT_EQ(pagesOf(pages.mid(1)), (std::vector{page(Root::Restoring), page(Root::SignedOut)}));
    EXPECT_FALSE(run->onWorker([](SessionWorker& w) { return SessionWorkerProbe::leaving(w); }));
    run.reset();

    const OpenedFolder folder(paths_);
    EXPECT_FALSE(folder.stored());
    EXPECT_FALSE(windows_platform::testing::exists(folder.logoutLayout().profilePath(userId.toStdString())));
    // The profile's runtime secrets are gone (their folder may stay, empty).
    QDirIterator secrets(QString::fromStdString(paths_.runtimeSecrets), QDir::Files | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    EXPECT_FALSE(secrets.hasNext()) << secrets.next().toStdString();
}

TEST_F(AccountRoadsLiveTest, ADeletionRefusedForTheWrongPasswordCanBeRepeatedWithTheRightOne) {
    const QString email = uniqueEmail();
    std::unique_ptr<WorkerRun> run = atHome(email);
    // A person deletes from the settings of a connected account; the service binds the device
    // while the session connects, and a deletion before that is refused for another reason.
    ASSERT_TRUE(waitForConnection(*run, Connection::Connected));

    run->post([](SessionWorker& worker) { worker.deleteAccount(QStringLiteral("not the password")); });
    ASSERT_TRUE(run->seen().waitForPage(Root::Home, Message::AccountDeleteWrongPassword, kLiveAccountRoadDeadlineMs));
    EXPECT_FALSE(onAuthentication(*run, [](kit::Authentication& a) { return a.hasPendingDeletion(); }));

    // The service gives no usable answer to the first attempt: the second, a second later, deletes.
    ASSERT_TRUE(injectFailure(QStringLiteral("POST /v1/me/deletion"), 503));
    const int before = run->seen().count("snapshotChanged");
    QElapsedTimer clock;
    clock.start();
    run->post([](SessionWorker& worker) { worker.deleteAccount(kPassword); });
    ASSERT_TRUE(run->seen().waitForPage(Root::SignedOut, Message::AccountDeleted, kLiveAccountRoadDeadlineMs));
    EXPECT_GE(clock.elapsed(), 1000 * 95 / 100 - 2);
    const QList<AppSnapshot> pages = run->seen().snapshots().mid(before);
    ASSERT_GE(pages.size(), 3);
    EXPECT_TRUE(pages[0].is(Root::Home) && pages[0].busy && pages[0].says(Message::None));
    EXPECT_EQ(pagesOf(pages.mid(pages.size() - 2)),
              (std::vector{page(Root::Restoring), page(Root::SignedOut, Message::AccountDeleted)}));

    // The account is gone at the service.
    run->post([email](SessionWorker& worker) { worker.login(email, kPassword); });
    EXPECT_TRUE(run->seen().waitForPage(Root::SignedOut, Message::InvalidCredentials, kLiveAccountRoadDeadlineMs));
    run.reset();
    EXPECT_FALSE(OpenedFolder(paths_).stored());
}

TEST_F(AccountRoadsLiveTest, ARejectedEnrolmentOffersTheResetWhichLeavesAFreshInstallation) {
    // The service refuses the device for good: the key page gives way to Home with the reset offer.
    ASSERT_TRUE(injectFailure(QStringLiteral("POST /v1/devices/enroll"), 400, QStringLiteral("INVALID_INPUT"), 5));
    std::unique_ptr<WorkerRun> run = signedOut(paths_);
    registerOnKeyPage(*run, uniqueEmail());
    ASSERT_TRUE(kit::testing::runUntil([&] { return run->seen().lastSnapshot().is(Root::Home); },
                                       kLiveAccountRoadDeadlineMs, "Home after the rejection"));
    const AppSnapshot home = run->seen().lastSnapshot();
    EXPECT_TRUE(home.resetOffered);
    EXPECT_EQ(home.connection, numberIn(Connection::Failed));
    EXPECT_TRUE(home.registrationKey.isEmpty());
    // The key page came before Home, however briefly it showed.
    std::vector<int> roots;
    for (const AppSnapshot& s : run->seen().snapshots()) {
        if (roots.empty() || roots.back() != s.root) roots.push_back(s.root);
    }
    EXPECT_EQ(roots, (std::vector{numberIn(Root::Restoring), numberIn(Root::SignedOut),
                                  numberIn(Root::RegistrationKey), numberIn(Root::Home)}))
        << run->seen().describe();

    const int before = run->seen().count("snapshotChanged");
    run->post([](SessionWorker& worker) { worker.resetInstallation(); });
    ASSERT_TRUE(run->seen().waitForPage(Root::SignedOut, Message::None, kLiveAccountRoadDeadlineMs));
    EXPECT_EQ(pagesOf(run->seen().snapshots().mid(before)),
              (std::vector{page(Root::Restoring), page(Root::Restoring), page(Root::SignedOut)}));
    // The reset let the lock go and took it again at once: the program stays the one found.
    EXPECT_EQ(run->seen().instanceLocks(), QList{AppModel::InstanceLock::Held});
    run.reset();

    // The restore after the erasing opened the folder again: what is left is exactly what the first
    // start of a new installation makes (the lock file and the empty logout bookkeeping).
    windows_platform::testing::PlatformFolder freshBase;
    const windows_platform::DataDirectoryLayout fresh = windows_platform::layoutInBase(freshBase.root());
    signedOut(fresh).reset();
    EXPECT_EQ(filesUnder(paths_.root), filesUnder(fresh.root));
    EXPECT_TRUE(filesUnder(paths_.root).contains(QStringLiteral(".instance.lock")));
}

}  // namespace
}  // namespace vesk::app
