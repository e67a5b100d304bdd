// The relation rule of a person found by number.
#include "app/peers/peer_relation.h"

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

using R = Peer::Relation;
using kit::PeerDecision;

// Stands for the signed-in person in the comparison, so a case whose number is kOwn tests the rule
// about oneself, while lists holding only kOwn test that entries of another number are skipped.
const QString kOwn = QStringLiteral("4200001");
const QString kNumber = QStringLiteral("4200002");
const QString kRelationChat = QStringLiteral("0c0c0c0c-0000-4000-8000-0000000000b1");

// The chat id is the part the cases vary besides the decision: left out, an Allowed contact brings
// kRelationChat back in the expected relation; passed as {}, the same contact has no chat and ends
// as ContactAlready.
kit::ContactRecord contact(const QString& number, PeerDecision decision, const QString& chatId = kRelationChat) {
    kit::ContactRecord record;
    record.userNumber = number;
    record.decision = decision;
    record.relationRevision = 3;
    record.conversationId = chatId;
    return record;
}

// The revision decides whether the request can be answered: 0 expects the last member of the
// relation to be false, 4 expects true.
kit::ContactRequestRecord request(const QString& number, std::int64_t revision) {
    kit::ContactRequestRecord record;
    record.userNumber = number;
    record.relationRevision = revision;
    return record;
}

kit::BlockedUserRecord blocked(const QString& number) {
    kit::BlockedUserRecord record;
    record.userNumber = number;
    return record;
}

// Cases are filled by position. Inside the lists the order is contacts, incoming requests, blocked
// people; inside the expected relation it is the relation, the chat id and whether a request can
// be answered.
struct RelationCase {
    const char* name;
    QString number;
    Peer::ListKind kind;
    kit::CachedContacts lists;
    PeerRelation expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RelationCase; without it a failing case is printed as raw bytes.
void PrintTo(const RelationCase& c, std::ostream* out) {
    *out << c.name;
}

class PeerRelationTest : public ::testing::TestWithParam<RelationCase> {};

// A number may match several rules at once, and the test compares the whole relation, so a chat id
// or an answerable flag left over from a losing rule fails as well.
TEST_P(PeerRelationTest, TheFirstMatchingRuleDecides) {
    const RelationCase& c = GetParam();
    EXPECT_EQ(relationOf(c.number, kOwn, c.kind, c.lists), c.expected);
}

const Peer::ListKind kReady = Peer::ListKind::Ready;

// Precedence is shown by overlapping entries: with kNumber in all three lists the result is
// BlockedByMe, and without the blocked entry the same lists give Incoming, answerable because its
// revision is 4. Two requests with revisions 0 and 5 stay unanswerable, since the first entry
// decides. Case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Lists, PeerRelationTest,
    ::testing::Values(
        RelationCase{"OwnNumberEvenWhileLoading", kOwn, Peer::ListKind::Loading, {}, {R::Own, {}, false}},
        RelationCase{"OwnNumberWinsOverTheLists", kOwn, kReady, {{contact(kOwn, PeerDecision::Allowed)}, {}, {blocked(kOwn)}},
                     {R::Own, {}, false}},
        RelationCase{"AContactWhileTheListIsNotReadyIsAStranger", kNumber, Peer::ListKind::NotCached,
                     {{contact(kNumber, PeerDecision::Allowed)}, {}, {}}, {R::Stranger, {}, false}},
        RelationCase{"BlockedBeatsContactAndRequest", kNumber, kReady,
                     {{contact(kNumber, PeerDecision::Allowed)}, {request(kNumber, 4)}, {blocked(kNumber)}},
                     {R::BlockedByMe, {}, false}},
        RelationCase{"IncomingBeatsContact", kNumber, kReady,
                     {{contact(kNumber, PeerDecision::Allowed)}, {request(kNumber, 4)}, {}}, {R::Incoming, {}, true}},
        RelationCase{"IncomingWithoutRevisionCannotBeAnswered", kNumber, kReady, {{}, {request(kNumber, 0)}, {}},
                     {R::Incoming, {}, false}},
        RelationCase{"TheFirstRequestOfTheNumberDecides", kNumber, kReady,
                     {{}, {request(kNumber, 0), request(kNumber, 5)}, {}}, {R::Incoming, {}, false}},
        RelationCase{"AllowedWithChat", kNumber, kReady, {{contact(kNumber, PeerDecision::Allowed)}, {}, {}},
                     {R::ContactOpen, kRelationChat, false}},
        RelationCase{"AllowedWithoutChat", kNumber, kReady, {{contact(kNumber, PeerDecision::Allowed, {})}, {}, {}},
                     {R::ContactAlready, {}, false}},
        RelationCase{"Pending", kNumber, kReady, {{contact(kNumber, PeerDecision::RequestPending)}, {}, {}},
                     {R::ContactPending, {}, false}},
        RelationCase{"NotAuthorized", kNumber, kReady, {{contact(kNumber, PeerDecision::NotAuthorized)}, {}, {}},
                     {R::ContactNoAccess, {}, false}},
        RelationCase{"BlockedDecision", kNumber, kReady, {{contact(kNumber, PeerDecision::Blocked)}, {}, {}},
                     {R::ContactUnavailable, {}, false}},
        RelationCase{"AccountDeleted", kNumber, kReady, {{contact(kNumber, PeerDecision::AccountDeleted)}, {}, {}},
                     {R::ContactUnavailable, {}, false}},
        RelationCase{"SomeoneElsesEntriesDoNotCount", kNumber, kReady,
                     {{contact(kOwn, PeerDecision::Allowed)}, {request(kOwn, 2)}, {blocked(kOwn)}},
                     {R::Stranger, {}, false}}),
    [](const ::testing::TestParamInfo<RelationCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesk::app
