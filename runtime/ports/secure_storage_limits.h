// Sizes of the secrets the runtime keeps in the host's secure storage. Stored values depend on
// them: a fixed size never changes.
#pragma once

#include <cstddef>

namespace vesk::runtime {

// An account master key, one per key generation (the crypto core's account master length).
inline constexpr std::size_t kAccountMasterKeyBytes = 32;
// The scope of a master-key record: the profile name, as the host table bounds it.
inline constexpr std::size_t kAccountMasterScopeMaxBytes = 1024;
// The registration key of a newly registered account (the crypto core's recovery secret length).
inline constexpr std::size_t kRegistrationKeyBytes = 10;
// The account media identity secret.
inline constexpr std::size_t kMediaIdentitySecretBytes = 32;

}  // namespace vesk::runtime
