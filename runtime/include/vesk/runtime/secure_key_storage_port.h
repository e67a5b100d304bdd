// The host's secure storage as the account runtimes see it.
#pragma once

#include "core/sensitive_bytes.h"

#include <cstdint>

namespace vesk::runtime {

struct AccountMasterLoad {
    // 0 the master of the generation is in `bytes`; 1 the host holds no entry; 2 invalid scope,
    // a generation below 1, a host failure or a stored value whose context does not match.
    std::uint32_t status = 2;
    SensitiveBytes bytes;
};

class SecureKeyStoragePort {
public:
    virtual ~SecureKeyStoragePort() = default;
    // The 32-byte account master stored for `generation`.
    virtual AccountMasterLoad loadAccountMaster(std::int32_t generation) = 0;
};

}  // namespace vesk::runtime
