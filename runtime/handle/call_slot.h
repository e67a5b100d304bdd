// Call slots: what keeps a handle from being torn down under a running entry.
//
// Every entry takes a slot before it reads anything beyond the handle and releases it on every
// way out (CallSlot does both). A close marks the handle closing and waits until no slot is held;
// from then on no slot is granted, so entries answer "handle closing" without touching their
// structs. Lock order: callMutex is the first lock of every call and is never held while the
// entry works.
#pragma once

#include "handle/runtime_handle.h"

namespace vesk::runtime {

// The handle with one more slot taken, or null when it is closing (or its mutex cannot be
// locked: no slot was taken then either).
VeskRuntimeHandle* acquireCallSlot(VeskRuntimeHandle& handle) noexcept;

// Gives a slot back; the last one of a closing handle wakes the closer.
void releaseCallSlot(VeskRuntimeHandle& handle) noexcept;

// Marks the handle closing and returns once no slot is held. No time limit. The caller must not
// hold a slot of this handle, and only one close may run per handle.
void drainCallSlots(VeskRuntimeHandle& handle) noexcept;

class CallSlot {
public:
    explicit CallSlot(VeskRuntimeHandle& handle) noexcept : handle_(acquireCallSlot(handle)) {}
    ~CallSlot() {
        if (handle_ != nullptr) {
            releaseCallSlot(*handle_);
        }
    }
    CallSlot(const CallSlot&) = delete;
    CallSlot& operator=(const CallSlot&) = delete;

    [[nodiscard]] bool held() const noexcept { return handle_ != nullptr; }

private:
    VeskRuntimeHandle* handle_;
};

}  // namespace vesk::runtime
