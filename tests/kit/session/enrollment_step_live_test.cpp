// The enrolment step of a real session's network work against the loopback service, with the
// service's injected answers on "POST /v1/devices/enroll": refusals end the work with their state,
// transient answers are retried on the back-off or the service's Retry-After.
#include "kit/session/network_session_fixture.h"

#include "kit/support/event_loop.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace vesk::kit::testing {
namespace {

using K = NetworkStateKind;

const QString kEnroll = QStringLiteral("POST /v1/devices/enroll");

class EnrollmentStepLive : public NetworkSessionTest {
protected:
    // Opens party 0 and starts its network work, which begins enrolling, so answers for the first
    // request must be injected before this call. Returns null when the party does not open or the
    // work does not start; callers assert on it.
    SessionParty* started(KitTimings timings = shortNetworkTimings()) {
        prepareParties(1);
        SessionParty* party = openParty(0, QStringLiteral("Enrolment Tester"), timings);
        if (party && !party->session->startNetworkWork()) {
            ADD_FAILURE() << "the network work does not start";
            return nullptr;
        }
        return party;
    }

    // Queues `count` answers of `status` for the enrolment route through the service's control
    // interface. An empty code or an absent retryAfter is left out of the body, whereas a
    // retryAfter of 0 is sent as a value. True only for a 2xx reply, e.g. 204 / 100 == 2.
    bool inject(int status, const QString& code, std::optional<int> retryAfter, int count = 1) {
        QJsonObject body{{"route", kEnroll}, {"status", status}, {"count", count}};
        if (!code.isEmpty()) body.insert("code", code);
        if (retryAfter) body.insert("retryAfter", *retryAfter);
        const std::optional<HttpAnswer> answer = control("POST", QStringLiteral("failures"), body);
        return answer && answer->status / 100 == 2;
    }

    // The WaitingToRetry states published so far.
    static QList<NetworkState> waits(const SessionParty& party) {
        // Reads the recorded history rather than the current state, so short pauses that have
        // already ended are still counted.
        QList<NetworkState> out;
        for (const NetworkState& state : party.states) {
            if (state.kind == K::WaitingToRetry) out.append(state);
        }
        return out;
    }
};

TEST_F(EnrollmentStepLive, RefusalsEndTheWorkWithTheirState) {
    struct Case {
        int status;
        const char* code;
        K kind;
        const char* failure;
    };
    // The two 409 rows differ only in their code, which alone selects the failure text; the 401
    // carries no code and is decided by its status.
    const Case cases[] = {
        {409, "DEVICE_REVOKED", K::Failed, "enrollment 8"},
        {409, "DEVICE_CONFLICT", K::Failed, "enrollment 6"},
        {401, "", K::Unauthorized, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_TRUE(inject(c.status, QString::fromLatin1(c.code), std::nullopt));
        SessionParty* party = started();
        ASSERT_TRUE(party);
        ASSERT_TRUE(reaches(*party, c.kind));
        EXPECT_EQ(party->session->sessionState().failure, QString::fromLatin1(c.failure));
        // Time enough for a retry to show: the first back-off under these timings is 20 ms.
        runFor(100);
        EXPECT_EQ(party->session->sessionState().kind, c.kind) << "the work ended";
        EXPECT_FALSE(party->session->isDeviceSessionBound());
        EXPECT_TRUE(waits(*party).isEmpty());
        // A fresh fixture for the next case; the framework's own TearDown pairs with the last
        // SetUp here.
        TearDown();
        SetUp();
    }
}

TEST_F(EnrollmentStepLive, RetryAfterIsWaitedUnjitteredWithinItsRange) {
    // Zero seconds is raised to the 250 ms floor. With a single injected answer the second try
    // succeeds, hence exactly one wait.
    ASSERT_TRUE(inject(429, QStringLiteral("RATE_LIMITED"), 0));
    SessionParty* party = started();
    ASSERT_TRUE(party);
    ASSERT_TRUE(reaches(*party, K::Connected));
    ASSERT_EQ(waits(*party).size(), 1);
    EXPECT_EQ(waits(*party).front().delayMs, 250);
    EXPECT_EQ(waits(*party).front().reason, numberOf(RetryWaitReason::Enrolling));
    EXPECT_EQ(waits(*party).front().attempt, 1);
    TearDown();
    SetUp();

    // 600 s would be 600000 ms and is cut to the 300000 ms ceiling. Only the published delay is
    // checked; the pause is not sat out.
    ASSERT_TRUE(inject(429, QStringLiteral("RATE_LIMITED"), 600));
    party = started();
    ASSERT_TRUE(party);
    ASSERT_TRUE(reaches(*party, K::WaitingToRetry));
    EXPECT_EQ(party->session->sessionState().delayMs, 300000);
}

TEST_F(EnrollmentStepLive, TransientAnswersFollowTheSlowStepsAndARestoredPathEndsThePause) {
    // Six failures give six pauses, each double the last: 20 up to 320, then 640 capped to 600.
    // The seventh try enrols.
    ASSERT_TRUE(inject(503, {}, std::nullopt, 6));
    SessionParty* party = started();
    ASSERT_TRUE(party);
    ASSERT_TRUE(reaches(*party, K::Connected));
    QList<std::int64_t> delays;
    for (const NetworkState& wait : waits(*party)) delays.append(wait.delayMs);
    EXPECT_EQ(delays, (QList<std::int64_t>{20, 40, 80, 160, 320, 600}));  // the slow steps, capped
    TearDown();
    SetUp();

    KitTimings slow = shortNetworkTimings();
    // Base and cap are equal, so the first pause is already 60 s, well beyond the 20 s allowed for
    // connecting below.
    slow.reconnectBaseMs = 60000;
    slow.reconnectCapMs = 60000;
    ASSERT_TRUE(inject(503, {}, std::nullopt, 1));
    party = started(slow);
    ASSERT_TRUE(party);
    party->reachability.report(Reachability::Online);
    ASSERT_TRUE(reaches(*party, K::WaitingToRetry));
    party->reachability.report(Reachability::Disconnected);
    party->reachability.report(Reachability::Online);  // restored: the minute-long pause ends now
    ASSERT_TRUE(reaches(*party, K::Connected, 20000));
}

TEST_F(EnrollmentStepLive, NoAnswerFailsOverUnlessTheNetworkIsKnownDown) {
    prepareParties(1);
    SessionParty* party = openParty(0, QStringLiteral("Failover"), shortNetworkTimings());
    ASSERT_TRUE(party);
    ASSERT_TRUE(prependDeadHost(*party));

    // Reported before the work starts, so that even the first unanswered try counts as the
    // network's fault and not the host's.
    party->reachability.report(Reachability::Disconnected);
    ASSERT_TRUE(party->session->startNetworkWork());
    ASSERT_TRUE(runUntil([&] { return waits(*party).size() >= 2; }, 20000, "two paced tries"));
    // Still on the dead host at index 0 after two failed tries.
    EXPECT_EQ(party->endpoints.current, 0);

    // Once online, an unanswered try moves on to index 1, the live service.
    party->reachability.report(Reachability::Online);
    ASSERT_TRUE(reaches(*party, K::Connected));
    EXPECT_EQ(party->endpoints.current, 1);
}

}  // namespace
}  // namespace vesk::kit::testing
