// The object behind every handle pointer of the C interface.
//
// Members the call frame uses: callMutex guards closing and activeCalls, and is held only for the
// slot bookkeeping; callsDrained is broadcast when a closing handle's last slot is released.
// Invariants: activeCalls counts the entries holding a slot and is only touched under callMutex;
// closing goes from false to true once and never back. The lifecycle commands outlive every slot:
// they are released only after a close has drained the slots.
#pragma once

#include <vesk/runtime.h>

#include "ports/runtime_lifecycle_port.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

struct VeskRuntimeHandle {
    // The commands of the composition's lifecycle; null until open has made them.
    std::unique_ptr<vesk::runtime::RuntimeLifecycleCommandPort> lifecycleCommands;

    std::mutex callMutex;
    std::condition_variable callsDrained;
    bool closing = false;
    std::uint64_t activeCalls = 0;
};
