// One change (or observation) of the trust this device places in another account's keys.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vesk::runtime {

enum class AccountTrustAction : std::uint32_t {
    observe = 0,        // record a capability the service shows; new generations wait as pending
    accept = 1,         // accept the explicitly shown generation
    confirm = 2,        // accept and mark the explicitly shown generation confirmed
    reaccept = 3,       // accept again after a revocation
    revokeSigner = 4,   // revoke one generation
    revokeAccount = 5,  // revoke the whole account
    bindServer = 6,     // adopt the service's current binding, tracking key changes for a notice
    syncServer = 7,     // adopt a generation the service binds, no rollback check or notice
    dismissNotice = 8,  // dismiss the key-change notice
};

struct AccountTrustCommand {
    AccountTrustAction action = AccountTrustAction::observe;
    std::string subjectUserId;
    std::string subjectSecurityAccountId;
    std::string capabilityBundle;         // actions 0, 1, 2, 3, 6, 7
    std::uint32_t generation = 0;         // expected generation; for dismissNotice the notice
    std::uint64_t expectedRevision = 0;   // of the stored record; 0 when none is known
    std::array<std::uint8_t, 65> encryptionPublicKey{};  // actions 1 to 4
    std::array<std::uint8_t, 65> signingPublicKey{};     // actions 1 to 4
};

}  // namespace vesk::runtime
