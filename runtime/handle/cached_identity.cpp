/*
 * Loads answer from the kept value under the mutex and go to the store on a miss, while a save
 * reaches the store first and is kept only afterwards.
 */
#include "handle/cached_identity.h"

#include "core/sensitive_bytes.h"

namespace vesk::runtime {

CachedIdentity::~CachedIdentity() { forgetLocked(); }

std::optional<DeviceIdentity> CachedIdentity::load() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (kept_) return kept_;
    }
    // The lock is already released here, so two early loads may both read the store; keep() lets
    // the first one in stand.
    std::optional<DeviceIdentity> loaded = store_.load();
    if (loaded) keep(*loaded);
    return loaded;
}

bool CachedIdentity::save(const DeviceIdentity& identity) {
    if (!store_.save(identity)) return false;
    keep(identity);
    return true;
}

void CachedIdentity::drop() noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    forgetLocked();
}

void CachedIdentity::keep(const DeviceIdentity& identity) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // A value kept by a concurrent load is the same identity: the item is never replaced.
    if (!kept_) kept_ = identity;
}

void CachedIdentity::forgetLocked() noexcept {
    if (!kept_) return;
    wipeText(kept_->deviceId);
    wipeText(kept_->userId);
    kept_.reset();
}

}  // namespace vesk::runtime
