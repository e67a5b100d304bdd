// The one timing record of the client layer: every delay, timeout and back-off of the kit is a
// field here with its default written out, so that tests can shorten them all in one place and
// no code holds a literal duration. Durations are milliseconds.
#pragma once

namespace vesk::kit {

struct KitTimings {
    // An HTTP exchange gives up when its reply has not finished this long after sending.
    int exchangeTimeoutMs = 30000;
    // The network access manager aborts a transfer that moves no bytes for this long.
    int transferTimeoutMs = 15000;
};

}  // namespace vesk::kit
