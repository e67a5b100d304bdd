// CatalogEnvironment: what the session gives each catalogue, four functions bound to it. The
// session binds them to its own members; tests bind them to small functions over a real runtime.
//
// Contract: all four are called on the session thread and never throw. A catalogue takes a
// LocalRuntime at the start of an operation and asks isCurrent about it after every suspension
// before it writes anything back.
#pragma once

#include "kit/catalog/catalog_cache.h"
#include "kit/conversation/conversation_environment.h"

#include <functional>
#include <optional>

namespace vesk::kit {

struct CatalogEnvironment {
    // The session's cache of the open profile; null while the runtime is closed (nothing is then
    // read from or written to cache files).
    std::function<const CatalogCache*()> cache;
    // The open runtime; none when none is open, the session is ending, or `requireBound` is true
    // and the device session is not bound yet.
    std::function<std::optional<LocalRuntime>(bool requireBound)> localRuntime;
    // True while the value's runtime and generation are still the session's and it is not ending.
    std::function<bool(const LocalRuntime&)> isCurrent;
    // Tells the session's authentication that the session is no longer authorised.
    std::function<void()> reportUnauthorized;
};

}  // namespace vesk::kit
