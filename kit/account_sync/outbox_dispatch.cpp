// The outbox pass and its rounds. Lock order: none (session thread only). Invariant: at most one
// outbox command is in flight, because each row's send is awaited before the next listing.
#include "kit/account_sync/outbox_dispatch.h"

#include "kit/account_sync/outbound_transport.h"
#include "kit/limits.h"
#include "kit/network/net_log.h"

namespace vesk::kit {
namespace {

// A status of a listing: NothingPending and Proceed come back, everything else is raised.
AccountDisposition listingDisposition(std::uint32_t status) {
    const AccountDisposition disposition = checkedAccountDisposition(status, AccountOperation::Listing);
    if (disposition != AccountDisposition::NothingPending && disposition != AccountDisposition::Proceed) {
        throwFailure(WebSocketFailureKind::RuntimeRejected);
    }
    return disposition;
}

}  // namespace

AccountOutboundAnswer takeOutboundResult(RuntimeResult<AccountOutboundAnswer> result) {
    return runtimeValueOrThrow(std::move(result));
}

// One pass over the list with no sorting: with active generations 3 and 4 and a higher 5 in
// another status, 5 is passed by and 4 is returned. The strict comparison keeps the first of equal
// numbers.
std::optional<AccountKeyGeneration> highestActiveGeneration(const QList<AccountKeyGeneration>& generations) {
    std::optional<AccountKeyGeneration> chosen;
    for (const AccountKeyGeneration& entry : generations) {
        if (entry.status != QLatin1String("active")) continue;
        if (!chosen || entry.generation > chosen->generation) chosen = entry;
    }
    return chosen;
}

// Each visit lists one row, takes one step for it according to its state, then lists again. True
// means a listing found nothing pending; false means only that the visit budget is spent, so rows
// may or may not remain. A row that moved leaves the cursor alone, while a row that could not move
// becomes the new cursor.
Task<bool> dispatchOutboxRound(OutboundTransport& transport, int rowsPerRound) {
    if (rowsPerRound < 1 || rowsPerRound > kMaxOutboxRowsPerRound) throw Malformed{};
    // Continues from the previous round's cursor, so rows passed over there are not the starting
    // point again.
    QString cursor = transport.rowCursor;
    int visited = 0;
    // Both copies must change together: the local one steers the next listing of this round, the
    // transport's one the first listing of the next round.
    const auto passOver = [&](const QString& rowId) {
        cursor = rowId;
        transport.rowCursor = cursor;
    };

    while (visited < rowsPerRound) {
        // Repeated on every turn because the previous turn may have suspended in a preparation or
        // a send, and the connection may have changed meanwhile.
        transport.socket.checkLease(transport.lease);
        const AccountOutboundAnswer listed = takeOutboundResult(
            transport.runtime.runAccountOutbound(AccountOutboundRequest::pending(cursor), transport.generation));
        if (listingDisposition(listed.status) == AccountDisposition::NothingPending) {
            transport.rowCursor.clear();
            co_return true;
        }
        if (!listed.row) throwFailure(WebSocketFailureKind::RuntimeRejected);
        const AccountOutboundRow row = *listed.row;

        switch (row.state) {
        case static_cast<std::int32_t>(AccountOutboundState::Created):
        case static_cast<std::int32_t>(AccountOutboundState::PreparationFailed): {
            // Leaves the whole round rather than this row; dispatchAccountOutbox turns it into a
            // quiet end of the pass. Prepared rows listed before this one have already been
            // handled.
            if (transport.socket.outboxKeyLookupsDeferred) throw SideRequestDeferred{};
            bool skipped = false;
            // Only RowSkipped is confined to the row. Any other exception leaves the round and
            // ends the pass.
            try {
                Task<void> preparation = prepareOutboundRow(transport, row);
                co_await preparation;
                // Preparation counts as progress by itself. The cursor stays put, so a later
                // listing can offer the row again for its dispatch, which costs a second visit.
                ++transport.progressCount;
            } catch (const RowSkipped&) {
                skipped = true;
            }
            if (skipped) {
                netLog(QStringLiteral("account outbox skips row-scoped intent failure"));
                passOver(row.outboxId);
            }
            break;
        }
        case static_cast<std::int32_t>(AccountOutboundState::Prepared): {
            transport.socket.checkLease(transport.lease);
            const AccountOutboundAnswer dispatched = takeOutboundResult(
                transport.runtime.runAccountOutbound(AccountOutboundRequest::dispatch(row.outboxId), transport.generation));
            const AccountDisposition disposition = checkedAccountDisposition(dispatched.status, AccountOperation::RowStep);
            if (disposition == AccountDisposition::SkipItem) {
                netLog(QStringLiteral("account outbox skips undispatchable intent"));
                passOver(row.outboxId);
                break;
            }
            if (disposition != AccountDisposition::Proceed || !dispatched.row) {
                throwFailure(WebSocketFailureKind::RuntimeRejected);
            }
            // Sends the row from the dispatch answer, not the listed copy, since the dispatch
            // opens the new attempt.
            Task<bool> sending = transport.send(*dispatched.row);
            const bool accepted = co_await sending;
            if (accepted) {
                ++transport.progressCount;
            } else {
                // Without moving the cursor, the next listing would start from the same place and
                // could offer the unaccepted row again within this pass.
                passOver(row.outboxId);
            }
            break;
        }
        case static_cast<std::int32_t>(AccountOutboundState::Failed):
            passOver(row.outboxId);
            break;
        default:
            throw Malformed{};
        }
        // Skipped and failed rows use up a visit too, which bounds the loop even when nothing can
        // move.
        ++visited;
    }
    co_return false;
}

// Runs the rounds over one shared transport, so the lease, bearer token, row cursor and progress
// count carry over from round to round. With 64 rounds of 32 rows it makes at most 2048 visits.
Task<bool> dispatchAccountOutbox(Runtime& runtime, WebSocket& socket, RuntimeGeneration generation,
                                 KeyLookupContext lookupContext, int rounds, int rowsPerRound) {
    const ConnectionLease lease = socket.acquireLease();
    OutboundTransport transport{0, runtime, socket, lease, generation, lookupContext, socket.leaseBearerToken(lease), {}};
    bool deferred = false;
    try {
        for (int round = 0; round < rounds; ++round) {
            Task<bool> pass = dispatchOutboxRound(transport, rowsPerRound);
            const bool drained = co_await pass;
            if (drained) {
                socket.checkLease(lease);
                // A drained outbox gives false even if rows were moved, because another cycle
                // would find nothing to do.
                co_return false;
            }
        }
        socket.checkLease(lease);
        co_return transport.progressCount >= 1;
    } catch (const SideRequestDeferred&) {
        deferred = true;
    } catch (const Malformed&) {
        deferred = false;
    }
    // Reached only after one of the two handlers above; the Malformed case ends here as a
    // ProtocolViolation.
    if (!deferred) throwFailure(WebSocketFailureKind::ProtocolViolation);
    netLog(QStringLiteral("account outbox defers a key lookup"));
    // The flag lives on the socket, not on the transport, so it outlasts this pass and stops later
    // ones at their first row awaiting preparation.
    socket.outboxKeyLookupsDeferred = true;
    co_return false;
}

}  // namespace vesk::kit
