// The pages before a session without a service (its address is a closed port): refusals of the
// sign-in and the registration, and the recovery-key page of a stored pending entry (a malformed
// key, a key the service cannot be asked about, and abandoning the entry).
#include "app/session_worker/worker_fixture.h"

#include "kit/auth/sign_in_entry.h"
#include "kit/support/sign_in_store_folder.h"

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

using testing::OpenedFolder;
using testing::page;
using testing::pagesOf;
using testing::WorkerRun;
using Message = AppModel::Message;
using Root = AppModel::Root;

constexpr int kSignInFlowDeadlineMs = 20000;

class SignInFlowsTest : public testing::WorkerTest {};

TEST_F(SignInFlowsTest, RefusedSignInsAndRegistrationsShowTheirMessageOnAUsablePage) {
    struct Case {
        const char* name;
        std::function<void(SessionWorker&)> call;
        Message message;
    };
    const Case cases[] = {
        {"an empty login", [](SessionWorker& w) { w.login(QString(), QStringLiteral("password 1")); },
         Message::InvalidInput},
        {"no answer", [](SessionWorker& w) { w.login(QStringLiteral("a@example.test"), QStringLiteral("password 1")); },
         Message::ServerUnavailable},
        {"an e-mail address without @",
         [](SessionWorker& w) { w.registerAccount(QStringLiteral("nobody"), QStringLiteral("password 1"), {}); },
         Message::InvalidInput},
        {"a registration without an answer",
         [](SessionWorker& w) {
             w.registerAccount(QStringLiteral("a@example.test"), QStringLiteral("password 1"), QStringLiteral("A"));
         },
         Message::ServerUnavailable},
    };
    const std::unique_ptr<WorkerRun> run = started(inputs(), 2);
    ASSERT_EQ(run->seen().lastSnapshot().root, numberIn(Root::SignedOut));
    int seen = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run->post(c.call);
        ASSERT_TRUE(run->seen().waitForSnapshots(seen + 2, kSignInFlowDeadlineMs));
        const QList<AppSnapshot> pages = run->seen().snapshots().mid(seen);
        seen += 2;
        EXPECT_TRUE(pages[0].is(Root::SignedOut) && pages[0].busy && pages[0].says(Message::None));
        EXPECT_TRUE(pages[1].is(Root::SignedOut) && !pages[1].busy) << run->seen().describe();
        EXPECT_EQ(pages[1].message, numberIn(c.message));
    }
    // Nothing was stored for any of them.
    run->stop();
    EXPECT_FALSE(OpenedFolder(paths_).stored());
}

TEST_F(SignInFlowsTest, TheRecoveryKeyPageKeepsTheEntryUntilItIsAbandoned) {
    const kit::SignInEntry entry = kit::testing::sampleEntry();
    OpenedFolder(paths_).store(kit::encodeSignInEntry(entry));
    const std::unique_ptr<WorkerRun> run = started(inputs(), 2);
    const AppSnapshot keyPage = run->seen().lastSnapshot();
    ASSERT_TRUE(keyPage.is(Root::RecoveryKey));

    // A text that is no key: refused before anything is sent; the page and its person stay.
    run->post([](SessionWorker& worker) { worker.enterRecoveryKey(QStringLiteral("not a key")); });
    ASSERT_TRUE(run->seen().waitForPage(Root::RecoveryKey, Message::KeyMalformed, kSignInFlowDeadlineMs));
    QList<AppSnapshot> pages = run->seen().snapshots().mid(2);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].busy && pages[0].is(Root::RecoveryKey));
    EXPECT_EQ(pages[1].profile, keyPage.profile);

    // A well-formed key the service cannot be asked about: try again later, the entry waits.
    run->post([](SessionWorker& worker) { worker.enterRecoveryKey(QStringLiteral("ABCD-EFGH-IJKL-MNOP")); });
    ASSERT_TRUE(run->seen().waitForPage(Root::RecoveryKey, Message::RetryLater, kSignInFlowDeadlineMs));
    EXPECT_EQ(run->seen().reached().profile, keyPage.profile);

    // Abandoning the entry signs out, without a message.
    run->post([](SessionWorker& worker) { worker.cancelEntry(); });
    ASSERT_TRUE(run->seen().waitForPage(Root::SignedOut, Message::None, kSignInFlowDeadlineMs));
    EXPECT_EQ(pagesOf(run->seen().snapshots()).back(), page(Root::SignedOut));
    run->stop();
    EXPECT_FALSE(OpenedFolder(paths_).stored());
}

}  // namespace
}  // namespace vesk::app
