// Two real sessions against the loopback service with the real account sync: a text A queued
// before its session connected is sent by the first sync, the service announces it to B with
// "account.message.new", and B's session syncs and holds A's text. When B's disk is full, B's
// sync fails, every log line of the failure and B's session state name SQLite's own reason, and
// the text arrives once there is room again.
#include "kit/session/network_session_fixture.h"

#include "kit/catalog/chat_catalog.h"
#include "kit/catalog/contact_client.h"
#include "kit/catalog/relation_changes.h"
#include "kit/conversation/conversation_service.h"
#include "kit/support/contact_pair.h"
#include "kit/support/event_loop.h"
#include "runtime/support/fillable_disk.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace vesk::kit::testing {
namespace {

constexpr int kLiveSyncDeadlineMs = 30000;

using K = NetworkStateKind;

class AccountSyncLive : public NetworkSessionTest {
protected:
    template <typename T>
    std::optional<T> run(Task<T> task) {
        if (!runTask(task, kLiveSyncDeadlineMs, "call") || !task.result()) return std::nullopt;
        return *task.result();
    }
};

bool holdsIncoming(SessionParty& party, const QString& chatId, const QString& text) {
    const std::optional<LocalRuntime> local = party.session->localRuntime(false);
    if (!local) return false;
    const RuntimeResult<LocalItemPage> page = local->runtime->readHistoryPage(chatId, QString(), local->generation);
    if (!page.value) return false;
    for (const LocalItem& item : page.value->items) {
        if (item.body == text && item.direction == ItemDirection::Incoming) return true;
    }
    return false;
}

TEST_F(AccountSyncLive, ATextQueuedBeforeConnectingReachesTheOtherSessionThroughItsSync) {
    prepareParties(2);
    SessionParty* alice = openParty(0, QStringLiteral("Alice"));
    ASSERT_TRUE(alice);
    SessionParty* bob = openParty(1, QStringLiteral("Bob"));
    ASSERT_TRUE(bob);
    ASSERT_TRUE(bob->session->startNetworkWork());
    ASSERT_TRUE(alice->session->startNetworkWork());
    ASSERT_TRUE(reaches(*bob, K::Connected));
    ASSERT_TRUE(reaches(*alice, K::Connected));

    // A and B become contacts; A's catalogue adopts the chat and its send decision.
    ContactClient aliceContacts{&alice->endpoints, alice->client.get(), alice->authentication.get(), false};
    ContactClient bobContacts{&bob->endpoints, bob->client.get(), bob->authentication.get(), false};
    const std::optional<ContactChangeResult> added = run(addContactByNumber(aliceContacts, bob->profile.userNumber, 0));
    ASSERT_TRUE(added && added->success);
    const std::optional<ContactRequestListResult> requests = run(fetchContactRequests(bobContacts));
    ASSERT_TRUE(requests && requests->requests && requests->requests->size() == 1);
    const std::optional<ContactChangeResult> approved = run(approveContactRequest(
        bobContacts, alice->profile.userNumber, requests->requests->front().relationRevision));
    ASSERT_TRUE(approved && approved->success);
    const std::optional<CatalogResult<ChatCatalogSnapshot>> chats = run(alice->session->chatCatalog().refresh());
    ASSERT_TRUE(chats && chats->value && chats->value->chats && chats->value->chats->size() == 1);
    const QString chatId = chats->value->chats->front().chatId;

    // A's session goes offline and comes back with the text queued before it connects.
    alice->session->closeLocalRuntime();
    ASSERT_EQ(alice->session->openLocalRuntime(250), OpenFailure::None);
    const QString text = QStringLiteral("queued before connecting");
    const SendOutcome queued = alice->session->conversations().prepareText(
        chatId, bob->profile.userNumber, text, QString(), QUuid::createUuid().toString(QUuid::WithoutBraces));
    ASSERT_EQ(queued, SendOutcome::Queued);
    const std::uint64_t bobSyncs = bob->session->syncCounter();
    ASSERT_TRUE(alice->session->startNetworkWork());
    ASSERT_TRUE(reaches(*alice, K::Connected));
    EXPECT_FALSE(alice->session->localRuntime(true)->runtime->pendingAccountOutbound(
        alice->session->localRuntime(true)->generation))
        << "the first sync sent the text";

    ASSERT_TRUE(runUntil([&] { return holdsIncoming(*bob, chatId, text); }, kLiveSyncDeadlineMs, "B holds A's text"));
    EXPECT_GT(bob->session->syncCounter(), bobSyncs) << "B synced on account.message.new";
}

// The disk is made before any party's runtime opens its database and goes after every party closed.
class AccountSyncOnAFillableDisk : public AccountSyncLive {
protected:
    void SetUp() override {
        disk_.emplace();
        AccountSyncLive::SetUp();
    }
    void TearDown() override {
        AccountSyncLive::TearDown();
        disk_.reset();
    }

    std::optional<runtime::testing::FillableDisk> disk_;
};

// The lines that tell of a failure of B's connection or sync, or of the runtime refusal that caused it.
bool toldOfAFailure(const QString& line) {
    static const QLatin1String prefixes[] = {
        QLatin1String("ws dropped failure="),       QLatin1String("ws connect failed failure="),
        QLatin1String("ws preflight failed "),      QLatin1String("sync failed failure="),
        QLatin1String("ws covered cursor rejected "), QLatin1String("ws resume boundary rejected "),
        QLatin1String("account inbox adopt refused "),
    };
    for (const QLatin1String& prefix : prefixes) {
        if (line.startsWith(prefix)) return true;
    }
    return false;
}

TEST_F(AccountSyncOnAFillableDisk, AFullDiskFailsTheSyncWithSqlitesReasonInTheLogAndTheStateAndTheTextArrivesOnceThereIsRoom) {
    SessionParty* alice = nullptr;
    SessionParty* bob = nullptr;
    ASSERT_TRUE(connectedContacts(alice, bob));
    const std::optional<CatalogResult<ChatCatalogSnapshot>> chats = run(alice->session->chatCatalog().refresh());
    ASSERT_TRUE(chats && chats->value && chats->value->chats && chats->value->chats->size() == 1);
    const QString chatId = chats->value->chats->front().chatId;

    // B's profile folder is full: its runtime database takes no write.
    const std::optional<LocalRuntime> bobLocal = bob->session->localRuntime(true);
    ASSERT_TRUE(bobLocal);
    const QByteArray bobProfile = bobLocal->runtime->localUserId();
    disk_->fill(bob->folder->layout().profilePath(std::string_view(bobProfile.constData(), bobProfile.size())));
    const QString text = QStringLiteral("sent to a full disk");
    ASSERT_EQ(alice->session->conversations().prepareText(chatId, bob->profile.userNumber, text, QString(),
                                                         QUuid::createUuid().toString(QUuid::WithoutBraces)),
              SendOutcome::Queued);
    // Whichever of B's writes meets the full disk first ends B's connection; the line that says
    // so names SQLite's reason ("ws dropped failure=RuntimeRejected(database or disk is full)").
    const auto failedOnTheDisk = [&] {
        for (const QString& line : netLines) {
            const bool endsTheConnection = line.startsWith(QLatin1String("ws dropped failure=")) ||
                                           line.startsWith(QLatin1String("sync failed failure="));
            if (endsTheConnection && line.contains(QLatin1String("(database or disk is full)"))) return true;
        }
        return false;
    };
    ASSERT_TRUE(runUntil(failedOnTheDisk, kLiveSyncDeadlineMs, "B's sync fails on its full disk")) << [&] {
        return netLines.join(QLatin1Char('\n')).toStdString();
    }();
    EXPECT_GT(disk_->refusedWrites(), 0);
    EXPECT_TRUE(runUntil([&] { return kinds(*bob).contains(K::WaitingToRetry); }, kLiveSyncDeadlineMs,
                         "B waits to retry"));
    EXPECT_FALSE(holdsIncoming(*bob, chatId, text));
    // The wait that follows names the reason as its failure; the kind stays WaitingToRetry.
    const QString full = QStringLiteral("database or disk is full");
    const auto waitsOnTheDisk = [&](const NetworkState& state) {
        return state.kind == K::WaitingToRetry && state.failure == full;
    };
    EXPECT_TRUE(std::any_of(bob->states.cbegin(), bob->states.cend(), waitsOnTheDisk));
    // Every line of the failure, from the runtime's refusal to the end of the attempt, names it.
    const QStringList whileFull = netLines;
    int failureLines = 0;
    for (const QString& line : whileFull) {
        if (!toldOfAFailure(line)) continue;
        ++failureLines;
        EXPECT_TRUE(line.contains(full)) << line.toStdString();
    }
    EXPECT_GE(failureLines, 2) << whileFull.join(QLatin1Char('\n')).toStdString();

    disk_->empty();
    ASSERT_TRUE(runUntil([&] { return holdsIncoming(*bob, chatId, text); }, kLiveSyncDeadlineMs,
                         "B holds A's text once its disk has room"));
    ASSERT_TRUE(reaches(*bob, K::Connected));
    EXPECT_TRUE(bob->session->sessionState().failure.isEmpty()) << "the reason belongs to the wait only";
}

}  // namespace
}  // namespace vesk::kit::testing
