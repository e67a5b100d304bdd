// The session's delivery wait over a real runtime without a service: the states that end it at
// once, and the read of the real outbox's row that decides an untracked record once a delivery
// round has completed (the counters are set as completed syncs would leave them).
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

// Decided by the record's own row, read by its id: however many rows wait before it, and after it
// was given up (which takes it off the pending rows, where no walk would find it).
TEST_F(DeliveryWait, AnUntrackedRecordIsDecidedByItsOwnRow) {
    auto session = openSession();
    SessionProbe probe(*session);
    Runtime& runtime = *probe.runtime();
    ASSERT_TRUE(runtime
                    .writeDirectRelationDecision(
                        SendDecision{static_cast<std::int32_t>(numberOf(SendDecisionCode::Allowed)), 1, 1},
                        QString::fromLatin1(kDeliveryChat), QString::fromLatin1(kUserA), probe.deviceId(),
                        probe.generation())
                    .value);
    for (int i = 0; i < 66; ++i) {
        ASSERT_EQ(session->conversations().prepareText(QString::fromLatin1(kDeliveryChat), QStringLiteral("4200002"),
                                                       QStringLiteral("text %1").arg(i), QString(),
                                                       QUuid::createUuid().toString(QUuid::WithoutBraces)),
                  SendOutcome::Queued);
    }
    // The pending rows in listing order.
    const auto pendingRows = [&] {
        std::vector<AccountOutboundRow> rows;
        QString cursor;
        for (;;) {
            const RuntimeResult<AccountOutboundAnswer> listed =
                runtime.runAccountOutbound(AccountOutboundRequest::pending(cursor), probe.generation());
            if (!listed.value || !listed.value->row) return rows;
            rows.push_back(*listed.value->row);
            cursor = rows.back().outboxId;
        }
    };
    std::vector<AccountOutboundRow> rows = pendingRows();
    ASSERT_EQ(rows.size(), 66u);
    session->applyNetworkState(stateOf(K::Connected));
    probe.setSyncCounters(1, 1);  // a round begun after ticket 0 has completed

    EXPECT_EQ(endedAtOnce(*session, QString::fromLatin1(kAbsent), false, 0), Delivery::Delivered) << "no such row";
    EXPECT_EQ(endedAtOnce(*session, rows.front().outboxId, false, 0), Delivery::Unsettled) << "still pending";
    EXPECT_EQ(endedAtOnce(*session, rows.back().outboxId, false, 0), Delivery::Unsettled)
        << "the 66th pending row is still pending, not undecided";

    // The first row fails its preparation until its limit gives it up for good.
    const QString givenUp = rows.front().outboxId;
    for (int attempt = 0; attempt < 50; ++attempt) {
        const RuntimeResult<AccountOutboundAnswer> listed =
            runtime.runAccountOutbound(AccountOutboundRequest::pending(QString()), probe.generation());
        ASSERT_TRUE(listed.value && listed.value->row);
        ASSERT_EQ(listed.value->row->outboxId, givenUp);
        ASSERT_TRUE(runtime
                        .runAccountOutbound(AccountOutboundRequest::prepare(*listed.value->row, QString(), QString(),
                                                                            false, false, 0),
                                            probe.generation())
                        .value);
    }
    rows = pendingRows();
    ASSERT_EQ(rows.size(), 65u) << "a given-up row leaves the pending rows";
    EXPECT_NE(rows.front().outboxId, givenUp);
    EXPECT_EQ(endedAtOnce(*session, givenUp, false, 0), Delivery::Refused);
    EXPECT_EQ(endedAtOnce(*session, rows.back().outboxId, false, 0), Delivery::Unsettled);
}

}  // namespace
}  // namespace vesk::kit::testing
