// The runtime's secure key storage over the host's readSecret and writeSecret callbacks: the
// device key set, the account media identity secret, the account master keys (through its
// HostAccountMasterKeyStore) and the registration key with its saved marker.
//
// Contracts: no write is blind. Creation uses the host's create mode (fails when the item is
// there), the unconditional key-set replace its replace mode (fails when missing), and every
// change of a value that was read a compare-and-swap against the exact bytes read. A race lost
// on create is settled by reading back what won (media secret, registration key, master key) or
// reported as a conflict (key-set swap). A stored value of the wrong length or shape is a
// failure, never truncated and never overwritten. Every buffer that held a secret (loaded
// values, drawn secrets, encoded records, swap payloads) is wiped before release.
// Invariants: the platform table and the item names are fixed at construction; there is no lock
// and no mutable state, so any thread may call. The crypto context is shared with the handle's
// other adapters and serves random bytes and the key-set decoder's key checks.
#pragma once

#include <vesk/runtime.h>

#include "crypto/core.h"
#include "handle/host_account_master_key_store.h"
#include "handle/host_answer.h"
#include "ports/secure_key_storage_port.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace vesk::runtime {

class Secrets final : public SecureKeyStoragePort {
public:
    // `profileName` is the host table's profile name, checked by the handle before.
    // `contextMutex` (core/context_lock.h) guards the shared context; null when it is not shared.
    Secrets(const VeskRuntimePlatformV1& platform, crypto::CryptoCoreContext* context, std::string_view profileName,
            std::mutex* contextMutex = nullptr);

    // The two markers that tie a profile's secure storage to one database and one logout layout.
    enum class OwnerMarker : std::uint32_t {
        storageOwner = 0,  // "vesk.profile.storage-owner.v2": the database path or storage label
        logoutLayout = 1,  // "vesk.profile.logout-layout.v1": the logout folder from the database's
    };
    enum class OwnerClaim : std::uint32_t {
        ours = 0,          // equal to the stored marker, or stored now
        anotherOwner = 1,  // the stored marker differs; nothing was changed
        failed = 2,
        missing = 3,       // check only: no marker is stored yet
    };
    // Compares `value` (1..4096 bytes) with the stored marker; changes nothing.
    OwnerClaim checkProfileStorageOwner(std::string_view value, OwnerMarker marker);
    // The same, creating the marker when it is missing (never missing then).
    OwnerClaim claimProfileStorageOwner(std::string_view value, OwnerMarker marker);

    std::optional<DeviceKeySet> loadDeviceKeySet() override;
    bool createDeviceKeySet(const DeviceKeySet& keySet) override;
    MediaIdentitySecret loadOrCreateMediaIdentitySecret() override;
    AccountMasterKeyLoad loadAccountMasterKey(std::int32_t generation) override;
    AccountMasterStore storeAccountMasterKey(std::int32_t generation, std::span<const std::uint8_t> master) override;
    RegistrationKeyLoad loadRegistrationKey() override;
    RegistrationKeyLoad createRegistrationKey(std::span<const std::uint8_t> key) override;
    bool markRegistrationKeySaved() override;
    bool replaceDeviceKeySet(const DeviceKeySet& keySet) override;
    DeviceKeySetReplace replaceDeviceKeySetIfPrekey(std::uint64_t expectedPrekeyId, const DeviceKeySet& keySet) override;

private:
    bool storeDeviceKeySet(const DeviceKeySet& keySet, HostSecretMode mode);

    VeskRuntimePlatformV1 platform_;
    crypto::CryptoCoreContext* context_;
    std::mutex* contextMutex_;
    std::string mediaIdentitySecretItem_;
    std::string registrationKeyItem_;
    HostAccountMasterKeyStore masters_;
};

}  // namespace vesk::runtime
