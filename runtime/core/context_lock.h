// A crypto context may be used by one thread at a time: the core's provider keeps the keys it
// parsed in a per-context cache whose lists every lookup reorders, without a lock. A context that
// several threads share (the handle's, which its adapters share; the composition's, which the
// direct crypto, the trust commands and the attachment services share) is therefore used only
// under its one mutex, held around every single call into the core.
//
// Lock order: the context mutex is the innermost lock but one: nothing is called under it but the
// core. The only thing the core calls back is the store's crypto session storage (a load or a
// save of a direct-message session), and only inside an explicit store transaction that the
// calling thread already owns, so it only takes the store lock again on that thread and never
// waits for it. No host callback and no adapter runs under it. Without a mutex (a context that
// is not shared, as in the adapters' own tests) the caller keeps the context to one thread.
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
