// Finishes the consumption of this device's one-time prekey: once an envelope that used the
// current one-time prekey is committed, the successor prekey is made, written into the device key
// set in secure storage, and the consumption record is closed.
//
// The successor id is stored on the record before the secure set is replaced, so a run cut off at
// any step resumes with the same id, and a run cut off after the replacement only closes the
// record. Nothing is retried here: every failure leaves the record open for the next call.
#pragma once

#include "ports/device_key_generator_port.h"
#include "ports/local_one_time_prekey_store_port.h"
#include "ports/secure_key_storage_port.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::runtime {

enum class OneTimePrekeySuccessorStatus : std::uint32_t {
    done = 0,           // or nothing open for the envelope
    storageFailed = 1,  // a storage step failed or the device key set is missing
    noSuccessor = 2,    // no successor can be made
    replaceFailed = 3,  // replacing the device key set failed
    keySetChanged = 4,  // the device key set changed under the plan
};

struct OneTimePrekeySuccessorResult {
    OneTimePrekeySuccessorStatus status = OneTimePrekeySuccessorStatus::storageFailed;
    bool replaced = false;  // this call wrote a new device key set
    std::string reason;     // empty on success
};

class OneTimePrekeyLifecycle {
public:
    OneTimePrekeyLifecycle(SecureKeyStoragePort& secureStorage, DeviceKeyGeneratorPort& keyGenerator,
                           LocalOneTimePrekeyStorePort& consumptions) noexcept
        : secureStorage_(secureStorage), keyGenerator_(keyGenerator), consumptions_(consumptions) {}

    OneTimePrekeySuccessorResult planOneTimePrekeySuccessor(std::string_view envelopeId);

private:
    SecureKeyStoragePort& secureStorage_;
    DeviceKeyGeneratorPort& keyGenerator_;
    LocalOneTimePrekeyStorePort& consumptions_;
};

}  // namespace vesk::runtime
