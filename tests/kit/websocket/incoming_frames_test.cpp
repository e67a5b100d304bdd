// The frame rows after the handshake against the scripted WebSocket server and the real runtime:
// ephemeral and unknown frames, durable live events in their order (store, deliver, release,
// acknowledge), the quarantine of records that cannot be adopted, replies and errors in the
// wrong state, and "account.message.new".
#include "kit/auth/send_decision_name.h"
#include "kit/json/json_document.h"
#include "kit/support/event_loop.h"
#include "kit/websocket/ready_session_fixture.h"

#include <gtest/gtest.h>

namespace vesk::kit::testing {
namespace {

constexpr char kFrameChat[] = "c4a70000-0000-4000-8000-000000000001";
// Stands for a device that is not the profile's own, so a mutation addressed to it has to be
// turned away.
constexpr char kFrameOtherDevice[] = "a0000000-0000-4000-8000-0000000000ff";

// The count is passed as text and spliced in unquoted, so a caller can write numbers an int could
// not carry: "2.5" gives "unreadCount":2.5.
QByteArray unread(const char* count) {
    return QByteArray("{\"chatId\":\"") + kFrameChat + "\",\"unreadCount\":" + count + "}";
}

// The members are inserted as raw JSON, which lets a caller leave one out, such as
// relationRevision, or use a code the client does not know.
QByteArray decision(const QByteArray& members) {
    return QByteArray("{\"chatId\":\"") + kFrameChat + "\",\"messageSendDecision\":{" + members + "}}";
}

// A revoke or edit payload addressed to `recipientDevice`, with `extra` members.
QByteArray mutation(const QString& recipientDevice, const QByteArray& extra) {
    // `extra` lands directly behind the closing quote of recipientDeviceId, so it must start with
    // a comma or be empty for the result to stay valid JSON.
    return QByteArray("{\"messageId\":\"a0000000-0000-4000-8000-000000000001\",\"chatId\":\"") + kFrameChat +
           "\",\"clientMutationId\":\"a0000000-0000-4000-8000-000000000002\","
           "\"actorUserId\":\"a0000000-0000-4000-8000-000000000003\",\"mutatedAt\":\"2026-01-01T00:00:00Z\","
           "\"senderDeviceId\":\"a0000000-0000-4000-8000-000000000004\",\"recipientDeviceId\":\"" +
           recipientDevice.toUtf8() + "\"" + extra + "}";
}

class IncomingFrames : public ReadySessionFixture {
protected:
    // The server sends a durable record; true once its cursor was acknowledged.
    bool acknowledgedAfter(const QByteArray& frame, const QString& cursor) {
        // The list of acknowledged cursors grows over the whole test and is looked at before the
        // event loop runs. A cursor used earlier in the same test would therefore count at once,
        // so give every frame its own.
        return serverSends(frame, [&] { return acknowledged().contains(cursor); });
    }
    // The two-argument arg() fills both places in one pass. A type that itself contains "%2" is
    // copied literally and does not swallow the reason, which the placeholder row below depends
    // on.
    static QString quarantineLine(const char* type, int reason) {
        return QStringLiteral("replay record quarantined type=%1 reason=%2 status=1").arg(QLatin1String(type), QString::number(reason));
    }
    // Compares the payload byte for byte with the complete frame, because a delivered event
    // carries the whole frame and not just its "payload" member.
    int eventsOf(const char* type, const QByteArray& payload) const {
        int count = 0;
        for (const WebSocketEvent& event : events) {
            if (event.type == QLatin1String(type) && event.payload == payload) ++count;
        }
        return count;
    }
};

// Follows three fates of a frame without a cursor: a known type is delivered, an unknown one is
// counted and dropped while the connection stays up, and a known one with no handler to take it
// closes the connection.
TEST_F(IncomingFrames, EphemeralFramesGoStraightToTheSink) {
    ASSERT_TRUE(connectReady());
    const QByteArray presence = serverFrame("presence.update", "{}");
    ASSERT_TRUE(serverSends(presence, [&] { return !events.isEmpty(); }));
    EXPECT_EQ(events.last().payload, presence) << "the whole frame, unchanged";

    // An unknown type without a cursor is logged and ignored.
    serverSendsAndSettles(serverFrame("chat.sparkle", "{}"));
    EXPECT_TRUE(isReady());
    EXPECT_EQ(logCount(QStringLiteral("ws ignored live frame of unknown type=chat.sparkle")), 1);
    EXPECT_EQ(unknownRecords_, 1);
    // Still the one presence event from above; the unknown frame added nothing.
    EXPECT_EQ(events.size(), 1);

    // With the sink cleared an ephemeral event cannot be delivered.
    socket_->setEventHandler({});
    // The cleared handler can no longer fill `events`, so the wait is for the connection to leave
    // Ready.
    ASSERT_TRUE(serverSends(presence, [&] { return !isReady(); }));
    EXPECT_TRUE(closedWith(WebSocketFailureKind::ApplicationEventUnavailable));
}

// The order is observed from inside the event handler, the one moment that lies between storing
// the record and acknowledging it. What the handler captures is checked once the acknowledgement
// has arrived.
TEST_F(IncomingFrames, ADurableEventIsStoredDeliveredReleasedThenAcknowledged) {
    ASSERT_TRUE(connectReady());
    // At delivery the record is already in the runtime's journal and not yet acknowledged.
    std::optional<QString> journaledAtDelivery;
    // Starts as true so that the check below also fails when the handler was never called.
    bool acknowledgedAtDelivery = true;
    // This replaces the fixture's own handler, so it has to append to `events` itself or
    // eventsOf() would find nothing.
    socket_->setEventHandler([&](const WebSocketEvent& event) {
        events.append(event);
        const RuntimeResult<std::optional<CriticalApplicationEvent>> held =
            profile.runtime().loadCriticalApplicationEvents(profile.userId(), profile.deviceId(), profile.generation());
        // Two optionals are nested here: the outer one tells that the read succeeded, the inner
        // one that the journal holds an event.
        if (held.value && *held.value) journaledAtDelivery = (*held.value)->resumeCursor;
        acknowledgedAtDelivery = acknowledged().contains(QStringLiteral("3"));
    });
    const QByteArray frame = serverFrame("chat.unread", unread("3"), "3");
    ASSERT_TRUE(acknowledgedAfter(frame, QStringLiteral("3")));
    EXPECT_EQ(journaledAtDelivery, std::optional<QString>(QStringLiteral("3"))) << "stored before delivery";
    EXPECT_FALSE(acknowledgedAtDelivery) << "acknowledged after delivery";
    // The same read as in the handler, now after the acknowledgement. The outer value must be
    // present and the inner one empty, so a failed read cannot pass for a released record.
    const RuntimeResult<std::optional<CriticalApplicationEvent>> after =
        profile.runtime().loadCriticalApplicationEvents(profile.userId(), profile.deviceId(), profile.generation());
    ASSERT_TRUE(after.value);
    EXPECT_FALSE(*after.value) << "released once delivered";
    EXPECT_EQ(eventsOf("chat.unread", frame), 1);
    EXPECT_EQ(storedCursor(), std::optional<QString>(QStringLiteral("3")));

    // A durable send decision is stored with the chat's relation and acknowledged.
    ASSERT_TRUE(acknowledgedAfter(
        serverFrame("chat.message_send_decision",
                    decision("\"code\":\"allowed\",\"relationRevision\":2,\"decisionVersion\":1"), "4"),
        QStringLiteral("4")));
    // Reads the decision back from the runtime, since the acknowledgement alone does not show what
    // was stored for the chat.
    const RuntimeResult<DirectRelationDecisionRead> stored =
        profile.runtime().readDirectRelationDecision(QString::fromLatin1(kFrameChat), profile.generation());
    ASSERT_TRUE(stored.value);
    EXPECT_EQ(stored.value->outcome, static_cast<std::int32_t>(DecisionReadOutcome::Found));
    EXPECT_EQ(stored.value->decision, numberOf(SendDecisionCode::Allowed));
    EXPECT_TRUE(isReady());
}

// A record sent between "session.resume" and its outcome is delivered and moves the stored cursor,
// yet its cursor is not sent back, even after the connection became Ready.
TEST_F(IncomingFrames, NothingIsAcknowledgedBeforeTheResumeCompleted) {
    const QByteArray early = serverFrame("chat.unread", unread("1"), "2");
    ASSERT_TRUE(connectReady({early}));
    EXPECT_EQ(eventsOf("chat.unread", early), 1) << "handled";
    EXPECT_EQ(storedCursor(), std::optional<QString>(QStringLiteral("2"))) << "stored";
    // Proving that something does not happen needs a wait: a late acknowledgement gets 100 ms to
    // show up before the list is checked.
    runFor(100);
    EXPECT_TRUE(acknowledged().isEmpty()) << "but not acknowledged";
}

// Sends twelve durable records over one connection. Each has to be logged as quarantined, move the
// stored cursor and be acknowledged, so that a record the client cannot use does not hold up the
// ones behind it.
TEST_F(IncomingFrames, RecordsThatCannotBeAdoptedAreQuarantinedAndAcknowledged) {
    ASSERT_TRUE(connectReady());
    struct Case {
        const char* name;
        QByteArray frame;
        const char* type;
        // In the rows below, 1 goes with an unknown type, 2 with an unknown decision code and 3
        // with a record that breaks a rule of a known type or of the envelope. The unknown-record
        // hook is expected for 1 and 2, not for 3.
        int reason;
        const char* refresh;  // the refresh event, or null
        int unknownRecords;   // calls of the unknown-record hook
    };
    const QString device = profile.deviceId();
    // With expectedRevision fixed at 4, the fitting revision is 5. So edit("6", "1") is wrong by
    // its gap alone, and edit("5", "2") by its body version alone. Both are addressed to the
    // profile's own device, which rules the address out as the cause.
    const auto edit = [&](const char* revision, const char* version) {
        return mutation(device, QByteArray(",\"expectedRevision\":4,\"revision\":") + revision +
                                    ",\"body\":{\"version\":" + version + ",\"ciphertext\":\"cx\"}");
    };
    // The cursors rise from 10 to 21 in row order. Keep them rising when adding a row, because the
    // stored cursor is compared with the row's own after each step.
    const Case cases[] = {
        {"unknown type", serverFrame("chat.sparkle", "{}", "10"), "chat.sparkle", 1, nullptr, 1},
        {"negative unread", serverFrame("chat.unread", unread("-1"), "11"), "chat.unread", 3, "chat.unread", 0},
        {"fractional unread", serverFrame("chat.unread", unread("2.5"), "12"), "chat.unread", 3, "chat.unread", 0},
        {"unknown decision",
         serverFrame("chat.message_send_decision",
                     decision("\"code\":\"maybe\",\"relationRevision\":2,\"decisionVersion\":1"), "13"),
         "chat.message_send_decision", 2, nullptr, 1},
        {"decision without relationRevision",
         serverFrame("chat.message_send_decision", decision("\"code\":\"allowed\",\"decisionVersion\":1"), "14"),
         "chat.message_send_decision", 3, "contact_requests.snapshot", 0},
        {"snapshot items as an object", serverFrame("contact_requests.snapshot", "{\"items\":{}}", "15"),
         "contact_requests.snapshot", 3, "contact_requests.snapshot", 0},
        {"revoke for another device",
         serverFrame("message.revoke",
                     mutation(QString::fromLatin1(kFrameOtherDevice), ",\"authenticatedMutationArtifact\":\"a\""),
                     "16"),
         "message.revoke", 3, nullptr, 0},
        {"edit with a revision gap", serverFrame("message.edit", edit("6", "1"), "17"), "message.edit", 3, nullptr, 0},
        {"edit of body version 2", serverFrame("message.edit", edit("5", "2"), "18"), "message.edit", 3, nullptr, 0},
        {"presence with a cursor", serverFrame("presence.update", "{}", "19"), "presence.update", 3, nullptr, 0},
        {"a cursor without a type", QByteArray("{\"payload\":{},\"resumeCursor\":\"20\"}"), "", 3, nullptr, 0},
        // Placeholders in the service's text stay text: they never fill in the line's other fields.
        {"unknown type holding placeholders", serverFrame("chat.%2 status=%3", "{}", "21"), "chat.%2 status=%3", 1,
         nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Events, hook calls and log lines pile up across the rows, so each check works on the
        // difference from these starting values. The negative and the fractional unread count log
        // the same line, for example, and the second one must raise its count from 1 to 2.
        const qsizetype eventsBefore = events.size();
        const int unknownBefore = unknownRecords_;
        const qsizetype quarantinedBefore = logCount(quarantineLine(c.type, c.reason));
        const QString cursor = parseJsonObject(c.frame)->value(QLatin1String("resumeCursor")).toString();
        // Nothing below waits again: the log line, the stored cursor and any refresh event must
        // all be there by the time the acknowledgement is seen.
        ASSERT_TRUE(acknowledgedAfter(c.frame, cursor));
        EXPECT_EQ(logCount(quarantineLine(c.type, c.reason)), quarantinedBefore + 1) << logLines.join(u'\n').toStdString();
        EXPECT_EQ(storedCursor(), std::optional<QString>(cursor)) << "the quarantine moved the stored position";
        EXPECT_EQ(unknownRecords_ - unknownBefore, c.unknownRecords);
        // Just the events this row added, copied from the old end of the list.
        const QList<WebSocketEvent> raised = events.mid(eventsBefore);
        if (c.refresh == nullptr) {
            EXPECT_TRUE(raised.isEmpty());
        } else {
            ASSERT_EQ(raised.size(), 1);
            EXPECT_EQ(raised.front().type, QLatin1String(c.refresh));
            // A refresh event carries an empty object instead of the rejected frame, so the
            // receiver gets the type to refresh but none of the bad values.
            EXPECT_EQ(raised.front().payload, QByteArray("{}"));
        }
    }
    EXPECT_TRUE(isReady());
}

// The same event type is taken with a cursor and refused without one: here a missing cursor breaks
// the protocol and closes the connection, unlike for presence.update.
TEST_F(IncomingFrames, AccountMessageNewIsCoveredAcknowledgedAndDelivered) {
    ASSERT_TRUE(connectReady());
    const QByteArray frame = serverFrame("account.message.new", "{\"seq\":4}", "7");
    ASSERT_TRUE(acknowledgedAfter(frame, QStringLiteral("7")));
    EXPECT_EQ(storedCursor(), std::optional<QString>(QStringLiteral("7")));
    // Delivery is awaited separately, so the test does not demand that it comes before the
    // acknowledgement.
    ASSERT_TRUE(runUntil([&] { return eventsOf("account.message.new", frame) == 1; }, 1000, "delivery"));

    ASSERT_TRUE(serverSends(serverFrame("account.message.new", "{\"seq\":5}"), [&] { return !isReady(); }));
    EXPECT_TRUE(closedWith(WebSocketFailureKind::ProtocolViolation)) << "no cursor";
}

// No command is pending in this test, so each frame with a request id answers nobody. What matters
// is the moment it arrives and whether it is well formed.
TEST_F(IncomingFrames, RepliesAndErrorsOutOfPlace) {
    const QString nobody = QStringLiteral("a0000000-0000-4000-8000-00000000abcd");
    const std::optional<WebSocketFailure> early =
        connectFailure({serverFrame("account.fetched", "{\"envelopes\":[],\"hasMore\":false}", nullptr, nobody)});
    ASSERT_TRUE(early);
    EXPECT_EQ(early->kind, WebSocketFailureKind::ProtocolViolation) << "a reply before the resume completed";

    // The WebSocket that just failed is used again, and the default argument clears the early
    // reply, which would otherwise be sent and fail this attempt too.
    ASSERT_TRUE(connectReady());
    serverSendsAndSettles(serverFrame("message.ack", "{\"senderAccountEnvelopeId\":\"e\"}", nullptr, nobody));
    EXPECT_TRUE(isReady()) << "a message.ack nobody waits for is dropped";
    EXPECT_TRUE(events.isEmpty()) << "and never reaches the event handler";

    // The rows vary the case, the characters and the length of the code, the type of "retryable"
    // and the members of a message.ack. The last one differs from the dropped message.ack above by
    // lacking senderAccountEnvelopeId, and that closes the connection.
    const QByteArray badErrors[] = {
        serverFrame("error", "{\"code\":\"NOT_FOUND\",\"retryable\":false}", nullptr, nobody),  // nobody waits
        serverFrame("error", "{\"code\":\"Not_found\",\"retryable\":false}", nullptr, nobody),
        serverFrame("error", "{\"code\":\"NOT-FOUND\",\"retryable\":false}", nullptr, nobody),
        serverFrame("error", "{\"code\":\"" + QByteArray(129, 'A') + "\",\"retryable\":false}", nullptr, nobody),
        serverFrame("error", "{\"code\":\"NOT_FOUND\",\"retryable\":\"no\"}", nullptr, nobody),
        serverFrame("message.ack", "{\"other\":1}", nullptr, nobody),
    };
    for (const QByteArray& frame : badErrors) {
        SCOPED_TRACE(frame.constData());
        // Every frame here closes the connection, so from the second round on a new one is needed;
        // the first round still uses the connection from above.
        if (!isReady()) {
            ASSERT_TRUE(connectReady());
        }
        ASSERT_TRUE(serverSends(frame, [&] { return !isReady(); }));
        EXPECT_TRUE(closedWith(WebSocketFailureKind::ProtocolViolation));
    }
}

}  // namespace
}  // namespace vesk::kit::testing
