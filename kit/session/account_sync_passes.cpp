/*
 * Binds the three real passes to the sync's fixed limits, so the sync driver supplies only what
 * changes from call to call and never sees the sizes.
 */
#include "kit/session/account_sync_passes.h"

#include "kit/account_sync/outbox_dispatch.h"
#include "kit/limits.h"

namespace vesk::kit {

AccountSyncPasses accountSyncPasses() {
    AccountSyncPasses passes;
    // The lambdas capture nothing; all state arrives as arguments, so one set can serve successive
    // connections.
    passes.outbox = [](Runtime& runtime, WebSocket& socket, RuntimeGeneration generation, KeyLookupContext lookup) {
        return dispatchAccountOutbox(runtime, socket, generation, lookup, kSyncOutboxRounds, kSyncOutboxRowsPerRound);
    };
    passes.hides = [](Runtime& runtime, WebSocket& socket, RuntimeGeneration generation, QSet<QString> skip) {
        // The set arrives by value and is moved on, which spares a second copy.
        return dispatchMessageHides(runtime, socket, generation, std::move(skip));
    };
    passes.inbox = [](Runtime& runtime, WebSocket& socket, RuntimeGeneration generation, KeyLookupContext lookup,
                      AccountInboxFetchResume& resume) {
        return drainAccountInbox(runtime, socket, generation, lookup, resume, kSyncInboxMaxPages,
                                 kSyncInboxMaxAnswerRounds, kSyncInboxAnswerBatch);
    };
    return passes;
}

}  // namespace vesk::kit
