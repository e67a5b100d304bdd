// Two real sessions against the loopback service, which is told to misbehave: envelopes no client can adopt are
// placed in A's inbox between B's texts (a few, or thousands), B's sends are answered with an acknowledgement no
// client can read, and A's answers are forgotten, so that the service keeps listing copies A has confirmed. Each
// fault stays with its own record: A receives every text on one connection that stays Connected, and B's other texts
// still go, the spoiled one once it is sent again. Where a case says so, A's sync retry waits an hour, so that a text
// that arrives did not wait for a paced retry; where it says so, it starts at 50 ms, so that paced retries are seen.
#include "kit/session/network_session_fixture.h"
#include "kit/session/session_fixture.h"

#include "kit/catalog/chat_catalog.h"
#include "kit/catalog/contact_client.h"
#include "kit/conversation/conversation_service.h"
#include "kit/http/http_exchange.h"
#include "kit/limits.h"
#include "kit/runtime/account_limits.h"
#include "kit/support/contact_pair.h"
#include "kit/support/event_loop.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace vesk::kit::testing {
namespace {

constexpr int kContainmentDeadlineMs = 30000;
// For the cases of thousands of texts or envelopes: long enough for their work on a loaded machine (sending and
// receiving 2,200 texts; one text behind thousands of envelopes); nothing waits on them.
constexpr int kBulkDeadlineMs = 600000;
constexpr int kBehindDeadlineMs = 180000;
constexpr std::int64_t kHourMs = 3600000;

using K = NetworkStateKind;

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// `check` for runUntil, asked at most every `everyMs` (false between): for checks that are slow beside the work they
// wait for (an inbox listing of thousands, every history page).
std::function<bool()> everyFew(std::function<bool()> check, int everyMs = 250) {
    auto last = std::make_shared<QElapsedTimer>();
    return [check = std::move(check), last, everyMs] {
        if (last->isValid() && last->elapsed() < everyMs) return false;
        last->start();
        return check();
    };
}

class InboxContainmentLive : public NetworkSessionTest {
protected:
    void SetUp() override {
        NetworkSessionTest::SetUp();
        prepareParties(2);
        alice = openParty(0, QStringLiteral("Alice"), aliceTimings);
        ASSERT_TRUE(alice);
        bob = openParty(1, QStringLiteral("Bob"));
        ASSERT_TRUE(bob);
        ASSERT_TRUE(alice->session->startNetworkWork());
        ASSERT_TRUE(bob->session->startNetworkWork());
        ASSERT_TRUE(reaches(*alice, K::Connected));
        ASSERT_TRUE(reaches(*bob, K::Connected));
        ContactClient aliceContacts{&alice->endpoints, alice->client.get(), alice->authentication.get(), false};
        ContactClient bobContacts{&bob->endpoints, bob->client.get(), bob->authentication.get(), false};
        ASSERT_TRUE(makeContacts(bobContacts, bob->profile.userNumber, aliceContacts, alice->profile.userNumber));
        Task<CatalogResult<ChatCatalogSnapshot>> refresh = bob->session->chatCatalog().refresh();
        ASSERT_TRUE(runTask(refresh, kContainmentDeadlineMs, "B's chats"));
        const CatalogResult<ChatCatalogSnapshot>& chats = *refresh.result();
        ASSERT_TRUE(chats.value && chats.value->chats && chats.value->chats->size() == 1);
        chatId = chats.value->chats->front().chatId;
    }

    // `from` sends a text to the other party.
    void send(SessionParty& from, const QString& text) {
        const SessionParty& to = &from == bob ? *alice : *bob;
        ASSERT_EQ(from.session->conversations().prepareText(chatId, to.profile.userNumber, text, QString(), newUuid()),
                  SendOutcome::Queued);
    }

    // How many incoming messages with `text` the party holds.
    int incomingCount(SessionParty& party, const QString& text) {
        const std::optional<LocalRuntime> local = party.session->localRuntime(false);
        if (!local) return -1;
        const RuntimeResult<LocalItemPage> page = local->runtime->readHistoryPage(chatId, QString(), local->generation);
        if (!page.value) return -1;
        int count = 0;
        for (const LocalItem& item : page.value->items) {
            if (item.body == text && item.direction == ItemDirection::Incoming) ++count;
        }
        return count;
    }

    // The party's outgoing items with `text`.
    QList<LocalItem> outgoingItems(SessionParty& party, const QString& text) {
        QList<LocalItem> found;
        const std::optional<LocalRuntime> local = party.session->localRuntime(false);
        if (!local) return found;
        const RuntimeResult<LocalItemPage> page = local->runtime->readHistoryPage(chatId, QString(), local->generation);
        if (!page.value) return found;
        for (const LocalItem& item : page.value->items) {
            if (item.body == text && item.direction == ItemDirection::Outgoing) found.append(item);
        }
        return found;
    }

    // Waits until the party holds `text`, reading its history at intervals: a read on every event would take most of
    // the client's time, and the wait would measure the reads.
    bool arrives(SessionParty& party, const QString& text, int deadlineMs) {
        return runUntil(everyFew([&] { return incomingCount(party, text) >= 1; }), deadlineMs,
                        "receives " + text.toStdString());
    }

    bool receives(SessionParty& party, const QString& text) { return arrives(party, text, kContainmentDeadlineMs); }

    // A text copy as the service writes one, from B to A, owned by `owner`: complete in its members, but no client
    // can open it.
    QJsonObject copyOwnedBy(const SessionParty& owner, qsizetype ciphertextBytes) const {
        return QJsonObject{
            {"accountEnvelopeId", newUuid()},
            {"messageId", newUuid()},
            {"clientMessageId", newUuid()},
            {"chatId", chatId},
            {"kind", "text"},
            {"senderUserId", bob->profile.userId},
            {"senderSecurityAccountId", bob->profile.userNumber},
            {"senderDeviceId", newUuid()},
            {"logicalRecipientUserId", alice->profile.userId},
            {"logicalRecipientSecurityAccountId", alice->profile.userNumber},
            {"copyOwnerUserId", owner.profile.userId},
            {"copyOwnerSecurityAccountId", owner.profile.userNumber},
            {"recipientUserId", owner.profile.userId},
            {"copyRole", 2},
            {"senderSigningGeneration", 1},
            {"generation", 1},
            {"header", "{}"},
            {"ciphertext", QString(ciphertextBytes, u'A')},
            {"nonce", "AAAAAAAAAAAAAAAA"},
            {"scheme", "vesk-account-v2"},
            {"cryptoVersion", 2},
            {"createdAt", "2026-01-01T00:00:00.000000Z"},
        };
    }

    // Places `envelope` in `owner`'s inbox; with a count, that many copies of it under fresh ids.
    void place(const SessionParty& owner, const QJsonObject& envelope, std::optional<int> count = std::nullopt) {
        QJsonObject body{{"envelope", envelope}};
        if (count) body.insert(QStringLiteral("count"), *count);
        const std::optional<HttpAnswer> placed =
            control("POST", QStringLiteral("accounts/%1/inbox").arg(owner.profile.userId), body);
        ASSERT_TRUE(placed);
        ASSERT_EQ(placed->status, 201);
    }

    // The delivery state the service keeps for the envelope `id` of `owner`'s inbox.
    QString deliveryState(const SessionParty& owner, const QString& id) {
        const std::optional<HttpAnswer> listed =
            control("GET", QStringLiteral("accounts/%1/inbox").arg(owner.profile.userId));
        if (!listed) return {};
        for (const QJsonValue item : QJsonDocument::fromJson(listed->body).object().value("items").toArray()) {
            if (item.toObject().value("accountEnvelopeId").toString() == id) {
                return item.toObject().value("deliveryState").toString();
            }
        }
        return {};
    }

    // The party kept one connection, never waited to retry and ends Connected; no sync failed anywhere.
    void expectOneHealthyConnection(SessionParty& party) {
        EXPECT_TRUE(reaches(party, K::Connected));
        const QList<K> seen = kinds(party);
        EXPECT_EQ(seen.count(K::Connecting), 1);
        EXPECT_FALSE(seen.contains(K::WaitingToRetry));
        EXPECT_FALSE(netLines.join(u'\n').contains(QStringLiteral("sync failed")));
    }

    // A's inbox answers are forgotten by the service (true) or settle again (false).
    void forgetAnswers(const SessionParty& owner, bool forgotten) {
        const QString path = QStringLiteral("accounts/%1/answers").arg(owner.profile.userId);
        const std::optional<HttpAnswer> answer = control("POST", path, QJsonObject{{"forgotten", forgotten}});
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200);
    }

    // The service holds back its replies to `owner`'s answers of envelopes answered before (true), or sends them
    // (false); answers how many replies it holds, or how many the release sent.
    int holdAnswersAgain(const SessionParty& owner, bool held) {
        const QString path = QStringLiteral("accounts/%1/answers-again").arg(owner.profile.userId);
        const std::optional<HttpAnswer> answer = control("POST", path, QJsonObject{{"held", held}});
        if (!answer || answer->status != 200) return -1;
        return QJsonDocument::fromJson(answer->body).object().value("heldBack").toInt(-1);
    }

    // How many replies to `owner`'s answers again the service holds back now.
    int answersHeldBack(const SessionParty& owner) {
        const std::optional<HttpAnswer> answer =
            control("GET", QStringLiteral("accounts/%1/answers-again").arg(owner.profile.userId));
        if (!answer || answer->status != 200) return -1;
        return QJsonDocument::fromJson(answer->body).object().value("heldBack").toInt(-1);
    }

    // How many envelopes of `owner`'s the service still lists as pending.
    qsizetype pendingAtService(const SessionParty& owner) {
        HttpRequest request;
        request.method = "GET";
        request.url =
            service().baseUrl().resolved(QUrl(QStringLiteral("_test/accounts/%1/inbox").arg(owner.profile.userId)));
        request.bearer = service().controlToken();
        request.responseBound = 64 << 20;  // thousands of items
        Task<HttpOutcome> exchange = runHttpExchange(client(), request);
        if (!runTask(exchange, kContainmentDeadlineMs, "the inbox's items") || !exchange.result()->answer ||
            exchange.result()->answer->status != 200) {
            return -1;
        }
        const QJsonArray items =
            QJsonDocument::fromJson(exchange.result()->answer->body).object().value("items").toArray();
        return std::count_if(items.begin(), items.end(), [](const QJsonValue& item) {
            return item.toObject().value("deliveryState").toString() == QLatin1String("pending");
        });
    }

    // The incoming texts the party holds, body -> count, over every history page.
    QHash<QString, int> everyIncoming(SessionParty& party) {
        QHash<QString, int> counts;
        const std::optional<LocalRuntime> local = party.session->localRuntime(false);
        if (!local) return counts;
        QString cursor;
        for (;;) {
            const RuntimeResult<LocalItemPage> page =
                local->runtime->readHistoryPage(chatId, cursor, local->generation);
            if (!page.value) return {};
            for (const LocalItem& item : page.value->items) {
                if (item.direction == ItemDirection::Incoming) ++counts[item.body];
            }
            if (!page.value->hasMore || page.value->itemIds.isEmpty()) return counts;
            cursor = page.value->itemIds.front();
        }
    }

    // An envelope of A's own that no client can read (its members are missing) but whose id A can reject.
    QJsonObject unreadableOwnCopy() const { return QJsonObject{{"copyOwnerUserId", alice->profile.userId}}; }

    int netLinesStartingWith(const QString& start) const {
        return static_cast<int>(std::count_if(netLines.begin(), netLines.end(),
                                              [&](const QString& line) { return line.startsWith(start); }));
    }

    KitTimings aliceTimings;
    SessionParty* alice = nullptr;
    SessionParty* bob = nullptr;
    QString chatId;
};

// A's sync retry waits an hour: a text that arrives did not wait for one.
class InboxPacingLive : public InboxContainmentLive {
protected:
    InboxPacingLive() {
        aliceTimings.syncRetryFirstMs = kHourMs;
        aliceTimings.syncRetryCapMs = kHourMs;
    }
};

// A's sync retry starts at 50 ms and doubles up to 3 s: paced retries are seen within the test.
class InboxBackOffLive : public InboxContainmentLive {
protected:
    InboxBackOffLive() { aliceTimings = shortNetworkTimings(); }
};

TEST_F(InboxContainmentLive, BadEnvelopesBetweenThreeTextsAreContainedAndEveryTextArrives) {
    send(*bob, QStringLiteral("first"));
    ASSERT_TRUE(receives(*alice, QStringLiteral("first")));

    // Between the first text and the second: a copy of A's own that breaks the ciphertext bound (A rejects it) and
    // one of another owner (A skips it, so the service keeps listing it).
    const QJsonObject oversized = copyOwnedBy(*alice, kMaxEnvelopeCiphertextBytes + 1);
    const QJsonObject foreign = copyOwnedBy(*bob, 100);
    place(*alice, oversized);
    place(*alice, foreign);
    const QString oversizedId = oversized.value("accountEnvelopeId").toString();
    ASSERT_TRUE(runUntil([&] { return deliveryState(*alice, oversizedId) == QLatin1String("rejected"); },
                         kContainmentDeadlineMs, "A rejects its unreadable copy"));

    // Two syncs in a row over the page that still holds the foreign copy each bring the text behind it.
    send(*bob, QStringLiteral("second"));
    ASSERT_TRUE(receives(*alice, QStringLiteral("second")));
    send(*bob, QStringLiteral("third"));
    ASSERT_TRUE(receives(*alice, QStringLiteral("third")));

    for (const char* text : {"first", "second", "third"}) {
        EXPECT_EQ(incomingCount(*alice, QLatin1String(text)), 1) << text;
    }
    EXPECT_EQ(deliveryState(*alice, foreign.value("accountEnvelopeId").toString()), QStringLiteral("pending"));
    // Placed one after the other, the two bad copies may meet A in one sync or in two.
    const QString skips = QStringLiteral("account inbox skips unreadable envelopes count=");
    EXPECT_TRUE(std::any_of(netLines.begin(), netLines.end(), [&](const QString& line) {
        return line.startsWith(skips) && line.endsWith(QLatin1String(" rejected=1"));
    }));
    EXPECT_GE(netLines.count(QStringLiteral("account inbox skips unreadable envelopes count=1 rejected=0")), 2)
        << "the foreign copy met again by each later sync";
    expectOneHealthyConnection(*alice);
}

// Far more envelopes than one drain's page bound holds, all of them skipped on every drain (copies of another owner
// stay listed), stand before a text: it still arrives, and so does the next.
TEST_F(InboxContainmentLive, ATextBehindThousandsOfSkippedEnvelopesArrives) {
    place(*alice, copyOwnedBy(*bob, 100), 5000);
    send(*bob, QStringLiteral("behind"));
    ASSERT_TRUE(receives(*alice, QStringLiteral("behind")));
    send(*bob, QStringLiteral("after"));
    ASSERT_TRUE(receives(*alice, QStringLiteral("after")));
    EXPECT_EQ(incomingCount(*alice, QStringLiteral("behind")), 1);
    expectOneHealthyConnection(*alice);
}

// An acknowledgement whose time is written "+00:00" is one the runtime refuses: the row is given up while the text
// may well have gone. Retry (a delivery request) then sends no second copy: A holds the text once, and so does B.
TEST_F(InboxContainmentLive, RetryOfATextWhoseAcknowledgementHadAnOffsetTimeSendsNoSecondCopy) {
    const std::optional<HttpAnswer> spoiled =
        control("POST", QStringLiteral("accounts/%1/unreadable-acks").arg(bob->profile.userId),
                QJsonObject{{"count", 1}, {"form", "offsetTime"}});
    ASSERT_TRUE(spoiled && spoiled->status == 200);
    send(*bob, QStringLiteral("offset"));
    const QString givenUp = QStringLiteral("account outbox parks invalid acceptance failure=4");
    ASSERT_TRUE(runUntil([&] { return netLines.contains(givenUp); }, kContainmentDeadlineMs, "B gives the row up"));
    const QList<LocalItem> parked = outgoingItems(*bob, QStringLiteral("offset"));
    ASSERT_EQ(parked.size(), 1);
    const std::uint64_t before = bob->session->syncCounter();
    bob->session->requestDelivery();
    ASSERT_TRUE(runUntil([&] { return bob->session->lastCompletedSync() > before; }, kContainmentDeadlineMs,
                         "the retried delivery round"));
    send(*bob, QStringLiteral("marker"));
    ASSERT_TRUE(receives(*alice, QStringLiteral("marker")));
    EXPECT_EQ(incomingCount(*alice, QStringLiteral("offset")), 1);
    const QList<LocalItem> settled = outgoingItems(*bob, QStringLiteral("offset"));
    ASSERT_EQ(settled.size(), 1);
    EXPECT_EQ(settled.front().messageId, parked.front().messageId);
    EXPECT_EQ(settled.front().clientMessageId, parked.front().clientMessageId);
    EXPECT_EQ(settled.front().messageState, ItemState::Settled) << "its own copy came back";
    expectOneHealthyConnection(*bob);
}

TEST_F(InboxContainmentLive, AnUnreadableAcknowledgementParksOneRowAndTheNextTextStillGoes) {
    const std::optional<HttpAnswer> spoiled = control(
        "POST", QStringLiteral("accounts/%1/unreadable-acks").arg(bob->profile.userId), QJsonObject{{"count", 1}});
    ASSERT_TRUE(spoiled && spoiled->status == 200);

    send(*bob, QStringLiteral("spoiled"));
    ASSERT_TRUE(runUntil([&] { return netLines.contains(QStringLiteral("account outbox parks unreadable acknowledgement")); },
                         kContainmentDeadlineMs, "B parks the row"));
    send(*bob, QStringLiteral("next"));
    ASSERT_TRUE(receives(*alice, QStringLiteral("next")));
    ASSERT_TRUE(receives(*alice, QStringLiteral("spoiled")));

    // The parked row is sent again and settled by the service's stored acceptance; nothing stays pending.
    const LocalRuntime local = *bob->session->localRuntime(true);
    ASSERT_TRUE(runUntil([&] { return !local.runtime->pendingAccountOutbound(local.generation); }, kContainmentDeadlineMs,
                         "B's outbox settles"));
    EXPECT_EQ(incomingCount(*alice, QStringLiteral("spoiled")), 1);
    EXPECT_EQ(incomingCount(*alice, QStringLiteral("next")), 1);
    EXPECT_EQ(netLines.count(QStringLiteral("account outbox parks unreadable acknowledgement")), 1);
    expectOneHealthyConnection(*bob);
    expectOneHealthyConnection(*alice);
}

// A service that answers A's acknowledgements but forgets them (as one restored from an older backup would) keeps
// listing every copy A applied and acknowledged: 2,200 of them, more than the pages of one drain's bound hold. A
// answers each again as then, pages of them do not use up the bound, and every text arrives, also one sent after them.
// A answers a page's copies again without waiting for each reply: while the service holds those replies back (as a
// slow network would), every answer of the drain's first page reaches it. Once the service remembers again and sends
// them, it takes the answers and drops the copies, and a later text arrives with no paced retry.
TEST_F(InboxPacingLive, TextsBehindThousandsOfCopiesWhoseAcknowledgementsTheServiceForgetsArrive) {
    constexpr int kTexts = 2200;
    ASSERT_NO_FATAL_FAILURE(forgetAnswers(*alice, true));
    // B sends them 500 at a time (the runtime holds at most 1,000 unsent rows), each lot once the last has gone.
    const LocalRuntime bobLocal = *bob->session->localRuntime(true);
    QHash<QString, int> expected;
    for (int i = 0; i < kTexts; ++i) {
        const QString text = QStringLiteral("forgotten %1").arg(i);
        ASSERT_NO_FATAL_FAILURE(send(*bob, text)) << i;
        expected.insert(text, 1);
        if (i % 500 == 499 || i == kTexts - 1) {
            ASSERT_TRUE(runUntil([&] { return !bobLocal.runtime->pendingAccountOutbound(bobLocal.generation); },
                                 kBulkDeadlineMs, "B's lot goes"));
        }
    }
    QHash<QString, int> held;
    EXPECT_TRUE(runUntil(everyFew(
                             [&] {
                                 held = everyIncoming(*alice);
                                 return held.size() == kTexts;
                             },
                             1000),
                         kBulkDeadlineMs, "A holds every text"))
        << "A holds " << held.size() << " of " << kTexts;
    EXPECT_EQ(pendingAtService(*alice), kTexts) << "the service forgot every acknowledgement";
    EXPECT_GT(netLinesStartingWith(QStringLiteral("account inbox answers confirmed copies again count=")), 0);

    // The hold begins between drains, so that the next drain's first page meets it whole.
    ApplicationSession& aliceSession = *alice->session;
    ASSERT_TRUE(runUntil([&] { return aliceSession.lastCompletedSync() == aliceSession.syncCounter(); },
                         kBehindDeadlineMs, "A's drains end"));
    ASSERT_EQ(holdAnswersAgain(*alice, true), 0);
    send(*bob, QStringLiteral("meanwhile"));
    ASSERT_TRUE(runUntil(everyFew([&] { return answersHeldBack(*alice) >= kAccountInboxPageLimit; }),
                         kBehindDeadlineMs, "a page of answers again reaches the service"))
        << "held back: " << answersHeldBack(*alice);
    EXPECT_EQ(answersHeldBack(*alice), kAccountInboxPageLimit) << "no page before its answers' replies came";
    EXPECT_EQ(incomingCount(*alice, QStringLiteral("meanwhile")), 0) << "its copy lies past the held page";

    ASSERT_NO_FATAL_FAILURE(forgetAnswers(*alice, false));
    EXPECT_EQ(holdAnswersAgain(*alice, false), kAccountInboxPageLimit);
    ASSERT_TRUE(arrives(*alice, QStringLiteral("meanwhile"), kBehindDeadlineMs));
    send(*bob, QStringLiteral("later"));
    ASSERT_TRUE(arrives(*alice, QStringLiteral("later"), kBehindDeadlineMs));
    ASSERT_TRUE(runUntil(everyFew([&] { return pendingAtService(*alice) == 0; }), kBehindDeadlineMs,
                         "the service takes the answers again"));
    expected.insert(QStringLiteral("meanwhile"), 1);
    expected.insert(QStringLiteral("later"), 1);
    EXPECT_EQ(everyIncoming(*alice), expected) << "every text once";
    const std::optional<SessionProbe::SyncRetryState> retry = SessionProbe(*alice->session).syncRetry();
    ASSERT_TRUE(retry);
    EXPECT_FALSE(retry->armed) << "no drain was left to the paced retry";
    expectOneHealthyConnection(*alice);
}

// 12,000 unreadable copies of A's own stand before a text: each drain rejects 64 pages of them, and a drain that
// stops at its bound after rejecting something new drains again at once, so the text arrives after the drains' own
// work, with no paced retry between them.
TEST_F(InboxPacingLive, ATextBehindTwelveThousandUnreadableCopiesArrivesWithoutAPacedRetry) {
    place(*alice, unreadableOwnCopy(), 12000);
    send(*bob, QStringLiteral("behind"));
    ASSERT_TRUE(arrives(*alice, QStringLiteral("behind"), kBehindDeadlineMs));
    ASSERT_TRUE(runUntil(everyFew([&] { return pendingAtService(*alice) == 0; }), kContainmentDeadlineMs,
                         "every copy answered"));
    EXPECT_EQ(netLinesStartingWith(QStringLiteral("account inbox deferred backlog")), 0)
        << "no drain stopped at its bound without something new";
    const std::optional<SessionProbe::SyncRetryState> retry = SessionProbe(*alice->session).syncRetry();
    ASSERT_TRUE(retry);
    EXPECT_FALSE(retry->armed);
    EXPECT_EQ(retry->nextMs, kHourMs) << "the paced retry was never armed";
    EXPECT_EQ(incomingCount(*alice, QStringLiteral("behind")), 1);
    expectOneHealthyConnection(*alice);
}

// A service that takes none of A's answers lists the same 3,000 unreadable copies on every drain. The first drain
// rejects 64 pages of them; the next, at once, finds nothing new and leaves them to the paced retry, whose interval
// doubles with every further drain that finds nothing new: the drains back off, they do not loop.
TEST_F(InboxBackOffLive, AServiceThatTakesNoAnswerGetsBackedOffDrainsNotALoop) {
    ASSERT_NO_FATAL_FAILURE(forgetAnswers(*alice, true));
    place(*alice, unreadableOwnCopy(), 3000);
    const QString backlog = QStringLiteral("account inbox deferred backlog capacitySkips=0 drained=0");
    const QString page = QStringLiteral("account inbox skips unreadable envelopes count=32 rejected=32");
    ApplicationSession& session = *alice->session;
    int stops = 0;
    std::optional<SessionProbe::SyncRetryState> retry;
    // Read between two drains: the last drain has ended and armed the retry.
    ASSERT_TRUE(runUntil(
        [&] {
            stops = static_cast<int>(netLines.count(backlog));
            retry = SessionProbe(session).syncRetry();
            return stops >= 4 && retry && retry->armed && session.lastCompletedSync() == session.syncCounter();
        },
        kBulkDeadlineMs, "four drains that find nothing new"));
    EXPECT_EQ(netLines.count(page), 64 * (stops + 1)) << "one drain that rejected, then one per stop";
    const KitTimings timings = shortNetworkTimings();
    EXPECT_EQ(retry->nextMs, std::min(timings.syncRetryFirstMs << stops, timings.syncRetryCapMs))
        << "each stop armed the retry once, doubling it";
    EXPECT_EQ(session.sessionState().kind, K::Connected);
}

}  // namespace
}  // namespace vesk::kit::testing
