// The facade's stream-position operations over a real store: critical events are admitted in
// cursor order with their decisions, resume boundaries move or reset the cursor, records are
// quarantined, and every operation refuses another device, a missing identity and a stale
// generation before it writes anything.
#include "account_runtime/mobile_account_runtime_facade.h"

#include "lifecycle_runtime/runtime_lifecycle.h"
#include "runtime/store/store_test_support.h"
#include "runtime/support/fixed_device_identity.h"
#include "runtime/support/recording_event_sink.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

// The user and device here are used both for the identity in SetUp and for the builders below, so
// a record from a builder passes the recipient check unless a test changes its device or removes
// the identity.
constexpr char kStreamUser[] = "user-1";
constexpr char kStreamDevice[] = "70000000-0000-4000-8000-000000000007";
constexpr char kStreamConversation[] = "conversation-1";

class StreamPositionTest : public ::testing::Test {
protected:
    void SetUp() override {
        identities_.identity = DeviceIdentity{kStreamDevice, ClientKind::kWindows, kStreamUser, 1};
        AccountRuntimeConfiguration configuration;
        configuration.lifecycle = &lifecycle_;
        configuration.events = &events_;
        configuration.profile = "profile";
        configuration.deviceIdentities = &identities_;
        // The facade writes to the fixture's own store, which lets the tests read the tables
        // through `fixture_.connection()` and see what the facade left there.
        configuration.inboundEnvelopes = &fixture_.store();
        holder_ = std::make_unique<AccountFacadeHolder>(std::move(configuration), nullptr, nullptr, lifecycle_);
        // The builders stamp `generation_` into each record, so the generation has to be opened
        // before a test builds one; until then the member is 0.
        generation_ = lifecycle_.openGeneration().generation;
    }

    MobileAccountRuntimeFacade& facade() { return holder_->facade(); }

    CriticalApplicationEvent event(const std::string& cursor, const std::string& payload = "p") const {
        return {kStreamUser, kStreamDevice, cursor, "chat.unread",
                std::vector<std::uint8_t>(payload.begin(), payload.end()), generation_, std::nullopt};
    }
    // Only the event type and the decision are changed on a plain event, so cursor and payload
    // rules apply to it as to any other. `version` is the value that decides which of two
    // decisions is kept.
    CriticalApplicationEvent decisionEvent(const std::string& cursor, std::int64_t version) const {
        CriticalApplicationEvent admitted = event(cursor);
        admitted.eventType = kMessageSendDecisionEventType;
        admitted.relationDecision =
            DirectRelationDecision{kStreamConversation, kStreamUser, kStreamDevice, 2, 1, version};
        return admitted;
    }
    // The cursor is optional because an absent one and an empty one get different answers: for a
    // covered boundary, nullopt leaves the cursor unchanged while "" is invalid.
    ResumeBoundary boundary(ResumeBoundaryKind kind, std::optional<std::string> cursor) const {
        return {kind, kStreamUser, kStreamDevice, std::move(cursor), generation_};
    }
    // Gives nullopt when the table has no row. The query names no user or device, which works
    // because the tests store a cursor for one device only.
    std::optional<std::string> storedCursor() {
        return queryText(fixture_.connection(), "SELECT cursor FROM runtime_resume_cursors");
    }

    // Members are destroyed in reverse order, so `holder_` goes first, while the store, lifecycle,
    // identities and sink it was given pointers or references to still exist. Keep it declared
    // after them.
    StoreFixture fixture_;
    RuntimeLifecycle lifecycle_;
    FixedDeviceIdentity identities_;
    RecordingEventSink events_;
    std::unique_ptr<AccountFacadeHolder> holder_;
    RuntimeGeneration generation_ = 0;
};

TEST_F(StreamPositionTest, EventsAreAdmittedOnceInCursorOrder) {
    using Kind = CriticalEventAcceptanceKind;
    struct Case {
        CriticalApplicationEvent event;
        Kind expected;
    };
    // A decision under an ordinary event type. Its cursor 30 lies ahead of every stored one, so
    // the mismatch of type and decision is what makes it invalid, not its position.
    CriticalApplicationEvent wrongType = decisionEvent("30", 1);
    wrongType.eventType = "chat.unread";
    // The rows share one store and depend on their order: the second "9" repeats the first byte
    // for byte, the third differs only in payload and so conflicts, and "8" regresses because "10"
    // was stored before it.
    const Case cases[] = {
        {event("9"), Kind::stored},
        {event("9"), Kind::alreadyStored},
        {event("9", "other"), Kind::conflict},
        {event("10"), Kind::stored},  // numeric order: 10 is after 9
        {event("8"), Kind::cursorRegression},
        {wrongType, Kind::invalid},
        {event(""), Kind::invalid},
    };
    for (const Case& c : cases) {
        const CriticalEventAcceptance accepted = facade().acceptCriticalApplicationEvent(c.event);
        EXPECT_EQ(accepted.kind, c.expected) << c.event.resumeCursor << " " << accepted.reason;
    }
    EXPECT_EQ(storedCursor(), "10");
}

TEST_F(StreamPositionTest, OlderDecisionIsStoredAsEventButKeepsTheNewerOne) {
    using Kind = CriticalEventAcceptanceKind;
    ASSERT_EQ(facade().acceptCriticalApplicationEvent(decisionEvent("20", 5)).kind, Kind::stored);
    // The event and the decision are judged apart: cursor 21 follows 20, so the event is stored
    // and the cursor moves, while version 3 is below the stored 5 and does not replace it.
    EXPECT_EQ(facade().acceptCriticalApplicationEvent(decisionEvent("21", 3)).kind, Kind::storedNewerDecisionKept);
    EXPECT_EQ(storedCursor(), "21");
    EXPECT_EQ(queryInt(fixture_.connection(), "SELECT decision_version FROM runtime_direct_relation_decisions"), 5);
}

TEST_F(StreamPositionTest, RefusalsWriteNothing) {
    CriticalApplicationEvent otherDevice = event("5");
    otherDevice.recipientDeviceId = "another-device";
    CriticalApplicationEvent stale = event("5");
    // The generation is one above the open one and is still answered as stale, so a record from a
    // higher generation is refused too.
    stale.generation = generation_ + 1;
    EXPECT_EQ(facade().acceptCriticalApplicationEvent(otherDevice).kind,
              CriticalEventAcceptanceKind::recipientDeviceMismatch);
    EXPECT_EQ(facade().acceptCriticalApplicationEvent(stale).kind, CriticalEventAcceptanceKind::staleGeneration);
    ResumeBoundary staleBoundary = boundary(ResumeBoundaryKind::covered, "5");
    staleBoundary.generation = generation_ + 1;
    EXPECT_EQ(facade().advanceResumeCursor(staleBoundary).kind, ResumeCursorAdvanceKind::staleGeneration);

    // The identity is removed only after the device and generation checks had their turn. The
    // calls that follow are otherwise well formed, which leaves the missing identity as the one
    // reason to refuse.
    identities_.identity.reset();
    EXPECT_EQ(facade().acceptCriticalApplicationEvent(event("5")).kind,
              CriticalEventAcceptanceKind::missingDeviceIdentity);
    EXPECT_EQ(facade().advanceResumeCursor(boundary(ResumeBoundaryKind::covered, "5")).kind,
              ResumeCursorAdvanceKind::missingDeviceIdentity);
    EXPECT_EQ(facade().loadResumeCursor({kStreamUser, kStreamDevice, generation_}).reason, "missing_device_identity");
    EXPECT_FALSE(storedCursor().has_value());
}

TEST_F(StreamPositionTest, BoundariesMoveTheCursorOnlyForward) {
    using Kind = ResumeCursorAdvanceKind;
    using Boundary = ResumeBoundaryKind;
    struct Case {
        ResumeBoundary boundary;
        Kind expected;
    };
    // With 15 stored, "014" reads as 14 and regresses, and "12a" fails in persistence rather than
    // as invalid. A rejected resume at 99 moves nothing although 99 is ahead, and a reset at 14
    // does nothing because it does not name the stored cursor.
    const Case cases[] = {
        {boundary(Boundary::covered, "9"), Kind::moved},
        {boundary(Boundary::covered, "15"), Kind::moved},
        {boundary(Boundary::covered, "15"), Kind::unchanged},
        {boundary(Boundary::covered, "014"), Kind::regression},
        {boundary(Boundary::covered, "12a"), Kind::persistFailed},
        {boundary(Boundary::covered, std::nullopt), Kind::unchanged},
        {boundary(Boundary::covered, ""), Kind::invalid},
        {boundary(Boundary::resumeRejected, "99"), Kind::unchanged},
        {boundary(Boundary::replayReset, std::nullopt), Kind::invalid},
        {boundary(Boundary::replayReset, "14"), Kind::unchanged},
    };
    for (const Case& c : cases) {
        const ResumeCursorAdvance advanced = facade().advanceResumeCursor(c.boundary);
        EXPECT_EQ(advanced.kind, c.expected) << c.boundary.resumeCursor.value_or("-") << " " << advanced.reason;
    }
    const InboundRecoveryResult loaded = facade().loadResumeCursor({kStreamUser, kStreamDevice, generation_});
    ASSERT_EQ(loaded.status, InboundRecoveryStatus::cursor) << loaded.reason;
    EXPECT_EQ(loaded.resumeCursor, "15");
}

TEST_F(StreamPositionTest, ReplayResetWithTheStoredCursorClearsTheConversationState) {
    ASSERT_EQ(facade().acceptCriticalApplicationEvent(decisionEvent("15", 1)).kind, CriticalEventAcceptanceKind::stored);
    // A read row is put in directly so that the reset has something to delete in this table as
    // well as in the decisions table.
    ASSERT_EQ(execOnStore(fixture_.store(),
                          "INSERT INTO runtime_conversation_reads VALUES('c', '2024-05-01T10:00:00.000000Z', 'm', 1, 0);"),
              SQLITE_OK);
    // The answer is `moved` although the cursor is removed and not advanced; a later load then
    // reports `noCursor`.
    EXPECT_EQ(facade().advanceResumeCursor(boundary(ResumeBoundaryKind::replayReset, "15")).kind,
              ResumeCursorAdvanceKind::moved);
    EXPECT_FALSE(storedCursor().has_value());
    EXPECT_EQ(queryInt(fixture_.connection(), "SELECT count(*) FROM runtime_direct_relation_decisions"), 0);
    EXPECT_EQ(queryInt(fixture_.connection(), "SELECT count(*) FROM runtime_conversation_reads"), 0);
    EXPECT_EQ(facade().loadResumeCursor({kStreamUser, kStreamDevice, generation_}).status,
              InboundRecoveryStatus::noCursor);
}

TEST_F(StreamPositionTest, QuarantineMovesTheCursorPastTheRecord) {
    using Answer = ReplayQuarantineAnswer;
    // The length 70000 is passed on its own next to three bytes, and the last check finds exactly
    // that number in `payload_length`.
    const auto record = [&](const std::string& cursor) {
        return QuarantinedReplayRecord{kStreamUser, kStreamDevice, cursor, "type", 1, {1, 2, 3}, 70000,
                                       static_cast<std::int64_t>(generation_)};
    };
    EXPECT_EQ(facade().quarantineReplayRecord(record("7")), Answer::quarantined);
    EXPECT_EQ(facade().quarantineReplayRecord(record("7")), Answer::cursorNotAfter);
    QuarantinedReplayRecord badReason = record("8");
    // From here the records use cursor 8, which comes after the stored 7, so each refusal is due
    // to the one field the test changed.
    badReason.reason = 4;
    EXPECT_EQ(facade().quarantineReplayRecord(badReason), Answer::invalid);
    QuarantinedReplayRecord otherDevice = record("8");
    otherDevice.recipientDeviceId = "another-device";
    EXPECT_EQ(facade().quarantineReplayRecord(otherDevice), Answer::recipientDeviceMismatch);
    QuarantinedReplayRecord stale = record("8");
    stale.generation = static_cast<std::int64_t>(generation_) + 1;
    EXPECT_EQ(facade().quarantineReplayRecord(stale), Answer::staleGeneration);
    // Still 7: none of the three refused records at 8 moved the cursor.
    EXPECT_EQ(storedCursor(), "7");
    EXPECT_EQ(queryInt(fixture_.connection(), "SELECT payload_length FROM runtime_quarantined_replay_records"), 70000);
}

}  // namespace
}  // namespace vesk::runtime::testing
