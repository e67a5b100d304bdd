// The contact client's reading calls against a scripted TLS server: the three lists (taken whole
// or not at all), the lookup with its argument check, the status table and the busy rule.
#include "kit/catalog/catalog_fixture.h"
#include "kit/catalog/contact_answers.h"
#include "kit/catalog/contact_client.h"
#include "kit/limits.h"

#include <gtest/gtest.h>

namespace vesk::kit {
namespace {

using testing::CatalogFixture;
using testing::errorBody;
using testing::list;
using testing::replaced;

// The letters are lower case on purpose: the first list test sends this id in upper case and
// expects the record to hold it in this form. The avatar case borrows it as a well-formed avatar
// id.
constexpr char kContactChat[] = "0c0c0c0c-0000-4000-8000-00000000000c";

// Gives one complete, valid contact as JSON text. The cases derive their variants by replacing
// pieces of this text, so a change to spacing, member order or values here has to be carried into
// the search strings they pass to replaced().
QByteArray contactItem(const QByteArray& number = "4200002") {
    return "{\"number\":\"" + number +
           "\",\"displayName\":\"Bob\",\"alias\":\"Bobby\",\"online\":false,\"chatId\":\"" + kContactChat +
           "\",\"messageSendDecision\":{\"code\":\"allowed\",\"relationRevision\":2,\"decisionVersion\":3}}";
}

// Unlike a contact, a request has no alias or chat id, and its relation revision sits at the top
// level instead of inside a send decision.
QByteArray requestItem(const QByteArray& number = "4200002") {
    return "{\"number\":\"" + number +
           "\",\"displayName\":\"Bob\",\"online\":true,\"requestedAt\":\"2026-01-02T03:04:05.000000Z\","
           "\"relationRevision\":1}";
}

// The alias is present but empty, which the reader accepts; one case below turns it into null,
// which it refuses.
QByteArray blockedItem(const QByteArray& number = "4200002") {
    return "{\"number\":\"" + number +
           "\",\"displayName\":\"Bob\",\"alias\":\"\",\"blockedAt\":\"2026-01-02T03:04:05.000000Z\"}";
}

// Each test follows one pattern: answer() scripts the server's reply, which stays in force until
// it is replaced, run() drives a call to its end, and requests() holds what the server received so
// far. The calls share the contacts client, whose busy flag shows whether one of them still
// occupies it.
class ContactClientTest : public CatalogFixture {};

TEST_F(ContactClientTest, TheContactListIsReadWholeWithEveryField) {
    // The first item carries its chat id in upper case. The second loses the whole chatId member
    // together with its leading comma, so the text stays valid JSON and only the absence is
    // tested.
    answer(200, list({replaced(contactItem(), kContactChat, "0C0C0C0C-0000-4000-8000-00000000000C"),
                      replaced(replaced(contactItem("4200003"), ",\"chatId\":\"" + QByteArray(kContactChat) + "\"", ""),
                               "\"code\":\"allowed\"", "\"code\":\"request_pending\"")}));
    const ContactListResult result = run(fetchContacts(contacts));
    ASSERT_TRUE(result.contacts);
    ASSERT_EQ(result.contacts->size(), 2);
    // The id comes back in lower case although it was sent in upper case, so ids can be compared
    // as plain text later. The 2 is the relation revision and the 3 the decision version, both
    // taken from inside messageSendDecision.
    EXPECT_EQ(result.contacts->at(0),
              (ContactRecord{QStringLiteral("4200002"), QStringLiteral("Bob"), QStringLiteral("Bobby"), false,
                             PeerDecision::Allowed, 2, 3, QLatin1String(kContactChat), std::nullopt}));
    EXPECT_EQ(result.contacts->at(1).decision, PeerDecision::RequestPending);
    EXPECT_TRUE(result.contacts->at(1).conversationId.isEmpty());
    // The entry is keyed by the chat id and repeats the record's code, relation revision 2 and
    // decision version 3, in that order.
    EXPECT_EQ(contactSendDecision(result.contacts->at(0)),
              (ChatDecisionEntry{QLatin1String(kContactChat), SendDecisionCode::Allowed, 2, 3}));
    EXPECT_FALSE(contactSendDecision(result.contacts->at(1)));  // no chat

    const testing::RecordedRequest& request = requests().back();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/v1/contacts");
    EXPECT_EQ(request.header("Authorization"), "Bearer session-token-a");
    // The key belongs to the relation changes; a plain read goes out without one.
    EXPECT_FALSE(request.hasHeader("Idempotency-Key"));
}

// Kept outside the tests because the contact, request and blocked lists are all checked with it.
// An empty list counts as taken: the optional then holds a list of size 0.
struct ContactListCase {
    const char* name;
    QByteArray body;
    bool taken;  // false: Protocol
};

// Each refused body differs from a valid one in a single point, so a refusal can be traced to that
// point. No partial list is handed out, even where other items in the body are fine.
TEST_F(ContactClientTest, OneBadContactRefusesTheWholeList) {
    const QByteArray item = contactItem();
    // The table pins both sides of several rules. A display name of 255 bytes is taken and one of
    // 256 refused; a null chat id is taken like an absent one, while a number or a non-UUID text
    // refuses the list. An avatar needs its parts together, so a revision alone is refused. In the
    // duplicate case both items are valid by themselves, and only the repeated number makes the
    // list bad.
    const ContactListCase cases[] = {
        {"empty items", "{\"items\":[]}", true},
        {"no items", "{}", false},
        {"items not an array", "{\"items\":\"none\"}", false},
        {"no decision", list({replaced(item, ",\"messageSendDecision\":{\"code\":\"allowed\",\"relationRevision\":2,"
                                              "\"decisionVersion\":3}", "")}), false},
        {"online \"true\"", list({replaced(item, "\"online\":false", "\"online\":\"true\"")}), false},
        {"display name of 256 bytes",
         list({replaced(item, "\"displayName\":\"Bob\"", "\"displayName\":\"" + QByteArray(256, 'b') + "\"")}), false},
        {"display name of 255 bytes",
         list({replaced(item, "\"displayName\":\"Bob\"", "\"displayName\":\"" + QByteArray(255, 'b') + "\"")}), true},
        {"no alias", list({replaced(item, "\"alias\":\"Bobby\",", "")}), false},
        {"a number twice", list({item, contactItem()}), false},
        {"a number with a leading zero", list({contactItem("04200002")}), false},
        {"chat id null", list({replaced(item, "\"" + QByteArray(kContactChat) + "\"", "null")}), true},
        {"chat id a number", list({replaced(item, "\"" + QByteArray(kContactChat) + "\"", "7")}), false},
        {"chat id not a UUID", list({replaced(item, kContactChat, "chat-1")}), false},
        {"relation revision 0", list({replaced(item, "\"relationRevision\":2", "\"relationRevision\":0")}), false},
        {"a complete avatar", list({replaced(item, "\"online\":false", "\"online\":false,\"avatarId\":\"" +
                                                                          QByteArray(kContactChat) +
                                                                          "\",\"avatarRevision\":1,\"avatarUpdatedAt\":"
                                                                          "\"2026-01-01T00:00:00Z\"")}), true},
        {"half an avatar", list({replaced(item, "\"online\":false", "\"online\":false,\"avatarRevision\":1")}), false},
    };
    for (const ContactListCase& c : cases) {
        SCOPED_TRACE(c.name);
        answer(200, c.body);
        const ContactListResult result = run(fetchContacts(contacts));
        // Presence is what tells the results apart, not size: the body with an empty items array
        // must still give a list.
        EXPECT_EQ(result.contacts.has_value(), c.taken);
        if (!c.taken) {
            EXPECT_EQ(result.outcome, ContactOutcome::Protocol);
        }
        // Checked for refused bodies too, because a client left busy would turn the next case's
        // outcome into Busy.
        EXPECT_FALSE(contacts.busy);
    }
}

// An unfamiliar code is the exception to the whole-or-nothing rule: it lowers that one record and
// leaves the list usable, whereas a missing decision refuses everything.
TEST_F(ContactClientTest, AnUnknownDecisionCodeIsNotAuthorizedWithVersionZeroAndOneLogLine) {
    // The unknown code comes first and a normal contact second, so the test also shows that
    // reading goes on after the lowered record.
    answer(200, list({replaced(contactItem(), "\"code\":\"allowed\"", "\"code\":\"muted\""), contactItem("4200003")}));
    const ContactListResult result = run(fetchContacts(contacts));
    ASSERT_TRUE(result.contacts);
    const ContactRecord& record = result.contacts->at(0);
    EXPECT_EQ(record.decision, PeerDecision::NotAuthorized);
    // The item did carry decision version 3. It is dropped along with the code it belonged to,
    // while relation revision 2 describes the relation itself and is kept.
    EXPECT_EQ(record.decisionVersion, 0);
    EXPECT_EQ(record.relationRevision, 2);
    // This record has a chat id, so it is the unread decision that withholds the entry here, not a
    // missing chat as in the first test.
    EXPECT_FALSE(contactSendDecision(record));
    EXPECT_TRUE(contactSendDecision(result.contacts->at(1)));
    // Comparing the whole list of lines proves there is exactly one, and that the normal contact
    // added none. The line names the kind of record but not the code or the number received.
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("record from a newer server: contact decision")});
}

TEST_F(ContactClientTest, RequestsAndBlockedPeopleAreReadWhole) {
    answer(200, list({requestItem(), requestItem("4200003")}));
    // This local hides the fixture's requests() for the rest of the test, which is why the
    // recorded requests are reached through this-> below.
    const ContactRequestListResult requests = run(fetchContactRequests(contacts));
    ASSERT_TRUE(requests.requests);
    EXPECT_EQ(requests.requests->at(0), (ContactRequestRecord{QStringLiteral("4200002"), QStringLiteral("Bob"), true,
                                                              QStringLiteral("2026-01-02T03:04:05.000000Z"), 1}));
    EXPECT_EQ(this->requests().back().target, "/v1/contact-requests");

    answer(200, list({blockedItem()}));
    const BlockedUserListResult blocked = run(fetchBlockedUsers(contacts));
    ASSERT_TRUE(blocked.blocked);
    EXPECT_EQ(blocked.blocked->at(0), (BlockedUserRecord{QStringLiteral("4200002"), QStringLiteral("Bob"), QString(""),
                                                         QStringLiteral("2026-01-02T03:04:05.000000Z")}));
    EXPECT_EQ(this->requests().back().target, "/v1/blocked-users");

    // Revision 1.0 equals 1 in value but is refused, so a revision has to be written as a plain
    // integer. The second body spells the member "item", which counts as having no items at all.
    const ContactListCase requestCases[] = {
        {"empty", "{\"items\":[]}", true},
        {"no items", "{\"item\":[]}", false},
        {"a number twice", list({requestItem(), requestItem()}), false},
        {"revision 0", list({replaced(requestItem(), "\"relationRevision\":1", "\"relationRevision\":0")}), false},
        {"revision 1.0", list({replaced(requestItem(), "\"relationRevision\":1", "\"relationRevision\":1.0")}), false},
        {"not a time", list({replaced(requestItem(), "2026-01-02T03:04:05.000000Z", "soon")}), false},
        {"online missing", list({replaced(requestItem(), "\"online\":true,", "")}), false},
    };
    for (const ContactListCase& c : requestCases) {
        SCOPED_TRACE(c.name);
        answer(200, c.body);
        const ContactRequestListResult result = run(fetchContactRequests(contacts));
        EXPECT_EQ(result.requests.has_value(), c.taken);
        if (!c.taken) {
            EXPECT_EQ(result.outcome, ContactOutcome::Protocol);
        }
    }
    // The last time has month 13: its shape looks right, yet it names no real date, so matching
    // the pattern of digits is not enough. A null alias is refused although an empty one is valid.
    const ContactListCase blockedCases[] = {
        {"empty", "{\"items\":[]}", true},
        {"items an object", "{\"items\":{}}", false},
        {"a number twice", list({blockedItem(), blockedItem()}), false},
        {"alias null", list({replaced(blockedItem(), "\"alias\":\"\"", "\"alias\":null")}), false},
        {"not a time", list({replaced(blockedItem(), "2026-01-02T03:04:05.000000Z", "2026-13-02T03:04:05Z")}), false},
    };
    for (const ContactListCase& c : blockedCases) {
        SCOPED_TRACE(c.name);
        answer(200, c.body);
        const BlockedUserListResult result = run(fetchBlockedUsers(contacts));
        EXPECT_EQ(result.blocked.has_value(), c.taken);
        if (!c.taken) {
            EXPECT_EQ(result.outcome, ContactOutcome::Protocol);
        }
    }
}

TEST_F(ContactClientTest, ALookupOfAMalformedNumberIsInvalidUnsent) {
    // A valid answer is scripted so that a number wrongly let through would show up as a success
    // and as a recorded request.
    answer(200, "{\"exists\":false}");
    // The values cover a leading zero, zero itself, empty text, an inner space and 20 digits. The
    // last has only 19 digits but is one above the largest signed 64-bit value,
    // 9223372036854775807, so a check of length alone would let it pass.
    for (const QString& number : {QStringLiteral("0123"), QStringLiteral("0"), QString(), QStringLiteral("42 2"),
                                 QStringLiteral("12345678901234567890"), QStringLiteral("9223372036854775808")}) {
        SCOPED_TRACE(number.toStdString());
        const UserLookupResult result = run(lookUpUserByNumber(contacts, number));
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.outcome, ContactOutcome::Invalid);
        EXPECT_FALSE(contacts.busy);
    }
    // Requests add up over the test, so this one check covers all the numbers above.
    EXPECT_TRUE(requests().isEmpty());
}

TEST_F(ContactClientTest, LookupAnswers) {
    // An empty user is expected both when nobody was found and when the answer was refused;
    // success is what separates the two.
    struct LookupCase {
        const char* name;
        QByteArray body;
        bool success;
        std::optional<FoundUser> user;
    };
    const QByteArray user = "\"user\":{\"number\":\"42\",\"displayName\":\"Bob\",\"online\":true}";
    // The trailing 0 is the relation revision a found user gets when the answer gives none.
    const FoundUser bob{QStringLiteral("42"), QStringLiteral("Bob"), true, 0};
    FoundUser bobAt3 = bob;
    bobAt3.relationRevision = 3;
    // The decision is read leniently and the user strictly. A decision that is absent, not an
    // object, or has a revision of null or 0 gives revision 0, but -1 and 1.5 refuse the answer. A
    // user object beside "exists":false is a contradiction and is refused, even when it is empty.
    const LookupCase cases[] = {
        {"nobody", "{\"exists\":false}", true, std::nullopt},
        {"nobody with a null user", "{\"exists\":false,\"user\":null}", true, std::nullopt},
        {"nobody with a user", "{\"exists\":false,\"user\":{}}", false, std::nullopt},
        {"exists not a boolean", "{\"exists\":\"true\"," + user + "}", false, std::nullopt},
        {"found without a decision", "{\"exists\":true," + user + "}", true, bob},
        {"found with a revision", "{\"exists\":true," + user + ",\"messageSendDecision\":{\"relationRevision\":3}}",
         true, bobAt3},
        {"revision null", "{\"exists\":true," + user + ",\"messageSendDecision\":{\"relationRevision\":null}}", true,
         bob},
        {"revision 0", "{\"exists\":true," + user + ",\"messageSendDecision\":{\"relationRevision\":0}}", true, bob},
        {"decision not an object", "{\"exists\":true," + user + ",\"messageSendDecision\":5}", true, bob},
        {"revision -1", "{\"exists\":true," + user + ",\"messageSendDecision\":{\"relationRevision\":-1}}", false,
         std::nullopt},
        {"revision 1.5", "{\"exists\":true," + user + ",\"messageSendDecision\":{\"relationRevision\":1.5}}", false,
         std::nullopt},
        {"found without a user", "{\"exists\":true}", false, std::nullopt},
        {"number with a leading zero",
         "{\"exists\":true,\"user\":{\"number\":\"042\",\"displayName\":\"Bob\",\"online\":true}}", false,
         std::nullopt},
        {"number as a JSON number", "{\"exists\":true,\"user\":{\"number\":42,\"displayName\":\"Bob\",\"online\":true}}",
         false, std::nullopt},
        {"online missing", "{\"exists\":true,\"user\":{\"number\":\"42\",\"displayName\":\"Bob\"}}", false,
         std::nullopt},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        answer(200, c.body);
        const UserLookupResult result = run(lookUpUserByNumber(contacts, QStringLiteral("42")));
        EXPECT_EQ(result.success, c.success);
        // Compared on refusals too, so that a half-read user cannot leak out of a failed lookup.
        EXPECT_EQ(result.user, c.user);
        if (!c.success) {
            EXPECT_EQ(result.outcome, ContactOutcome::Protocol);
        }
    }
    EXPECT_EQ(requests().back().method, "GET");
    EXPECT_EQ(requests().back().target, "/v1/users/by-number/42");
}

TEST_F(ContactClientTest, AFetchDuringALookupIsBusyAndUnsent) {
    stall();
    // The task is started by hand instead of through run(), which would wait for an answer that is
    // not coming.
    Task<UserLookupResult> lookup = lookUpUserByNumber(contacts, QStringLiteral("42"));
    lookup.start();
    // Waiting until the server has seen the lookup fixes the count at 1 before the other calls, so
    // the later count can only change if one of them sends something.
    ASSERT_TRUE(testing::runUntil([this] { return requests().size() == 1; }, testing::kCatalogDeadlineMs, "lookup"));
    EXPECT_EQ(run(fetchContacts(contacts)).outcome, ContactOutcome::Busy);
    EXPECT_EQ(run(fetchContactRequests(contacts)).outcome, ContactOutcome::Busy);
    EXPECT_EQ(run(fetchBlockedUsers(contacts)).outcome, ContactOutcome::Busy);
    // The number 0 is malformed, yet the outcome is Busy and not Invalid: the busy check comes
    // before the argument check.
    EXPECT_EQ(run(lookUpUserByNumber(contacts, QStringLiteral("0"))).outcome, ContactOutcome::Busy);
    EXPECT_EQ(requests().size(), 1);
    EXPECT_TRUE(contacts.busy);
    // Assigning an empty task destroys the suspended lookup. That alone must free the client,
    // since no answer will ever finish the call.
    lookup = Task<UserLookupResult>();
    EXPECT_FALSE(contacts.busy);
}

TEST_F(ContactClientTest, StatusesOfTheReadingCalls) {
    struct StatusCase {
        int status;
        QByteArray body;
        ContactOutcome outcome;
    };
    // For 403 and 404 the status and the exact error code decide together: the lower-case spelling
    // is Protocol, and so are codes that only the relation changes understand. For 408, 425 and
    // 503 the status is enough without a body. A 201 is Protocol even though its body is a valid
    // empty list.
    const StatusCase cases[] = {
        {201, list({}), ContactOutcome::Protocol},
        {204, {}, ContactOutcome::Protocol},
        {400, errorBody("INVALID_INPUT"), ContactOutcome::Invalid},
        {403, errorBody("DEVICE_NOT_BOUND"), ContactOutcome::DeviceNotBound},
        {403, errorBody("RELATION_BLOCKED"), ContactOutcome::RelationBlocked},
        {403, errorBody("device_not_bound"), ContactOutcome::Protocol},
        {404, errorBody("USER_NOT_FOUND"), ContactOutcome::UserNotFound},
        {404, errorBody("AUTHORIZATION_REQUEST_NOT_FOUND"), ContactOutcome::Protocol},
        {409, errorBody("AUTHORIZATION_REQUEST_INCOMING"), ContactOutcome::Protocol},
        {408, {}, ContactOutcome::Unavailable},
        {425, {}, ContactOutcome::Unavailable},
        {429, errorBody("RATE_LIMITED"), ContactOutcome::RateLimited},
        {503, {}, ContactOutcome::Unavailable},
        {412, errorBody("RELATION_REVISION_CONFLICT"), ContactOutcome::Protocol},
    };
    for (const StatusCase& c : cases) {
        // The body is traced as well because 403 and 404 occur more than once with different
        // codes.
        SCOPED_TRACE(c.status);
        SCOPED_TRACE(c.body.toStdString());
        answer(c.status, c.body);
        EXPECT_EQ(run(fetchContacts(contacts)).outcome, c.outcome);
        EXPECT_EQ(run(fetchContactRequests(contacts)).outcome, c.outcome);
        EXPECT_EQ(run(fetchBlockedUsers(contacts)).outcome, c.outcome);
        EXPECT_EQ(run(lookUpUserByNumber(contacts, QStringLiteral("42"))).outcome, c.outcome);
    }
    // None of the statuses above may end the session, in contrast to the 401 in the next test.
    EXPECT_TRUE(signedIn());
}

TEST_F(ContactClientTest, A401IsReportedOnceAndSignedOutSendsNothing) {
    answer(401, errorBody("UNAUTHORIZED"));
    EXPECT_EQ(run(fetchContacts(contacts)).outcome, ContactOutcome::Unauthorized);
    EXPECT_FALSE(signedIn());
    EXPECT_EQ(requests().size(), 1);

    // The count stays at 1, so this Unauthorized comes from the client noticing that it is signed
    // out, not from the 401 still scripted. A different call is used to show that the state is
    // shared.
    EXPECT_EQ(run(lookUpUserByNumber(contacts, QStringLiteral("42"))).outcome, ContactOutcome::Unauthorized);
    EXPECT_EQ(requests().size(), 1);
}

TEST_F(ContactClientTest, AnswersOverTheirBoundAreUnavailable) {
    // Trailing spaces are legal after a JSON value, so the body would parse; its size is the only
    // thing wrong with it. The result is Unavailable, not the Protocol given for a malformed body.
    answer(200, list({contactItem()}) + QByteArray(kListResponseBound, ' '));
    EXPECT_EQ(run(fetchContacts(contacts)).outcome, ContactOutcome::Unavailable);
    // The lookup's bound is the default one; a list-sized answer is over it.
    answer(200, "{\"exists\":false}" + QByteArray(kDefaultResponseBound, ' '));
    EXPECT_EQ(run(lookUpUserByNumber(contacts, QStringLiteral("42"))).outcome, ContactOutcome::Unavailable);
    // The same amount of padding that failed the lookup passes here, which shows that lists have a
    // larger bound of their own and that the spaces themselves do no harm.
    answer(200, list({contactItem()}) + QByteArray(kDefaultResponseBound, ' '));
    EXPECT_TRUE(run(fetchContacts(contacts)).contacts);
}

}  // namespace
}  // namespace vesk::kit
