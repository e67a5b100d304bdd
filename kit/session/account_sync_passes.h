// The three passes one account sync runs, round after round: the outbox pass, the message hide
// pass and the inbox drain, each over the sync's runtime, WebSocket and generation.
//
// Contract: the session holds one set (accountSyncPasses(): the real passes with the sync's fixed
// sizes: 64 outbox rounds of 32 rows; inbox drains of 64 pages and 64 answer rounds of 32). The
// inbox drain is handed the session's fetch cursor of the open runtime (AccountInboxFetchResume),
// the same one on every connection of that runtime. A test
// of the sync driver's own decisions may hold passes that script their answers; the driver never
// looks behind them. Each pass runs on the session thread and raises WebSocketFailure.
#pragma once

#include "kit/account_sync/hide_dispatch.h"
#include "kit/account_sync/account_inbox_drain.h"
#include "kit/account_sync/key_lookups.h"
#include "kit/coroutine/task.h"
#include "kit/runtime/runtime.h"
#include "kit/websocket/websocket.h"

#include <QSet>
#include <QString>

#include <functional>

namespace vesk::kit {

struct AccountSyncPasses {
    // True when the outbox has more work for another round.
    std::function<Task<bool>(Runtime&, WebSocket&, RuntimeGeneration, KeyLookupContext)> outbox;
    // The settle status of each hide sent; the ids in the set are skipped.
    std::function<Task<HideSettlements>(Runtime&, WebSocket&, RuntimeGeneration, QSet<QString>)> hides;
    std::function<Task<AccountInboxDrainOutcome>(Runtime&, WebSocket&, RuntimeGeneration, KeyLookupContext,
                                                 AccountInboxFetchResume&)>
        inbox;
};

AccountSyncPasses accountSyncPasses();

}  // namespace vesk::kit
