// Live and critical events, send decisions, the resume cursor and the quarantine through the
// facade of one real profile. Every live entry is counted on its way to the runtime; the load
// entry can be told to answer what the runtime never gives.
#include "kit/auth/send_decision_name.h"
#include "kit/support/account_road.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

namespace vesk::kit::testing {
namespace {

// Counts the calls that pass from the facade to the live entries, and lets a test replace the load
// answer. The entries are free functions with no object of their own, so what they record and what
// a test orders is kept in these static fields. The fixture clears the counts and loadAnswer
// before a test; the other load fields take effect only once loadAnswer is not 0, so a test sets
// them along with it.
struct LiveSpy {
    static inline int calls = 0;
    static inline int loads = 0;
    static inline std::uint32_t loadAnswer = 0;      // 0: the runtime's; else this status
    static inline std::uint32_t loadTypeLength = 0;  // with loadAnswer 1
    static inline std::uint64_t loadStatedLength = 0;
    static inline std::uint64_t quarantinedTypeLength = 99;
    static inline const char* quarantinedTypeData = nullptr;
};

// Makes one counting function for each entry passed as template argument. The request and result
// types are deduced from the table member it is assigned to. The call is counted before it is
// forwarded, so calls that the runtime refuses count as well.
template <auto Entry, typename Request, typename Result>
std::uint32_t counted(VeskRuntimeHandle* handle, const Request* request, Result* result) {
    ++LiveSpy::calls;
    // Only the quarantine request has its event type recorded. The check has to be made at compile
    // time, because this body is also built for request types that need not have such a field. The
    // pointer is kept to be compared with null.
    if constexpr (std::is_same_v<Request, VeskRuntimeQuarantineReplayRecordRequestV1>) {
        LiveSpy::quarantinedTypeData = request->eventType.data;
        LiveSpy::quarantinedTypeLength = request->eventType.length;
    }
    return Entry(handle, request, result);
}

// Either forwards to the runtime or plays a made-up answer. For a found event it follows the
// two-step exchange: a request with capacity 0 learns the length, and the next one gets a buffer
// filled with 'p'. With a stated length of 3 the payload becomes "ppp". Any other answer is just
// the chosen status and the stated length.
std::uint32_t load(VeskRuntimeHandle* handle, const VeskRuntimeLoadApplicationEventsRequestV1* request,
                   VeskRuntimeLoadApplicationEventsResultV1* result) {
    ++LiveSpy::calls;
    ++LiveSpy::loads;
    if (LiveSpy::loadAnswer == 0) return vesk_runtime_handle_load_application_events_v1(handle, request, result);
    result->status = LiveSpy::loadAnswer;
    result->payloadSize = LiveSpy::loadStatedLength;
    // A found event is first answered with its length, then written into the grown buffer.
    if (LiveSpy::loadAnswer == VESK_RUNTIME_LOAD_EVENT_FOUND && request->payloadCapacity == 0) {
        result->status = VESK_RUNTIME_LOAD_EVENT_BUFFER_TOO_SMALL;
    } else if (LiveSpy::loadAnswer == VESK_RUNTIME_LOAD_EVENT_FOUND) {
        std::memset(request->payloadBuffer, 'p', request->payloadCapacity);
        *request->payloadLength = request->payloadCapacity;
        result->resumeCursorLength = 1;
        result->resumeCursor[0] = '9';
        result->eventTypeLength = LiveSpy::loadTypeLength;
        // The whole array is filled, and loadTypeLength alone says how much of it counts. This
        // lets a test state a length over the limit without writing past the array.
        std::memset(result->eventType, 't', sizeof result->eventType);
        result->eventGeneration = 1;
    }
    return 0;
}

// Entries that are not replaced here keep their defaults and are not counted. An entry left out
// would make the zero-call check for stale generations say nothing about it.
RuntimeEntries countedEntries() {
    RuntimeEntries e;
    e.admitLiveEventV1 = &counted<&vesk_runtime_handle_admit_live_event_v1>;
    e.admitSendDecisionV1 = &counted<&vesk_runtime_handle_admit_send_decision_v1>;
    e.writeDirectRelationDecisionV1 = &counted<&vesk_runtime_handle_write_direct_relation_decision_v1>;
    e.applyMessageMutationV1 = &counted<&vesk_runtime_handle_apply_message_mutation_v1>;
    e.advanceResumeCursorV1 = &counted<&vesk_runtime_handle_advance_resume_cursor_v1>;
    e.releaseApplicationEventV1 = &counted<&vesk_runtime_handle_release_application_event_v1>;
    e.quarantineReplayRecordV1 = &counted<&vesk_runtime_handle_quarantine_replay_record_v1>;
    e.recoverInboundV2 = &counted<&vesk_runtime_handle_recover_inbound_v2>;
    e.loadApplicationEventsV1 = &load;
    return e;
}

class LiveEvents : public ::testing::Test {
protected:
    void SetUp() override {
        // The counts are cleared before the profile opens, so a counted call made while opening
        // would show up in the totals that the tests check.
        LiveSpy::calls = LiveSpy::loads = 0;
        LiveSpy::loadAnswer = 0;
        bob_.open();
    }

    RuntimeResult<std::optional<CriticalApplicationEvent>> loadEvent() {
        return bob_.runtime().loadCriticalApplicationEvents(bob_.userId(), bob_.deviceId(), bob_.generation());
    }

    // Declared before bob_, so it is in place when the profile is created and goes away after it.
    windows_platform::testing::ProtectionKeyHome home_;
    RoadProfile bob_{QStringLiteral("b2200000-0000-4000-8000-00000000000b"), QStringLiteral("2002"), countedEntries()};
};

TEST_F(LiveEvents, CriticalEventRoundTripAndTheResumeCursor) {
    ASSERT_FALSE(HasFatalFailure());
    Runtime& runtime = bob_.runtime();
    // 65536 bytes is the largest payload that can be fetched back; a stated length of 65537 is
    // refused in the load test further down.
    const QByteArray payload(65536, 'p');
    const RuntimeResult<std::uint32_t> admitted = runtime.admitLiveEvent(
        QStringLiteral("chat.unread"), payload, bob_.userId(), bob_.deviceId(), QStringLiteral("9"), bob_.generation());
    ASSERT_TRUE(admitted.value);
    EXPECT_EQ(*admitted.value, static_cast<std::uint32_t>(VESK_RUNTIME_ADMIT_STORED));

    const RuntimeResult<std::optional<CriticalApplicationEvent>> loaded = loadEvent();
    ASSERT_TRUE(loaded.value && *loaded.value) << numberOf(loaded.failure.kind) << "/" << loaded.failure.code;
    EXPECT_EQ(LiveSpy::loads, 2) << "one call to learn the length, one to fetch";
    const CriticalApplicationEvent& event = **loaded.value;
    EXPECT_EQ(event.payload, payload);
    EXPECT_EQ(event.resumeCursor, QStringLiteral("9"));
    EXPECT_EQ(event.eventType, QStringLiteral("chat.unread"));
    const RuntimeResult<std::uint32_t> released =
        runtime.releaseCriticalApplicationEvent(event, bob_.userId(), bob_.deviceId(), bob_.generation());
    ASSERT_TRUE(released.value);
    EXPECT_EQ(*released.value, static_cast<std::uint32_t>(VESK_RUNTIME_RELEASE_EVENT_RELEASED));
    const RuntimeResult<std::optional<CriticalApplicationEvent>> none = loadEvent();
    ASSERT_TRUE(none.value);
    // Two levels to tell apart: the outer value says that the load succeeded, the empty inner
    // optional says that no event is waiting. The release above is what emptied it.
    EXPECT_FALSE(*none.value);

    const RuntimeResult<std::uint32_t> advanced = runtime.advanceResumeCursor(
        VESK_RUNTIME_BOUNDARY_COVERED, bob_.userId(), bob_.deviceId(), QStringLiteral("15"), bob_.generation());
    ASSERT_TRUE(advanced.value);
    EXPECT_EQ(*advanced.value, static_cast<std::uint32_t>(VESK_RUNTIME_ADVANCE_MOVED));
    const RuntimeResult<InboundRecovery> recovered =
        runtime.recoverInbound(bob_.userId(), bob_.deviceId(), bob_.generation());
    ASSERT_TRUE(recovered.value);
    EXPECT_EQ(recovered.value->outcome, static_cast<std::int32_t>(InboundRecoveryOutcome::CursorKnown));
    // Recovery reports the cursor of the last advance, 15, and not the 9 that came with the
    // released event.
    EXPECT_EQ(recovered.value->cursor, QStringLiteral("15"));

    const SendDecision allowed{static_cast<std::int32_t>(*decodeSendDecisionCode(QStringLiteral("allowed"))), 1, 1};
    const RuntimeResult<std::uint32_t> decided =
        runtime.admitSendDecision(allowed, QString::fromLatin1(kRoadChatId), bob_.userId(), bob_.deviceId(),
                                  QStringLiteral("16"), QByteArray("{}"), bob_.generation());
    ASSERT_TRUE(decided.value);
    EXPECT_EQ(*decided.value, static_cast<std::uint32_t>(VESK_RUNTIME_ADMIT_STORED));
    // The same decision with only its last number raised from 1 to 2, which is enough for the
    // direct write to be stored after the one admitted above.
    const SendDecision newer{allowed.code, 1, 2};
    const RuntimeResult<std::uint32_t> written = runtime.writeDirectRelationDecision(
        newer, QString::fromLatin1(kRoadChatId), bob_.userId(), bob_.deviceId(), bob_.generation());
    ASSERT_TRUE(written.value);
    EXPECT_EQ(*written.value, static_cast<std::uint32_t>(VESK_RUNTIME_DECISION_WRITE_STORED));

    const RuntimeResult<std::uint32_t> quarantined =
        runtime.quarantineReplayRecord(QByteArray("{"), QStringLiteral("chat.unread\u0000x"), 3, bob_.userId(),
                                       bob_.deviceId(), QStringLiteral("20"), bob_.generation());
    ASSERT_TRUE(quarantined.value);
    EXPECT_EQ(*quarantined.value, static_cast<std::uint32_t>(VESK_RUNTIME_QUARANTINE_STORED));
    // The length is the telling check here, since it starts at 99 and becomes 0 only if the entry
    // was reached; the pointer is null from the start. The record itself is still stored.
    EXPECT_EQ(LiveSpy::quarantinedTypeData, nullptr) << "a type holding a NUL is sent empty";
    EXPECT_EQ(LiveSpy::quarantinedTypeLength, 0u);
}

// A generation one above the current one is answered by the facade itself. The calls in the table
// return a value holding their own stale status, recovery returns it as an outcome, and only the
// load reports a failure.
TEST_F(LiveEvents, AStaleGenerationReachesNoEntry) {
    ASSERT_FALSE(HasFatalFailure());
    Runtime& r = bob_.runtime();
    const RuntimeGeneration stale{bob_.generation().value + 1};
    const QString user = bob_.userId();
    const QString device = bob_.deviceId();
    const QString cursor = QStringLiteral("9");
    const SendDecision decision{1, 1, 1};
    const std::pair<const char*, RuntimeResult<std::uint32_t>> answers[] = {
        {"admit", r.admitLiveEvent(QStringLiteral("chat.unread"), QByteArray("x"), user, device, cursor, stale)},
        {"decision", r.admitSendDecision(decision, QString::fromLatin1(kRoadChatId), user, device, cursor, "x", stale)},
        {"write", r.writeDirectRelationDecision(decision, QString::fromLatin1(kRoadChatId), user, device, stale)},
        {"mutation", r.admitLiveMutation(LiveMessageMutation{}, stale)},
        {"advance", r.advanceResumeCursor(1, user, device, cursor, stale)},
        {"release",
         r.releaseCriticalApplicationEvent(CriticalApplicationEvent{cursor, {}, {}, 1}, user, device, stale)},
        {"quarantine", r.quarantineReplayRecord("x", QString(), 3, user, device, cursor, stale)},
    };
    // Matched to the answers by position, and the number for stale differs between operations: 8
    // for the two admits, 7 for write and advance, 5 for mutation, 4 for release, 6 for
    // quarantine. Adding or moving a row above means changing this list too.
    const std::uint32_t staleStatus[] = {8, 8, 7, 5, 7, 4, 6};
    for (std::size_t i = 0; i < std::size(answers); ++i) {
        ASSERT_TRUE(answers[i].second.value) << answers[i].first;
        EXPECT_EQ(*answers[i].second.value, staleStatus[i]) << answers[i].first;
    }
    const RuntimeResult<InboundRecovery> recovery = r.recoverInbound(user, device, stale);
    ASSERT_TRUE(recovery.value);
    EXPECT_EQ(recovery.value->outcome, static_cast<std::int32_t>(InboundRecoveryOutcome::StaleGeneration));
    EXPECT_EQ(r.loadCriticalApplicationEvents(user, device, stale).failure.kind, RuntimeFailureKind::StaleGeneration);
    EXPECT_EQ(LiveSpy::calls, 0) << "the runtime sees nothing";
}

TEST_F(LiveEvents, LoadAnswersTheRuntimeNeverGives) {
    ASSERT_FALSE(HasFatalFailure());
    LiveSpy::loadAnswer = VESK_RUNTIME_LOAD_EVENT_BUFFER_TOO_SMALL;
    // One byte over 64 KiB (65536 + 1). The facade gives up on the stated length, so it does not
    // allocate a buffer for it.
    LiveSpy::loadStatedLength = 65537;
    EXPECT_EQ(loadEvent().failure, runtimeFailure(RuntimeFailureKind::UnexpectedStatus, 4));
    EXPECT_EQ(LiveSpy::loads, 1) << "a length beyond 64 KiB is not fetched";

    LiveSpy::loadAnswer = VESK_RUNTIME_LOAD_EVENT_FOUND;
    LiveSpy::loadStatedLength = 3;
    // 128 is the longest event type accepted, and 129 below is malformed although the payload is
    // unchanged. Both reads take the full two-step path, as the stated length of 3 is within the
    // limit.
    LiveSpy::loadTypeLength = 128;
    const RuntimeResult<std::optional<CriticalApplicationEvent>> longest = loadEvent();
    ASSERT_TRUE(longest.value && *longest.value);
    EXPECT_EQ((*longest.value)->eventType.size(), 128);
    EXPECT_EQ((*longest.value)->payload, QByteArray("ppp"));
    LiveSpy::loadTypeLength = 129;
    EXPECT_EQ(loadEvent().failure, runtimeFailure(RuntimeFailureKind::MalformedAnswer, 1));
}

// Takes codes 1 to 5 to their names and back, so the two functions must agree on them. The decoder
// compares exactly: a capital letter, a trailing space or an empty text gives no code.
TEST(SendDecisionCodes, ExactTextsOnly) {
    for (std::int64_t code = 1; code <= 5; ++code) {
        const std::optional<SendDecisionCode> decoded = decodeSendDecisionCode(sendDecisionName(code));
        ASSERT_TRUE(decoded) << code;
        EXPECT_EQ(numberOf(*decoded), static_cast<std::uint32_t>(code));
    }
    EXPECT_FALSE(decodeSendDecisionCode(QStringLiteral("Allowed")));
    EXPECT_FALSE(decodeSendDecisionCode(QString()));
    EXPECT_FALSE(decodeSendDecisionCode(QStringLiteral("allowed ")));
}

}  // namespace
}  // namespace vesk::kit::testing
