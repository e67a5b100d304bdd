// The one source of random choices of the client layer (jitter, request ids, client-made ids).
// Code takes a RandomSource& so that tests can inject a scripted one; the program uses
// systemRandomSource(). Used on the session thread; the system source may be used on any thread.
#pragma once

#include <cstdint>

namespace vesk::kit {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A uniformly distributed 64-bit value.
    virtual std::uint64_t nextUint64() = 0;
};

// The operating system's cryptographically secure generator (QRandomGenerator::system()).
RandomSource& systemRandomSource();

}  // namespace vesk::kit
