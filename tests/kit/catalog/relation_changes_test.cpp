// The relation changes against a scripted TLS server: the exact requests with their relation
// headers, the arguments refused before sending, and each call's answers and error codes.
#include "kit/catalog/catalog_fixture.h"
#include "kit/catalog/relation_changes.h"
#include "kit/http/value_checks.h"

#include <gtest/gtest.h>

#include <functional>

namespace vesk::kit {
namespace {

using testing::CatalogFixture;
using testing::errorBody;

// Lets one table or loop drive all six changes although their functions take different arguments.
enum class Change { Add, Approve, Reject, Remove, Block, Unblock };

// The switch has no default, so compilers that check enum switches can warn when an enumerator is
// added without a case. The return after it is there for a value outside the enum.
const char* nameOf(Change change) {
    switch (change) {
    case Change::Add: return "add";
    case Change::Approve: return "approve";
    case Change::Reject: return "reject";
    case Change::Remove: return "remove";
    case Change::Block: return "block";
    case Change::Unblock: return "unblock";
    }
    return "";
}

class RelationChangesTest : public CatalogFixture {
protected:
    // Runs the chosen call to its end and returns its result. The defaults are valid for every
    // kind, so a test passes only the argument it wants to vary. Block and Unblock take no
    // revision, and whatever is given here is ignored for them.
    ContactChangeResult change(Change kind, const QString& number = QStringLiteral("42"), std::int64_t revision = 1) {
        switch (kind) {
        case Change::Add: return run(addContactByNumber(contacts, number, revision));
        case Change::Approve: return run(approveContactRequest(contacts, number, revision));
        case Change::Reject: return run(rejectContactRequest(contacts, number, revision));
        case Change::Remove: return run(removeContact(contacts, number, revision));
        case Change::Block: return run(setUserBlocked(contacts, true, number));
        case Change::Unblock: return run(setUserBlocked(contacts, false, number));
        }
        return {};
    }
};

// Filled by hand: an enumerator missing here is skipped without notice by every loop over all
// changes.
constexpr Change kAll[] = {Change::Add, Change::Approve, Change::Reject, Change::Remove, Change::Block, Change::Unblock};

TEST_F(RelationChangesTest, EveryChangeSendsItsExactRequest) {
    struct Shape {
        Change change;
        std::int64_t revision;
        QByteArray method;
        QByteArray target;
        QByteArray body;
        QByteArray ifMatch;  // empty: no relation headers
    };
    // Only Add names the number in a JSON body; the others put it in the path and send no body.
    // Add may carry revision 0, and Remove uses the largest signed 64-bit value to show that the
    // tag writes it out in full. The zeros for Block and Unblock have no effect.
    const Shape shapes[] = {
        {Change::Add, 0, "POST", "/v1/contacts", "{\"number\":\"42\"}", "\"relation-0\""},
        {Change::Approve, 1, "POST", "/v1/contact-requests/42/approve", {}, "\"relation-1\""},
        {Change::Reject, 7, "POST", "/v1/contact-requests/42/reject", {}, "\"relation-7\""},
        {Change::Remove, 9223372036854775807, "DELETE", "/v1/contacts/42", {}, "\"relation-9223372036854775807\""},
        {Change::Block, 0, "POST", "/v1/contacts/42/block", {}, {}},
        {Change::Unblock, 0, "POST", "/v1/contacts/42/unblock", {}, {}},
    };
    // The changes succeed on different statuses and bodies, but a 500 gives Unavailable for each,
    // so one scripted answer serves the whole table while the requests are still recorded.
    answer(500, {});
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(nameOf(shape.change));
        // Requests of earlier rows stay recorded, so the count is compared with its value just
        // before the call. Exactly one more also shows that the 500 did not lead to a second
        // request before the call ended.
        const qsizetype before = requests().size();
        EXPECT_EQ(change(shape.change, QStringLiteral("42"), shape.revision).outcome, ContactOutcome::Unavailable);
        ASSERT_EQ(requests().size(), before + 1);
        const testing::RecordedRequest& request = requests().back();
        EXPECT_EQ(request.method, shape.method);
        EXPECT_EQ(request.target, shape.target);
        EXPECT_EQ(request.body, shape.body);
        EXPECT_EQ(request.header("Authorization"), "Bearer session-token-a");
        if (shape.ifMatch.isEmpty()) {
            EXPECT_FALSE(request.hasHeader("Idempotency-Key"));
            EXPECT_FALSE(request.hasHeader("If-Match"));
        } else {
            EXPECT_EQ(request.headerCount("Idempotency-Key"), 1);
            // The key is generated for each call and cannot be predicted, so only its form as a
            // UUID is checked.
            EXPECT_TRUE(isUuidText(QString::fromLatin1(request.header("Idempotency-Key"))));
            EXPECT_EQ(request.header("If-Match"), shape.ifMatch);
            // The key comes before the tag.
            EXPECT_LT(request.raw.indexOf("Idempotency-Key:"), request.raw.indexOf("If-Match:"));
        }
    }
}

// Two calls with equal arguments are two separate changes and need different keys. The tag depends
// on the revision alone: 3 gives "relation-3" both times, with the quotes as part of the header
// value.
TEST_F(RelationChangesTest, TwoAddsSendTwoKeysAndOneTag) {
    answer(201, "{\"contact\":{\"number\":\"42\"}}");
    EXPECT_TRUE(change(Change::Add, QStringLiteral("42"), 3).success);
    EXPECT_TRUE(change(Change::Add, QStringLiteral("42"), 3).success);
    ASSERT_EQ(requests().size(), 2);
    EXPECT_NE(requests()[0].header("Idempotency-Key"), requests()[1].header("Idempotency-Key"));
    EXPECT_EQ(requests()[0].header("If-Match"), "\"relation-3\"");
    EXPECT_EQ(requests()[1].header("If-Match"), "\"relation-3\"");
}

TEST_F(RelationChangesTest, RefusedArgumentsSendNothingAndLeaveTheClientFree) {
    // This body would be a success for several of the changes, so a bad argument that slipped
    // through could not pass for a refusal there.
    answer(200, "{\"ok\":true}");
    for (const Change kind : kAll) {
        SCOPED_TRACE(nameOf(kind));
        // Revision 1 is valid for every kind, so the number is the only possible cause: an inner
        // space, a leading zero, empty text and a minus sign.
        for (const QString& number : {QStringLiteral("4 2"), QStringLiteral("042"), QString(), QStringLiteral("-42")}) {
            const ContactChangeResult result = change(kind, number, 1);
            EXPECT_FALSE(result.success);
            EXPECT_EQ(result.outcome, ContactOutcome::Invalid);
            EXPECT_FALSE(contacts.busy);
        }
    }
    // Add refuses only negative revisions; its 0 is valid and goes out as "relation-0" in the
    // request test.
    EXPECT_EQ(change(Change::Add, QStringLiteral("42"), -1).outcome, ContactOutcome::Invalid);
    // These three act on a relation that already exists and need a revision of at least 1. Block
    // and Unblock are left out because they take none.
    for (const Change kind : {Change::Approve, Change::Reject, Change::Remove}) {
        SCOPED_TRACE(nameOf(kind));
        EXPECT_EQ(change(kind, QStringLiteral("42"), 0).outcome, ContactOutcome::Invalid);
        EXPECT_EQ(change(kind, QStringLiteral("42"), -1).outcome, ContactOutcome::Invalid);
    }
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_FALSE(contacts.busy);
    answer(200, "{\"ok\":true}");
    // Reject is used because a plain "ok" is its success answer. Its success after all the
    // refusals proves that none of them left the client occupied.
    EXPECT_TRUE(change(Change::Reject).success);
}

struct RelationAnswerCase {
    const char* name;
    Change change;
    int status;
    QByteArray body;
    std::optional<ContactOutcome> failure;  // none: success
};

// The same status and code can mean different things to different changes, so the error codes are
// judged per call and not by one common table.
TEST_F(RelationChangesTest, EachChangeTakesOnlyItsAnswers) {
    // The smallest contact that Add and Approve accept. They must get the contact back, while the
    // other four expect "ok" to be the boolean true; 1, "true" and false are refused.
    const QByteArray contact = "{\"contact\":{\"number\":\"42\"}}";
    // Some error answers count as success because the wanted state already holds:
    // USER_ALREADY_BLOCKED for Block and USER_NOT_BLOCKED for Unblock. Swapped, each is Protocol.
    // In the same way AUTHORIZATION_REQUEST_INCOMING has its own outcome for Add but is Protocol
    // for Approve. Names in the returned contact are optional, and a null display name is taken,
    // but the number must be the text that was asked for.
    const RelationAnswerCase cases[] = {
        {"add 201 with the contact", Change::Add, 201, contact, std::nullopt},
        {"add 201 with names", Change::Add, 201, "{\"contact\":{\"number\":\"42\",\"displayName\":\"Bob\",\"alias\":\"\"}}",
         std::nullopt},
        {"add 201 display name null", Change::Add, 201, "{\"contact\":{\"number\":\"42\",\"displayName\":null}}",
         std::nullopt},
        {"add 200", Change::Add, 200, contact, ContactOutcome::Protocol},
        {"add another number", Change::Add, 201, "{\"contact\":{\"number\":\"43\"}}", ContactOutcome::Protocol},
        {"add number as a JSON number", Change::Add, 201, "{\"contact\":{\"number\":42}}", ContactOutcome::Protocol},
        {"add display name 5", Change::Add, 201, "{\"contact\":{\"number\":\"42\",\"displayName\":5}}",
         ContactOutcome::Protocol},
        {"add alias of 256 bytes", Change::Add, 201,
         "{\"contact\":{\"number\":\"42\",\"alias\":\"" + QByteArray(256, 'a') + "\"}}", ContactOutcome::Protocol},
        {"add without contact", Change::Add, 201, "{\"ok\":true}", ContactOutcome::Protocol},
        {"add 409 ALREADY_EXISTS", Change::Add, 409, errorBody("AUTHORIZATION_REQUEST_ALREADY_EXISTS"),
         ContactOutcome::RequestAlreadyExists},
        {"add 409 INCOMING", Change::Add, 409, errorBody("AUTHORIZATION_REQUEST_INCOMING"),
         ContactOutcome::RequestIncoming},
        {"add 404 USER_NOT_FOUND", Change::Add, 404, errorBody("USER_NOT_FOUND"), ContactOutcome::UserNotFound},
        {"add 403 RELATION_BLOCKED", Change::Add, 403, errorBody("RELATION_BLOCKED"), ContactOutcome::RelationBlocked},
        {"add 412", Change::Add, 412, errorBody("RELATION_REVISION_CONFLICT"), ContactOutcome::Protocol},
        {"approve with the contact", Change::Approve, 200, contact, std::nullopt},
        {"approve with ok only", Change::Approve, 200, "{\"ok\":true}", ContactOutcome::Protocol},
        {"approve 404 REQUEST_NOT_FOUND", Change::Approve, 404, errorBody("AUTHORIZATION_REQUEST_NOT_FOUND"),
         ContactOutcome::RequestNotFound},
        {"approve 409 INCOMING", Change::Approve, 409, errorBody("AUTHORIZATION_REQUEST_INCOMING"),
         ContactOutcome::Protocol},
        {"approve 201", Change::Approve, 201, contact, ContactOutcome::Protocol},
        {"reject ok", Change::Reject, 200, "{\"ok\":true}", std::nullopt},
        {"reject ok 1", Change::Reject, 200, "{\"ok\":1}", ContactOutcome::Protocol},
        {"reject 404 REQUEST_NOT_FOUND", Change::Reject, 404, errorBody("AUTHORIZATION_REQUEST_NOT_FOUND"),
         ContactOutcome::RequestNotFound},
        {"reject 409", Change::Reject, 409, errorBody("AUTHORIZATION_REQUEST_ALREADY_EXISTS"), ContactOutcome::Protocol},
        {"remove ok", Change::Remove, 200, "{\"ok\":true}", std::nullopt},
        {"remove ok \"true\"", Change::Remove, 200, "{\"ok\":\"true\"}", ContactOutcome::Protocol},
        {"remove 404 REQUEST_NOT_FOUND", Change::Remove, 404, errorBody("AUTHORIZATION_REQUEST_NOT_FOUND"),
         ContactOutcome::Protocol},
        {"block ok", Change::Block, 200, "{\"ok\":true}", std::nullopt},
        {"block ok false", Change::Block, 200, "{\"ok\":false}", ContactOutcome::Protocol},
        {"block already blocked", Change::Block, 409, errorBody("USER_ALREADY_BLOCKED"), std::nullopt},
        {"block 404 USER_NOT_BLOCKED", Change::Block, 404, errorBody("USER_NOT_BLOCKED"), ContactOutcome::Protocol},
        {"block 404 USER_NOT_FOUND", Change::Block, 404, errorBody("USER_NOT_FOUND"), ContactOutcome::UserNotFound},
        {"block 409 another code", Change::Block, 409, errorBody("CONFLICT"), ContactOutcome::Protocol},
        {"unblock ok", Change::Unblock, 200, "{\"ok\":true}", std::nullopt},
        {"unblock not blocked", Change::Unblock, 404, errorBody("USER_NOT_BLOCKED"), std::nullopt},
        {"unblock 409 USER_ALREADY_BLOCKED", Change::Unblock, 409, errorBody("USER_ALREADY_BLOCKED"),
         ContactOutcome::Protocol},
        {"unblock 404 USER_NOT_FOUND", Change::Unblock, 404, errorBody("USER_NOT_FOUND"), ContactOutcome::UserNotFound},
        {"unblock 429", Change::Unblock, 429, {}, ContactOutcome::RateLimited},
    };
    for (const RelationAnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.status, c.body);
        // The default number is 42, which is why the bodies name 42 and the one naming 43 is
        // refused.
        const ContactChangeResult result = change(c.change);
        EXPECT_EQ(result.success, !c.failure);
        // On success the outcome still reads Invalid, so it says nothing by itself: success has to
        // be looked at first, and the outcome only after a failure.
        EXPECT_EQ(result.outcome, c.failure.value_or(ContactOutcome::Invalid));
        EXPECT_FALSE(contacts.busy);
    }
}

TEST_F(RelationChangesTest, StatusesEveryChangeShares) {
    struct StatusCase {
        int status;
        QByteArray body;
        ContactOutcome outcome;
    };
    // A 403 is understood only through its error code, so without a body it is Protocol. For 408,
    // 429 and 503 the status decides, whether the body is empty or carries an unfamiliar code such
    // as DOWN.
    const StatusCase cases[] = {
        {400, errorBody("INVALID_INPUT"), ContactOutcome::Invalid},
        {403, errorBody("DEVICE_NOT_BOUND"), ContactOutcome::DeviceNotBound},
        {403, {}, ContactOutcome::Protocol},
        {408, {}, ContactOutcome::Unavailable},
        {503, errorBody("DOWN"), ContactOutcome::Unavailable},
        {429, {}, ContactOutcome::RateLimited},
        {302, {}, ContactOutcome::Protocol},
    };
    for (const StatusCase& c : cases) {
        // Set once per status and served to all six changes in turn.
        answer(c.status, c.body);
        for (const Change kind : kAll) {
            SCOPED_TRACE(std::to_string(c.status) + " " + nameOf(kind));
            EXPECT_EQ(change(kind).outcome, c.outcome);
        }
    }
    // Checked once at the end: a sign-out caused by any of the rows would still show here.
    EXPECT_TRUE(signedIn());
}

TEST_F(RelationChangesTest, A401IsReportedOnEveryChange) {
    for (const Change kind : kAll) {
        SCOPED_TRACE(nameOf(kind));
        // Each 401 ends the session, so it has to be restored for every kind. Otherwise the later
        // changes would start signed out and the scripted answer would not be what they are tested
        // against.
        signIn();
        answer(401, errorBody("UNAUTHORIZED"));
        EXPECT_EQ(change(kind).outcome, ContactOutcome::Unauthorized);
        EXPECT_FALSE(signedIn());
    }
}

TEST_F(RelationChangesTest, AChangeWhileAnotherRunsIsBusyAndUnsent) {
    stall();
    Task<ContactChangeResult> block = setUserBlocked(contacts, true, QStringLiteral("42"));
    block.start();
    // The block must have reached the server before the others are tried, or the count of 1 below
    // would not prove that they sent nothing.
    ASSERT_TRUE(testing::runUntil([this] { return requests().size() == 1; }, testing::kCatalogDeadlineMs, "block"));
    for (const Change kind : kAll) {
        SCOPED_TRACE(nameOf(kind));
        // The number 0 would be Invalid on a free client; getting Busy shows that occupancy is
        // checked first, for a second Block as well.
        EXPECT_EQ(change(kind, QStringLiteral("0")).outcome, ContactOutcome::Busy);
    }
    EXPECT_EQ(requests().size(), 1);
    // Replacing the suspended task destroys it, and its destruction has to clear the busy flag
    // because the stalled server never completes the call.
    block = Task<ContactChangeResult>();
    EXPECT_FALSE(contacts.busy);
}

}  // namespace
}  // namespace vesk::kit
