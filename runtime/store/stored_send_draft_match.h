// Whether a send-message draft is already stored exactly as given: the draft store asks right
// after it begins (a repeated save then writes nothing) and again after an insert of the draft
// was refused as a duplicate key (a repeat then still reads as one, anything else as a failure).
//
// Runs inside the draft store's open transaction on the thread that holds the store lock; takes
// no lock of its own and writes nothing. Any failure to read answers false.
#pragma once

#include "ports/message_projection_record.h"
#include "ports/outbox_entry.h"

#include <sqlite3.h>

namespace vesk::runtime {

// One stored outbox row (by the draft's outbox id or client message id) joined with its
// projection, routes and relation binding equals the draft: the same ids, session key (a key
// stored after sealing counts for a draft with a pending direct route that carried none), the
// same projection in canonical time, the same route (a pending route resolved since to a device
// of the same owner and recipient still counts) and, for a direct message, a binding.
bool storedSendDraftMatches(sqlite3* connection, const OutboxEntry& entry, const MessageProjectionRecord& projection);

}  // namespace vesk::runtime
