// One consumption of this device's one-time prekeys by an inbound envelope, and the answer of the
// reads that find one.
#pragma once

#include "ports/record_load_status.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::runtime {

struct OneTimePrekeyConsumption {
    std::string envelopeId;
    std::uint32_t prekeyId = 0;           // 1..4294967295
    std::uint32_t successorPrekeyId = 0;  // 0 until planned; otherwise differs from prekeyId
};

struct OneTimePrekeyConsumptionResult {
    RecordLoadStatus status = RecordLoadStatus::failed;
    std::optional<OneTimePrekeyConsumption> consumption;  // present only when found
    std::string reason;                                   // empty unless failed
};

}  // namespace vesk::runtime
