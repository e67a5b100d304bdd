// The people projection over a real session, its real catalogues and cache files, against a
// scripted service: the start from the caches, the first connection's refresh, the failure states
// of a first load, the sign-in refused, the state paths of the session, a list held back while the
// connection drops, the chat header, and the teardown during a pass.
#include "app/peers/peer_probe.h"
#include "app/peers/peer_session_fixture.h"

#include "kit/catalog/catalog_cache.h"
#include "kit/session/session_fixture.h"
#include "kit/support/event_loop.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLocale>

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

using K = kit::NetworkStateKind;
using kit::testing::runFor;
using kit::testing::runUntil;
using testing::itemsBody;
using testing::jsonAnswer;
using testing::lowestCoarseReading;
using testing::serviceChat;
using testing::serviceContact;

// Limits each single wait, so a test with several waits may run for several times this long before
// it fails.
constexpr int kPeerProjectionDeadlineMs = 10000;
using testing::parties::kChatB;
using testing::parties::kChatC;
using testing::parties::kNumberB;
using testing::parties::kNumberC;
using testing::parties::kNumberD;
// Chat D is in neither default answer, so a view that shows it must come from a list the test
// itself served.
const QString kChatD = QStringLiteral("0c0c0c0c-0000-4000-8000-0000000000d1");

// Keeps the order of the rows, so comparing the result checks the sorting as well as the content.
QStringList chatTitles(const ChatsView& view) {
    QStringList titles;
    for (const ChatRow& row : view.rows) titles.append(row.title);
    return titles;
}

// One entry per published view, repeats included, so comparing with a full list also proves that
// nothing else was published in between.
QList<Peer::ListKind> kinds(const QList<ChatsView>& views) {
    QList<Peer::ListKind> out;
    for (const ChatsView& view : views) out.append(view.kind);
    return out;
}

QList<Peer::ListKind> kinds(const QList<ContactsView>& views) {
    QList<Peer::ListKind> out;
    for (const ContactsView& view : views) out.append(view.kind);
    return out;
}

// Holds the default answers of both lists. Tests replace `chatsAnswer` and `contactsAnswer` while
// the projection runs; the new value serves the requests that arrive after it.
class PeerProjectionTest : public testing::PeerSessionTest {
protected:
    // The default locale belongs to the whole process, so the old one is kept and the destructor
    // puts it back; otherwise later tests would inherit US English.
    PeerProjectionTest() {
        previous_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Bea's older chat is served before Cid's newer one, the reverse of the expected display
        // order, so a projection that kept the service's order would be noticed. The trailing
        // `true` marks Bea as online, which the presence tests rely on.
        chatsAnswer = jsonAnswer(200, itemsBody({serviceChat(kChatB, kNumberB, QStringLiteral("Bea"),
                                                             QStringLiteral("2026-02-01T10:00:00Z"), true),
                                                 serviceChat(kChatC, kNumberC, QStringLiteral("Cid"),
                                                             QStringLiteral("2026-03-01T10:00:00Z"))}));
        contactsAnswer = jsonAnswer(200, itemsBody({serviceContact(kNumberB, QStringLiteral("Bea"), kChatB)}));
    }
    ~PeerProjectionTest() override { QLocale::setDefault(previous_); }

    // Looks at the last view only and succeeds at once if that view already has the kind. It
    // therefore does not prove a new publication; tests that need one compare the number of views
    // or their rows. The empty check must come first, as `last()` needs an element.
    bool chatsReach(Peer::ListKind kind) {
        return runUntil([&] { return !chatViews.isEmpty() && chatViews.last().kind == kind; },
                        kPeerProjectionDeadlineMs, "chats kind " + std::to_string(numberOf(kind)));
    }
    bool contactsReach(Peer::ListKind kind) {
        return runUntil([&] { return !contactViews.isEmpty() && contactViews.last().kind == kind; },
                        kPeerProjectionDeadlineMs, "contacts kind " + std::to_string(numberOf(kind)));
    }
    // A started projection whose first connection filled both lists.
    std::unique_ptr<PeerProjection> loaded() {
        std::unique_ptr<PeerProjection> projection = makeProjection();
        projection->start();
        setState(K::Connected);
        // ASSERT macros cannot be used in a function that returns a value, so a load that fails is
        // recorded here and the caller still goes on with the projection.
        EXPECT_TRUE(chatsReach(Peer::ListKind::Ready));
        EXPECT_TRUE(contactsReach(Peer::ListKind::Ready));
        return projection;
    }

private:
    QLocale previous_;
};

// Two projections run one after the other on the same session. The inner block destroys the first,
// so the second can know its lists only from the cache files.
TEST_F(PeerProjectionTest, TheFirstRunShowsNotCachedThenTheServicesListsWhichTheNextRunShowsFromItsCache) {
    {
        std::unique_ptr<PeerProjection> projection = makeProjection();
        // Runs the event loop, so that an emission queued by the constructor would have arrived
        // before the check.
        runFor(20);
        EXPECT_TRUE(chatViews.isEmpty()) << "nothing is published during construction";
        projection->start();
        // No event loop runs between `start()` and this check, so the first views must be
        // published inside the call.
        EXPECT_EQ(kinds(chatViews), QList<Peer::ListKind>{Peer::ListKind::NotCached});
        EXPECT_EQ(kinds(contactViews), QList<Peer::ListKind>{Peer::ListKind::NotCached});
        runFor(100);
        EXPECT_EQ(requestsTo("/v1/chats"), 0) << "not connected: nothing is fetched";

        setState(K::Connected);
        ASSERT_TRUE(chatsReach(Peer::ListKind::Ready));
        ASSERT_TRUE(contactsReach(Peer::ListKind::Ready));
        EXPECT_EQ(kinds(chatViews), (QList<Peer::ListKind>{Peer::ListKind::NotCached, Peer::ListKind::Loading,
                                                           Peer::ListKind::Ready}));
        EXPECT_EQ(chatTitles(chatViews.last()), (QStringList{"Cid", "Bea"})) << "latest activity first";
        ASSERT_EQ(contactViews.last().contacts.size(), 1);
        EXPECT_EQ(contactViews.last().contacts[0].conversationId, kChatB);
        EXPECT_EQ(contactViews.last().contacts[0].decision, static_cast<int>(numberOf(Peer::Decision::Allowed)));
    }
    // Copied before the lists are cleared, as the next run's first views are compared with them.
    const ChatsView fetchedChats = chatViews.last();
    const ContactsView fetchedContacts = contactViews.last();
    chatViews.clear();
    contactViews.clear();

    // The next run shows the cache files at once, then the service's newer list replaces them.
    chatsAnswer = jsonAnswer(200, itemsBody({serviceChat(kChatD, kNumberD, QStringLiteral("Dot"),
                                                         QStringLiteral("2026-04-01T10:00:00Z"))}));
    // The session is still connected here, so `start()` publishes the cached lists and a fetch
    // follows without another state change.
    std::unique_ptr<PeerProjection> next = makeProjection();
    next->start();
    ASSERT_FALSE(chatViews.isEmpty());
    EXPECT_EQ(chatViews.first(), fetchedChats);
    ASSERT_FALSE(contactViews.isEmpty());
    EXPECT_EQ(contactViews.first(), fetchedContacts);
    ASSERT_TRUE(runUntil([&] { return chatTitles(chatViews.last()) == QStringList{"Dot"}; }, kPeerProjectionDeadlineMs,
                         "the service's list replaces the cached one"));
    EXPECT_EQ(kinds(chatViews).count(Peer::ListKind::Loading), 0) << "a Ready list never shows Loading";
}

// One failing answer and the text each list shows for it. The lists translate a failure
// separately: status 429 gives ChatListRateLimited for the chats but TooManyAttempts for the
// contacts.
struct FirstLoadFailure {
    const char* name;
    int status;
    QByteArray body;  // the answer of both lists
    PeerText chats;
    PeerText contacts;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct; without it a failure would print the raw bytes of the parameter.
void PrintTo(const FirstLoadFailure& failure, std::ostream* out) {
    *out << failure.name;
}

class PeerFirstLoadFailureTest : public PeerProjectionTest, public ::testing::WithParamInterface<FirstLoadFailure> {};

TEST_P(PeerFirstLoadFailureTest, AFailedFirstLoadShowsItsMessageAndIsRetriedUntilTheListComes) {
    const FirstLoadFailure c = GetParam();
    // Saved before the failing answer overwrites it. Only the chat list gets its good answer back
    // later; the contacts go on failing until the end of the test.
    const QByteArray good = chatsAnswer;
    chatsAnswer = jsonAnswer(c.status, c.body);
    contactsAnswer = chatsAnswer;
    setState(K::Connected);
    std::unique_ptr<PeerProjection> projection = makeProjection();
    projection->start();  // already connected: the first refresh starts here
    ASSERT_TRUE(chatsReach(Peer::ListKind::Failed));
    // Compares the whole view, so a failed first load must also come without rows.
    EXPECT_EQ(chatViews.last(), (ChatsView{Peer::ListKind::Failed, c.chats, {}}));
    ASSERT_TRUE(contactsReach(Peer::ListKind::Failed));
    EXPECT_EQ(contactViews.last().message, c.contacts);

    // The back-off retries; the first good answer shows the list.
    ASSERT_TRUE(awaitRequests("/v1/chats", 2));
    // Changed only after a second request was seen, which proves that the pass was retried without
    // a call to `refreshLists()`.
    chatsAnswer = good;
    ASSERT_TRUE(chatsReach(Peer::ListKind::Ready));
    // A Ready view can thus carry a message, so a reader of the view must decide by its kind and
    // not by whether a message is set.
    EXPECT_EQ(chatViews.last().message, c.chats) << "the last failure's code stays";
    EXPECT_EQ(chatViews.last().rows.size(), 2);
}

// A list with one bad element is refused whole.
const QByteArray kBadElement = "{\"items\":[{\"chatId\":\"not a chat\",\"number\":\"x\"}]}";
// Shared by the 429, 503 and 400 cases, which expect different texts, so there the status decides
// and not the body.
const QByteArray kError = "{\"error\":{\"code\":\"X\"}}";

// The last argument names each case after its `name` field; GoogleTest accepts only unique names
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, PeerFirstLoadFailureTest,
    ::testing::Values(FirstLoadFailure{"Http429", 429, kError, PeerText::ChatListRateLimited, PeerText::TooManyAttempts},
                      FirstLoadFailure{"Http503", 503, kError, PeerText::ChatListUnavailable, PeerText::ContactsUnavailable},
                      FirstLoadFailure{"Http400", 400, kError, PeerText::ChatListFailed, PeerText::CheckNumber},
                      FirstLoadFailure{"BadElement", 200, kBadElement, PeerText::ChatListFailed,
                                       PeerText::InvalidContactData}),
    [](const ::testing::TestParamInfo<FirstLoadFailure>& info) { return std::string(info.param.name); });

TEST_F(PeerProjectionTest, CacheFilesOfAnotherProfileGiveNoCachedViewAndTheFirstRefreshFillsTheLists) {
    // The probe gives the session's own cache folder, so the other profile's files are written
    // right where this projection looks for its own.
    const kit::CatalogCache* own = kit::testing::SessionProbe(session()).catalogCache();
    ASSERT_TRUE(own);
    const kit::CatalogCache stranger(own->folder(), QStringLiteral("0a1b2c3d-0000-4000-8000-0000000000ff"));
    ASSERT_TRUE(stranger.writeChatListCache({}));
    ASSERT_TRUE(stranger.writeContactsCache({}, {}, {}));
    std::unique_ptr<PeerProjection> projection = makeProjection();
    projection->start();
    EXPECT_EQ(kinds(chatViews), QList<Peer::ListKind>{Peer::ListKind::NotCached});
    EXPECT_EQ(kinds(contactViews), QList<Peer::ListKind>{Peer::ListKind::NotCached});
    setState(K::Connected);
    ASSERT_TRUE(chatsReach(Peer::ListKind::Ready));
    ASSERT_TRUE(contactsReach(Peer::ListKind::Ready));
    EXPECT_EQ(chatViews.last().rows.size(), 2);
}

TEST_F(PeerProjectionTest, AReadyListSurvivesALaterFailure) {
    std::unique_ptr<PeerProjection> projection = loaded();
    // Counted after the first load, so any view published by the failing passes below would change
    // the totals.
    const qsizetype shown = chatViews.size();
    const qsizetype shownContacts = contactViews.size();
    chatsAnswer = jsonAnswer(503, "{}");
    contactsAnswer = jsonAnswer(503, "{}");
    projection->refreshLists();
    ASSERT_TRUE(awaitRequests("/v1/chats", 2));
    ASSERT_TRUE(awaitRequests("/v1/contacts", 2));
    // The first request came from the load and the second from the refresh. A third means the
    // failure of the second has been handled, so the check for no new view does not run too early.
    ASSERT_TRUE(awaitRequests("/v1/chats", 3)) << "failed passes are retried";
    EXPECT_EQ(chatViews.size(), shown) << "nothing is published";
    EXPECT_EQ(contactViews.size(), shownContacts);
    PeerProjectionProbe probe(*projection);
    EXPECT_EQ(probe.chatsKind(), Peer::ListKind::Ready);
    EXPECT_EQ(probe.chatEntries().size(), 2);
}

TEST_F(PeerProjectionTest, TheSignInRefusedCallsTheSessionCheckOnceAndParksThePassUntilConnectedAgain) {
    // Only the chat list is refused; the contacts keep their good answer, which shows that one
    // parked list does not hold up the other.
    chatsAnswer = jsonAnswer(401, "{}");
    std::unique_ptr<PeerProjection> projection = makeProjection();
    projection->start();
    setState(K::Connected);
    ASSERT_TRUE(runUntil([&] { return sessionChecks == 1; }, kPeerProjectionDeadlineMs, "session check"));
    ASSERT_TRUE(contactsReach(Peer::ListKind::Ready));
    runFor(300);  // six first back-off waits
    EXPECT_EQ(sessionChecks, 1);
    EXPECT_EQ(requestsTo("/v1/chats"), 1) << "parked, not retried";
    EXPECT_EQ(chatViews.last().kind, Peer::ListKind::Loading) << "a deferred pass leaves the list loading";
    EXPECT_TRUE(PeerProjectionProbe(*projection).chatsRefresh().isDeferred());

    // 7 → 6 → 7 runs the parked pass again, and only that one.
    setState(K::Syncing);
    setState(K::Connected);
    // Waits for the session check and not for a request: after the 401 the sign-in has ended, so
    // the repeated pass may find no credential and send nothing.
    ASSERT_TRUE(runUntil([&] { return sessionChecks == 2; }, kPeerProjectionDeadlineMs, "the parked pass ran again"));
    // The contacts pass had succeeded and was not parked, so this way back to Connected gives it
    // no reason to run.
    EXPECT_EQ(requestsTo("/v1/contacts"), 1);
}

TEST_F(PeerProjectionTest, ContactsRefusedForTheSignInStayLoadingAndParkWithoutRetries) {
    contactsAnswer = jsonAnswer(401, "{}");
    std::unique_ptr<PeerProjection> projection = makeProjection();
    projection->start();
    setState(K::Connected);
    // Uses `>=` because the chat list's own check may already have been counted when the condition
    // is next evaluated.
    ASSERT_TRUE(runUntil([&] { return sessionChecks >= 1; }, kPeerProjectionDeadlineMs, "session check"));
    // The 401 also ended the sign-in, so the chat list's pass finds no credential and asks for
    // the check once too; neither pass is retried.
    ASSERT_TRUE(runUntil(
        [&] { return sessionChecks >= 2 && PeerProjectionProbe(*projection).chatsRefresh().isDeferred(); },
        kPeerProjectionDeadlineMs, "both passes parked"));
    runFor(300);  // six first back-off waits
    // One check for each list; a retry of either pass would have raised the count.
    EXPECT_EQ(sessionChecks, 2);
    EXPECT_EQ(requestsTo("/v1/contacts"), 1);
    // The full sequence shows that a refused sign-in publishes no Failed view, unlike the statuses
    // in the first-load cases.
    EXPECT_EQ(kinds(contactViews), (QList<Peer::ListKind>{Peer::ListKind::NotCached, Peer::ListKind::Loading}));
    EXPECT_TRUE(PeerProjectionProbe(*projection).contactsRefresh().isDeferred());
    EXPECT_TRUE(PeerProjectionProbe(*projection).chatsRefresh().isDeferred());
}

TEST_F(PeerProjectionTest, OnlyAReconnectThroughWaitingOrConnectingRefreshesBothLists) {
    QElapsedTimer clock;
    clock.start();
    QHash<QByteArray, qint64> requestedAt;
    onRequest = [&](const QByteArray& target) {
        // Keeps the first request per target, so a repeated pass cannot move the measured time.
        if (!requestedAt.contains(target)) requestedAt.insert(target, clock.elapsed());
    };
    std::unique_ptr<PeerProjection> projection = loaded();
    PeerProjectionProbe probe(*projection);
    ASSERT_EQ(requestsTo("/v1/chats"), 1);
    ASSERT_EQ(requestsTo("/v1/contacts"), 1);

    setState(K::Syncing);
    setState(K::Connected);
    // Read after the round trip through Syncing, so the one step expected below belongs to the way
    // through Failed alone.
    const std::uint64_t epoch = probe.connectionEpoch();
    setState(K::Failed);
    setState(K::Connected);
    runFor(300);
    EXPECT_EQ(requestsTo("/v1/chats"), 1) << "7 → 6 → 7 and 7 → 10 → 7 fetch nothing";
    EXPECT_EQ(requestsTo("/v1/contacts"), 1);
    EXPECT_EQ(probe.connectionEpoch(), epoch + 1) << "leaving the connected states moves the epoch";
    // The session is connected again, yet no list was fetched since the epoch moved, so the online
    // flags held are from before the interruption.
    EXPECT_FALSE(probe.presenceKnown());

    requestedAt.clear();
    setState(K::WaitingToRetry);
    // Restarted just before the reconnect, so the recorded times count from there and leave out
    // the wait state.
    clock.start();
    setState(K::Connected);
    ASSERT_TRUE(awaitRequests("/v1/chats", 2));
    ASSERT_TRUE(awaitRequests("/v1/contacts", 2));
    // Qt may fire a coarse timer up to 5 percent early, so the bound lies a little below the
    // configured delay.
    EXPECT_GE(requestedAt.value("/v1/chats"), lowestCoarseReading(timings.peerListPassDelayMs));
    // `value()` returns 0 for a target that was not recorded, which would pass here; the two waits
    // above must therefore come first.
    EXPECT_LT(requestedAt.value("/v1/contacts"), requestedAt.value("/v1/chats")) << "contacts at once";
    ASSERT_TRUE(runUntil([&] { return probe.presenceKnown(); }, kPeerProjectionDeadlineMs, "presence current again"));
    runFor(300);
    EXPECT_EQ(requestsTo("/v1/chats"), 2) << "one pass per list";
    EXPECT_EQ(requestsTo("/v1/contacts"), 2);
}

// The list is requested on one connection and answered after the next has begun. Its rows are
// still applied, but its online flags describe the earlier connection and must not count as
// current.
TEST_F(PeerProjectionTest, AConnectionLostWhileTheListIsFetchedLeavesPresenceUnknown) {
    std::unique_ptr<PeerProjection> projection = loaded();
    ChatHeader header = projection->chatHeader(kChatB, kNumberB);
    EXPECT_TRUE(header.presenceKnown);
    EXPECT_TRUE(header.online);

    // Starts at zero after the load, so the pass asked for by `refreshLists()` is number one.
    int chatRequests = 0;
    onRequest = [&](const QByteArray& target) {
        if (target != "/v1/chats") return;
        if (++chatRequests == 1) {
            // The service holds the list back while the connection drops and comes back.
            setState(K::Connecting);
            setState(K::Connected);
        } else {
            // If this pass were answered, it would make presence current again and the checks
            // below would depend on timing.
            chatsAnswer.clear();  // the catch-up pass that follows stays unanswered
        }
    };
    // The list is Ready before and after, so only a growing number of views shows that the held
    // answer was applied.
    const qsizetype shown = chatViews.size();
    projection->refreshLists();
    ASSERT_TRUE(runUntil([&] { return chatViews.size() > shown; }, kPeerProjectionDeadlineMs, "the held list applied"));
    EXPECT_FALSE(PeerProjectionProbe(*projection).presenceKnown());
    header = projection->chatHeader(kChatB, kNumberB);
    EXPECT_TRUE(header.found);
    EXPECT_FALSE(header.presenceKnown);
    EXPECT_FALSE(header.online) << "an online flag from before the drop is not shown";
}

TEST_F(PeerProjectionTest, TheChatHeaderAnswersFromTheHeldChatList) {
    // Chat D's decision is patched into the JSON text. Both chats are served as online, so the
    // different presence in their headers comes from that decision.
    chatsAnswer = jsonAnswer(
        200, itemsBody({serviceChat(kChatB, kNumberB, QStringLiteral("  "), QStringLiteral("2026-02-01T10:00:00Z"), true),
                        QByteArray(serviceChat(kChatD, kNumberD, QStringLiteral("Dot"),
                                               QStringLiteral("2026-02-01T10:00:00Z"), true))
                            .replace("\"allowed\"", "\"account_deleted\"")}));
    std::unique_ptr<PeerProjection> projection = makeProjection();
    EXPECT_FALSE(projection->chatHeader(kChatB, kNumberB).found) << "nothing held before the start";
    // The right side runs first, so the unstarted projection is destroyed only after the new one
    // has loaded.
    projection = loaded();

    const ChatHeader blank = projection->chatHeader(kChatB, kNumberB);
    // Bea's title is only spaces, so the header falls back to her number.
    EXPECT_EQ(blank, (ChatHeader{kNumberB, false, true, true, QString(), true}));
    const ChatHeader deleted = projection->chatHeader(kChatD, kNumberD);
    // A deleted account gets no such fallback: its title stays empty, and its presence is hidden
    // although the service sent it as online.
    EXPECT_EQ(deleted, (ChatHeader{QString(), true, false, false, QString(), true}));
    EXPECT_FALSE(projection->chatHeader(kChatB, kNumberD).found) << "the number must match too";
    EXPECT_FALSE(projection->chatHeader(QString(), kNumberB).found);

    // Losing the connection keeps the held rows, so the chat is still found and only its presence
    // is withdrawn.
    setState(K::Connecting);
    const ChatHeader offline = projection->chatHeader(kChatB, kNumberB);
    EXPECT_TRUE(offline.found);
    EXPECT_FALSE(offline.presenceKnown);
    EXPECT_FALSE(offline.online);
}

TEST_F(PeerProjectionTest, DestroyingTheProjectionDuringAPassEndsItWithoutAnEmission) {
    // An empty answer leaves the request open, so the pass is still waiting when the projection is
    // destroyed.
    chatsAnswer.clear();  // the chat list is never answered
    std::unique_ptr<PeerProjection> projection = makeProjection();
    projection->start();
    setState(K::Connected);
    ASSERT_TRUE(awaitRequests("/v1/chats", 1));
    const qsizetype shown = chatViews.size();
    projection.reset();
    // Gives anything still queued for the destroyed projection time to run, so a late emission
    // would be counted.
    runFor(100);
    EXPECT_EQ(chatViews.size(), shown);
}

}  // namespace
}  // namespace vesk::app
