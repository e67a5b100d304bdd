// The worker's conversation slots on its own thread, signed in over a real data folder and runtime
// (no service needed): ill-formed chat ids and peer numbers, and any page but Home, leave no
// conversation open (the one open before is closed all the same); commands and pasted photos of
// another selection are dropped; closing the session, or deleting the open chat, closes it.
#include "app/session_worker/worker_fixture.h"

#include "kit/auth/stored_profile.h"
#include "kit/support/event_loop.h"
#include "kit/support/sign_in_store_folder.h"

#include <gtest/gtest.h>

#include <vector>

namespace vesk::app {
namespace {

using testing::OpenedFolder;
using testing::WorkerRun;
using Root = AppModel::Root;

constexpr int kConversationSlotDeadlineMs = 10000;
const QString kChat = QStringLiteral("5c0f6a3e-2b1d-4c8e-9f00-00000000c4a7");
const QString kPeer = QStringLiteral("4200077");

class ConversationSlotsTest : public testing::WorkerTest {
protected:
    void SetUp() override {
        OpenedFolder(paths_).store(kit::encodeStoredProfile(kit::testing::sampleProfile()));
        run = started(inputs(), 2);
        // The sample account has not confirmed its registration key: the session is open on that
        // page. The conversation needs the home page, which the confirmation would publish.
        ASSERT_TRUE(run->seen().lastSnapshot().is(Root::RegistrationKey)) << run->seen().describe();
        run->onWorker([](SessionWorker& worker) {
            AppSnapshot home = SessionWorkerProbe::snapshot(worker);
            home.root = numberIn(Root::Home);
            SessionWorkerProbe::publishSnapshot(worker, home);
        });
    }
    void TearDown() override { run.reset(); }

    void openChat(qulonglong selection, const QString& chat, const QString& peer) {
        run->post([=](SessionWorker& worker) { worker.openConversation(selection, chat, QStringLiteral("T"), peer, {}); });
    }
    bool hasConversation() {
        return run->onWorker([](SessionWorker& w) { return SessionWorkerProbe::hasConversation(w); });
    }
    QList<ConversationView> views() const {
        QList<ConversationView> all;
        for (const QVariantList& arguments : run->seen().spy("conversationChanged")) {
            all << arguments.at(0).value<ConversationView>();
        }
        return all;
    }
    bool awaitViews(int count) {
        return kit::testing::runUntil([&] { return views().size() >= count; }, kConversationSlotDeadlineMs,
                                      "conversation view " + std::to_string(count));
    }

    std::unique_ptr<WorkerRun> run;
};

TEST_F(ConversationSlotsTest, IllFormedIdsLeaveNoConversationOpenAndCloseTheOneBefore) {
    struct Case {
        const char* name;
        QString chat;
        QString peer;
    };
    const std::vector<Case> refused = {
        {"upper-case chat id", kChat.toUpper(), kPeer},
        {"chat id in braces", QLatin1Char('{') + kChat + QLatin1Char('}'), kPeer},
        {"chat id that is no UUID", QStringLiteral("chat-1"), kPeer},
        {"empty chat id", QString(), kPeer},
        {"chat id with a quote", QStringLiteral("5c0f6a3e-2b1d-4c8e-9f00-00000000c4a'"), kPeer},
        {"number with a leading zero", kChat, QStringLiteral("04200077")},
        {"number with a sign", kChat, QStringLiteral("+4200077")},
        {"number with a space", kChat, QStringLiteral("42 00077")},
    };
    qulonglong selection = 0;
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        openChat(++selection, kChat, kPeer);
        ASSERT_TRUE(kit::testing::runUntil([&] { return !views().isEmpty() && views().last().selection == selection; },
                                           kConversationSlotDeadlineMs, "the accepted open's view"));
        EXPECT_TRUE(hasConversation());
        openChat(++selection, c.chat, c.peer);
        EXPECT_FALSE(hasConversation());
        // A command for the conversation the refused open closed goes nowhere.
        const qulonglong closed = selection - 1;
        run->post([=](SessionWorker& worker) {
            worker.conversationCommand(closed, QStringLiteral("draft"), {}, QStringLiteral("x"), 1);
        });
        EXPECT_FALSE(hasConversation());
    }
    kit::testing::runFor(50);
    // The refused opens (the even selections) published nothing.
    for (const ConversationView& view : views()) EXPECT_EQ(view.selection % 2, 1U) << view.selection;

    // An empty peer is allowed: a chat whose peer is not known yet.
    openChat(101, kChat, QString());
    ASSERT_TRUE(kit::testing::runUntil([&] { return views().last().selection == 101; }, kConversationSlotDeadlineMs,
                                       "empty peer"));
    EXPECT_TRUE(hasConversation());
}

TEST_F(ConversationSlotsTest, AnOpenOutsideHomeIsRefused) {
    run->onWorker([](SessionWorker& worker) {
        AppSnapshot away = SessionWorkerProbe::snapshot(worker);
        away.root = numberIn(Root::RegistrationKey);
        SessionWorkerProbe::publishSnapshot(worker, away);
    });
    openChat(1, kChat, kPeer);
    EXPECT_FALSE(hasConversation());
    EXPECT_TRUE(views().isEmpty());
}

TEST_F(ConversationSlotsTest, OnlyCommandsOfTheOpenSelectionReachTheConversation) {
    openChat(5, kChat, kPeer);
    ASSERT_TRUE(awaitViews(1));
    run->post([](SessionWorker& worker) {
        worker.conversationCommand(4, QStringLiteral("draft"), {}, QStringLiteral("stale"), 1);
        worker.conversationCommand(6, QStringLiteral("draft"), {}, QStringLiteral("future"), 2);
        worker.conversationPhoto(4, QImage());
        worker.conversationCommand(5, QStringLiteral("draft"), {}, QStringLiteral("current"), 3);
    });
    ASSERT_TRUE(kit::testing::runUntil([&] { return views().last().sequence == 3; }, kConversationSlotDeadlineMs,
                                       "the current draft"));
    kit::testing::runFor(50);
    // Refreshes the session's own events cause may publish too; none carries the other drafts.
    for (const ConversationView& view : views()) {
        EXPECT_EQ(view.selection, 5U);
        EXPECT_TRUE(view.sequence == 0 || view.sequence == 3) << view.sequence;
        const QString draft = view.header.value(QStringLiteral("draft")).toString();
        EXPECT_TRUE(draft.isEmpty() || draft == QStringLiteral("current")) << draft.toStdString();
    }
    EXPECT_EQ(run->seen().count("conversationNotice"), 0);
}

TEST_F(ConversationSlotsTest, DeletingTheOpenChatOrClosingTheSessionClosesTheConversation) {
    openChat(3, kChat, kPeer);
    ASSERT_TRUE(awaitViews(1));
    // Another chat's deletion leaves it open.
    run->onWorker([](SessionWorker& worker) {
        SessionWorkerProbe::closeConversationOf(worker, QStringLiteral("11111111-2222-4333-8444-555555555555"));
    });
    EXPECT_TRUE(hasConversation());
    run->onWorker([](SessionWorker& worker) { SessionWorkerProbe::closeConversationOf(worker, kChat); });
    EXPECT_FALSE(hasConversation());
    // The last view is the empty one that makes the interface leave the chat.
    ASSERT_TRUE(kit::testing::runUntil([&] { return views().last().header.isEmpty(); }, kConversationSlotDeadlineMs,
                                       "closed view"));
    const ConversationView closed = views().last();
    EXPECT_EQ(closed.selection, 3U);
    EXPECT_TRUE(closed.rows.isEmpty());
    EXPECT_FALSE(closed.edge.has_value());

    openChat(4, kChat, kPeer);
    ASSERT_TRUE(
        kit::testing::runUntil([&] { return views().last().selection == 4; }, kConversationSlotDeadlineMs, "reopened"));
    EXPECT_TRUE(hasConversation());
    run->onWorker([](SessionWorker& worker) { SessionWorkerProbe::closeSession(worker); });
    EXPECT_FALSE(hasConversation());
    kit::testing::runFor(50);
    const qsizetype seen = views().size();
    run->post([](SessionWorker& worker) {
        worker.conversationCommand(4, QStringLiteral("draft"), {}, QStringLiteral("after"), 1);
    });
    kit::testing::runFor(50);
    EXPECT_EQ(views().size(), seen);
}

}  // namespace
}  // namespace vesk::app
