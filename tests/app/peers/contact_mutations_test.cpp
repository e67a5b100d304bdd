// The contact mutations of the people projection over a real session and its real catalogues
// against a scripted service: the refusals, the request each action sends with its success
// notice, the outcomes of failed calls, the revision a lookup found, a failed refresh after a
// success, and a contacts pass abandoned for a mutation and run again after it.
#include "app/peers/peer_probe.h"
#include "app/peers/peer_session_fixture.h"

#include "kit/session/session_fixture.h"
#include "kit/support/event_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vesk::app {
namespace {

using K = kit::NetworkStateKind;
using kit::testing::RecordedRequest;
using kit::testing::runUntil;
using testing::errorBody;
using testing::itemsBody;
using testing::jsonAnswer;
using testing::lookupBody;
using testing::serviceChat;
using testing::serviceContact;
using testing::serviceRequest;
using T = PeerText;

// Upper bound in milliseconds for the waits in this fixture and its tests. A wait that succeeds
// ends as soon as its condition holds, so a generous value costs time only when something is
// wrong.
constexpr int kContactMutationDeadlineMs = 10000;
using testing::parties::kChatB;
using testing::parties::kNumberB;
using testing::parties::kNumberC;
using testing::parties::kNumberD;
using testing::parties::kNumberE;

// The number is pasted in without JSON escaping, so it must be plain digits like the fixture's
// numbers. The body answers both an add and an approval.
QByteArray contactBody(const QString& number) {
    return "{\"contact\":{\"number\":\"" + number.toUtf8() + "\",\"displayName\":\"New\"}}";
}

const QByteArray kOk = "{\"ok\":true}";

// The method matters because adding a contact is a POST to the same "/v1/contacts" that lists them
// with GET. Targets are compared whole, so "/v1/contacts/4200002/block" is not taken for a list.
bool isList(const RecordedRequest& request) {
    return request.method == "GET" && (request.target == "/v1/chats" || request.target == "/v1/contacts" ||
                                       request.target == "/v1/contact-requests" || request.target == "/v1/blocked-users");
}

// B is a contact with a chat; C asked with revision 5.
class ContactMutationsTest : public testing::PeerSessionTest {
protected:
    // Runs before a test calls loaded(), so the first fetch already sees these lists. Revision 5
    // of C's request is what the approve and reject rows later expect back as "relation-5".
    ContactMutationsTest() {
        chatsAnswer = jsonAnswer(200, itemsBody({serviceChat(kChatB, kNumberB, QStringLiteral("Bea"),
                                                             QStringLiteral("2026-02-01T10:00:00Z"))}));
        contactsAnswer = jsonAnswer(200, itemsBody({serviceContact(kNumberB, QStringLiteral("Bea"), kChatB)}));
        requestsAnswer = jsonAnswer(200, itemsBody({serviceRequest(kNumberC, QStringLiteral("Cid"), 5)}));
    }

    // The requests that are not one of the four lists.
    QList<RecordedRequest> actionRequests() {
        // Keeps the order of requests(), which lets tests read the last entry as the change
        // itself. Lookups count as actions here: adding an unknown number gives two entries, the
        // GET by number and then the POST.
        QList<RecordedRequest> out;
        for (const RecordedRequest& request : requests()) {
            if (!isList(request)) out.append(request);
        }
        return out;
    }

    // Keeps every lookup unanswered, so a lookup holds the busy flag.
    void silenceLookups() {
        // An empty byte array leaves the request without an answer, while nullopt lets the fixture
        // give its usual one, so the lists still load. Assigning respond replaces any earlier
        // script.
        respond = [](const RecordedRequest& request) -> std::optional<QByteArray> {
            if (request.target.startsWith("/v1/users/by-number/")) return QByteArray();
            return std::nullopt;
        };
    }

    // Waits for at least this many, so a surplus notice does not show up here. Callers compare the
    // whole notices list afterwards to catch one.
    bool noticed(qsizetype count) {
        return runUntil([&] { return notices.size() >= count; }, kContactMutationDeadlineMs, "notices");
    }
};

// ---- Refusals ----

// Recovering: the session reconnects; CachedRequest: D's request is known only from the cache
// file, which keeps no relation revision.
enum class Before { Idle, Busy, PathLost, Recovering, CachedRequest };

// One row: a set-up, an action that must be turned down in that state, and what the user is told.
struct Refusal {
    const char* name;
    Before before;
    std::function<void(PeerProjection&)> act;
    // Error flag, text, and the label of the action. The label is None unless the refusal comes
    // from the number check inside the mutation.
    PeerNotice notice;
    QList<bool> busyChanges;  // after the set-up
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in a
// failure instead of the raw bytes of the struct.
void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

class ContactRefusalTest : public ContactMutationsTest, public ::testing::WithParamInterface<Refusal> {};

// Brings the loaded projection into the row's state, takes baselines, runs the action, then checks
// four things: the notice, the busy changes, the count of sent requests and the final busy flag.
TEST_P(ContactRefusalTest, IsOneNoticeAndNothingSent) {
    const Refusal& c = GetParam();
    std::unique_ptr<PeerProjection> projection = loaded();
    switch (c.before) {
    case Before::Idle:
        break;
    case Before::Busy:
        silenceLookups();
        projection->findContact(kNumberE);
        // Waiting until the lookup is on the wire makes sure that it is in the baseline below.
        // Otherwise it could be sent after the count and look like a request of the refused
        // action.
        ASSERT_TRUE(runUntil([&] { return !actionRequests().isEmpty(); }, kContactMutationDeadlineMs, "lookup sent"));
        break;
    case Before::PathLost:
        kit::testing::SessionProbe(session()).setNetworkAvailable(false);
        break;
    case Before::Recovering:
        setState(K::Connecting);
        break;
    // Builds on the current snapshot, so B and C stay listed and D is added beside them. The
    // record gets a number and nothing else, which leaves its revision at the default that the
    // ApproveRevisionZero row relies on.
    case Before::CachedRequest: {
        const PeerProjectionProbe probe(*projection);
        kit::CachedContacts lists = probe.contactsSnapshot();
        kit::ContactRequestRecord cached;
        cached.userNumber = kNumberD;
        lists.incomingRequests.append(cached);
        probe.setContacts(Peer::ListKind::Ready, lists);
        break;
    }
    }
    // Taken after the set-up, because the Busy case has already sent its lookup. The two clears
    // below serve the same end: the busy change made by that lookup must not count against the
    // action.
    const qsizetype sentBefore = actionRequests().size();
    busyChanges.clear();
    notices.clear();

    c.act(*projection);
    ASSERT_TRUE(noticed(1));
    // The first notice ends the wait above, so the loop runs a little longer to give a second
    // notice or a late request the chance to appear before the exact comparisons.
    kit::testing::runFor(50);
    EXPECT_EQ(notices, QList<PeerNotice>{c.notice});
    // As standard vectors: Qt's comparison of two empty lists hands null data to memcmp.
    EXPECT_EQ(std::vector<bool>(busyChanges.cbegin(), busyChanges.cend()),
              std::vector<bool>(c.busyChanges.cbegin(), c.busyChanges.cend()));
    EXPECT_EQ(actionRequests().size(), sentBefore) << "nothing is sent";
    // The unanswered lookup still holds the flag in the Busy case, and a refused action must not
    // release it. In the other cases the flag must be free again, also after a brief busy period.
    EXPECT_EQ(PeerProjectionProbe(*projection).busy(), c.before == Before::Busy);
}

// Returns a closure that owns a copy of the number, so it can be stored in a static test row and
// run later against that test's projection.
const auto add = [](QString number) { return [number](PeerProjection& p) { p.addContact(number); }; };
const auto approveOf = [](QString number) { return [number](PeerProjection& p) { p.approve(number); }; };
const QList<bool> kNoBusy{};
// The action took the busy flag and gave it back. In the refusal rows this tells a check made
// inside the mutation from one made before it, which leaves kNoBusy.
const QList<bool> kBriefBusy{true, false};

// The rows also pin the order of the checks. A missing request is reported even while busy, so
// ApproveWithoutRequestEvenWhileBusy expects RequestUpdateFailed and not ActionBusy. Adding checks
// the connection before it takes the busy flag, while approving and blocking find the lost path
// after taking it, hence kNoBusy against kBriefBusy. A malformed number such as "042" or
// "../4200002" is caught inside the mutation, with the action's label, before any request is sent.
INSTANTIATE_TEST_SUITE_P(
    Rules, ContactRefusalTest,
    ::testing::Values(
        Refusal{"AddBlank", Before::Idle, add(QStringLiteral("  \t ")), {true, T::EnterNumber, T::None}, kNoBusy},
        Refusal{"AddWhileBusy", Before::Busy, add(kNumberB), {true, T::WaitForOperation, T::None}, kNoBusy},
        Refusal{"ApproveWhileBusy", Before::Busy, approveOf(kNumberC), {true, T::ActionBusy, T::None}, kNoBusy},
        Refusal{"RejectWhileBusy", Before::Busy, [](PeerProjection& p) { p.reject(kNumberC); },
                {true, T::ActionBusy, T::None}, kNoBusy},
        Refusal{"BlockWhileBusy", Before::Busy, [](PeerProjection& p) { p.setBlocked(kNumberB, true); },
                {true, T::ActionBusy, T::None}, kNoBusy},
        Refusal{"DeleteWhileBusy", Before::Busy, [](PeerProjection& p) { p.deleteContact(kNumberB); },
                {true, T::ActionBusy, T::None}, kNoBusy},
        Refusal{"ApproveWithoutRequestEvenWhileBusy", Before::Busy, approveOf(kNumberB),
                {true, T::RequestUpdateFailed, T::None}, kNoBusy},
        Refusal{"ApproveRevisionZero", Before::CachedRequest, approveOf(kNumberD), {true, T::RequestUpdateFailed, T::None},
                kNoBusy},
        Refusal{"RejectWithoutRequest", Before::Idle, [](PeerProjection& p) { p.reject(kNumberE); },
                {true, T::RequestUpdateFailed, T::None}, kNoBusy},
        Refusal{"AddPathLostBeforeBusy", Before::PathLost, add(kNumberE), {true, T::NoConnection, T::None}, kNoBusy},
        Refusal{"ApprovePathLostInsideTheMutation", Before::PathLost, approveOf(kNumberC),
                {true, T::NoConnection, T::None}, kBriefBusy},
        Refusal{"AddRecovering", Before::Recovering, add(kNumberE), {true, T::ConnectionRecovering, T::None}, kNoBusy},
        Refusal{"BlockRecovering", Before::Recovering, [](PeerProjection& p) { p.setBlocked(kNumberB, true); },
                {true, T::ConnectionRecovering, T::None}, kBriefBusy},
        Refusal{"AddNumberNotCanonical", Before::Idle, add(QStringLiteral("042")),
                {true, T::CheckNumber, T::ContactRequestLabel}, kBriefBusy},
        Refusal{"DeleteNumberNotCanonical", Before::Idle,
                [](PeerProjection& p) { p.deleteContact(QStringLiteral("../4200002")); },
                {true, T::CheckNumber, T::DeleteContactLabel}, kBriefBusy}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// ---- Each action's request and success ----

struct Success {
    // Also becomes the suffix of the generated test name, so it must be unique in its suite and
    // hold letters, digits or underscores.
    const char* name;
    std::function<void(PeerProjection&)> act;
    // Method and target do double duty: the scripted service recognises the change by them, and
    // the test compares them with the last request sent.
    QByteArray method;
    QByteArray target;
    QByteArray ifMatch;  // empty: no relation headers
    QByteArray answer;
    PeerNotice notice;  // error false; code None: no notice
};

void PrintTo(const Success& success, std::ostream* out) {
    *out << success.name;
}

class ContactSuccessTest : public ContactMutationsTest, public ::testing::WithParamInterface<Success> {};

// The service is scripted so that its contact list changes at the moment it answers the action. A
// view without contacts at the end therefore proves a fetch made after the change, since the
// earlier list still held B.
TEST_P(ContactSuccessTest, SendsItsRequestThenSaysSoAndShowsTheFreshLists) {
    const Success& c = GetParam();
    std::unique_ptr<PeerProjection> projection = loaded();
    const QByteArray afterContacts = jsonAnswer(200, itemsBody({}));
    respond = [&](const RecordedRequest& request) -> std::optional<QByteArray> {
        // The prefix is 20 characters long, so mid(20) of "/v1/users/by-number/4200005" is
        // "4200005" and the lookup names the number that was asked for. Its revision 7 must come
        // back in the add's If-Match as "relation-7".
        if (request.target.startsWith("/v1/users/by-number/")) {
            return jsonAnswer(200, lookupBody(QString::fromUtf8(request.target.mid(20)), QStringLiteral("E"), 7));
        }
        if (request.method == c.method && request.target == c.target) {
            contactsAnswer = afterContacts;  // the service's lists change with the action
            return c.answer;
        }
        return std::nullopt;
    };
    const int chatsBefore = requestsTo("/v1/chats");
    busyChanges.clear();
    c.act(*projection);
    ASSERT_TRUE(settled(*projection));

    const QList<RecordedRequest> sent = actionRequests();
    ASSERT_FALSE(sent.isEmpty());
    // The last one, because an add sends its lookup first. The list fetches that follow the change
    // are already filtered out.
    const RecordedRequest& change = sent.last();
    EXPECT_EQ(change.method, c.method);
    EXPECT_EQ(change.target, c.target);
    EXPECT_EQ(change.header("If-Match"), c.ifMatch);
    // The two headers go together: a change bound to a relation revision carries both, and
    // blocking or unblocking carries neither. For those rows the line above compares with an empty
    // header value.
    EXPECT_EQ(change.hasHeader("Idempotency-Key"), !c.ifMatch.isEmpty());
    if (c.notice.code == T::None) {
        EXPECT_TRUE(notices.isEmpty());
    } else {
        EXPECT_EQ(notices, QList<PeerNotice>{c.notice});
    }
    // One busy period covers the whole action, even for an add that makes a lookup and a POST.
    EXPECT_EQ(busyChanges, kBriefBusy);
    EXPECT_TRUE(contactViews.last().contacts.isEmpty()) << "the lists fetched after the change are shown";
    EXPECT_GT(requestsTo("/v1/chats"), chatsBefore) << "the chat list follows a relation change";
    const PeerProjectionProbe probe(*projection);
    // An action counts as one mutation however many requests it needed.
    EXPECT_EQ(probe.mutationCounter(), 1u);
}

// The revisions come from three places: 7 from the scripted lookup for a number not yet listed, 5
// from C's listed request, and 2 from B's listed contact. Deletion is the one success here without
// a notice.
INSTANTIATE_TEST_SUITE_P(
    Actions, ContactSuccessTest,
    ::testing::Values(
        Success{"AddLooksUpFirst", add(kNumberE), "POST", "/v1/contacts", "\"relation-7\"",
                jsonAnswer(201, contactBody(kNumberE)), {false, T::ContactRequestSent, T::None}},
        Success{"Approve", approveOf(kNumberC), "POST", "/v1/contact-requests/4200003/approve", "\"relation-5\"",
                jsonAnswer(200, contactBody(kNumberC)), {false, T::RequestApproved, T::None}},
        Success{"Reject", [](PeerProjection& p) { p.reject(kNumberC); }, "POST",
                "/v1/contact-requests/4200003/reject", "\"relation-5\"", jsonAnswer(200, kOk),
                {false, T::RequestRejected, T::None}},
        Success{"Block", [](PeerProjection& p) { p.setBlocked(kNumberB, true); }, "POST", "/v1/contacts/4200002/block",
                "", jsonAnswer(200, kOk), {false, T::UserBlocked, T::None}},
        Success{"Unblock", [](PeerProjection& p) { p.setBlocked(kNumberB, false); }, "POST",
                "/v1/contacts/4200002/unblock", "", jsonAnswer(200, kOk), {false, T::UserUnblocked, T::None}},
        Success{"DeleteAtTheListedRevisionSaysNothing", [](PeerProjection& p) { p.deleteContact(kNumberB); }, "DELETE",
                "/v1/contacts/4200002", "\"relation-2\"", jsonAnswer(200, kOk), {false, T::None, T::None}}),
    [](const ::testing::TestParamInfo<Success>& info) { return std::string(info.param.name); });

// ---- Failed calls ----

struct Failure {
    const char* name;
    std::function<void(PeerProjection&)> act;
    QByteArray route;  // "METHOD target" of the request answered with `answer`
    QByteArray answer;
    // Compared as a whole list, so a second notice for the same failure fails the row.
    QList<PeerNotice> notices;
    int sessionChecks;
};

void PrintTo(const Failure& failure, std::ostream* out) {
    *out << failure.name;
}

class ContactFailureTest : public ContactMutationsTest, public ::testing::WithParamInterface<Failure> {};

// One request of the action gets the row's answer and the rest succeed, so the failure can be
// placed at the lookup or at the change that follows it.
TEST_P(ContactFailureTest, IsOneNoticeLabelledWithTheAction) {
    const Failure& c = GetParam();
    std::unique_ptr<PeerProjection> projection = loaded();
    respond = [&](const RecordedRequest& request) -> std::optional<QByteArray> {
        // Tested before the general lookup answer, so a row whose route is itself a lookup, such
        // as "GET /v1/users/by-number/4200005", can make that lookup fail.
        if (request.method + ' ' + request.target == c.route) return c.answer;
        if (request.target.startsWith("/v1/users/by-number/")) {
            return jsonAnswer(200, lookupBody(QString::fromUtf8(request.target.mid(20))));
        }
        return std::nullopt;
    };
    const ContactsView before = contactViews.last();
    c.act(*projection);
    ASSERT_TRUE(settled(*projection));
    EXPECT_EQ(notices, c.notices);
    EXPECT_EQ(sessionChecks, c.sessionChecks);
    // Holds even if the lists are fetched again, because contactsAnswer is left as it was and
    // gives an equal view.
    EXPECT_EQ(contactViews.last(), before) << "nothing changed, so the lists stay";
}

const auto addE = add(kNumberE);
const QByteArray kAddTarget = "POST /v1/contacts";
constexpr PeerText kAddLabel = T::ContactRequestLabel;

// Two rows share status 409 and differ in the error code alone, so the code picks the text there.
// For 503 the code is a meaningless "X" and the status decides. A lookup answered 200 with nobody
// in it reads the same as a 404. The route "none" has no space and so can never equal a method and
// target: the deletion of an unlisted number fails without a scripted error.
INSTANTIATE_TEST_SUITE_P(
    Answers, ContactFailureTest,
    ::testing::Values(
        Failure{"RequestIncoming", addE, kAddTarget, jsonAnswer(409, errorBody("AUTHORIZATION_REQUEST_INCOMING")),
                {{true, T::RequestIncoming, kAddLabel}}, 0},
        Failure{"AlreadySent", addE, kAddTarget, jsonAnswer(409, errorBody("AUTHORIZATION_REQUEST_ALREADY_EXISTS")),
                {{true, T::RequestAlreadySent, kAddLabel}}, 0},
        Failure{"LookupUserNotFound", addE, "GET /v1/users/by-number/4200005", jsonAnswer(404, errorBody("USER_NOT_FOUND")),
                {{true, T::UserNotFound, kAddLabel}}, 0},
        Failure{"LookupFindsNobody", addE, "GET /v1/users/by-number/4200005", jsonAnswer(200, lookupBody({})),
                {{true, T::UserNotFound, kAddLabel}}, 0},
        Failure{"RateLimited", addE, kAddTarget, jsonAnswer(429, errorBody("RATE_LIMITED")),
                {{true, T::TooManyAttempts, kAddLabel}}, 0},
        Failure{"Unavailable", addE, kAddTarget, jsonAnswer(503, errorBody("X")),
                {{true, T::ContactsUnavailable, kAddLabel}}, 0},
        Failure{"ApproveWithdrawn", approveOf(kNumberC), "POST /v1/contact-requests/4200003/approve",
                jsonAnswer(404, errorBody("AUTHORIZATION_REQUEST_NOT_FOUND")),
                {{true, T::RequestAlreadyHandled, T::ApproveLabel}}, 0},
        Failure{"BlockRefused", [](PeerProjection& p) { p.setBlocked(kNumberB, true); }, "POST /v1/contacts/4200002/block",
                jsonAnswer(403, errorBody("RELATION_BLOCKED")), {{true, T::ContactUnchangeable, T::BlockLabel}}, 0},
        Failure{"DeleteSomeoneNotListed", [](PeerProjection& p) { p.deleteContact(kNumberE); }, "none", QByteArray(),
                {{true, T::ContactUpdateFailed, T::DeleteContactLabel}}, 0}),
    [](const ::testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

// Kept apart from the failure table because a 401 expects no notice, and because session checks
// must be told apart by who asked for them.
TEST_F(ContactMutationsTest, ARefusedSignInSaysNothingAndAsksForOneSessionCheck) {
    std::unique_ptr<PeerProjection> projection = loaded();
    respond = [&](const RecordedRequest& request) -> std::optional<QByteArray> {
        if (request.method == "POST" && request.target == "/v1/contacts/4200002/block") {
            return jsonAnswer(401, errorBody("UNAUTHORIZED"));
        }
        return std::nullopt;
    };
    // The list passes that follow the mutation find the sign-in gone and ask as well; the
    // mutation's own call asks once, while it still holds the contacts.
    const PeerProjectionProbe probe(*projection);
    int checksOfTheAction = 0;
    // A hold on the contacts refresh marks the time in which the mutation is running. A check
    // asked for with no hold belongs to a later list pass and adds nothing, so the expected total
    // is exactly 1.
    onSessionCheck = [&] { checksOfTheAction += probe.contactsRefresh().holds() > 0 ? 1 : 0; };
    busyChanges.clear();
    projection->setBlocked(kNumberB, true);
    ASSERT_TRUE(runUntil([&] { return busyChanges == kBriefBusy; }, kContactMutationDeadlineMs, "action ended"));
    // Leaves time for a late notice or a second check before both are compared.
    kit::testing::runFor(100);
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(checksOfTheAction, 1);
}

// ---- The lookup's revision, the refresh after a success ----

TEST_F(ContactMutationsTest, AddingTheNumberJustFoundSendsItsRevisionWithoutAnotherLookup) {
    // The lookup answers with revision 9, which appears nowhere else in the set-up, so
    // "relation-9" in the later POST can only stem from this lookup.
    std::unique_ptr<PeerProjection> projection = loaded();
    respond = [&](const RecordedRequest& request) -> std::optional<QByteArray> {
        if (request.target.startsWith("/v1/users/by-number/")) {
            return jsonAnswer(200, lookupBody(QString::fromUtf8(request.target.mid(20)), QStringLiteral("E"), 9));
        }
        if (request.target == "/v1/contacts" && request.method == "POST") return jsonAnswer(201, contactBody(kNumberE));
        return std::nullopt;
    };
    projection->findContact(kNumberE);
    ASSERT_TRUE(settled(*projection));
    ASSERT_EQ(lookupViews.last().kind, Peer::LookupKind::Found);
    // The surrounding spaces are deliberate: the number must be trimmed before it is compared with
    // the one just found, or a second lookup would be sent.
    projection->addContact(QStringLiteral(" 4200005 "));
    ASSERT_TRUE(settled(*projection));
    QList<QByteArray> sent;
    for (const RecordedRequest& request : actionRequests()) sent.append(request.method + " " + request.target);
    EXPECT_EQ(sent, (QList<QByteArray>{"GET /v1/users/by-number/4200005", "POST /v1/contacts"}));
    EXPECT_EQ(actionRequests().last().header("If-Match"), "\"relation-9\"");
    EXPECT_EQ(notices, (QList<PeerNotice>{{false, T::ContactRequestSent, T::None}}));
}

TEST_F(ContactMutationsTest, AFailedRefreshAfterASuccessSaysSoKeepsTheListAndRefreshesAgain) {
    std::unique_ptr<PeerProjection> projection = loaded();
    respond = [&](const RecordedRequest& request) -> std::optional<QByteArray> {
        if (request.target == "/v1/contact-requests/4200003/approve") {
            // Switched while the approval is being answered, so the approval itself succeeds and
            // the contacts fetch right after it is the first to get the 503.
            contactsAnswer = jsonAnswer(503, errorBody("X"));
            return jsonAnswer(200, contactBody(kNumberC));
        }
        return std::nullopt;
    };
    const ContactsView before = contactViews.last();
    const int contactFetches = requestsTo("/v1/contacts");
    projection->approve(kNumberC);
    ASSERT_TRUE(noticed(2));
    EXPECT_EQ(notices, (QList<PeerNotice>{{false, T::RequestApproved, T::None},
                                          {true, T::ContactListRefreshFailed, T::ApproveLabel}}));
    // C's request is still shown although it was approved: a failed refresh must keep the last
    // good view and not empty it.
    EXPECT_EQ(contactViews.last(), before);
    // The contacts pass asked for after the mutation fails too and retries until the service answers.
    ASSERT_TRUE(awaitRequests("/v1/contacts", contactFetches + 2));
    // An empty list differs from the kept view, which holds B, so the wait below cannot be met by
    // the old contacts.
    contactsAnswer = jsonAnswer(200, itemsBody({}));
    ASSERT_TRUE(
        runUntil([&] { return contactViews.last().contacts.isEmpty(); }, kContactMutationDeadlineMs, "fresh contacts"));
    EXPECT_EQ(notices.size(), 2) << "the passes say nothing about a Ready list";
}

TEST_F(ContactMutationsTest, ARunningContactsPassIsAbandonedForTheMutationAndRunsAgainAfterIt) {
    std::unique_ptr<PeerProjection> projection = loaded();
    const PeerProjectionProbe probe(*projection);
    // Cleared by the first contacts GET it silences. Later fetches get the normal answer, without
    // which the mutation's own refresh could not finish.
    bool silenceContacts = true;
    respond = [&](const RecordedRequest& request) -> std::optional<QByteArray> {
        if (request.target == "/v1/contacts" && request.method == "GET" && silenceContacts) {
            silenceContacts = false;
            return QByteArray();  // the pass waits for an answer that never comes
        }
        if (request.target == "/v1/contacts/4200002/block") return jsonAnswer(200, kOk);
        return std::nullopt;
    };
    const int contactFetches = requestsTo("/v1/contacts");
    projection->refreshLists();
    // The silenced fetch has to be under way before the block starts, or there would be no running
    // pass to abandon.
    ASSERT_TRUE(awaitRequests("/v1/contacts", contactFetches + 1));
    ASSERT_TRUE(probe.contactsRefresh().running());

    projection->setBlocked(kNumberB, true);
    // Checked straight after the call, without running the event loop, so the pass must be gone by
    // the time setBlocked returns. The hold then keeps a new pass from competing with the
    // mutation's own refresh.
    EXPECT_FALSE(probe.contactsRefresh().running()) << "the pass is destroyed when the mutation starts";
    EXPECT_EQ(probe.contactsRefresh().holds(), 1);
    ASSERT_TRUE(settled(*projection));
    EXPECT_EQ(notices, (QList<PeerNotice>{{false, T::UserBlocked, T::None}}));
    // The abandoned fetch, the mutation's own refresh, and the pass run again after the hold.
    EXPECT_EQ(requestsTo("/v1/contacts"), contactFetches + 3);
    // The hold must be given back when the mutation ends, because the repeated pass waits for
    // that.
    EXPECT_EQ(probe.contactsRefresh().holds(), 0);
}

}  // namespace
}  // namespace vesk::app
