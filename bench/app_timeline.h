// The child side of the timeline benchmark (app_timeline.cpp): bench_app started with
// kTimelineChildSwitch runs the Program on a prepared data folder in its own process (with the
// application object the program needs) and reports on stdout, instead of running benchmarks.
// main checks for the switch before it makes its own application.
#pragma once

namespace vesk::bench {

inline constexpr char kTimelineChildSwitch[] = "--timeline-child";

// argv[1] is kTimelineChildSwitch, argv[2] the mode; the rest of the input comes on stdin.
// Returns the exit code.
int runTimelineChild(int argc, char** argv);

}  // namespace vesk::bench
