// The stream position of a message mutation record, and what the replay check knows of it.
#pragma once

#include <cstdint>
#include <string>

namespace vesk::runtime {

// The recipient whose stream carried the record and the record's resume cursor (decimal digits,
// compared by numeric value).
struct MutationResumePosition {
    std::string recipientUserId;
    std::string recipientDeviceId;
    std::string resumeCursor;
};

// The store's operations name the position a cursor; it is one value.
using MessageMutationCursor = MutationResumePosition;

enum class MessageMutationReplayStatus : std::int32_t {
    notCovered = 0,  // process the record
    covered = 1,     // the same mutation is recorded and the stored cursor is at or past the record
    conflict = 2,    // another mutation is recorded under this id
    failed = 3,      // invalid arguments, an open explicit transaction or a failed read
};

}  // namespace vesk::runtime
