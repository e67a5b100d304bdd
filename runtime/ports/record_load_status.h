// The answer of every read that looks up one stored record by its key. The numbers cross the
// store and host ports, so they never change.
#pragma once

#include <cstdint>

namespace vesk::runtime {

enum class RecordLoadStatus : std::uint32_t {
    found = 0,   // the record is in the answer
    none = 1,    // nothing is stored under the key
    failed = 2,  // invalid key, refused, unreadable stored value or failed statement
};

}  // namespace vesk::runtime
