// The one timing record of the application layer: every delay, timeout and back-off of the
// session worker, its projections and the desktop shell is a field here with its default
// written out, so that tests can shorten them in one place and no code holds a literal
// duration. Durations are milliseconds.
#pragma once

namespace vesk::app {

struct AppTimings {
    // The avatar loader starts this long after the first of a burst of requests to start it, on
    // the event loop, so that a burst of list changes starts it once.
    int avatarLoadDeferMs = 0;
};

}  // namespace vesk::app
