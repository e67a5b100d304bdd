// The account master keys in the host's secure storage: one create-only "VAM2" record per key
// generation, under the profile's scope.
//
// Invariants: an entry, once stored, is never replaced or removed here; a stored value is used
// only when it is exactly the header for the requested generation and this scope followed by 32
// bytes, never truncated. An invalid scope (not 1..1024 bytes, or holding a NUL) or a generation
// below 1 fails before any host call. Holds its own copy of the host's platform table and no
// mutable state; callable from any thread.
#pragma once

#include <vesk/runtime.h>

#include "ports/secure_key_storage_port.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vesk::runtime {

class HostAccountMasterKeyStore {
public:
    HostAccountMasterKeyStore(const VeskRuntimePlatformV1& platform, std::string_view scope)
        : platform_(platform), scope_(scope) {}

    AccountMasterKeyLoad load(std::int32_t generation) const;
    // Stores the key when no entry is there; answers whether the stored key is this one.
    AccountMasterStore store(std::int32_t generation, std::span<const std::uint8_t> key) const;

private:
    VeskRuntimePlatformV1 platform_;
    std::string scope_;
};

}  // namespace vesk::runtime
