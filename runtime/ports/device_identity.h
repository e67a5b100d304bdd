// Who this device is: written once, when the device is first bound to an account.
#pragma once

#include "ports/client_kind.h"

#include <cstdint>
#include <string>

namespace vesk::runtime {

struct DeviceIdentity {
    std::string deviceId;  // non-empty; a UUID version 4 text when the runtime made it
    ClientKind kind = ClientKind::kUnknown;
    std::string userId;    // non-empty; the account's user id
    std::uint64_t generation = 0;  // the runtime generation of the call that created it
};

}  // namespace vesk::runtime
