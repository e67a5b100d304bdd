// The host's secure storage as the runtime sees it: the device's key set, the account media
// identity secret, the account master keys (one per key generation) and the registration key of
// a newly registered account. Writes are never blind: create fails when the item is present,
// replace when it is missing, and the conditional key-set replace swaps only the exact bytes it
// read.
#pragma once

#include "core/sensitive_bytes.h"
#include "ports/device_key_set.h"
#include "ports/record_load_status.h"

#include <cstdint>
#include <optional>
#include <span>

namespace vesk::runtime {

struct AccountMasterKeyLoad {
    // found: the master of the generation is in `bytes`; none: the host holds no entry; failed:
    // invalid scope, a generation below 1, a host failure or a stored value whose context does
    // not match.
    RecordLoadStatus status = RecordLoadStatus::failed;
    SensitiveBytes bytes;
};

// Create-only store of an account master.
enum class AccountMasterStore : std::uint32_t {
    stored = 0,     // stored now, or exactly these bytes were already stored
    differs = 1,    // different bytes are stored (left in place)
    failed = 2,     // invalid input (generation below 1, master not 32 bytes) or a host failure
};

// Compare-and-swap of the device key set on its one-time prekey.
enum class DeviceKeySetReplace : std::uint32_t {
    replaced = 0,
    otherPrekey = 1,  // the stored set carries another one-time prekey id (or changed under the
                      // swap); nothing written
    failed = 2,       // no stored set, or a failure
};

enum class RegistrationKeyStatus : std::uint32_t {
    present = 0,  // the key is stored and in the answer
    saved = 1,    // the person confirmed the key; only the saved marker is kept
    missing = 2,
    failed = 3,   // a storage failure, or the item holds anything else
};

struct RegistrationKeyLoad {
    RegistrationKeyStatus status = RegistrationKeyStatus::failed;
    SensitiveBytes key;  // the 10-byte key when present, else empty
};

// The 32 bytes of the account media identity secret, or nothing on a failure.
using MediaIdentitySecret = std::optional<SensitiveBytes>;

class SecureKeyStoragePort {
public:
    virtual ~SecureKeyStoragePort() = default;
    // The stored device key set; empty when missing, unreadable or on a failure.
    virtual std::optional<DeviceKeySet> loadDeviceKeySet() = 0;
    // Stores the set where none is; false when one is stored or on a failure.
    virtual bool createDeviceKeySet(const DeviceKeySet& keySet) = 0;
    // The secret, created once with fresh random bytes; concurrent callers get the same bytes.
    virtual MediaIdentitySecret loadOrCreateMediaIdentitySecret() = 0;
    // The 32-byte account master stored for `generation`.
    virtual AccountMasterKeyLoad loadAccountMasterKey(std::int32_t generation) = 0;
    virtual AccountMasterStore storeAccountMasterKey(std::int32_t generation, std::span<const std::uint8_t> master) = 0;
    virtual RegistrationKeyLoad loadRegistrationKey() = 0;
    // Stores the 10-byte key unless an item is there; answers what the item holds afterwards.
    virtual RegistrationKeyLoad createRegistrationKey(std::span<const std::uint8_t> key) = 0;
    // Replaces the stored key by the saved marker; true when the item holds the marker.
    virtual bool markRegistrationKeySaved() = 0;
    // Replaces the stored set unconditionally; false when none is stored or on a failure.
    virtual bool replaceDeviceKeySet(const DeviceKeySet& keySet) = 0;
    // Replaces the stored set only while it still carries `expectedPrekeyId`, and only the exact
    // set that was read.
    virtual DeviceKeySetReplace replaceDeviceKeySetIfPrekey(std::uint64_t expectedPrekeyId,
                                                            const DeviceKeySet& keySet) = 0;
};

}  // namespace vesk::runtime
