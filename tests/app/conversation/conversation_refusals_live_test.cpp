// What A is told when the service refuses an edit or a "delete for everyone" for good, against the
// loopback service (see conversation_pair_live.h): an edit at a stale revision (REVISION_CONFLICT),
// and an edit and a revoke answered BLOCKED (the service's control answers them so, as it answers a
// sender whose peer blocked them before they heard of it), each give "refused" once, keep the
// composer's words and leave both sides as the service has them, while an accepted edit and revoke
// give no notice. An edit the service holds back gives "pending"; when a later round gives it up
// (it went stale meanwhile) the open chat is told "refused" exactly once; one the person withdraws
// by deleting its message for everyone is never told refused, nor is one given up while the chat
// was closed when it opens again. Nor is one the service answers MESSAGE_REVOKED while the
// person's revoke of its message still waits for an acknowledgement A can read, whereas an edit
// answered so with no revoke of its message, or answered any other refusal, is.
#include "app/conversation/conversation_pair_live.h"

#include "app/conversation/conversation_probe.h"
#include "kit/json/json_document.h"
#include "kit/runtime/account_outbound.h"
#include "kit/support/event_loop.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vesk::app {
namespace {

using testing::ConversationPairLive;
using testing::LiveParty;
using testing::noticesOf;
using testing::roleOf;
using testing::rowWithBody;
using testing::shownRemoved;
using testing::stateOf;
using testing::waitForBody;

constexpr int kRefusalDeadlineMs = 30000;

bool waitForNotices(const LiveParty& party, const QStringList& expected, const std::string& step) {
    const bool reached =
        kit::testing::runUntil([&] { return noticesOf(party) == expected; }, kRefusalDeadlineMs, step);
    if (!reached) ADD_FAILURE() << step << ": notices " << noticesOf(party).join(u' ').toStdString();
    return reached;
}

class ConversationRefusals : public ConversationPairLive {
protected:
    // `from` sends `text` through the composer and waits until the service has taken it and `to`
    // shows it.
    void deliver(LiveParty& from, LiveParty& to, const QString& text) {
        from.command(QStringLiteral("draft"), QString(), text);
        from.command(QStringLiteral("submit"));
        ASSERT_TRUE(waitForBody(from, text, 2, "delivered: " + text.toStdString()));
        ASSERT_TRUE(waitForBody(to, text, 2, "received: " + text.toStdString()));
    }

    QString itemOf(const LiveParty& party, const QString& body) const {
        return roleOf(rowWithBody(party.last(), body), "itemId");
    }

    // The composer edits the item whose text is `body` into `words` and submits.
    void edit(LiveParty& party, const QString& body, const QString& words) {
        party.command(QStringLiteral("edit"), itemOf(party, body));
        party.command(QStringLiteral("draft"), QString(), words);
        party.command(QStringLiteral("submit"));
    }

    // The composer of A is idle again, its last view holding `draft`.
    bool waitForIdleDraft(const QString& draft, const std::string& step) {
        return alice.waitForView(
            [&](const ConversationView& view) {
                return !view.header.value(QStringLiteral("busy")).toBool() &&
                       view.header.value(QStringLiteral("draft")).toString() == draft;
            },
            step);
    }

    // Has the service answer A's next mutation with `code`.
    void refuseNextMutation(const char* code) {
        const std::optional<kit::HttpAnswer> answer =
            control("POST", QStringLiteral("accounts/%1/refused-mutations").arg(alice.profile.userId),
                    QJsonObject{{"code", QString::fromLatin1(code)}});
        ASSERT_TRUE(answer && answer->status == 200);
    }

    // Sets A's hold named `name` ("held-edits", "held-acks") on or off; answers how many commands
    // this hold held back.
    int holdAlice(const char* name, bool held) {
        const std::optional<kit::HttpAnswer> answer =
            control("POST", QStringLiteral("accounts/%1/%2").arg(alice.profile.userId, QLatin1String(name)),
                    QJsonObject{{"held", held}});
        EXPECT_TRUE(answer && answer->status == 200);
        const QJsonObject body = answer ? kit::parseJsonObject(answer->body).value_or(QJsonObject{}) : QJsonObject{};
        return body.value(QLatin1String("heldBack")).toInt(-1);
    }
    // Holds A's edits back, or releases them.
    int holdEdits(bool held) { return holdAlice("held-edits", held); }
    // Has every acknowledgement A gets answered in a form A cannot read, or releases the hold.
    int holdAcks(bool held) { return holdAlice("held-acks", held); }

    // The kinds of A's outbox rows still to send, in outbox order.
    std::vector<std::uint32_t> alicePendingKinds() {
        return alice.run->onWorker([](SessionWorker& worker) {
            std::vector<std::uint32_t> kinds;
            const std::optional<kit::LocalRuntime> local = SessionWorkerProbe::session(worker)->localRuntime(false);
            if (!local || local->runtime == nullptr) return kinds;
            QString cursor;
            for (;;) {
                const kit::RuntimeResult<kit::AccountOutboundAnswer> next = local->runtime->runAccountOutbound(
                    kit::AccountOutboundRequest::pending(cursor), local->generation);
                if (!next.value || !next.value->row) return kinds;
                kinds.push_back(next.value->row->kind);
                cursor = next.value->row->outboxId;
            }
        });
    }

    // The files of A's runtime databases (each file and its write-ahead log) that hold `words`.
    std::vector<std::string> aliceDatabasesHolding(const QString& words) const {
        const std::string needle = words.toStdString();
        std::vector<std::string> holding;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(alice.paths.runtime)) {
            if (!entry.is_regular_file() || !entry.path().filename().string().starts_with("runtime.sqlite3")) continue;
            std::ifstream file(entry.path(), std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
            if (bytes.find(needle) != std::string::npos) holding.push_back(entry.path().string());
        }
        return holding;
    }

    // Asks A's session for a delivery round and waits until a sync begun after the request has
    // completed.
    bool syncAliceAgain(const std::string& step) {
        const std::uint64_t ticket = alice.run->onWorker([](SessionWorker& worker) {
            kit::ApplicationSession& session = *SessionWorkerProbe::session(worker);
            const std::uint64_t taken = session.syncCounter();
            session.requestDelivery();
            return taken;
        });
        return kit::testing::runUntil(
            [&] {
                return alice.run->onWorker([](SessionWorker& worker) {
                    return SessionWorkerProbe::session(worker)->lastCompletedSync();
                }) > ticket;
            },
            kRefusalDeadlineMs, step);
    }
};

TEST_F(ConversationRefusals, ARefusedEditOrRevokeSaysSoAndLeavesBothSidesAsTheServiceHasThem) {
    const QString original = QStringLiteral("words the service keeps");
    deliver(alice, bob, original);
    if (HasFatalFailure()) return;

    // An accepted edit: no notice, both sides show it.
    const QString accepted = QStringLiteral("words edited once");
    edit(alice, original, accepted);
    ASSERT_TRUE(waitForBody(bob, accepted, 2, "B sees the accepted edit"));
    ASSERT_TRUE(waitForIdleDraft(QString(), "the accepted edit clears the composer"));
    EXPECT_EQ(noticesOf(alice), QStringList{});

    // The person opened the edit before the service's revision moved on (as another of their
    // devices moves it): the edit goes out at revision 1, the service is at 2: REVISION_CONFLICT.
    const QString stale = QStringLiteral("words at a stale revision");
    const QString item = itemOf(alice, accepted);
    const qulonglong open = alice.selection;
    const qulonglong sequence = ++alice.sequence;
    alice.run->onWorker([&](SessionWorker& worker) {
        ConversationProjectionProbe(*SessionWorkerProbe::conversation(worker)).setContext(item, 1);
        worker.conversationCommand(open, QStringLiteral("draft"), QString(), stale, sequence);
        worker.conversationCommand(open, QStringLiteral("submit"), QString(), QString(), 0);
    });
    ASSERT_TRUE(waitForNotices(alice, {QStringLiteral("refused!")}, "the stale edit is refused"));
    ASSERT_TRUE(waitForIdleDraft(stale, "the refused edit keeps the person's words"));

    // Edit and revoke, each answered BLOCKED.
    refuseNextMutation("BLOCKED");
    ASSERT_FALSE(HasFatalFailure());
    const QString blocked = QStringLiteral("words edited while blocked");
    alice.command(QStringLiteral("discard"));
    edit(alice, accepted, blocked);
    ASSERT_TRUE(waitForNotices(alice, {QStringLiteral("refused!"), QStringLiteral("refused!")},
                               "the blocked edit is refused"));
    ASSERT_TRUE(waitForIdleDraft(blocked, "the blocked edit keeps the person's words"));
    EXPECT_TRUE(alice.last().header.value(QStringLiteral("editing")).toBool()) << "and its edit context";

    refuseNextMutation("BLOCKED");
    ASSERT_FALSE(HasFatalFailure());
    alice.command(QStringLiteral("discard"));
    alice.command(QStringLiteral("revoke"), itemOf(alice, accepted));
    ASSERT_TRUE(waitForNotices(alice, {QStringLiteral("refused!"), QStringLiteral("refused!"), QStringLiteral("refused!")},
                               "the blocked revoke is refused"));
    ASSERT_TRUE(waitForIdleDraft(QString(), "the revoke settled"));

    // Both sides as the service has them: the message once edited, shown on both.
    deliver(alice, bob, QStringLiteral("a marker after the refusals"));
    if (HasFatalFailure()) return;
    for (const LiveParty* party : {&alice, &bob}) {
        const ConversationView view = party->last();
        EXPECT_EQ(stateOf(rowWithBody(view, accepted)), 2) << party->describe();
        for (const QString& refused : {stale, blocked}) {
            EXPECT_TRUE(rowWithBody(view, refused).isEmpty()) << party->describe();
        }
    }

    // An accepted revoke: no notice, B sees it removed.
    alice.command(QStringLiteral("revoke"), itemOf(alice, accepted));
    ASSERT_TRUE(bob.waitForView(
        [&](const ConversationView& view) { return shownRemoved(view, accepted); },
        "B sees the accepted revoke"));
    ASSERT_TRUE(waitForIdleDraft(QString(), "the accepted revoke settled"));
    EXPECT_EQ(noticesOf(alice),
              (QStringList{QStringLiteral("refused!"), QStringLiteral("refused!"), QStringLiteral("refused!")}));
}

TEST_F(ConversationRefusals, AHeldEditGivenUpLaterIsToldRefusedOnceInTheOpenChat) {
    const QString original = QStringLiteral("words whose edits are held");
    deliver(alice, bob, original);
    if (HasFatalFailure()) return;
    ASSERT_EQ(holdEdits(true), 0);

    // Two edits at revision 1, both held back: each answers "pending" and clears the composer.
    const QString first = QStringLiteral("the first held edit");
    const QString second = QStringLiteral("the second held edit");
    edit(alice, original, first);
    ASSERT_TRUE(waitForNotices(alice, {QStringLiteral("pending")}, "the first edit waits"));
    ASSERT_TRUE(waitForIdleDraft(QString(), "the deferred edit clears the composer"));
    edit(alice, original, second);
    ASSERT_TRUE(waitForNotices(alice, {QStringLiteral("pending"), QStringLiteral("pending")}, "the second edit waits"));
    ASSERT_GE(holdEdits(true), 2);

    // Released: the one sent first is accepted, the other meets REVISION_CONFLICT and is given up.
    holdEdits(false);
    ASSERT_TRUE(syncAliceAgain("A syncs after the release"));
    ASSERT_TRUE(waitForNotices(alice, {QStringLiteral("pending"), QStringLiteral("pending"), QStringLiteral("refused!")},
                               "the stale edit is told refused"));
    ASSERT_TRUE(bob.waitForView(
        [&](const ConversationView& view) { return !rowWithBody(view, first).isEmpty() || !rowWithBody(view, second).isEmpty(); },
        "B sees the accepted edit"));
    const QString kept = rowWithBody(bob.last(), first).isEmpty() ? second : first;
    ASSERT_TRUE(waitForBody(alice, kept, 2, "A shows what the service kept"));
    EXPECT_TRUE(rowWithBody(alice.last(), kept == first ? second : first).isEmpty()) << alice.describe();

    // Told once: later rounds find nothing more.
    ASSERT_TRUE(syncAliceAgain("A syncs once more"));
    ASSERT_TRUE(syncAliceAgain("and again"));
    EXPECT_EQ(noticesOf(alice),
              (QStringList{QStringLiteral("pending"), QStringLiteral("pending"), QStringLiteral("refused!")}));
}

TEST_F(ConversationRefusals, AHeldEditWithdrawnByDeletingItsMessageOrGivenUpWhileClosedIsNeverToldRefused) {
    const QString withdrawn = QStringLiteral("words deleted for everyone");
    deliver(alice, bob, withdrawn);
    if (HasFatalFailure()) return;
    ASSERT_EQ(holdEdits(true), 0);
    edit(alice, withdrawn, QStringLiteral("an edit of words deleted later"));
    ASSERT_TRUE(waitForNotices(alice, {QStringLiteral("pending")}, "the edit waits"));
    ASSERT_TRUE(waitForIdleDraft(QString(), "the deferred edit settled"));

    // The person deletes the message for everyone: the revoke is accepted, the edit withdrawn.
    alice.command(QStringLiteral("revoke"), itemOf(alice, withdrawn));
    ASSERT_TRUE(bob.waitForView(
        [&](const ConversationView& view) { return shownRemoved(view, withdrawn); },
        "B sees the revoke"));
    ASSERT_TRUE(waitForIdleDraft(QString(), "A's revoke settled"));
    holdEdits(false);
    ASSERT_TRUE(syncAliceAgain("A syncs after the release"));
    ASSERT_TRUE(syncAliceAgain("and again"));
    EXPECT_EQ(noticesOf(alice), QStringList{QStringLiteral("pending")});

    // An edit given up while its chat is closed is not told when the chat opens again.
    const QString closed = QStringLiteral("words edited while the chat is closed");
    deliver(alice, bob, closed);
    if (HasFatalFailure()) return;
    ASSERT_EQ(holdEdits(true), 0);
    edit(alice, closed, QStringLiteral("the first edit while closed"));
    ASSERT_TRUE(waitForNotices(alice, {QStringLiteral("pending"), QStringLiteral("pending")}, "the first edit waits"));
    ASSERT_TRUE(waitForIdleDraft(QString(), "the first edit settled"));
    edit(alice, closed, QStringLiteral("the second edit while closed"));
    ASSERT_TRUE(waitForNotices(alice, {QStringLiteral("pending"), QStringLiteral("pending"), QStringLiteral("pending")},
                               "the second edit waits"));
    ASSERT_TRUE(waitForIdleDraft(QString(), "the second edit settled"));
    const QString chat = alice.chat;
    alice.run->onWorker([&](SessionWorker& worker) { SessionWorkerProbe::closeConversationOf(worker, chat); });
    holdEdits(false);
    ASSERT_TRUE(syncAliceAgain("A syncs with the chat closed"));
    ASSERT_TRUE(bob.waitForView(
        [](const ConversationView& view) {
            return rowWithBody(view, QStringLiteral("the first edit while closed")).isEmpty() !=
                   rowWithBody(view, QStringLiteral("the second edit while closed")).isEmpty();
        },
        "B sees the one edit the service took: the other was given up while A's chat was closed"));
    const qulonglong reopened = alice.selection + 1;
    alice.selection = reopened;
    const QString peer = alice.peer;
    alice.run->post([reopened, chat, peer](SessionWorker& worker) {
        worker.openConversation(reopened, chat, QStringLiteral("the other"), peer, std::nullopt);
    });
    ASSERT_TRUE(alice.waitForView([](const ConversationView& view) { return view.header.value("ready").toBool(); },
                                  "the chat open again"));
    ASSERT_TRUE(syncAliceAgain("A syncs with the chat open again"));
    EXPECT_EQ(noticesOf(alice),
              (QStringList{QStringLiteral("pending"), QStringLiteral("pending"), QStringLiteral("pending")}));
}

// A's held edit goes out when the revoke of its message has been taken by the service but its
// acknowledgement not read (nor that of any re-send, while the hold lasts): the service answers
// the edit MESSAGE_REVOKED. The person withdrew it by deleting the message: no "refused", nothing
// of it left to send, and once the revoke settles the message is deleted on both sides and the
// edit's words are gone from A's databases.
TEST_F(ConversationRefusals, AHeldEditAnsweredRevokedWhileItsRevokeWaitsIsNeverToldRefused) {
    const QString deleted = QStringLiteral("words deleted while their edit waits");
    const QString words = QStringLiteral("an edit the deletion made moot");
    deliver(alice, bob, deleted);
    if (HasFatalFailure()) return;
    ASSERT_EQ(holdEdits(true), 0);
    edit(alice, deleted, words);
    ASSERT_TRUE(waitForNotices(alice, {QStringLiteral("pending")}, "the edit waits"));
    ASSERT_TRUE(waitForIdleDraft(QString(), "the deferred edit settled"));

    // The service takes the revoke; A reads no acknowledgement of it.
    ASSERT_EQ(holdAcks(true), 0);
    alice.command(QStringLiteral("revoke"), itemOf(alice, deleted));
    ASSERT_TRUE(bob.waitForView(
        [&](const ConversationView& view) { return shownRemoved(view, deleted); },
        "B sees the revoke"));
    ASSERT_TRUE(waitForNotices(alice, {QStringLiteral("pending"), QStringLiteral("pending")}, "A's revoke waits"));
    ASSERT_GE(holdAcks(true), 1);

    // Released, the edit goes out beside the revoke's re-send: MESSAGE_REVOKED.
    ASSERT_GE(holdEdits(false), 1);
    ASSERT_TRUE(syncAliceAgain("A sends the edit"));
    EXPECT_EQ(alicePendingKinds(), std::vector<std::uint32_t>{kit::numberOf(kit::AccountOutboundKind::Revoke)})
        << "the edit is given up; the revoke waits on";
    ASSERT_TRUE(syncAliceAgain("A syncs again"));
    EXPECT_EQ(noticesOf(alice), (QStringList{QStringLiteral("pending"), QStringLiteral("pending")}))
        << "withdrawn by the person, refused by nobody: " << noticesOf(alice).join(u' ').toStdString();

    // The hold released, a re-send of the revoke reads its acknowledgement: the revoke settles.
    ASSERT_GE(holdAcks(false), 2);
    ASSERT_TRUE(syncAliceAgain("A re-sends the revoke"));
    ASSERT_TRUE(alice.waitForView(
        [&](const ConversationView& view) { return shownRemoved(view, deleted); },
        "A shows the message deleted"));
    EXPECT_EQ(alicePendingKinds(), std::vector<std::uint32_t>{});
    ASSERT_TRUE(syncAliceAgain("and again"));
    EXPECT_EQ(noticesOf(alice), (QStringList{QStringLiteral("pending"), QStringLiteral("pending")}))
        << noticesOf(alice).join(u' ').toStdString();
    for (const LiveParty* party : {&alice, &bob}) {
        EXPECT_TRUE(shownRemoved(party->last(), deleted)) << party->describe();
        EXPECT_TRUE(rowWithBody(party->last(), words).isEmpty()) << party->describe();
    }
    EXPECT_EQ(aliceDatabasesHolding(words), std::vector<std::string>{});
    EXPECT_EQ(aliceDatabasesHolding(deleted), std::vector<std::string>{});
}

// An edit the service answers MESSAGE_REVOKED (its control, as a service that lost the revoke of
// another device would) while no revoke of its message exists is refused, as is a revoke answered
// so: each says so once, and both sides keep the message as the service has it.
TEST_F(ConversationRefusals, AChangeAnsweredRevokedWithNoRevokeKnownIsToldRefused) {
    const QString original = QStringLiteral("words no one deleted");
    deliver(alice, bob, original);
    if (HasFatalFailure()) return;
    refuseNextMutation("MESSAGE_REVOKED");
    ASSERT_FALSE(HasFatalFailure());
    const QString words = QStringLiteral("an edit answered revoked");
    edit(alice, original, words);
    ASSERT_TRUE(waitForNotices(alice, {QStringLiteral("refused!")}, "the edit is refused"));
    ASSERT_TRUE(waitForIdleDraft(words, "the refused edit keeps the person's words"));

    refuseNextMutation("MESSAGE_REVOKED");
    ASSERT_FALSE(HasFatalFailure());
    alice.command(QStringLiteral("discard"));
    alice.command(QStringLiteral("revoke"), itemOf(alice, original));
    ASSERT_TRUE(waitForNotices(alice, {QStringLiteral("refused!"), QStringLiteral("refused!")}, "the revoke is refused"));
    ASSERT_TRUE(waitForIdleDraft(QString(), "the revoke settled"));
    deliver(alice, bob, QStringLiteral("a marker after the refusals"));
    if (HasFatalFailure()) return;
    for (const LiveParty* party : {&alice, &bob}) {
        EXPECT_EQ(stateOf(rowWithBody(party->last(), original)), 2) << party->describe();
        EXPECT_TRUE(rowWithBody(party->last(), words).isEmpty()) << party->describe();
    }
    EXPECT_EQ(alicePendingKinds(), std::vector<std::uint32_t>{});
}

}  // namespace
}  // namespace vesk::app
