// The process's resident memory (VmRSS of /proc/self/status), read once free heap pages went back
// to the system, so that a reading shows what is held rather than what an earlier peak left mapped.
// Zero when the line cannot be read.
#pragma once

#include <cstdint>
#include <fstream>
#include <malloc.h>
#include <string>

namespace vesk::bench {

inline std::int64_t residentBytes() {
    malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmRSS:") {
            std::int64_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
    }
    return 0;
}

}  // namespace vesk::bench
