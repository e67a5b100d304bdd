// Serialises direct-message work per remote device: acquire() returns once the calling thread
// holds that device's mutex, waiting without limit while another caller holds it.
//
// Each device mutex is made on demand and owned jointly by the guards that hold or wait for it;
// the table keeps only a weak reference, so an entry lives exactly while somebody works on or
// waits for its device. A releasing guard drops its ownership before it looks at the entry,
// which is why the last releaser always removes it and a waiting caller keeps it alive.
//
// Lock order: a device mutex, then (inside DirectSessionCrypto) the in-flight set and the store's
// explicit transaction. The table mutex is a leaf: held for one lookup, insertion or removal,
// never while a device mutex is awaited. Device mutexes are not recursive: a thread holding a
// device never asks for it again.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vesk::runtime {

// The device key text: the byte length of the user number, ":", the user number, ":", the device
// id; the length keeps two different pairs apart whatever characters they hold ("5:10042:d1").
std::string sessionLockKey(std::string_view remoteUserNumber, std::string_view remoteDeviceId);

class SessionLockTable;

// One held device lock; released on destruction or by release(). Movable, not copyable.
class SessionLockGuard {
public:
    SessionLockGuard() = default;
    SessionLockGuard(SessionLockGuard&& other) noexcept;
    SessionLockGuard& operator=(SessionLockGuard&& other) noexcept;
    ~SessionLockGuard();
    SessionLockGuard(const SessionLockGuard&) = delete;
    SessionLockGuard& operator=(const SessionLockGuard&) = delete;

    bool holds() const noexcept { return lock_.owns_lock(); }
    // Unlocks, drops the ownership and removes the entry when nobody else owns its mutex. Does
    // nothing on an empty or moved-from guard.
    void release() noexcept;

private:
    friend class SessionLockTable;
    SessionLockGuard(SessionLockTable& table, std::string key, std::shared_ptr<std::mutex> owner);

    SessionLockTable* table_ = nullptr;
    std::string key_;
    std::shared_ptr<std::mutex> owner_;
    std::unique_lock<std::mutex> lock_;
};

class SessionLockTable {
public:
    SessionLockTable() = default;
    SessionLockTable(const SessionLockTable&) = delete;
    SessionLockTable& operator=(const SessionLockTable&) = delete;

    // Waits until the calling thread holds the lock of (user number, device id), taken as given.
    SessionLockGuard acquire(std::string_view remoteUserNumber, std::string_view remoteDeviceId);

    // Entries currently in the table (devices somebody works on or waits for).
    std::size_t size() const;

private:
    friend class SessionLockGuard;
    void forget(const std::string& key) noexcept;

    mutable std::mutex tableMutex_;
    std::unordered_map<std::string, std::weak_ptr<std::mutex>> devices_;
};

}  // namespace vesk::runtime
