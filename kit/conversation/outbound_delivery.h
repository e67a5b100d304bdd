// How an outbound record (a text, an edit or a revoke the runtime keeps as an outbox row) stands
// for the person, decided by its own row as the runtime reads it by its outbox id. The delivery
// wait decides with it once its round has run, and the conversation service with it for the
// records whose wait ended unsettled. Pure; any thread.
#pragma once

#include "kit/conversation/conversation_environment.h"
#include "kit/runtime/account_outbound.h"
#include "kit/runtime/runtime_result.h"

namespace vesk::kit {

// Delivered: the row was accepted (state 5) or no row has the id any more (erased once final), or
// it is an edit the person withdrew by revoking its message (ending Withdrawn). Refused: any other
// given-up row (state 4: refused for good, or at its limit of failures). Unsettled: still waiting
// (states 1 to 3), a failed read, or a read that did not run (a stale generation, for one).
Delivery outboundDeliveryOf(const RuntimeResult<AccountOutboundRecordRead>& read);

}  // namespace vesk::kit
