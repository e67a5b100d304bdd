// The lookup by number of the people projection over a real session against a scripted service:
// only the latest lookup publishes, blanks go back to Idle, the own number is Own before the
// contacts are known, each answer gives its view, and a shown person follows the contacts.
#include "app/peers/peer_probe.h"
#include "app/peers/peer_session_fixture.h"

#include "kit/session/session_fixture.h"
#include "kit/support/event_loop.h"

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

using K = kit::NetworkStateKind;
using L = Peer::LookupKind;
using kit::testing::RecordedRequest;
using kit::testing::runUntil;
using testing::errorBody;
using testing::itemsBody;
using testing::jsonAnswer;
using testing::lookupBody;
using testing::serviceContact;
using T = PeerText;

// Upper limit in milliseconds for the runUntil waits below.
constexpr int kPeerLookupDeadlineMs = 10000;
using testing::parties::kChatB;
using testing::parties::kNumberB;
using testing::parties::kNumberE;
using testing::parties::kNumberF;

// Fields not passed in keep their defaults, so a test that expects a found person adds the title
// and online flag itself.
LookupView expectedLookup(L kind, const QString& query, T message = T::None) {
    LookupView out;
    out.kind = kind;
    out.query = query;
    out.message = message;
    return out;
}

// Starts with one known contact, kNumberB with chat kChatB, and a responder that answers lookups.
// The responder reads `silent` and `foundName` through `this` when a request arrives, so a test
// can change them after the projection is loaded and the next lookup sees the new values.
class PeerLookupTest : public testing::PeerSessionTest {
protected:
    PeerLookupTest() {
        contactsAnswer = jsonAnswer(200, itemsBody({serviceContact(kNumberB, QStringLiteral("Bea"), kChatB)}));
        // Every lookup finds the number it asks for, named "Found", unless a case says otherwise.
        respond = [this](const RecordedRequest& request) -> std::optional<QByteArray> {
            // Returning nullopt declines the request; this differs from the empty byte array
            // below, which is a present but empty reply.
            if (!request.target.startsWith("/v1/users/by-number/")) return std::nullopt;
            // 20 is the length of the prefix tested above, so "/v1/users/by-number/4200005" leaves
            // "4200005". Change the two together.
            const QString number = QString::fromUtf8(request.target.mid(20));
            if (silent.contains(number)) return QByteArray();
            return jsonAnswer(200, lookupBody(number, foundName, 7));
        };
    }

    // Numbers whose lookup is to stay running, so that a test can cancel it.
    QSet<QString> silent;
    QString foundName = QStringLiteral("Found");
};

TEST_F(PeerLookupTest, ASecondLookupCancelsTheFirstAndOnlyItPublishes) {
    std::unique_ptr<PeerProjection> projection = loaded();
    silent.insert(kNumberE);
    // Drops the changes recorded while loading, so that the list below holds those of the two
    // lookups alone.
    busyChanges.clear();
    projection->findContact(QStringLiteral(" 4200005 "));
    // The first request must have arrived before the second lookup starts; otherwise the test
    // might cancel a lookup that was never sent.
    ASSERT_TRUE(awaitRequests("/v1/users/by-number/4200005", 1));
    projection->findContact(kNumberF);
    ASSERT_TRUE(settled(*projection));
    // Keeps the event loop going a little longer, so that a late view from the cancelled lookup
    // would show up as a fourth entry.
    kit::testing::runFor(50);

    ASSERT_EQ(lookupViews.size(), 3);
    EXPECT_EQ(lookupViews[0], expectedLookup(L::Searching, kNumberE));
    EXPECT_EQ(lookupViews[1], expectedLookup(L::Searching, kNumberF));
    LookupView found = expectedLookup(L::Found, kNumberF);
    found.title = QStringLiteral("Found");
    found.online = true;
    EXPECT_EQ(lookupViews[2], found);
    // Busy drops between the two lookups: on for the first, off when it is cancelled, on for the
    // second, off at its answer.
    EXPECT_EQ(busyChanges, (QList<bool>{true, false, true, false}));
    // The 7 is the revision that the fixture's responder puts into each found answer.
    EXPECT_EQ(PeerProjectionProbe(*projection).foundRelationRevision(), std::optional<std::int64_t>(7));
}

TEST_F(PeerLookupTest, BlanksCancelARunningLookupAndGoBackToIdle) {
    std::unique_ptr<PeerProjection> projection = loaded();
    projection->findContact(kNumberF);
    ASSERT_TRUE(settled(*projection));
    const PeerProjectionProbe probe(*projection);
    // A completed lookup has to leave a revision first, or the later check that it is forgotten
    // would prove nothing.
    ASSERT_TRUE(probe.foundRelationRevision());

    silent.insert(kNumberE);
    projection->findContact(kNumberE);
    ASSERT_TRUE(awaitRequests("/v1/users/by-number/4200005", 1));
    EXPECT_FALSE(probe.foundRelationRevision()) << "a new lookup forgets the last one's revision";
    // Cleared once the new lookup has already turned busy on, so the one change left to record is
    // its cancellation.
    busyChanges.clear();
    projection->findContact(QStringLiteral("   "));
    // There is no wait before these checks: a blank query has to take effect within the call
    // itself.
    EXPECT_EQ(lookupViews.last(), LookupView{});
    EXPECT_EQ(busyChanges, QList<bool>{false});
    EXPECT_FALSE(probe.busy());
    EXPECT_FALSE(probe.lookupRunning());
    EXPECT_EQ(probe.contactsRefresh().holds(), 0);
}

TEST_F(PeerLookupTest, TheOwnNumberIsOwnEvenBeforeTheContactsAreKnownWhenAContactIsStillAStranger) {
    // Built without loaded() because the contacts answer must be replaced before start() asks for
    // it.
    std::unique_ptr<PeerProjection> projection = makeProjection();
    const QString own = kit::testing::sampleProfile().userNumber;
    contactsAnswer = jsonAnswer(503, errorBody("X"));  // the contacts never become Ready here
    projection->start();
    setState(K::Connected);
    ASSERT_TRUE(
        runUntil([&] { return contactViews.last().kind == Peer::ListKind::Failed; }, kPeerLookupDeadlineMs, "failed"));

    projection->findContact(own);
    ASSERT_TRUE(runUntil([&] { return lookupViews.last().kind == L::Found; }, kPeerLookupDeadlineMs, "own found"));
    EXPECT_EQ(lookupViews.last().relation, Peer::Relation::Own);
    projection->findContact(kNumberB);
    // The own number's Found view is still the last one when findContact is called, so this wait
    // relies on the call publishing Searching before it returns.
    ASSERT_TRUE(runUntil([&] { return lookupViews.last().kind == L::Found; }, kPeerLookupDeadlineMs, "contact found"));
    // kNumberB is in the fixture's normal contacts answer, but the 503 kept that list from
    // arriving, so the number cannot be recognised as a contact.
    EXPECT_EQ(lookupViews.last().relation, Peer::Relation::Stranger);
}

TEST_F(PeerLookupTest, AFoundContactShowsItsChatAndABlankNameGivesTheNumber) {
    std::unique_ptr<PeerProjection> projection = loaded();
    foundName = QStringLiteral("   ");
    projection->findContact(kNumberB);
    ASSERT_TRUE(settled(*projection));
    const LookupView shown = lookupViews.last();
    EXPECT_EQ(shown.kind, L::Found);
    EXPECT_EQ(shown.title, kNumberB);
    // The lookup answer carries just a number, a name and a revision; the relation and chat come
    // from the loaded contacts.
    EXPECT_EQ(shown.relation, Peer::Relation::ContactOpen);
    EXPECT_EQ(shown.conversationId, kChatB);

    // The contacts change: the shown person follows them right after the contacts view.
    contactsAnswer = jsonAnswer(200, itemsBody({}));
    // Taken before the refresh, so that the wait below needs a newly published view and not merely
    // a matching one.
    const qsizetype lookups = lookupViews.size();
    projection->refreshLists();
    ASSERT_TRUE(runUntil([&] { return lookupViews.size() > lookups && lookupViews.last().relation == Peer::Relation::Stranger; },
                         kPeerLookupDeadlineMs, "relation follows the contacts"));
    EXPECT_EQ(lookupViews.last().title, kNumberB);
    EXPECT_TRUE(lookupViews.last().conversationId.isEmpty());
}

struct LookupOutcome {
    // Becomes part of the generated test name, so it must be unique and use only characters that
    // GoogleTest accepts there.
    const char* name;
    int status;  // 0: the connection state of `state` refuses first
    QByteArray body;
    LookupView expected;  // for kNumberE
    int sessionChecks;
};

// GoogleTest finds this through the parameter's namespace and prints the case name on failure;
// otherwise it would fall back to dumping the struct's bytes.
void PrintTo(const LookupOutcome& outcome, std::ostream* out) {
    *out << outcome.name;
}

// The base fixture is already a GoogleTest test class, so the parameter support comes from
// WithParamInterface, not from TestWithParam, which would bring in a second Test base.
class PeerLookupOutcomeTest : public PeerLookupTest, public ::testing::WithParamInterface<LookupOutcome> {};

TEST_P(PeerLookupOutcomeTest, EachAnswerGivesItsView) {
    const LookupOutcome& c = GetParam();
    std::unique_ptr<PeerProjection> projection = loaded();
    // Replaces the fixture's responder after loading, so `silent` and `foundName` have no effect
    // in these cases.
    respond = [&](const RecordedRequest& request) -> std::optional<QByteArray> {
        if (request.target.startsWith("/v1/users/by-number/")) return jsonAnswer(c.status, c.body);
        return std::nullopt;
    };
    projection->findContact(kNumberE);
    ASSERT_TRUE(settled(*projection));
    EXPECT_EQ(lookupViews.last(), c.expected);
    EXPECT_EQ(sessionChecks, c.sessionChecks);
    EXPECT_TRUE(notices.isEmpty()) << "a lookup says everything in its view";
}

// A 200 that names nobody is NotFound, not a failure. 503 and an unbound device share the offline
// message, while 401 and a malformed 200 share the general one; of these, 401 alone also asks for
// a session check.
INSTANTIATE_TEST_SUITE_P(
    Answers, PeerLookupOutcomeTest,
    ::testing::Values(LookupOutcome{"Nobody", 200, lookupBody({}), expectedLookup(L::NotFound, kNumberE), 0},
                      LookupOutcome{"BadNumber", 400, errorBody("INVALID"),
                                    expectedLookup(L::LookupFailed, kNumberE, T::LookupInvalidNumber), 0},
                      LookupOutcome{"RateLimited", 429, errorBody("X"),
                                    expectedLookup(L::LookupFailed, kNumberE, T::LookupRateLimited), 0},
                      LookupOutcome{"Unavailable", 503, errorBody("X"),
                                    expectedLookup(L::LookupFailed, kNumberE, T::LookupOffline), 0},
                      LookupOutcome{"DeviceNotBound", 403, errorBody("DEVICE_NOT_BOUND"),
                                    expectedLookup(L::LookupFailed, kNumberE, T::LookupOffline), 0},
                      LookupOutcome{"Unauthorized", 401, errorBody("X"),
                                    expectedLookup(L::LookupFailed, kNumberE, T::LookupFailed), 1},
                      LookupOutcome{"InvalidAnswer", 200, "{\"exists\":\"yes\"}",
                                    expectedLookup(L::LookupFailed, kNumberE, T::LookupFailed), 0}),
    [](const ::testing::TestParamInfo<LookupOutcome>& info) { return std::string(info.param.name); });

TEST_F(PeerLookupTest, ALookupRefusedBeforeAnyRequestSaysWhy) {
    std::unique_ptr<PeerProjection> projection = loaded();
    // Counts over all recorded requests with the wider "/v1/users/" prefix, so a request to
    // another users path would also show up.
    const auto lookupsSent = [&] {
        int count = 0;
        for (const RecordedRequest& request : requests()) count += request.target.startsWith("/v1/users/") ? 1 : 0;
        return count;
    };

    // A number that is not canonical decimal never reaches the service.
    projection->findContact(QStringLiteral("12a"));
    ASSERT_TRUE(settled(*projection));
    EXPECT_EQ(lookupViews.last(), expectedLookup(L::LookupFailed, QStringLiteral("12a"), T::LookupInvalidNumber));

    kit::testing::SessionProbe(session()).setNetworkAvailable(false);
    projection->findContact(kNumberE);
    // Checked without waiting: a refusal for lack of connection is published before findContact
    // returns.
    EXPECT_EQ(lookupViews.last(), expectedLookup(L::LookupFailed, kNumberE, T::NoConnection));
    // The network is put back so that the connection state alone decides the next two lookups.
    kit::testing::SessionProbe(session()).setNetworkAvailable(true);
    setState(K::Syncing);
    projection->findContact(kNumberE);
    ASSERT_TRUE(settled(*projection));
    EXPECT_EQ(lookupViews.last().kind, L::Found) << "Syncing counts as connected";
    setState(K::WaitingToRetry);
    projection->findContact(kNumberE);
    EXPECT_EQ(lookupViews.last(), expectedLookup(L::LookupFailed, kNumberE, T::ConnectionRecovering));
    EXPECT_EQ(lookupsSent(), 1) << "only the lookup while Syncing was sent";
    // A refused lookup must not leave the projection busy, even though no answer will ever arrive
    // to end it.
    EXPECT_FALSE(PeerProjectionProbe(*projection).busy());
}

}  // namespace
}  // namespace vesk::app
