// The port through which runtime operations announce changes the client must react to.
//
// A service gives the sink one record per change, on the thread of the operation that raised it
// and before that operation returns. The sink copies what it passes on; the record's texts live
// only for the call.
#pragma once

#include "ports/runtime_lifecycle_port.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::runtime {

// The runtime's event kinds. Kinds 0 to 3 carry only their label (named after the host kind, 4
// or 1, and the state, first or second, they reach the host as); no operation of this runtime
// raises them. The attachment services raise 4 and the account runtime 5.
enum class RuntimeEventKind : std::int32_t {
    labelFourFirst = 0,
    labelFourSecond = 1,
    labelOneFirst = 2,
    labelOneSecond = 3,
    attachment = 4,  // label "progress", "cancelled" or "state"; firstId the transfer id
    message = 5,     // label "incoming", "outgoing" or "imported"; firstId and secondId the
                     // two identifiers of the stored message
};

// The labels of attachment events.
inline constexpr std::string_view kAttachmentEventProgress = "progress";
inline constexpr std::string_view kAttachmentEventCancelled = "cancelled";
inline constexpr std::string_view kAttachmentEventState = "state";
// The labels of message events: the direction of the stored message.
inline constexpr std::string_view kMessageEventIncoming = "incoming";
inline constexpr std::string_view kMessageEventOutgoing = "outgoing";
inline constexpr std::string_view kMessageEventImported = "imported";

struct RuntimeEventRecord {
    RuntimeEventKind kind = RuntimeEventKind::labelFourFirst;
    RuntimeGeneration generation = 0;  // of the operation that raised the event
    std::string label;
    std::string firstId;
    std::string secondId;
};

class RuntimeEventSink {
public:
    virtual ~RuntimeEventSink() = default;
    // Never throws; an event the sink cannot pass on is dropped.
    virtual void publish(const RuntimeEventRecord& event) noexcept = 0;

protected:
    RuntimeEventSink() = default;
    RuntimeEventSink(const RuntimeEventSink&) = default;
    RuntimeEventSink& operator=(const RuntimeEventSink&) = default;
};

}  // namespace vesk::runtime
