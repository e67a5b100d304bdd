// The value decisions of the network work: the enrolment step's mapping, what a failed attempt
// leads to, what items mean to a served connection and to a paced wait, and the queues.
#include "kit/session/connect_loop_rules.h"
#include "kit/session/enrollment_step_decision.h"
#include "kit/session/network_work_item.h"
#include "kit/session/sync_round_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace vesk::kit {
namespace {

using Code = DeviceEnrollmentErrorCode;
using ItemKind = NetworkWorkItemKind;

// Sets the code and leaves the other fields at their defaults, so each test switches on just the
// flags it is about. It also builds the result for Code::None.
EnrollmentResult failedWith(Code code) {
    EnrollmentResult result;
    result.code = code;
    return result;
}

// With no flag set the code alone decides. None is a failure here too: a result that reports no
// error but is not enrolled has not bound the device.
TEST(EnrollmentStepDecision, EveryCodeHasItsAction) {
    struct Case {
        Code code;
        EnrollmentStepDecision expected;
    };
    // The failure text carries the code's number, so DeviceConflict gives "enrollment 6". The
    // numbers are written out in the table, so renumbering the enum shows up as a failing case.
    const auto failed = [](int code) {
        return EnrollmentStepDecision{EnrollmentStepAction::Failed, QStringLiteral("enrollment %1").arg(code)};
    };
    const EnrollmentStepDecision retry{EnrollmentStepAction::Retry, {}};
    // TransportUnavailable is the one code that also fails over; the other passing troubles retry
    // without it. The last entry is a number outside the listed codes: it must end as Failed with
    // its own number, not be retried for ever.
    const Case cases[] = {
        {Code::None, failed(0)},
        {Code::TransportUnavailable, {EnrollmentStepAction::RetryFailOver, {}}},
        {Code::ServerUnavailable, retry},
        {Code::RateLimited, retry},
        {Code::AuthenticationRequired, {EnrollmentStepAction::Unauthorized, {}}},
        {Code::ProtocolError, retry},
        {Code::DeviceConflict, failed(6)},
        {Code::DeviceKeysConflict, failed(7)},
        {Code::DeviceRevoked, failed(8)},
        {Code::DeviceLimitExceeded, failed(9)},
        {Code::InvalidRequest, failed(10)},
        {Code::UnsupportedCryptoVersion, failed(11)},
        {Code::AuthenticationRejected, {EnrollmentStepAction::Unauthorized, {}}},
        {Code::RetryableFailure, retry},
        {Code::Conflict, failed(14)},
        {Code::PermanentRejected, failed(15)},
        {static_cast<Code>(99), failed(99)},
    };
    for (const Case& c : cases) EXPECT_EQ(decideEnrollmentStep(failedWith(c.code)), c.expected) << numberOf(c.code);
}

// The flags are asked in order: a local failure first, then enrolled, then the code together with
// a pending completion. Each case pairs a flag with a code that would lead elsewhere on its own,
// so the result shows which of them won.
TEST(EnrollmentStepDecision, LocalFailureBoundAndPendingCompletionComeBeforeTheCode) {
    // Two rivals at once: enrolled alone would give Bound and DeviceRevoked alone would give
    // Failed, yet the local failure makes it Retry.
    EnrollmentResult local = failedWith(Code::DeviceRevoked);
    local.localFailure = true;
    local.enrolled = true;
    EXPECT_EQ(decideEnrollmentStep(local).action, EnrollmentStepAction::Retry) << "a local failure never fails over";
    // TransportUnavailable would otherwise be RetryFailOver; the local flag takes the failover
    // away and keeps the retry.
    EnrollmentResult localTransport = failedWith(Code::TransportUnavailable);
    localTransport.localFailure = true;
    EXPECT_EQ(decideEnrollmentStep(localTransport).action, EnrollmentStepAction::Retry);

    EnrollmentResult bound = failedWith(Code::AuthenticationRequired);
    bound.enrolled = true;
    EXPECT_EQ(decideEnrollmentStep(bound).action, EnrollmentStepAction::Bound);

    // DeviceConflict alone is Failed. While a completion known from this run is still pending, it
    // becomes Retry, so the enrolment is not given up halfway.
    EnrollmentResult pending = failedWith(Code::DeviceConflict);
    pending.completionKnown = true;
    pending.completionStage = EnrollmentCompletionStage::Pending;
    EXPECT_EQ(decideEnrollmentStep(pending).action, EnrollmentStepAction::Retry);
    pending.completionKnown = false;  // a stage without a completion in this run counts for nothing
    EXPECT_EQ(decideEnrollmentStep(pending).action, EnrollmentStepAction::Failed);

    // The limit of the rule above: a pending completion does not outrank an authentication
    // refusal, which still ends as Unauthorized.
    EnrollmentResult pendingUnauthorised = failedWith(Code::AuthenticationRequired);
    pendingUnauthorised.completionKnown = true;
    pendingUnauthorised.completionStage = EnrollmentCompletionStage::Pending;
    EXPECT_EQ(decideEnrollmentStep(pendingUnauthorised).action, EnrollmentStepAction::Unauthorized);
}

TEST(ConnectLoopRules, EachFailureKindHasItsPause) {
    using F = WebSocketFailureKind;
    // A refused sign-in and an authentication that is merely unavailable must stay apart: the
    // first is Unauthorized, the second backs off like a transport failure. ResumeCursorReset is
    // the only kind that reconnects without a pause. The list is kept by hand, so a new kind needs
    // its own entry.
    const std::vector<std::pair<F, FailurePause>> cases = {
        {F::AuthenticationRequired, FailurePause::Unauthorized},
        {F::AuthenticationUnavailable, FailurePause::BackOff},
        {F::InvalidAuthorization, FailurePause::Unauthorized},
        {F::TransportUnavailable, FailurePause::BackOff},
        {F::ProtocolViolation, FailurePause::LongPause},
        {F::IncompatibleCapabilities, FailurePause::LongPause},
        {F::ClientTooOld, FailurePause::ClientTooOld},
        {F::ApplicationEventUnavailable, FailurePause::LongPause},
        {F::ServerRejected, FailurePause::LongPause},
        {F::RuntimeRejected, FailurePause::LongPause},
        {F::StaleLifecycle, FailurePause::LongPause},
        {F::ResumeUnavailable, FailurePause::LongPause},
        {F::ResumeRejected, FailurePause::LongPause},
        {F::ResumeCursorReset, FailurePause::ReconnectNow},
    };
    for (const auto& [kind, pause] : cases) EXPECT_EQ(failurePauseFor(kind), pause) << numberOf(kind);
}

// For sync requests, timer items and closed connections the value is the number of the attempt
// they belong to. Delivery, presence and path items are not tied to an attempt and keep 0.
NetworkWorkItem item(ItemKind kind, std::int64_t value = 0) {
    NetworkWorkItem out;
    out.kind = kind;
    out.value = value;
    return out;
}

// The failure kind is filled in although a path item reports no failure: the expectations below
// hold only if the path change decides and this field is ignored.
NetworkWorkItem path(NetworkPathChange change) {
    NetworkWorkItem out = item(ItemKind::PathChanged);
    out.failureKind = WebSocketFailureKind::AuthenticationRequired;
    out.pathChange = change;
    return out;
}

TEST(ConnectLoopRules, ItemsOfTheServedAttemptActAndOthersAreIgnored) {
    NetworkWorkItem closed = item(ItemKind::ConnectionClosed, 4);
    closed.failureKind = WebSocketFailureKind::ProtocolViolation;
    struct Case {
        NetworkWorkItem item;
        ServeAction expected;
    };
    // The served attempt is 4, so items numbered 3 come from an earlier connection and must not
    // act on this one. Delivery and path items carry 0 and act all the same. The unknown kind 42
    // carries the right attempt and is still ignored.
    const Case cases[] = {
        {item(ItemKind::SyncRequested, 4), ServeAction::Sync},
        {item(ItemKind::SyncRequested, 3), ServeAction::Ignore},
        {item(ItemKind::DeliveryRequested), ServeAction::DeliverySync},
        {item(ItemKind::RetryTimerFired, 4), ServeAction::RetrySync},
        {item(ItemKind::RetryTimerFired, 3), ServeAction::Ignore},
        {closed, ServeAction::Fail},
        {item(ItemKind::ConnectionClosed, 3), ServeAction::Ignore},
        {path(NetworkPathChange::Restored), ServeAction::ReconnectResetPacing},
        {path(NetworkPathChange::Switched), ServeAction::Reconnect},
        {path(NetworkPathChange::Lost), ServeAction::Ignore},
        {item(static_cast<ItemKind>(42), 4), ServeAction::Ignore},
    };
    // Both presence flags are true, so presence cannot influence any of these cases.
    for (const Case& c : cases) {
        EXPECT_EQ(reactWhileServing(c.item, 4, true, true).action, c.expected) << numberOf(c.item.kind);
    }
    // The reaction hands on the failure kind of the closed connection, the same type that
    // failurePauseFor turns into a pause; here that would be LongPause.
    EXPECT_EQ(reactWhileServing(closed, 4, true, true).failure, WebSocketFailureKind::ProtocolViolation);
}

// The third argument is the flag the socket was connected with, the fourth is the flag now. Equal
// flags mean the change was undone before the item was read, and an empty reaction without a log
// line keeps the socket.
TEST(ConnectLoopRules, APresenceChangeReplacesTheSocketOnlyWhenTheFlagDiffersFromConnectTime) {
    const NetworkWorkItem presence = item(ItemKind::PresenceChanged);
    EXPECT_EQ(reactWhileServing(presence, 1, true, true), ServeReaction{});
    EXPECT_EQ(reactWhileServing(presence, 1, false, false), ServeReaction{});
    const ServeReaction came = reactWhileServing(presence, 1, false, true);
    EXPECT_EQ(came.action, ServeAction::Reconnect);
    EXPECT_EQ(came.logLine, QStringLiteral("person came; replacing the socket"));
    const ServeReaction left = reactWhileServing(presence, 1, true, false);
    EXPECT_EQ(left.action, ServeAction::Reconnect);
    EXPECT_EQ(left.logLine, QStringLiteral("person left; replacing the socket"));
}

TEST(ConnectLoopRules, APacedWaitEndsOnARestoredPathAndOnASpacedSwitchOfAReconnectWait) {
    // Default timings supply the spacing between early ends that the 10000 and 9999 ms cases below
    // rely on.
    const KitTimings timings;
    // stay marks a wait that a path switch may not cut short, now is the current time, and last is
    // the time of the previous early end, empty if there was none.
    const auto react = [&](NetworkWorkItem i, RetryWaitReason reason, bool stay, std::int64_t now,
                           std::optional<std::int64_t> last) {
        return reactWhileWaiting(i, reason, stay, now, last, timings);
    };
    const auto restored = path(NetworkPathChange::Restored);
    const auto switched = path(NetworkPathChange::Switched);
    const auto lost = path(NetworkPathChange::Lost);
    using R = RetryWaitReason;
    EXPECT_EQ(react(restored, R::Enrolling, false, 5, std::nullopt), RetryWaitAction::EndResetPacing);
    // A restored path ends the wait despite stay and only 1 ms after the last early end: neither
    // limit applies to it.
    EXPECT_EQ(react(restored, R::Reconnecting, true, 5, 4), RetryWaitAction::EndResetPacing);
    EXPECT_EQ(react(switched, R::Reconnecting, false, 5, std::nullopt), RetryWaitAction::EndEarly);
    // The bound is inclusive: 20000 - 10000 = 10000 ms is enough, while 19999 - 10000 = 9999 ms in
    // the next check is not.
    EXPECT_EQ(react(switched, R::Reconnecting, false, 20000, 10000), RetryWaitAction::EndEarly);
    EXPECT_EQ(react(switched, R::Reconnecting, false, 19999, 10000), RetryWaitAction::KeepWaiting)
        << "at most once per 10 s";
    EXPECT_EQ(react(switched, R::Reconnecting, true, 5, std::nullopt), RetryWaitAction::KeepWaiting);
    EXPECT_EQ(react(switched, R::Enrolling, false, 5, std::nullopt), RetryWaitAction::KeepWaiting);
    EXPECT_EQ(react(lost, R::Reconnecting, false, 5, std::nullopt), RetryWaitAction::KeepWaiting);
    // A delivery request does not shorten the wait, so frequent requests cannot defeat the pacing.
    EXPECT_EQ(react(item(ItemKind::DeliveryRequested), R::Reconnecting, false, 5, std::nullopt),
              RetryWaitAction::KeepWaiting);
}

TEST(NetworkWorkQueues, UrgentFirstPurgeKeepsOrderAndARoundConsumesItsRequests) {
    NetworkWorkQueues queues;
    // Path and presence items sit between the others, and a presence item is in the urgent queue
    // as well, so the purge has to clean both queues without disturbing the order of the rest.
    queues.queue = {item(ItemKind::SyncRequested, 2), path(NetworkPathChange::Lost), item(ItemKind::DeliveryRequested),
                    item(ItemKind::PresenceChanged), item(ItemKind::RetryTimerFired, 2)};
    queues.urgent = {item(ItemKind::SyncRequested, 1), item(ItemKind::PresenceChanged)};

    // The purge leaves sync 1 in urgent, and sync 2, the delivery and timer 2 in queue, which is
    // the count of 3 below.
    queues.purgePathAndPresence();
    EXPECT_EQ(queues.urgent, (std::deque<NetworkWorkItem>{item(ItemKind::SyncRequested, 1)}));
    EXPECT_EQ(queues.queue.size(), 3u);

    // Attempt 2's round: the delivery and its own sync request go, the earlier attempt's request
    // and the timer item stay for the serve loop, in order.
    const NetworkWorkQueues::RoundRequests taken = queues.consumeRoundRequests(2);
    EXPECT_EQ(taken.deliveries, 1);
    EXPECT_EQ(taken.syncs, 1);
    EXPECT_TRUE(taken.any());
    // The timer item is not lost: what the round does not consume moves behind the items already
    // in urgent. That is why queue is empty here and take() still yields sync 1 and then timer 2.
    EXPECT_TRUE(queues.queue.empty());
    EXPECT_EQ(queues.take(), item(ItemKind::SyncRequested, 1));
    EXPECT_EQ(queues.take(), item(ItemKind::RetryTimerFired, 2));
    EXPECT_EQ(queues.take(), std::nullopt);

    // The delivery waits in the ordinary queue, so a closed connection in urgent is seen before
    // any request that would need that connection.
    queues.urgent = {item(ItemKind::ConnectionClosed, 7)};
    queues.queue = {item(ItemKind::DeliveryRequested)};
    EXPECT_EQ(queues.take(), item(ItemKind::ConnectionClosed, 7));
    EXPECT_TRUE(queues.consumeRoundRequests(7).any());
    // Requests are counted once: the call before removed the delivery, so the same request cannot
    // start round after round.
    EXPECT_FALSE(queues.consumeRoundRequests(7).any());
}

// Each true case sets a single reason and leaves the other three unset, so none of them can hide
// behind another.
TEST(SyncRoundRules, ARoundLeavesWorkForAnyOfItsFourReasons) {
    // A hide batch is full at 64. With 63 the pass ran out of hides and no round is needed; with
    // 64 more may be waiting, so another round has to look.
    EXPECT_FALSE(roundLeavesWork({false, 63, false, false}));
    EXPECT_FALSE(roundLeavesWork({false, 0, false, false}));
    EXPECT_TRUE(roundLeavesWork({true, 0, false, false}));
    EXPECT_TRUE(roundLeavesWork({false, 64, false, false}));
    EXPECT_TRUE(roundLeavesWork({false, 0, true, false}));
    EXPECT_TRUE(roundLeavesWork({false, 0, false, true}));
}

// The two containers are updated in place under different rules: handled gains every reported id,
// whereas outcomes changes only ids it already holds.
TEST(SyncRoundRules, ReportedHidesAreSkippedLaterAndOnlyTrackedIdsTakeTheirStatus) {
    QSet<QString> handled{QStringLiteral("earlier")};
    QHash<QString, std::int32_t> outcomes{{QStringLiteral("tracked"), 0}, {QStringLiteral("waiting"), 0}};
    // "tracked" goes from 0 to 3. "untracked" is added to handled but gets no entry in outcomes,
    // and "waiting", which was not reported, keeps its 0.
    recordHideSettlements({{QStringLiteral("tracked"), 3}, {QStringLiteral("untracked"), 1}}, handled, outcomes);
    EXPECT_EQ(handled, (QSet<QString>{QStringLiteral("earlier"), QStringLiteral("tracked"), QStringLiteral("untracked")}));
    EXPECT_EQ(outcomes, (QHash<QString, std::int32_t>{{QStringLiteral("tracked"), 3}, {QStringLiteral("waiting"), 0}}));
}

}  // namespace
}  // namespace vesk::kit
