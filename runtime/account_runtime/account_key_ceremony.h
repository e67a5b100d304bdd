// Creates, restores and proves the account's key material.
//
// Registration records the profile's account (the bootstrap), makes sure the master of
// generation 1 is in the secure key storage, escrows it under the person's secret and publishes
// the two derived public keys in a self-signed capability bundle. Recovery unwraps an escrow
// received from the service, checks it against the published bundle and stores the master. A
// recovered device proves itself by signing the service's challenge with the account signing key.
//
// Short-lived: built per call over the ports. Each operation holds a lease on the caller's
// generation for its whole run and does all its storage work in one account-security transaction
// of the profile; the secure key storage is called inside that transaction. A master written to
// the secure key storage stays there even when the transaction rolls back afterwards: the next
// registration finds it without a bootstrap row and reuses it.
#pragma once

#include "account_runtime/account_master_escrow.h"
#include "account_runtime/derived_account_keys.h"
#include "core/sensitive_bytes.h"
#include "crypto/account/account_keys.h"
#include "crypto_engine/crypto_core_handle.h"
#include "ports/account_bootstrap.h"
#include "ports/account_recovery_input.h"
#include "ports/account_security_status.h"
#include "ports/account_security_store_port.h"
#include "ports/runtime_lifecycle_port.h"
#include "ports/secure_key_storage_port.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {

class AccountSecurityTransaction;

struct AccountKeyCeremonyResult {
    AccountSecurityStatus status = AccountSecurityStatus::unavailable;
    std::string reason;           // snake_case; empty on success and for some failures
    AccountMasterEscrow escrow;   // a successful registration only
    std::string capabilityBundle; // a successful registration only
};

struct AccountRecoveryProofResult {
    AccountSecurityStatus status = AccountSecurityStatus::unavailable;
    std::vector<std::uint8_t> signature;  // DER ECDSA P-256, 1..72 bytes on success, empty otherwise
};

class AccountKeyCeremony {
public:
    AccountKeyCeremony(AccountSecurityStorePort& store, SecureKeyStoragePort& secureKeys,
                       RuntimeLifecyclePort& lifecycle, std::string profile);

    // Bootstrap of mode 1; the secret fits kdfVersion (1: 8..256 bytes, 2: exactly 10). On
    // success the escrow of the master of generation 1 and the capability bundle text.
    AccountKeyCeremonyResult prepareRegistration(const AccountBootstrap& bootstrap,
                                                 std::span<const std::uint8_t> secret, std::uint32_t kdfVersion,
                                                 RuntimeGeneration generation);

    // Checks a kept enrolment request against this device: its capability bundle must be the
    // one of the stored master and signed by it; with a secret the escrow must have the expected
    // form and, for kdfVersion 2, unwrap to the stored master. Writes nothing.
    AccountSecurityStatus validateRegistrationIntent(const AccountBootstrap& bootstrap, std::string_view intent,
                                                     RuntimeGeneration generation,
                                                     std::optional<std::span<const std::uint8_t>> secret,
                                                     std::uint32_t kdfVersion);

    // Bootstrap of mode 2. On success only the status (0) is set.
    AccountKeyCeremonyResult recover(const AccountBootstrap& bootstrap, const AccountRecoveryInput& input,
                                     std::string_view capabilityBundle, RuntimeGeneration generation);

    // Signs the recovery enrolment statement binding the 32-byte challenge to the device id with
    // the signing key of the stored master of `keyGeneration`. Writes nothing.
    AccountRecoveryProofResult signRecoveryProof(const AccountBootstrap& bootstrap, std::uint32_t keyGeneration,
                                                 std::string_view deviceId, std::span<const std::uint8_t> challenge,
                                                 RuntimeGeneration generation);

    // 0 when the profile holds the restored account and the master of `keyGeneration`; writes
    // nothing.
    AccountSecurityStatus validateRecovery(const AccountBootstrap& bootstrap, std::uint32_t keyGeneration,
                                           RuntimeGeneration generation);

private:
    AccountSecurityStorePort& store_;
    SecureKeyStoragePort& secureKeys_;
    RuntimeLifecyclePort& lifecycle_;
    std::string profile_;
};

// The operations the ceremony is built from.

// Stores the bootstrap when the profile has none; otherwise 3 when the stored one names another
// user or security id, or (with requireRegistration) was not written by a registering device.
AccountSecurityStatus ensureAccountBootstrap(AccountSecurityTransaction& transaction,
                                             const AccountBootstrap& bootstrap, bool requireRegistration);

// 0 with exactly 32 bytes, 1 when the storage holds none (and handed back no bytes), 7 otherwise.
AccountSecurityStatus readAccountMaster(SecureKeyStoragePort& secureKeys, std::int32_t generation,
                                        SensitiveBytes& out);

bool escrowSecretFits(std::span<const std::uint8_t> secret, std::uint32_t kdfVersion);

AccountKeyCeremonyResult ceremonyFailure(AccountSecurityStatus status, std::string reason);

// The escrow of `master` under the secret and the capability bundle of its key pairs, signed.
AccountKeyCeremonyResult buildRegistrationMaterial(const CryptoCoreHandle& crypto, const AccountBootstrap& bootstrap,
                                                   std::span<const std::uint8_t> master,
                                                   std::span<const std::uint8_t> secret, std::uint32_t generation,
                                                   std::uint32_t kdfVersion);

}  // namespace vesk::runtime
