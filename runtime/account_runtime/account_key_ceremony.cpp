#include "account_runtime/account_key_ceremony.h"

#include "account/account_identifiers.h"
#include "account/registration_intent.h"
#include "crypto/account/account_format.h"
#include "crypto/base64.h"
#include "crypto/capability_bundle.h"
#include "crypto/recovery_escrow.h"
#include "crypto_engine/core_result.h"
#include "ports/account_limits.h"
#include "ports/account_security_transaction.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace vesk::runtime {
namespace {

using Status = AccountSecurityStatus;

constexpr std::uint32_t kRegistrationGeneration = 1;
constexpr std::size_t kIntentMax = 32768;
constexpr std::size_t kBundleMax = crypto::kCapabilityBundleTextMax;
constexpr std::size_t kRecoveryBlobMax = 1024;
constexpr std::size_t kDeviceIdLength = 36;

// Fixed texts of the enrolment request: the bundle is the JSON-escaped value of
// "capabilityBundle", and the escrow object starts with its generation, always 1 here.

crypto::CryptoByteSpan spanOf(std::span<const std::uint8_t> bytes) {
    return {bytes.empty() ? nullptr : bytes.data(), bytes.size()};
}

crypto::CryptoByteSpan spanOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::span<const std::uint8_t> encryptionKeyOf(const crypto::CapabilityBundle& bundle) {
    return {bundle.encryptionPublicKey, crypto::kP256PublicKeyLength};
}

std::span<const std::uint8_t> signingKeyOf(const crypto::CapabilityBundle& bundle) {
    return {bundle.signingPublicKey, crypto::kP256PublicKeyLength};
}

// Compares every byte without stopping at the first difference.
bool sameSecret(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size()) return false;
    volatile std::uint8_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference = difference | static_cast<std::uint8_t>(a[i] ^ b[i]);
    return difference == 0;
}

template <std::size_t N>
bool copyField(std::string_view text, char (&field)[N]) {
    if (text.size() >= N || text.find('\0') != std::string_view::npos) return false;
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}

using HeldEscrowUnwrap = CoreResult<crypto::RecoveryEscrowUnwrapResult, crypto::recoveryEscrowUnwrapWipe>;

bool parseBundle(std::string_view text, crypto::CapabilityBundle& out) {
    return crypto::capabilityBundleParse(spanOf(text), &out) == crypto::kCryptoOk;
}

bool bundleNames(const crypto::CapabilityBundle& bundle, const AccountBootstrap& bootstrap) {
    return std::string_view(bundle.subjectUserId) == bootstrap.userId &&
           std::string_view(bundle.subjectSecurityAccountId) == bootstrap.securityId;
}

// The core's verdict on a bundle signature: every refusal is 5, a verification that could not
// run is 6.
Status verifyBundle(const CryptoCoreHandle& crypto, const crypto::CapabilityBundle& bundle) {
    const int verified = crypto::capabilityBundleVerify(crypto.context(), &bundle);
    if (verified == crypto::kCryptoOk) return Status::ok;
    if (verified == crypto::kCryptoInvalidInput || verified == crypto::kCryptoMismatch ||
        verified == crypto::kCryptoSignatureRejected) {
        return Status::rejected;
    }
    return Status::failed;
}

// The stored bootstrap must be this account's, written by a device of `mode`: the load's status,
// or conflict when it differs.
Status storedAccountIs(AccountSecurityTransaction& transaction, const AccountBootstrap& bootstrap,
                       AccountBootstrapMode mode) {
    AccountBootstrap stored;
    const Status loaded = transaction.loadBootstrap(stored);
    if (loaded != Status::ok) return loaded;
    if (stored.userId != bootstrap.userId || stored.securityId != bootstrap.securityId || stored.mode != mode) {
        return Status::conflict;
    }
    return Status::ok;
}

AccountKeyCeremonyResult registrationWork(AccountSecurityTransaction& transaction, SecureKeyStoragePort& secureKeys,
                                          const AccountBootstrap& bootstrap, std::span<const std::uint8_t> secret,
                                          std::uint32_t kdfVersion) {
    AccountBootstrap before;
    const Status loaded = transaction.loadBootstrap(before);
    if (loaded != Status::ok && loaded != Status::notFound) return ceremonyFailure(loaded, {});
    const bool hadBootstrap = loaded == Status::ok;
    const Status ensured = ensureAccountBootstrap(transaction, bootstrap, true);
    if (ensured != Status::ok) return ceremonyFailure(ensured, {});

    SensitiveBytes master;
    const Status read = readAccountMaster(secureKeys, static_cast<std::int32_t>(kRegistrationGeneration), master);
    if (read == Status::unavailable) return ceremonyFailure(Status::unavailable, "master_load_failed");
    const CryptoCoreHandle crypto;
    if (read == Status::notFound) {
        // Only a first registration may create the master: once a bootstrap exists, a missing
        // master means the storage lost it, and a new one would silently replace the account.
        if (hadBootstrap) return ceremonyFailure(Status::unavailable, "master_missing_after_bootstrap");
        AccountMasterResult generated = generateAccountMaster(crypto);
        if (generated.status != AccountEscrowStatus::ok) {
            return ceremonyFailure(Status::failed, "master_generate_failed");
        }
        const AccountMasterStore stored =
            secureKeys.storeAccountMasterKey(static_cast<std::int32_t>(kRegistrationGeneration), generated.master.bytes());
        if (stored == AccountMasterStore::differs) return ceremonyFailure(Status::conflict, {});
        if (stored != AccountMasterStore::stored) return ceremonyFailure(Status::unavailable, {});
        master = std::move(generated.master);
    }
    return buildRegistrationMaterial(crypto, bootstrap, master.bytes(), secret, kRegistrationGeneration, kdfVersion);
}

struct ValidatedIntent {
    crypto::CapabilityBundle bundle{};
    RegistrationIntentEscrow escrow;
};

Status intentWork(AccountSecurityTransaction& transaction, SecureKeyStoragePort& secureKeys,
                  const AccountBootstrap& bootstrap, const ValidatedIntent& intent,
                  std::optional<std::span<const std::uint8_t>> secret, std::uint32_t kdfVersion) {
    const Status account = storedAccountIs(transaction, bootstrap, AccountBootstrapMode::registering);
    if (account != Status::ok) return account;
    SensitiveBytes master;
    const Status read = readAccountMaster(secureKeys, static_cast<std::int32_t>(kRegistrationGeneration), master);
    if (read != Status::ok) return read;
    const CryptoCoreHandle crypto;
    DerivedAccountKeys keys;
    if (!deriveAccountKeyPairs(crypto, master.bytes(), keys)) return Status::failed;
    if (!std::ranges::equal(encryptionKeyOf(intent.bundle), keys.encryptionPublicKey()) ||
        !std::ranges::equal(signingKeyOf(intent.bundle), keys.signingPublicKey())) {
        return Status::conflict;
    }
    const Status verified = verifyBundle(crypto, intent.bundle);
    if (verified != Status::ok) return verified;
    if (secret.has_value() && kdfVersion == kEscrowKdfRecoveryKey) {
        HeldEscrowUnwrap opened;
        opened.value = crypto::recoveryEscrowUnwrap(
            crypto.context(), spanOf(*secret), spanOf(bootstrap.userId), kRegistrationGeneration,
            crypto::byteSpanOf(intent.escrow.salt), crypto::byteSpanOf(intent.escrow.nonce),
            crypto::byteSpanOf(intent.escrow.blob));
        if (opened.value.status == crypto::kCryptoAuthenticationFailed) return Status::rejected;
        if (opened.value.status != crypto::kCryptoOk) return Status::failed;
        if (!sameSecret({opened.value.master, sizeof opened.value.master}, master.bytes())) {
            return Status::rejected;
        }
    }
    return Status::ok;
}

bool recoveryInputFits(const AccountBootstrap& bootstrap, const AccountRecoveryInput& input,
                       std::string_view capabilityBundle) {
    const std::size_t secret = input.secret.size();
    const bool scheme1 = input.kdfVersion == kEscrowKdfSecret && secret >= crypto::kEscrowV1SecretMin &&
                         secret <= crypto::kEscrowV1SecretMax;
    const bool scheme2 = input.kdfVersion == kEscrowKdfRecoveryKey && secret == crypto::kRecoverySecretLength &&
                         input.accountId == bootstrap.userId;
    return bootstrap.isValid() && bootstrap.mode == AccountBootstrapMode::recovering &&
           isAccountKeyGeneration(input.generation) && capabilityBundle.size() <= kBundleMax && (scheme1 || scheme2) &&
           input.publicKey.size() == crypto::kP256PublicKeyLength && input.nonce.size() == crypto::kEscrowNonceLength &&
           input.salt.size() == crypto::kEscrowSaltLength && !input.blob.empty() &&
           input.blob.size() <= kRecoveryBlobMax;
}

AccountKeyCeremonyResult recoveryWork(AccountSecurityTransaction& transaction, SecureKeyStoragePort& secureKeys,
                                      const CryptoCoreHandle& crypto, const AccountBootstrap& bootstrap,
                                      const AccountRecoveryInput& input, const crypto::CapabilityBundle& bundle) {
    const Status ensured = ensureAccountBootstrap(transaction, bootstrap, false);
    if (ensured != Status::ok) return ceremonyFailure(ensured, {});
    const auto generation = static_cast<std::int32_t>(input.generation);
    {
        // A master already present is no reason to stop: storing answers whether it is this one.
        SensitiveBytes present;
        if (readAccountMaster(secureKeys, generation, present) == Status::unavailable) {
            return ceremonyFailure(Status::unavailable, "master_load_failed");
        }
    }
    AccountMasterResult opened = unwrapAccountMaster(crypto, input);
    if (opened.status != AccountEscrowStatus::ok) {
        const Status status = opened.status == AccountEscrowStatus::unwrapFailed ? Status::failed : Status::rejected;
        return ceremonyFailure(status, "recovery_unwrap_failed");
    }
    DerivedAccountKeys keys;
    if (!deriveAccountKeyPairs(crypto, opened.master.bytes(), keys)) {
        return ceremonyFailure(Status::failed, "keys_derive_failed");
    }
    if (!std::ranges::equal(keys.signingPublicKey(), signingKeyOf(bundle))) {
        return ceremonyFailure(Status::rejected, "recovery_signing_key_mismatch");
    }
    const AccountMasterStore stored = secureKeys.storeAccountMasterKey(generation, opened.master.bytes());
    if (stored == AccountMasterStore::differs) return ceremonyFailure(Status::conflict, {});
    if (stored != AccountMasterStore::stored) return ceremonyFailure(Status::unavailable, {});
    AccountKeyCeremonyResult result;
    result.status = Status::ok;
    return result;
}

AccountRecoveryProofResult proofAnswer(Status status) {
    AccountRecoveryProofResult result;
    result.status = status;
    return result;
}

AccountRecoveryProofResult proofWork(AccountSecurityTransaction& transaction, SecureKeyStoragePort& secureKeys,
                                     const AccountBootstrap& bootstrap, std::uint32_t keyGeneration,
                                     std::string_view deviceId, std::span<const std::uint8_t> challenge) {
    const Status account = storedAccountIs(transaction, bootstrap, AccountBootstrapMode::recovering);
    if (account != Status::ok) return proofAnswer(account);
    SensitiveBytes master;
    const Status read = readAccountMaster(secureKeys, static_cast<std::int32_t>(keyGeneration), master);
    if (read != Status::ok) return proofAnswer(read);
    const CryptoCoreHandle crypto;
    const crypto::RecoveryProofResult proof =
        crypto::recoveryProofSign(crypto.context(), spanOf(master.bytes()), spanOf(bootstrap.userId),
                                  spanOf(deviceId), keyGeneration, spanOf(challenge));
    if (proof.status == crypto::kCryptoInvalidInput) return proofAnswer(Status::invalid);
    if (proof.status != crypto::kCryptoOk || proof.signatureLength < 1 ||
        proof.signatureLength > crypto::kRecoveryProofSignatureMax) {
        return proofAnswer(Status::failed);
    }
    AccountRecoveryProofResult result = proofAnswer(Status::ok);
    result.signature.assign(proof.signature, proof.signature + proof.signatureLength);
    return result;
}

}  // namespace

AccountSecurityStatus ensureAccountBootstrap(AccountSecurityTransaction& transaction,
                                             const AccountBootstrap& bootstrap, bool requireRegistration) {
    AccountBootstrap stored;
    const Status loaded = transaction.loadBootstrap(stored);
    if (loaded == Status::notFound) return transaction.saveBootstrap(bootstrap);
    if (loaded != Status::ok) return loaded;
    if (stored.userId != bootstrap.userId || stored.securityId != bootstrap.securityId) return Status::conflict;
    if (requireRegistration && stored.mode != AccountBootstrapMode::registering) return Status::conflict;
    return Status::ok;
}

AccountSecurityStatus readAccountMaster(SecureKeyStoragePort& secureKeys, std::int32_t generation,
                                        SensitiveBytes& out) {
    out = SensitiveBytes{};
    AccountMasterKeyLoad load = secureKeys.loadAccountMasterKey(generation);
    if (load.status == RecordLoadStatus::found && load.bytes.size() == crypto::kAccountMasterLength) {
        out = std::move(load.bytes);
        return Status::ok;
    }
    if (load.status == RecordLoadStatus::none && load.bytes.empty()) return Status::notFound;
    return Status::unavailable;
}

bool escrowSecretFits(std::span<const std::uint8_t> secret, std::uint32_t kdfVersion) {
    if (kdfVersion == kEscrowKdfSecret) {
        return secret.size() >= crypto::kEscrowV1SecretMin && secret.size() <= crypto::kEscrowV1SecretMax;
    }
    if (kdfVersion == kEscrowKdfRecoveryKey) return secret.size() == crypto::kRecoverySecretLength;
    return false;
}

AccountKeyCeremonyResult ceremonyFailure(AccountSecurityStatus status, std::string reason) {
    AccountKeyCeremonyResult result;
    result.status = status;
    result.reason = std::move(reason);
    return result;
}

AccountKeyCeremonyResult buildRegistrationMaterial(const CryptoCoreHandle& crypto, const AccountBootstrap& bootstrap,
                                                   std::span<const std::uint8_t> master,
                                                   std::span<const std::uint8_t> secret, std::uint32_t generation,
                                                   std::uint32_t kdfVersion) {
    AccountMasterWrapResult wrapped = wrapAccountMaster(crypto, master, secret, generation, kdfVersion,
                                                        bootstrap.userId);
    if (wrapped.status != AccountEscrowStatus::ok) {
        const Status status =
            wrapped.status == AccountEscrowStatus::invalidInput ? Status::invalid : Status::failed;
        return ceremonyFailure(status, "escrow_wrap_failed");
    }
    DerivedAccountKeys keys;
    if (!deriveAccountKeyPairs(crypto, master, keys)) return ceremonyFailure(Status::failed, "keys_derive_failed");

    crypto::CapabilityBundle bundle{};
    if (!copyField(bootstrap.userId, bundle.subjectUserId) ||
        !copyField(bootstrap.securityId, bundle.subjectSecurityAccountId) ||
        !copyField(crypto::kAccountScheme, bundle.scheme) || generation > kAccountKeyGenerationMax) {
        return ceremonyFailure(Status::failed, "bundle_sign_failed");
    }
    bundle.cryptoVersion = crypto::kAccountCryptoVersion;
    bundle.generation = static_cast<std::int32_t>(generation);
    std::memcpy(bundle.encryptionPublicKey, keys.pairs.encryption.publicKey, crypto::kP256PublicKeyLength);
    std::memcpy(bundle.signingPublicKey, keys.pairs.signing.publicKey, crypto::kP256PublicKeyLength);
    if (crypto::capabilityBundleSign(crypto.context(), &bundle,
                                     {keys.pairs.signing.privateKey, crypto::kAccountPrivateKeyLength}) !=
        crypto::kCryptoOk) {
        return ceremonyFailure(Status::failed, "bundle_sign_failed");
    }
    char text[crypto::kCapabilityBundleTextCapacity] = {};
    std::size_t length = 0;
    if (crypto::capabilityBundleWrite(&bundle, text, &length) != crypto::kCryptoOk) {
        return ceremonyFailure(Status::failed, "bundle_encode_failed");
    }
    AccountKeyCeremonyResult result;
    result.status = Status::ok;
    result.escrow = std::move(wrapped.escrow);
    result.capabilityBundle.assign(text, length);
    return result;
}

AccountKeyCeremony::AccountKeyCeremony(AccountSecurityStorePort& store, SecureKeyStoragePort& secureKeys,
                                       RuntimeLifecyclePort& lifecycle, std::string profile)
    : store_(store), secureKeys_(secureKeys), lifecycle_(lifecycle), profile_(std::move(profile)) {}

AccountKeyCeremonyResult AccountKeyCeremony::prepareRegistration(const AccountBootstrap& bootstrap,
                                                                 std::span<const std::uint8_t> secret,
                                                                 std::uint32_t kdfVersion,
                                                                 RuntimeGeneration generation) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return ceremonyFailure(Status::staleGeneration, "stale_generation");
    if (!bootstrap.isValid() || bootstrap.mode != AccountBootstrapMode::registering ||
        !escrowSecretFits(secret, kdfVersion)) {
        return ceremonyFailure(Status::invalid, "invalid_registration_input");
    }
    AccountKeyCeremonyResult result;
    const Status transaction = store_.accountTransaction(profile_, [&](AccountSecurityTransaction& tx) {
        result = registrationWork(tx, secureKeys_, bootstrap, secret, kdfVersion);
        return result.status == Status::ok;
    });
    if (transaction != Status::ok && transaction != Status::rolledBack) {
        return ceremonyFailure(transaction, "registration_transaction_failed");
    }
    return result;
}

AccountSecurityStatus AccountKeyCeremony::validateRegistrationIntent(
    const AccountBootstrap& bootstrap, std::string_view intent, RuntimeGeneration generation,
    std::optional<std::span<const std::uint8_t>> secret, std::uint32_t kdfVersion) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return Status::staleGeneration;
    if (!bootstrap.isValid() || bootstrap.mode != AccountBootstrapMode::registering || intent.size() > kIntentMax) {
        return Status::invalid;
    }
    std::string bundleText;
    ValidatedIntent parsed;
    if (!readRegistrationIntentBundle(intent, bundleText) ||
        !parseBundle(bundleText, parsed.bundle) || !bundleNames(parsed.bundle, bootstrap) ||
        parsed.bundle.generation != static_cast<std::int32_t>(kRegistrationGeneration)) {
        return Status::invalid;
    }
    if (secret.has_value()) {
        if (kdfVersion != kEscrowKdfSecret && kdfVersion != kEscrowKdfRecoveryKey) return Status::invalid;
        const Status escrow =
            readRegistrationIntentEscrow(intent, kdfVersion, encryptionKeyOf(parsed.bundle), parsed.escrow);
        if (escrow != Status::ok) return escrow;
        if (kdfVersion == kEscrowKdfRecoveryKey && secret->size() != crypto::kRecoverySecretLength) {
            return Status::invalid;
        }
    }
    Status answer = Status::unavailable;
    // Reads only: the transaction is always rolled back.
    const Status transaction = store_.accountTransaction(profile_, [&](AccountSecurityTransaction& tx) {
        answer = intentWork(tx, secureKeys_, bootstrap, parsed, secret, kdfVersion);
        return false;
    });
    if (transaction != Status::ok && transaction != Status::rolledBack) return transaction;
    return answer;
}

AccountKeyCeremonyResult AccountKeyCeremony::recover(const AccountBootstrap& bootstrap,
                                                     const AccountRecoveryInput& input,
                                                     std::string_view capabilityBundle,
                                                     RuntimeGeneration generation) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return ceremonyFailure(Status::staleGeneration, "stale_generation");
    if (!recoveryInputFits(bootstrap, input, capabilityBundle)) {
        return ceremonyFailure(Status::invalid, "invalid_recovery_input");
    }
    crypto::CapabilityBundle bundle{};
    if (!parseBundle(capabilityBundle, bundle) || !bundleNames(bundle, bootstrap) ||
        bundle.generation != static_cast<std::int32_t>(input.generation) ||
        !std::ranges::equal(encryptionKeyOf(bundle), input.publicKey)) {
        return ceremonyFailure(Status::invalid, "recovery_bundle_mismatch");
    }
    const CryptoCoreHandle crypto;
    const Status verified = verifyBundle(crypto, bundle);
    if (verified != Status::ok) return ceremonyFailure(verified, "recovery_bundle_invalid");
    AccountKeyCeremonyResult result;
    const Status transaction = store_.accountTransaction(profile_, [&](AccountSecurityTransaction& tx) {
        result = recoveryWork(tx, secureKeys_, crypto, bootstrap, input, bundle);
        return result.status == Status::ok;
    });
    if (transaction != Status::ok && transaction != Status::rolledBack) {
        return ceremonyFailure(transaction, "recovery_transaction_failed");
    }
    return result;
}

AccountRecoveryProofResult AccountKeyCeremony::signRecoveryProof(const AccountBootstrap& bootstrap,
                                                                 std::uint32_t keyGeneration,
                                                                 std::string_view deviceId,
                                                                 std::span<const std::uint8_t> challenge,
                                                                 RuntimeGeneration generation) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return proofAnswer(Status::staleGeneration);
    if (!bootstrap.isValid() || bootstrap.mode != AccountBootstrapMode::recovering || !isAccountKeyGeneration(keyGeneration) ||
        deviceId.size() != kDeviceIdLength || challenge.size() != crypto::kRecoveryProofChallengeLength) {
        return proofAnswer(Status::invalid);
    }
    AccountRecoveryProofResult result;
    // Reads only: the transaction is always rolled back.
    const Status transaction = store_.accountTransaction(profile_, [&](AccountSecurityTransaction& tx) {
        result = proofWork(tx, secureKeys_, bootstrap, keyGeneration, deviceId, challenge);
        return false;
    });
    if (transaction != Status::ok && transaction != Status::rolledBack) return proofAnswer(transaction);
    return result;
}

AccountSecurityStatus AccountKeyCeremony::validateRecovery(const AccountBootstrap& bootstrap,
                                                           std::uint32_t keyGeneration,
                                                           RuntimeGeneration generation) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return Status::staleGeneration;
    if (!bootstrap.isValid() || bootstrap.mode != AccountBootstrapMode::recovering || !isAccountKeyGeneration(keyGeneration)) {
        return Status::invalid;
    }
    Status answer = Status::unavailable;
    // Reads only: the transaction is always rolled back.
    const Status transaction = store_.accountTransaction(profile_, [&](AccountSecurityTransaction& tx) {
        answer = storedAccountIs(tx, bootstrap, AccountBootstrapMode::recovering);
        if (answer != Status::ok) return false;
        SensitiveBytes master;
        answer = readAccountMaster(secureKeys_, static_cast<std::int32_t>(keyGeneration), master);
        return false;
    });
    if (transaction != Status::ok && transaction != Status::rolledBack) return transaction;
    return answer;
}

}  // namespace vesk::runtime
