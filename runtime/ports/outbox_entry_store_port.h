// Storage of direct outbox entries: queuing an entry without a route, and recording how sending
// a prepared entry failed. Operations in slot order.
#pragma once

#include "ports/outbox_entry.h"

#include <cstdint>

namespace vesk::runtime {

enum class OutboxInsertStatus : std::uint32_t {
    kInserted = 0,
    kAlreadyUsed = 1,  // the outbox id or the client message id is taken
    kRefused = 2,      // invalid, refused inside an explicit transaction, or failed
};

enum class OutboxSendFailureStatus : std::uint32_t {
    kRecorded = 0,
    kAlreadyRecorded = 1,
    kEntryNotFound = 2,
    kConflict = 3,
    kGenerationMismatch = 4,
    kNotAllowed = 5,  // invalid, or the stored state cannot take the failure
    kFailed = 6,      // refused inside an explicit transaction, or a storage failure
};

class OutboxEntryStorePort {
public:
    virtual ~OutboxEntryStorePort() = default;

    // A new queued entry (state 0, no ciphertext, no retry, no error) without any route.
    virtual OutboxInsertStatus insertOutboxEntry(const OutboxEntry& entry) = 0;

    // The failure to record on a prepared entry: state 3 with retryPending (to be retried, a new
    // code replaces the old) or state 9 without (terminal: the entry's projection becomes failed
    // and its attachment, if any, TerminalFailed), with a non-empty error code.
    virtual OutboxSendFailureStatus recordOutboxSendFailure(const OutboxEntry& failure) = 0;

protected:
    OutboxEntryStorePort() = default;
    OutboxEntryStorePort(const OutboxEntryStorePort&) = default;
    OutboxEntryStorePort& operator=(const OutboxEntryStorePort&) = default;
};

}  // namespace vesk::runtime
