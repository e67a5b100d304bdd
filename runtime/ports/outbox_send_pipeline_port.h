// Encrypting one queued direct outbox entry on its existing session. The caller owns the entry,
// which the pipeline changes in place; only the prepared form (with the advanced session state)
// and a failure for good are stored.
#pragma once

#include "ports/outbox_entry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::runtime {

struct OutboxSendRequest {
    std::string conversationId;
    std::string clientMessageId;
    std::string contextText;
    std::vector<std::uint8_t> plaintext;
};

enum class OutboxSendResult : std::uint32_t {
    prepared = 0,        // the entry is in its stored prepared form
    failedRecorded = 1,  // failed for good and stored as failed
    failedUnrecorded = 2,  // failed for good; storing the failure failed
    retryLater = 3,      // a passing failure: the entry waits for a retry
    commitFailed = 4,    // the entry waits for a retry with "crypto_outcome_commit_failed"
    notSendable = 5,     // the entry's state or the request's ids do not allow a send; unchanged
};

class OutboxSendPipelinePort {
public:
    virtual ~OutboxSendPipelinePort() = default;
    virtual OutboxSendResult send(PreparedOutboxEntry& entry, const OutboxSendRequest& request) = 0;

protected:
    OutboxSendPipelinePort() = default;
    OutboxSendPipelinePort(const OutboxSendPipelinePort&) = default;
    OutboxSendPipelinePort& operator=(const OutboxSendPipelinePort&) = default;
};

}  // namespace vesk::runtime
