// The crypto context the handle's adapters share (Secrets, Keys, DeviceIds, OutboxIds) may be used
// by one thread at a time: the core's provider keeps the keys it parsed in a per-context cache
// without a lock. Entries run on many threads at once and only some of them hold a handle mutex,
// so each adapter holds the handle's context mutex around every single call into the core.
//
// Lock order: the context mutex is the innermost lock. Nothing is called under it but the core:
// no host callback, no store, no other adapter. Without a mutex (adapters built alone, as in
// their tests) the caller keeps the context to one thread.
#pragma once

#include <mutex>
#include <utility>

namespace vesk::runtime {

// Runs `call` with `contextMutex` held, when there is one.
template <typename Call>
decltype(auto) withContext(std::mutex* contextMutex, Call&& call) {
    if (contextMutex == nullptr) return std::forward<Call>(call)();
    const std::lock_guard lock(*contextMutex);
    return std::forward<Call>(call)();
}

}  // namespace vesk::runtime
