// The soak: two real sessions exchange texts through a loopback service of their own started with `--hostile SEED`,
// which refuses sends, answers acknowledgements no client can read, puts broken envelopes into the inboxes and
// repeats critical events under cursors the journal keys apart from their frames, at random but reproducibly from
// the seed. Every text arrives exactly once on the other side, every such event is set aside once, both sessions
// end Connected on the one connection they opened, and no outbox row is left to move.
//
// The suite runs it briefly; HALVO_HOSTILE_SOAK_TEXTS (texts in all, default 24) and HALVO_HOSTILE_SOAK_SEED
// (default 1) make a longer or another run.
#include "kit/session/network_session_fixture.h"

#include "kit/catalog/chat_catalog.h"
#include "kit/catalog/contact_client.h"
#include "kit/conversation/conversation_service.h"
#include "kit/http/http_exchange.h"
#include "kit/support/contact_pair.h"
#include "kit/support/event_loop.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <gtest/gtest.h>

#include <vesk/runtime.h>

#include <iostream>
#include <memory>

namespace vesk::kit::testing {
namespace {

using K = NetworkStateKind;

constexpr int kSoakStepDeadlineMs = 30000;

int soakSetting(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

class HostileSoakLive : public NetworkSessionTest {
protected:
    void SetUp() override {
        NetworkSessionTest::SetUp();
        seed_ = soakSetting("HALVO_HOSTILE_SOAK_SEED", 1);
        hostile_ = std::make_unique<LiveService>(QStringList{QStringLiteral("--hostile"), QString::number(seed_)});
        ASSERT_TRUE(hostile_->started()) << hostile_->error().toStdString();
        ApiEndpointsParse parsed = apiEndpointsFromEnvironment();  // the hostile service's, which it exported
        ASSERT_TRUE(parsed.endpoints) << parsed.error.toStdString();
        endpoints() = *parsed.endpoints;
    }

    void TearDown() override {
        NetworkSessionTest::TearDown();
        hostile_.reset();
        service().exportSeams();
    }

    // The texts `party` holds from the other side in `chatId`, body -> count, over every history page.
    static QHash<QString, int> incoming(SessionParty& party, const QString& chatId) {
        QHash<QString, int> counts;
        const std::optional<LocalRuntime> local = party.session->localRuntime(false);
        if (!local) return counts;
        QString cursor;
        for (;;) {
            const RuntimeResult<LocalItemPage> page = local->runtime->readHistoryPage(chatId, cursor, local->generation);
            if (!page.value) return {};
            for (const LocalItem& item : page.value->items) {
                if (item.direction == ItemDirection::Incoming) ++counts[item.body];
            }
            if (!page.value->hasMore || page.value->itemIds.isEmpty()) return counts;
            cursor = page.value->itemIds.front();
        }
    }

    // What the hostile service did, by fault, as it reports it.
    QString hostileCounts(SessionParty& party) {
        HttpRequest request;
        request.method = "GET";
        request.url = hostile_->baseUrl().resolved(QUrl(QStringLiteral("_test/hostile")));
        request.bearer = hostile_->controlToken();
        Task<HttpOutcome> exchange = runHttpExchange(party.client.get(), request);
        if (!runTask(exchange, kSoakStepDeadlineMs, "hostile counts") || !exchange.result()->answer) return {};
        return QString::fromUtf8(exchange.result()->answer->body);
    }

    int seed_ = 1;
    std::unique_ptr<LiveService> hostile_;
};

TEST_F(HostileSoakLive, TwoSessionsExchangeTextsThroughAHostileServiceAndEachArrivesOnce) {
    const int texts = soakSetting("HALVO_HOSTILE_SOAK_TEXTS", 24);
    QElapsedTimer clock;
    clock.start();
    SessionParty* alice = nullptr;
    SessionParty* bob = nullptr;
    ASSERT_TRUE(connectedContacts(alice, bob));
    QString chatId;
    for (SessionParty* party : {alice, bob}) {
        Task<CatalogResult<ChatCatalogSnapshot>> refresh = party->session->chatCatalog().refresh();
        ASSERT_TRUE(runTask(refresh, kSoakStepDeadlineMs, "the chat list"));
        const CatalogResult<ChatCatalogSnapshot>& chats = *refresh.result();
        ASSERT_TRUE(chats.value && chats.value->chats && chats.value->chats->size() == 1);
        chatId = chats.value->chats->front().chatId;
    }

    // The two take turns; each text names its sender and number.
    QHash<QString, int> expectedAtAlice;
    QHash<QString, int> expectedAtBob;
    for (int i = 0; i < texts; ++i) {
        const bool fromAlice = i % 2 == 0;
        SessionParty& from = fromAlice ? *alice : *bob;
        const SessionParty& to = fromAlice ? *bob : *alice;
        const QString text = QStringLiteral("soak %1 from %2").arg(i).arg(fromAlice ? "A" : "B");
        ASSERT_EQ(from.session->conversations().prepareText(chatId, to.profile.userNumber, text, QString(),
                                                           QUuid::createUuid().toString(QUuid::WithoutBraces)),
                  SendOutcome::Queued)
            << text.toStdString();
        (fromAlice ? expectedAtBob : expectedAtAlice).insert(text, 1);
        // Now and then a pause, so that sends meet syncs in many orders.
        if (i % 7 == 6) runFor(100);
    }

    const LocalRuntime aliceLocal = *alice->session->localRuntime(true);
    const LocalRuntime bobLocal = *bob->session->localRuntime(true);
    const bool settled = runUntil(
        [&] {
            return incoming(*alice, chatId) == expectedAtAlice && incoming(*bob, chatId) == expectedAtBob &&
                   !aliceLocal.runtime->pendingAccountOutbound(aliceLocal.generation) &&
                   !bobLocal.runtime->pendingAccountOutbound(bobLocal.generation);
        },
        kSoakStepDeadlineMs + texts * 1000, "every text delivered once and both outboxes settled");
    const QHash<QString, int> atAlice = incoming(*alice, chatId);
    const QHash<QString, int> atBob = incoming(*bob, chatId);
    EXPECT_TRUE(settled) << "A holds " << atAlice.size() << " of " << expectedAtAlice.size() << ", B holds "
                         << atBob.size() << " of " << expectedAtBob.size();
    EXPECT_EQ(atAlice, expectedAtAlice);
    EXPECT_EQ(atBob, expectedAtBob);
    EXPECT_FALSE(aliceLocal.runtime->pendingAccountOutbound(aliceLocal.generation));
    EXPECT_FALSE(bobLocal.runtime->pendingAccountOutbound(bobLocal.generation));
    for (SessionParty* party : {alice, bob}) {
        EXPECT_TRUE(reaches(*party, K::Connected));
        EXPECT_EQ(kinds(*party).count(K::Connecting), 1) << "one connection throughout";
    }
    EXPECT_FALSE(netLines.join(u'\n').contains(QStringLiteral("sync failed")));
    const QString counts = hostileCounts(*alice);
    std::cout << "hostile soak: seed " << seed_ << ", " << texts << " texts in " << clock.elapsed() << " ms; faults "
              << counts.toStdString() << std::endl;
    const QJsonObject faults =
        QJsonDocument::fromJson(counts.toUtf8()).object().value(QLatin1String("counts")).toObject();
    ASSERT_FALSE(faults.isEmpty()) << counts.toStdString();
    // Each stale event reached its recipient ahead of the fetch that brought the text it follows, so every one is set
    // aside by now, released after its failed re-check; no other event is.
    const QStringList setAsideLines = netLines.filter(QStringLiteral("critical event set aside"));
    const qsizetype setAside = setAsideLines.size();
    EXPECT_EQ(setAside, faults.value(QLatin1String("staleEvent")).toInt()) << setAsideLines.join(u'\n').toStdString();
    const QString releasedAfterFailedCheck =
        QStringLiteral("check=failed release=%1").arg(VESK_RUNTIME_RELEASE_EVENT_RELEASED);
    EXPECT_EQ(netLines.filter(releasedAfterFailedCheck).size(), setAside);
}

}  // namespace
}  // namespace vesk::kit::testing
