// Read-only view of the outbox, inbound and projection records for the client's read model.
#pragma once

#include "ports/runtime_read_model_records.h"

#include <cstdint>

namespace vesk::runtime {

class RuntimeReadModelPort {
public:
    virtual ~RuntimeReadModelPort() = default;

    // Every reader takes the generation as a signed value and refuses a negative one with
    // "invalid_generation". A row outside its rules fails the whole read ("corrupt_..._record").

    // The three readers below inside one read transaction, so that they agree with each other.
    // Refused ("sqlite_snapshot_begin_failed") while an explicit transaction is open.
    virtual RuntimeReadModelSnapshot readModelSnapshot(std::int64_t generation) = 0;
    // The outbox rows of the generation, in insertion order.
    virtual RuntimeRecordsResult<RuntimeOutboxRecord> readOutboxRecords(std::int64_t generation) = 0;
    // The inbound envelopes of the generation, in insertion order.
    virtual RuntimeRecordsResult<RuntimeInboundRecord> readInboundRecords(std::int64_t generation) = 0;
    // The shown text projections of every generation, oldest first, stamped with `generation`.
    virtual RuntimeRecordsResult<RuntimeProjectionRecord> readProjectionRecords(std::int64_t generation) = 0;

protected:
    RuntimeReadModelPort() = default;
    RuntimeReadModelPort(const RuntimeReadModelPort&) = default;
    RuntimeReadModelPort& operator=(const RuntimeReadModelPort&) = default;
};

}  // namespace vesk::runtime
