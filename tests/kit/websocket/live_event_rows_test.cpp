// The payload rules of durable live events, the reading of send decisions and mutation events, and
// the meaning of the runtime's answers to them.
#include "kit/json/json_document.h"
#include "kit/websocket/live_event_rows.h"
#include "kit/websocket/session_names.h"
#include "kit/websocket/websocket.h"

#include <gtest/gtest.h>

namespace vesk::kit {
namespace {

constexpr char kRowChat[] = "c4a70000-0000-4000-8000-000000000001";
// The device on whose behalf the mutation events are read; an addressed payload has to name it as
// its recipient.
constexpr char kRowDevice[] = "0d0d0d0d-0000-4000-8000-00000000000d";

// A literal that does not parse fails the test with its text, and the empty object returned in its
// place lets the remaining rows run.
QJsonObject object(const char* json) {
    const std::optional<QJsonObject> parsed = parseJsonObject(QByteArray(json));
    EXPECT_TRUE(parsed) << json;
    return parsed.value_or(QJsonObject());
}

// Checks the shape of a payload alone, without a runtime or a connection. Whether a decision code
// is a known one is not decided at this stage, so the code "x" passes here while the number 1 does
// not.
TEST(LiveEventRows, PayloadRules) {
    struct Case {
        const char* type;
        const char* payload;
        bool valid;
    };
    // The row with 1e2 equals 100, a whole number that is not negative, and is still refused; a
    // check on the numeric value alone would let it through. An empty chatId fails in the same way
    // as a wrong type.
    const Case cases[] = {
        {"chat.unread", "{\"chatId\":\"c\",\"unreadCount\":0}", true},
        {"chat.unread", "{\"chatId\":\"c\",\"unreadCount\":-1}", false},
        {"chat.unread", "{\"chatId\":\"c\",\"unreadCount\":2.5}", false},
        {"chat.unread", "{\"chatId\":\"c\",\"unreadCount\":1e2}", false},
        {"chat.unread", "{\"chatId\":\"c\",\"unreadCount\":\"3\"}", false},
        {"chat.unread", "{\"chatId\":\"\",\"unreadCount\":3}", false},
        {"chat.message_send_decision", "{\"chatId\":\"c\",\"messageSendDecision\":{\"code\":\"x\"}}", true},
        {"chat.message_send_decision", "{\"chatId\":\"c\",\"messageSendDecision\":{\"code\":1}}", false},
        {"chat.message_send_decision", "{\"chatId\":\"c\",\"messageSendDecision\":\"allowed\"}", false},
        {"message.delivered", "{\"chatId\":\"c\",\"messageId\":\"m\",\"at\":\"t\"}", true},
        {"message.read", "{\"chatId\":\"c\",\"messageId\":\"m\"}", false},
        {"contact_requests.snapshot", "{\"items\":[]}", false},
        {"presence.update", "{}", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validateLiveEventPayload(QString::fromLatin1(c.type), object(c.payload)), c.valid)
            << c.type << " " << c.payload;
    }
    // Pins the size of the table of live event types, so adding or removing a type has to be
    // matched here.
    EXPECT_EQ(liveEventTypes().size(), 8);
}

// Separates the three readings. A known code with both revisions is Readable, an unknown code in
// an otherwise complete record is UnknownDecision, and a missing member makes an InvalidRecord
// whatever the code says.
TEST(LiveEventRows, DecisionEvents) {
    const DecisionEvent read = readDecisionEvent(object(
        "{\"chatId\":\"C1\",\"messageSendDecision\":{\"code\":\"allowed\",\"relationRevision\":2,\"decisionVersion\":5}}"));
    ASSERT_EQ(read.reading, DecisionEventReading::Readable);
    EXPECT_EQ(read.chatId, QStringLiteral("C1")) << "kept as received";
    // The text "allowed" arrives as its number, the form in which the decision is handed on.
    EXPECT_EQ(read.decision.code, 1);
    EXPECT_EQ(read.decision.relationRevision, 2u);
    EXPECT_EQ(read.decision.decisionVersion, 5u);
    EXPECT_EQ(readDecisionEvent(object("{\"chatId\":\"c\",\"messageSendDecision\":{\"code\":\"maybe\","
                                       "\"relationRevision\":2,\"decisionVersion\":5}}"))
                  .reading,
              DecisionEventReading::UnknownDecision);
    EXPECT_EQ(readDecisionEvent(object("{\"chatId\":\"c\",\"messageSendDecision\":{\"code\":\"allowed\","
                                       "\"decisionVersion\":5}}"))
                  .reading,
              DecisionEventReading::InvalidRecord);
    // Has both faults at once, an unknown code and no relationRevision, to fix which of the two
    // answers wins.
    EXPECT_EQ(readDecisionEvent(object("{\"chatId\":\"c\",\"messageSendDecision\":{\"code\":\"maybe\","
                                       "\"decisionVersion\":5}}"))
                  .reading,
              DecisionEventReading::InvalidRecord)
        << "a missing member outweighs an unknown code";
}

// A mutation payload with the common members and `extra` appended.
QJsonObject mutationPayload(const QString& extra) {
    // %2 follows the value of mutatedAt directly, so `extra` is either empty or begins with a
    // comma. Both places are filled in one call, so percent signs inside `extra` would not be
    // taken for places.
    const QString json = QStringLiteral(
                             "{\"messageId\":\"a0000000-0000-4000-8000-000000000001\",\"chatId\":\"%1\","
                             "\"clientMutationId\":\"a0000000-0000-4000-8000-000000000002\","
                             "\"actorUserId\":\"a0000000-0000-4000-8000-000000000003\",\"mutatedAt\":\"2026-01-01T00:00:00Z\"%2}")
                             .arg(QLatin1String(kRowChat), extra);
    // The temporary byte array lives until the end of this statement, long enough for object() to
    // parse the pointer into it.
    return object(json.toUtf8().constData());
}

// Fixes the cursor "7", the user "u" and the own device, so the tests vary just the type and the
// extra members.
std::optional<LiveMessageMutation> readMutation(const char* type, const QString& extra) {
    return readMutationEvent(QString::fromLatin1(type), mutationPayload(extra), QStringLiteral("7"),
                             QStringLiteral("u"), QString::fromLatin1(kRowDevice));
}

// Starts from one accepted event of each kind, then changes single members to show what makes the
// reading return nothing.
TEST(LiveEventRows, MutationEvents) {
    const std::optional<LiveMessageMutation> hide = readMutation("message.hide", QString());
    ASSERT_TRUE(hide);
    EXPECT_EQ(hide->kind, numberOf(LiveMutationKind::Hide));
    EXPECT_EQ(hide->resumeCursor, QStringLiteral("7"));
    EXPECT_EQ(hide->chatId, QLatin1String(kRowChat));
    EXPECT_EQ(hide->deviceId, QLatin1String(kRowDevice));
    // A hide needs neither sender nor recipient device and carries no content, so these fields
    // stay empty instead of making the event invalid.
    EXPECT_TRUE(hide->senderDeviceId.isEmpty());
    EXPECT_TRUE(hide->bytes.isEmpty());

    // The device is filled in before this text is joined to others. The edit template below can
    // therefore start its own numbering at %1 again.
    const QString addressed = QStringLiteral(",\"senderDeviceId\":\"a0000000-0000-4000-8000-000000000004\","
                                             "\"recipientDeviceId\":\"%1\"")
                                  .arg(QLatin1String(kRowDevice));
    const std::optional<LiveMessageMutation> revoke =
        readMutation("message.revoke", addressed + QStringLiteral(",\"authenticatedMutationArtifact\":\"art\""));
    ASSERT_TRUE(revoke);
    EXPECT_EQ(revoke->kind, numberOf(LiveMutationKind::Revoke));
    // The same field holds the artifact of a revoke and, further down, the ciphertext of an edit;
    // `kind` tells which.
    EXPECT_EQ(revoke->bytes, QByteArray("art"));
    EXPECT_EQ(revoke->senderDeviceId, QStringLiteral("a0000000-0000-4000-8000-000000000004"));

    // A chained arg() fills the lowest place still open, so edit.arg(4).arg(5).arg(1) gives
    // expectedRevision 4, revision 5 and body version 1, in that order.
    const QString edit = addressed + QStringLiteral(",\"expectedRevision\":%1,\"revision\":%2,"
                                                    "\"body\":{\"version\":%3,\"ciphertext\":\"cx\"}");
    const std::optional<LiveMessageMutation> edited = readMutation("message.edit", edit.arg(4).arg(5).arg(1));
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->kind, numberOf(LiveMutationKind::Edit));
    EXPECT_EQ(edited->expectedRevision, 4u);
    EXPECT_EQ(edited->revision, 5u);
    EXPECT_EQ(edited->bytes, QByteArray("cx"));
    // The upper end of the range: 4294967295 is the largest 32-bit value and is still accepted as
    // the new revision. The LL suffix keeps the numbers in a type wide enough for them.
    EXPECT_TRUE(readMutation("message.edit", edit.arg(4294967294LL).arg(4294967295LL).arg(1)));

    // Each of the first four rows departs from the accepted 4, 5, 1 in one respect. In the third,
    // 0 and 1 do follow each other, so the zero itself is refused; in the fourth, the new revision
    // 4294967296 no longer fits 32 bits.
    const QString broken[] = {
        edit.arg(4).arg(6).arg(1),                       // a revision gap
        edit.arg(4).arg(5).arg(2),                       // body version 2
        edit.arg(0).arg(1).arg(1),                       // expected revision 0
        edit.arg(4294967295LL).arg(4294967296LL).arg(1),  // beyond 32 bits
        addressed,                                       // an edit without its members
    };
    for (const QString& extra : broken) EXPECT_FALSE(readMutation("message.edit", extra)) << extra.toStdString();
    EXPECT_FALSE(readMutation("message.revoke", addressed)) << "no artifact";
    EXPECT_FALSE(readMutation("message.revoke",
                              QStringLiteral(",\"senderDeviceId\":\"a0000000-0000-4000-8000-000000000004\","
                                             "\"recipientDeviceId\":\"a0000000-0000-4000-8000-000000000005\","
                                             "\"authenticatedMutationArtifact\":\"art\"")))
        << "addressed to another device";
    EXPECT_FALSE(readMutation("message.unhide", QString()));
    EXPECT_FALSE(readMutationEvent(QStringLiteral("message.hide"), object("{\"chatId\":\"C4A70000-0000-4000-8000-000000000001\"}"),
                                   QStringLiteral("7"), QStringLiteral("u"), QString::fromLatin1(kRowDevice)));
}

// Pins the meaning of the runtime's status numbers 0 to 12 for two separate calls. The tables are
// not interchangeable: status 5 is Invalid for an admission but Stale for a mutation.
TEST(LiveEventRows, RuntimeAnswers) {
    // The position in the array is the status, so the order of the entries is the test data; an
    // entry put in the middle would shift all that follow.
    const LiveAdmission admissions[] = {LiveAdmission::Refused,  LiveAdmission::Journaled, LiveAdmission::Journaled,
                                        LiveAdmission::Refused,  LiveAdmission::Behind,    LiveAdmission::Invalid,
                                        LiveAdmission::Refused,  LiveAdmission::Refused,   LiveAdmission::Stale,
                                        LiveAdmission::Refused,  LiveAdmission::Journaled, LiveAdmission::Journaled,
                                        LiveAdmission::Refused};
    for (std::uint32_t status = 0; status < std::size(admissions); ++status) {
        EXPECT_EQ(classifyLiveAdmission(status), admissions[status]) << status;
        // Statuses 10 and 11 count as journaled in the table above and are also reported here as
        // decisions that were not adopted. Both answers have to agree on these two numbers.
        EXPECT_EQ(isUnadoptedDecision(status), status == 10 || status == 11) << status;
    }
    // Again indexed by status: 1 to 4 all count as applied, 9 and 11 as unavailable.
    const MutationAdoption adoptions[] = {
        MutationAdoption::Refused,   MutationAdoption::Applied, MutationAdoption::Applied,     MutationAdoption::Applied,
        MutationAdoption::Applied,   MutationAdoption::Stale,   MutationAdoption::Violation,   MutationAdoption::Refused,
        MutationAdoption::Refused,   MutationAdoption::Unavailable, MutationAdoption::Refused, MutationAdoption::Unavailable,
        MutationAdoption::Refused};
    for (std::uint32_t status = 0; status < std::size(adoptions); ++status) {
        EXPECT_EQ(classifyMutationAdoption(status), adoptions[status]) << status;
    }
}

}  // namespace
}  // namespace vesk::kit
