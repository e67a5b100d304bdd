// The session's delivery wait over a real runtime without a service: the states that end it at
// once, and the walk over the real outbox's pending rows that decides an untracked record once a
// delivery round has completed (the counters are set as completed syncs would leave them).
#include "kit/session/session_fixture.h"

#include "kit/conversation/conversation_service.h"
#include "kit/runtime/account_outbound.h"
#include "kit/support/event_loop.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace vesk::kit::testing {
namespace {

using K = NetworkStateKind;

constexpr char kDeliveryChat[] = "c1c1c1c1-0000-4000-8000-000000000001";
constexpr char kAbsent[] = "f0f0f0f0-0000-4000-8000-000000000001";

// Starts the wait and answers its result when it ended without suspending; none otherwise.
std::optional<Delivery> endedAtOnce(ApplicationSession& session, const QString& id, bool tracked,
                                    std::uint64_t ticket) {
    Task<Delivery> wait = session.awaitDelivery(id, tracked, ticket);
    wait.start();
    if (!wait.finished()) return std::nullopt;
    return *wait.result();
}

class DeliveryWait : public SessionFixture {};

TEST_F(DeliveryWait, EndsAtOnceUnsettledOutsideSyncingAndConnected) {
    auto closed = makeSession();
    EXPECT_EQ(endedAtOnce(*closed, QString::fromLatin1(kAbsent), false, 0), Delivery::Unsettled) << "no runtime";

    auto session = openSession();
    for (K kind : {K::RuntimeOpen, K::Enrolling, K::WaitingToRetry, K::Connecting, K::ClientTooOld, K::Unauthorized,
                   K::Failed}) {
        SCOPED_TRACE(numberOf(kind));
        session->applyNetworkState(stateOf(kind));
        EXPECT_EQ(endedAtOnce(*session, QString::fromLatin1(kAbsent), true, 0), Delivery::Unsettled);
        EXPECT_TRUE(SessionProbe(*session).deliveryOutcomes().isEmpty()) << "the tracked entry is removed";
    }
    // While connected the same wait pauses for a round instead.
    session->applyNetworkState(stateOf(K::Connected));
    EXPECT_EQ(endedAtOnce(*session, QString::fromLatin1(kAbsent), true, 0), std::nullopt);
}

TEST_F(DeliveryWait, AnUntrackedRecordIsSettledOnlyWhenTheWalkSeesThePendingRowsEnd) {
    auto session = openSession();
    SessionProbe probe(*session);
    Runtime& runtime = *probe.runtime();
    ASSERT_TRUE(runtime
                    .writeDirectRelationDecision(
                        SendDecision{static_cast<std::int32_t>(numberOf(SendDecisionCode::Allowed)), 1, 1},
                        QString::fromLatin1(kDeliveryChat), QString::fromLatin1(kUserA), probe.deviceId(),
                        probe.generation())
                    .value);
    const auto queue = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(session->conversations().prepareText(QString::fromLatin1(kDeliveryChat),
                                                           QStringLiteral("4200002"),
                                                           QStringLiteral("text %1").arg(i), QString(),
                                                           QUuid::createUuid().toString(QUuid::WithoutBraces)),
                      SendOutcome::Queued);
        }
    };
    const auto firstRow = [&] {
        const RuntimeResult<AccountOutboundAnswer> listed =
            runtime.runAccountOutbound(AccountOutboundRequest::pending(QString()), probe.generation());
        return listed.value && listed.value->row ? listed.value->row->outboxId : QString();
    };
    session->applyNetworkState(stateOf(K::Connected));
    probe.setSyncCounters(1, 1);  // a round begun after ticket 0 has completed

    queue(64);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(endedAtOnce(*session, QString::fromLatin1(kAbsent), false, 0), Delivery::Delivered)
        << "64 pending rows and then the end: the record has left them";
    EXPECT_EQ(endedAtOnce(*session, firstRow(), false, 0), Delivery::Unsettled) << "still pending";

    queue(1);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(endedAtOnce(*session, QString::fromLatin1(kAbsent), false, 0), Delivery::Unsettled)
        << "65 rows read without reaching the end decide nothing";
}

}  // namespace
}  // namespace vesk::kit::testing
