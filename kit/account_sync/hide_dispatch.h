// The message hide pass: sends each hide the runtime lists as ready to send with the WebSocket
// command "message.hide", checks the acknowledgement "message.hide.ack" and settles the mutation
// in the runtime as accepted, deferred or rejected.
//
// Contract:
// - Runs on the session thread while the socket is Ready; checkLease precedes every runtime call.
//   One hide is in flight at a time. Nothing is logged.
// - Visits at most 64 hides per pass (skipped ones included); a result of 64 entries tells the
//   sync driver to run another cycle. A hide in the skip set is listed but not sent and gets no
//   entry.
// - The result maps each sent hide's clientMutationId to the settle status of
//   Runtime::completeOutboundMessageMutation (a MutationCompletion number), or 0 when nothing was
//   settled (an acknowledgement that does not fit, or a settle call that failed). Status 2 ends
//   the pass at once; two unsettled hides in a row end it; status 8 raises StaleLifecycle.
// - A refusal is settled Deferred for the account-unavailable codes, Rejected otherwise, with the
//   code ("UNKNOWN" when none) cut to its first 64 characters, the most the runtime stores, so
//   that an over-long code never keeps a hide unsettled for ever. Every other command failure
//   ends the pass with it; the hide stays ready to send.
#pragma once

#include "kit/coroutine/task.h"
#include "kit/runtime/message_mutations.h"
#include "kit/runtime/runtime.h"
#include "kit/websocket/command_reply.h"
#include "kit/websocket/websocket.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>

namespace vesk::kit {

using HideSettlements = QHash<QString, std::int32_t>;

Task<HideSettlements> dispatchMessageHides(Runtime& runtime, WebSocket& socket, RuntimeGeneration generation,
                                           QSet<QString> skip);

// True when `reply` acknowledges `mutation`: type "message.hide.ack", at most 2304 bytes, its
// "chatId", "messageId" and "clientMutationId" texts equal to the mutation's ids once lower-cased,
// and "mutatedAt" a non-empty string without NUL.
bool isHideAcknowledgement(const CommandReply& reply, const OutboundMessageMutation& mutation);

// The error code a refused hide is settled with: the refusal's code, "UNKNOWN" when it is empty,
// cut to its first 64 characters.
QString hideRefusalCode(const QString& code);

}  // namespace vesk::kit
