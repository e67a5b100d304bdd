#include "handle/call_slot.h"

#include <system_error>

namespace vesk::runtime {

VeskRuntimeHandle* acquireCallSlot(VeskRuntimeHandle& handle) noexcept {
    try {
        const std::lock_guard lock(handle.callMutex);
        if (handle.closing) {
            return nullptr;
        }
        ++handle.activeCalls;
        return &handle;
    } catch (const std::system_error&) {
        return nullptr;
    }
}

// noexcept: a mutex that cannot be locked here would leave the count wrong and a closer waiting
// for ever, so it ends the process instead.
void releaseCallSlot(VeskRuntimeHandle& handle) noexcept {
    const std::lock_guard lock(handle.callMutex);
    --handle.activeCalls;
    if (handle.closing && handle.activeCalls == 0) {
        handle.callsDrained.notify_all();
    }
}

void drainCallSlots(VeskRuntimeHandle& handle) noexcept {
    std::unique_lock lock(handle.callMutex);
    handle.closing = true;
    handle.callsDrained.wait(lock, [&handle] { return handle.activeCalls == 0; });
}

}  // namespace vesk::runtime
