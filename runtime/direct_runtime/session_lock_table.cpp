/*
 * Hands out one mutex per device key and removes its table entry once nobody owns it. acquire()
 * looks up or creates the mutex under the table lock, then blocks on it in the guard's constructor
 * after that lock is gone. release() runs the same path backwards and ends in forget(), which
 * takes the table lock again.
 */
#include "direct_runtime/session_lock_table.h"

#include <utility>

namespace vesk::runtime {

std::string sessionLockKey(std::string_view remoteUserNumber, std::string_view remoteDeviceId) {
    std::string key = std::to_string(remoteUserNumber.size());
    key.reserve(key.size() + remoteUserNumber.size() + remoteDeviceId.size() + 2);
    key.push_back(':');
    key.append(remoteUserNumber);
    key.push_back(':');
    key.append(remoteDeviceId);
    return key;
}

// lock_ is declared after owner_, so the mutex is owned before this constructor blocks on it.
SessionLockGuard::SessionLockGuard(SessionLockTable& table, std::string key, std::shared_ptr<std::mutex> owner)
    : table_(&table), key_(std::move(key)), owner_(std::move(owner)), lock_(*owner_) {}

SessionLockGuard::SessionLockGuard(SessionLockGuard&& other) noexcept
    : table_(std::exchange(other.table_, nullptr)),
      key_(std::move(other.key_)),
      owner_(std::move(other.owner_)),
      lock_(std::move(other.lock_)) {
    other.key_.clear();
}

SessionLockGuard& SessionLockGuard::operator=(SessionLockGuard&& other) noexcept {
    if (this != &other) {
        // Without this, replacing owner_ could destroy the old mutex while lock_ still holds it,
        // and its entry would never be forgotten.
        release();
        table_ = std::exchange(other.table_, nullptr);
        key_ = std::move(other.key_);
        other.key_.clear();
        owner_ = std::move(other.owner_);
        lock_ = std::move(other.lock_);
    }
    return *this;
}

SessionLockGuard::~SessionLockGuard() { release(); }

void SessionLockGuard::release() noexcept {
    SessionLockTable* table = std::exchange(table_, nullptr);
    if (table == nullptr) return;
    if (lock_.owns_lock()) lock_.unlock();
    // Empties the pointer to the mutex before the reset below may destroy it.
    lock_ = std::unique_lock<std::mutex>();
    // Ownership goes before the entry is looked at, so the last releaser always finds it unowned.
    owner_.reset();
    table->forget(key_);
    key_.clear();
}

SessionLockGuard SessionLockTable::acquire(std::string_view remoteUserNumber, std::string_view remoteDeviceId) {
    std::string key = sessionLockKey(remoteUserNumber, remoteDeviceId);
    std::shared_ptr<std::mutex> owner;
    {
        std::lock_guard lock(tableMutex_);
        std::weak_ptr<std::mutex>& entry = devices_[key];
        owner = entry.lock();
        // Null both for a key just inserted and for an entry whose last owner has gone but has not
        // reached forget() yet.
        if (!owner) {
            owner = std::make_shared<std::mutex>();
            entry = owner;
        }
    }
    // Blocks on the device mutex while the shared ownership keeps it and its entry alive.
    return SessionLockGuard(*this, std::move(key), std::move(owner));
}

std::size_t SessionLockTable::size() const {
    std::lock_guard lock(tableMutex_);
    return devices_.size();
}

void SessionLockTable::forget(const std::string& key) noexcept {
    std::lock_guard lock(tableMutex_);
    const auto found = devices_.find(key);
    // Another caller may have put a new mutex in the entry since the ownership was dropped, or
    // another releaser may have erased it already; both cases leave nothing to do here.
    if (found != devices_.end() && found->second.expired()) devices_.erase(found);
}

}  // namespace vesk::runtime
