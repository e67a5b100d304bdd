/*
 * Derives this account's encryption and signing key pairs from a master key, given either as bytes
 * or by the generation under which secure storage keeps it. Both ways wipe the holder before
 * assigning, so old private halves are cleared first.
 */
#include "account_runtime/derived_account_keys.h"

#include <vector>

namespace vesk::runtime {

bool deriveAccountKeyPairs(const CryptoCoreHandle& crypto, std::span<const std::uint8_t> master,
                           DerivedAccountKeys& out) {
    crypto::accountKeysWipe(&out.pairs);
    out.pairs = crypto::accountKeysDerive(crypto.context(), {master.data(), master.size()});
    return out.pairs.status == crypto::kCryptoOk;
}

AccountSecurityStatus deriveAccountKeysForGeneration(SecureKeyStoragePort& secureKeys,
                                                     crypto::CryptoCoreContext* context, std::int32_t generation,
                                                     DerivedAccountKeys& out) {
    AccountMasterKeyLoad master = secureKeys.loadAccountMasterKey(generation);
    if (master.status == RecordLoadStatus::none) return AccountSecurityStatus::refused;
    // A master of the wrong length counts as unreadable storage and never reaches the derivation.
    if (master.status != RecordLoadStatus::found || master.bytes.size() != crypto::kAccountMasterLength) {
        return AccountSecurityStatus::unavailable;
    }
    crypto::accountKeysWipe(&out.pairs);
    out.pairs = crypto::accountKeysDerive(context, {master.bytes.data(), master.bytes.size()});
    // Emptied before the status is examined, so a failed derivation drops the master as well.
    master.bytes.replace(std::vector<std::uint8_t>{});
    return out.pairs.status == crypto::kCryptoOk ? AccountSecurityStatus::ok : AccountSecurityStatus::failed;
}

}  // namespace vesk::runtime
