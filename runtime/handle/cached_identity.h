// The device identity of one open handle, read from the host once and then kept.
//
// Why: the journal, the resume cursor and the decision entries each check this device's id on
// every call, and every read of the secure item walks the profile's path and decrypts it again;
// a catch-up would pay that thousands of times for an answer that cannot change. The identity is
// written once per profile and never replaced while a handle is open, so once it has been read
// or saved successfully the decoded value serves every later load.
//
// Contracts: a missing, failed or undecodable load is not kept and is read again next time (the
// identity may be created while the handle is open). A save is kept only when the host took it.
// drop() forgets the kept value; the handle drops it when a generation stops, and it goes with
// the handle at close. The kept texts are wiped before they are released.
// Locks: mutex_ guards only the kept value and is never held across a host call, so it nests
// under any lock a caller holds and takes none itself.
// Unlike the other adapters this one holds state; the store it reads stays the plain Identity.
#pragma once

#include "ports/device_identity_store_port.h"

#include <mutex>
#include <optional>

namespace vesk::runtime {

class CachedIdentity final : public DeviceIdentityStorePort {
public:
    explicit CachedIdentity(DeviceIdentityStorePort& store) noexcept : store_(store) {}
    ~CachedIdentity() override;
    CachedIdentity(const CachedIdentity&) = delete;
    CachedIdentity& operator=(const CachedIdentity&) = delete;

    std::optional<DeviceIdentity> load() override;
    bool save(const DeviceIdentity& identity) override;
    void drop() noexcept;

private:
    void keep(const DeviceIdentity& identity);
    void forgetLocked() noexcept;

    DeviceIdentityStorePort& store_;
    std::mutex mutex_;
    std::optional<DeviceIdentity> kept_;
};

}  // namespace vesk::runtime
