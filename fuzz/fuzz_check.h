// The one way a fuzz target reports a broken property (besides a crash or a sanitizer report):
// it names the property and aborts, so libFuzzer keeps the input as a reproducer.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "fuzz property broken at %s:%d: %s\n", __FILE__, __LINE__,   \
                         #condition);                                                          \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

// A target's own set-up failing (its database, its fixed rows) is not a finding: it says what
// failed, in which target, and aborts before any input runs.
#define FUZZ_SET_UP(condition, what)                                                           \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "fuzz set-up failed in %s: %s\n", __FILE__, (what));          \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)
