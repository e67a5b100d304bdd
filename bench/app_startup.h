// The child side of the start-up benchmark (app_startup.cpp): bench_app started with
// kStartupChildSwitch runs one start in its own process and reports its first frame on stdout,
// instead of running benchmarks. main checks for the switch before it makes its own application.
#pragma once

namespace vesk::bench {

inline constexpr char kStartupChildSwitch[] = "--startup-child";

// argv[1] is kStartupChildSwitch, argv[2] the mode ("program" or "bare"). Returns the exit code.
int runStartupChild(int argc, char** argv);

}  // namespace vesk::bench
