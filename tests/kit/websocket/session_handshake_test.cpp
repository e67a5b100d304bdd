// The session handshake and the resume cursor: the exact "session.resume", the outcome rules,
// "session.ready" and its capabilities, the cursor stored, offered, acknowledged and reset
// through the real runtime, and the quarantine of a durable record that breaks the envelope.
#include "kit/websocket/websocket_fixture.h"

#include <vesk/runtime.h>

namespace vesk::kit::testing {
namespace {

using FailureKind = WebSocketFailureKind;

// Compared as exact text. The keys stand in alphabetical order because that is how QJsonObject
// writes them, so a new member has to be put in its sorted place here.
const QByteArray kResumeWithoutCursor =
    R"({"payload":{"capabilities":["replay.quarantine_unknown_records"],"clientBuild":2,"requiredCapabilities":["resume.explicit_outcome","replay.boundary_before_ready","replay.cursor_ack","ack.sender_commit","runtime.single_active_owner"]},"type":"session.resume"})";
// The same message with the stored cursor added. It is a JSON string, not a number, and sorts
// behind requiredCapabilities.
const QByteArray kResumeWithCursor7 =
    R"({"payload":{"capabilities":["replay.quarantine_unknown_records"],"clientBuild":2,"requiredCapabilities":["resume.explicit_outcome","replay.boundary_before_ready","replay.cursor_ack","ack.sender_commit","runtime.single_active_owner"],"resumeCursor":"7"},"type":"session.resume"})";
// Names exactly the five capabilities that the resume lists as required, the smallest set with
// which the client becomes Ready.
const QByteArray kReady =
    R"({"type":"session.ready","payload":{"capabilities":["resume.explicit_outcome","replay.boundary_before_ready","replay.cursor_ack","ack.sender_commit","runtime.single_active_owner"]}})";
const QByteArray kNotResumed = R"({"type":"session.resume.complete","payload":{"resumed":false}})";

// The outcome of a successful resume. The cursor is put between quotes as it is given, so
// resumedAt("7") ends in "resumeCursor":"7".
QByteArray resumedAt(const char* cursor) {
    return QByteArray(R"({"type":"session.resume.complete","payload":{"resumed":true,"resumeCursor":")") + cursor +
           "\"}}";
}

// Also compared as exact text, hence "payload" before "type", while the server's own frames may
// use any order.
QByteArray ackOf(const char* cursor) {
    return QByteArray(R"({"payload":{"resumeCursor":")") + cursor + R"("},"type":"session.cursor.ack"})";
}

class SessionHandshake : public WebSocketFixture {
protected:
    // Sets the server's answer first, since the resume is sent while connecting, then replaces the
    // socket with a new one. The result is the failure, so an empty result means Ready and tests
    // write ASSERT_FALSE for a successful attempt.
    std::optional<WebSocketFailure> attempt(QList<QByteArray> answer) {
        answerResumeWith(std::move(answer));
        socket_ = makeSocket();
        return connect(*socket_);
    }

    std::unique_ptr<WebSocket> socket_;
};

// A first connection with nothing stored: the resume carries no resumeCursor, the server reports
// that nothing was resumed, and the client ends up Ready without storing or acknowledging a
// position.
TEST_F(SessionHandshake, WithoutAStoredCursorTheResumeOffersNoneAndIsNotAcknowledged) {
    ASSERT_FALSE(attempt({kNotResumed, kReady}));
    ASSERT_EQ(server.received().size(), 1);
    EXPECT_EQ(server.received()[0], QString::fromUtf8(kResumeWithoutCursor));
    EXPECT_EQ(socket_->handshakeState(), HandshakeState::Resumed);
    EXPECT_EQ(socket_->state().kind, WebSocketStateKind::Ready);
    // An acknowledgement would come after Ready, so the event loop gets 50 ms before the count is
    // checked a second time.
    runFor(50);
    EXPECT_EQ(server.received().size(), 1) << "no acknowledgement";
    EXPECT_EQ(storedCursor(), std::nullopt);
}

TEST_F(SessionHandshake, AStoredCursorIsOfferedAndItsResumptionAcknowledged) {
    // Has to happen before the attempt, because the stored cursor goes into the resume message.
    storeCursor(QStringLiteral("7"));
    ASSERT_FALSE(attempt({resumedAt("7"), kReady}));
    // Becoming Ready does not imply that the acknowledgement has already reached the server, so
    // the second frame is awaited.
    ASSERT_TRUE(runUntil([&] { return server.received().size() >= 2; }, kSocketDeadlineMs, "acknowledgement"));
    EXPECT_EQ(server.received()[0], QString::fromUtf8(kResumeWithCursor7));
    EXPECT_EQ(server.received()[1], QString::fromUtf8(ackOf("7")));
    EXPECT_EQ(storedCursor(), QStringLiteral("7"));
}

// Runs without a stored cursor throughout. That decides some of the kinds: a refusal with the code
// GONE gives ResumeUnavailable here, but ResumeCursorReset in the later test where a cursor was
// offered.
TEST_F(SessionHandshake, OutcomesAndReadyThatBreakTheirRulesFailTheAttempt) {
    struct Case {
        const char* name;
        QList<QByteArray> answer;
        FailureKind kind;
    };
    // The rows cover three things: the outcome and its order relative to ready, the capability
    // list, and the refusal codes. Capability names are compared with their case, and a number in
    // the list spoils it even when all five names are present. A refusal without a usable code is
    // a protocol violation, not a refusal.
    const QList<Case> cases{
        {"resumed true without a cursor", {R"({"type":"session.resume.complete","payload":{"resumed":true}})"},
         FailureKind::ProtocolViolation},
        {"resumed false with a cursor", {R"({"type":"session.resume.complete","payload":{"resumed":false,"resumeCursor":"3"}})"},
         FailureKind::ProtocolViolation},
        {"resumed as a string", {R"({"type":"session.resume.complete","payload":{"resumed":"false"}})"},
         FailureKind::ProtocolViolation},
        {"resumed as a number", {R"({"type":"session.resume.complete","payload":{"resumed":0}})"},
         FailureKind::ProtocolViolation},
        {"a second complete", {kNotResumed, kNotResumed, kReady}, FailureKind::ProtocolViolation},
        {"ready before complete", {kReady, kNotResumed}, FailureKind::ProtocolViolation},
        {"one capability missing",
         {kNotResumed,
          R"({"type":"session.ready","payload":{"capabilities":["resume.explicit_outcome","replay.boundary_before_ready","replay.cursor_ack","ack.sender_commit"]}})"},
         FailureKind::IncompatibleCapabilities},
        {"one capability miscased",
         {kNotResumed,
          R"({"type":"session.ready","payload":{"capabilities":["resume.explicit_outcome","replay.boundary_before_ready","replay.cursor_ack","ack.sender_commit","Runtime.single_active_owner"]}})"},
         FailureKind::IncompatibleCapabilities},
        {"a number among them",
         {kNotResumed,
          R"({"type":"session.ready","payload":{"capabilities":["resume.explicit_outcome","replay.boundary_before_ready","replay.cursor_ack","ack.sender_commit","runtime.single_active_owner",5]}})"},
         FailureKind::IncompatibleCapabilities},
        {"capabilities missing", {kNotResumed, R"({"type":"session.ready","payload":{}})"},
         FailureKind::IncompatibleCapabilities},
        {"unavailable without a code", {R"({"type":"session.resume.unavailable","payload":{}})"},
         FailureKind::ProtocolViolation},
        {"unavailable, nothing offered", {R"({"type":"session.resume.unavailable","payload":{"code":"GONE"}})"},
         FailureKind::ResumeUnavailable},
        {"rejected, nothing offered", {R"({"type":"session.resume.rejected","payload":{"code":"RESUME_CURSOR_UNKNOWN"}})"},
         FailureKind::ResumeRejected},
        {"rejected without a code", {R"({"type":"session.resume.rejected","payload":{"code":""}})"},
         FailureKind::ProtocolViolation},
        {"incompatible", {R"({"type":"session.resume.rejected","payload":{"code":"INCOMPATIBLE_CAPABILITIES"}})"},
         FailureKind::IncompatibleCapabilities},
        {"invalid capabilities", {R"({"type":"session.resume.rejected","payload":{"code":"INVALID_CAPABILITIES"}})"},
         FailureKind::IncompatibleCapabilities},
        {"too old", {R"({"type":"session.resume.rejected","payload":{"code":"CLIENT_TOO_OLD"}})"},
         FailureKind::ClientTooOld},
        {"payload not an object", {R"({"type":"session.resume.complete","payload":[]})"},
         FailureKind::ProtocolViolation},
        {"no type", {R"({"payload":{}})"}, FailureKind::ProtocolViolation},
        {"not JSON", {"{"}, FailureKind::ProtocolViolation},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Many rows end in the same failure and so write the same line. Without clearing, a line
        // from an earlier row would satisfy the check below.
        logLines.clear();
        const std::optional<WebSocketFailure> failure = attempt(item.answer);
        ASSERT_TRUE(failure);
        // Compares the whole failure, so its text has to be empty as well as its kind being right.
        EXPECT_EQ(*failure, (WebSocketFailure{item.kind, QString()}));
        EXPECT_EQ(socket_->state(),
                  (WebSocketState{WebSocketStateKind::Closed, static_cast<std::uint32_t>(numberOf(item.kind))}));
        EXPECT_TRUE(logged(QStringLiteral("ws connect failed failure=%1").arg(failureName(item.kind))))
            << logLines.join('\n').toStdString();
        // No failed attempt may leave a cursor behind; this also keeps the next row's starting
        // point at nothing stored.
        EXPECT_EQ(storedCursor(), std::nullopt);
    }
}

// The rule against repeating "session.ready" still holds after the handshake. As the connection
// was up by then, it is logged as dropped and not as a failed connect.
TEST_F(SessionHandshake, ASecondReadyDropsTheReadyConnection) {
    ASSERT_FALSE(attempt({kNotResumed, kReady}));
    server.latestPeer()->sendText(kReady);
    ASSERT_TRUE(runUntil([&] { return socket_->state().kind == WebSocketStateKind::Closed; }, kSocketDeadlineMs,
                         "dropped"));
    EXPECT_TRUE(logged("ws dropped failure=ProtocolViolation"));
}

TEST_F(SessionHandshake, ExtraCapabilityNamesInAnyOrderAreAccepted) {
    // The five required names in reverse order, with one the client does not know in front.
    const QByteArray ready =
        R"({"type":"session.ready","payload":{"capabilities":["later.feature","runtime.single_active_owner","ack.sender_commit","replay.cursor_ack","replay.boundary_before_ready","resume.explicit_outcome"]}})";
    EXPECT_FALSE(attempt({kNotResumed, ready}));
}

// With cursor 7 offered, the code of the refusal decides what becomes of it. Refusals about the
// client itself and unreadable ones keep it, so a later attempt can offer it again. Refusals of
// the cursor erase it and report ResumeCursorReset.
TEST_F(SessionHandshake, ARefusalKeepsOrResetsTheOfferedCursorByItsCode) {
    struct Case {
        const char* name;
        QByteArray outcome;
        FailureKind kind;
        bool reset;
    };
    // The third and the last row are both "session.resume.unavailable": with the number 7 as code
    // the message is unreadable and the cursor stays, with the text GONE it is reset.
    const QList<Case> cases{
        {"too old", R"({"type":"session.resume.rejected","payload":{"code":"CLIENT_TOO_OLD"}})",
         FailureKind::ClientTooOld, false},
        {"incompatible", R"({"type":"session.resume.rejected","payload":{"code":"INCOMPATIBLE_CAPABILITIES"}})",
         FailureKind::IncompatibleCapabilities, false},
        {"unreadable", R"({"type":"session.resume.unavailable","payload":{"code":7}})", FailureKind::ProtocolViolation,
         false},
        {"rejected", R"({"type":"session.resume.rejected","payload":{"code":"RESUME_CURSOR_UNKNOWN"}})",
         FailureKind::ResumeCursorReset, true},
        {"unavailable", R"({"type":"session.resume.unavailable","payload":{"code":"GONE"}})",
         FailureKind::ResumeCursorReset, true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        logLines.clear();
        // Rows that keep the cursor leave 7 in place for the next one. Storing is needed for the
        // first row and again for the last, because the row before it has reset the cursor.
        if (!storedCursor()) storeCursor(QStringLiteral("7"));
        const std::optional<WebSocketFailure> failure = attempt({item.outcome});
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, item.kind);
        EXPECT_EQ(logged("ws resume cursor refused; resetting"), item.reset);
        EXPECT_EQ(storedCursor(), item.reset ? std::nullopt : std::optional<QString>(QStringLiteral("7")));
    }
    // The next attempt after a reset offers no cursor.
    server.onText(nullptr);
    const std::optional<WebSocketFailure> next = attempt({kNotResumed, kReady});
    EXPECT_FALSE(next);
    // Looks at the last frame received, which is the resume of this attempt: an outcome without a
    // cursor brings no acknowledgement after it.
    EXPECT_EQ(server.received().last().toStdString(), kResumeWithoutCursor.toStdString());
}

// Position 0 is a valid place to resume from and is kept as such, but unlike the 7 in the earlier
// test it is not sent back to the server.
TEST_F(SessionHandshake, CursorZeroIsStoredButNeverAcknowledged) {
    ASSERT_FALSE(attempt({resumedAt("0"), kReady}));
    runFor(50);
    ASSERT_EQ(server.received().size(), 1) << "no acknowledgement of 0";
    EXPECT_EQ(storedCursor(), QStringLiteral("0"));
}

// The same step backwards is judged differently in two places. A resume boundary behind the stored
// cursor fails the connection, while a covered cursor behind it is taken as already done.
TEST_F(SessionHandshake, ARegressionFailsTheBoundaryButCountsAsCovered) {
    storeCursor(QStringLiteral("9"));
    // The server claims 5 although 9 is stored. The runtime answers with status 3, the attempt
    // fails, and the stored 9 is left untouched.
    const std::optional<WebSocketFailure> failure = attempt({resumedAt("5"), kReady});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, FailureKind::RuntimeRejected);
    EXPECT_TRUE(logged("ws resume boundary rejected status=3"));
    EXPECT_EQ(storedCursor(), QStringLiteral("9"));

    // A new attempt whose boundary equals the stored cursor succeeds, which gives the probe calls
    // a Ready socket to work on.
    ASSERT_FALSE(attempt({resumedAt("9"), kReady}));
    // 5 lies behind the stored 9: no exception and no rejection line are expected.
    EXPECT_NO_THROW(WebSocketProbe::recordCoveredCursor(*socket_, QStringLiteral("5")));
    EXPECT_FALSE(logged("ws covered cursor rejected status=3"));
    // 12 lies ahead of 9, so this call does move the stored cursor.
    EXPECT_NO_THROW(WebSocketProbe::recordCoveredCursor(*socket_, QStringLiteral("12")));
    EXPECT_EQ(storedCursor(), QStringLiteral("12"));
}

TEST_F(SessionHandshake, ADurableRecordThatBreaksTheEnvelopeIsQuarantinedAndAcknowledged) {
    ASSERT_FALSE(attempt({kNotResumed, kReady}));
    // The first record has no type, the second a string where the payload object belongs. Both
    // carry a cursor, so they can be set aside by position although their content is unusable.
    const QList<QByteArray> records{
        R"({"resumeCursor":"8","payload":{}})",
        R"({"type":"chat.unread","resumeCursor":"9","payload":"x"})",
    };
    for (const QByteArray& record : records) server.latestPeer()->sendText(record);
    // Three frames are expected: the resume, then one acknowledgement for each record in the order
    // they were sent.
    ASSERT_TRUE(runUntil([&] { return server.received().size() >= 3; }, kSocketDeadlineMs, "acknowledgements"));
    EXPECT_EQ(server.received()[1], QString::fromUtf8(ackOf("8")));
    EXPECT_EQ(server.received()[2], QString::fromUtf8(ackOf("9")));
    EXPECT_TRUE(logged("replay record quarantined type= reason=3 status=1"));
    EXPECT_TRUE(logged("replay record quarantined type=chat.unread reason=3 status=1"));
    // Two records were quarantined but one event is raised: without a type there is nothing to
    // name for a refresh.
    ASSERT_EQ(events.size(), 1) << "the refresh of an invalid unread count";
    EXPECT_EQ(events[0].type, QStringLiteral("chat.unread"));
    EXPECT_EQ(events[0].payload, QByteArray("{}"));
    EXPECT_EQ(socket_->state().kind, WebSocketStateKind::Ready);
    EXPECT_EQ(storedCursor(), QStringLiteral("9"));
}

// The first record of the test above, now sent ahead of the outcome. It is quarantined just the
// same, but the server receives no frame beyond the resume, also once the connection is Ready.
TEST_F(SessionHandshake, ARecordBeforeTheOutcomeIsQuarantinedButNotAcknowledged) {
    ASSERT_FALSE(attempt({R"({"resumeCursor":"4","payload":{}})", kNotResumed, kReady}));
    // Leaves time for an acknowledgement that was merely held back until Ready, which would raise
    // the count to 2.
    runFor(50);
    ASSERT_EQ(server.received().size(), 1);
    EXPECT_TRUE(logged("replay record quarantined type= reason=3 status=1"));
}

}  // namespace
}  // namespace vesk::kit::testing
