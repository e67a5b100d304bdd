/*
 * Runs the account key steps of registration and recovery against the account store and the secure
 * key storage. Each AccountKeyCeremony operation first takes a lease for its runtime generation,
 * then checks its input, and only then opens an account transaction for the work.
 * prepareRegistration and recover commit when that work ends in ok; the two validations and the
 * recovery proof read and roll back. Registration settles the bootstrap, then the master, and
 * builds the escrow and the signed bundle from that master. Recovery opens an escrow, checks the
 * keys it yields against the bundle and stores the master last.
 */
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

using SecurityStatus = AccountSecurityStatus;

// Registration works on key generation 1 alone: the master is loaded and stored under it, and an
// intent whose bundle carries another generation is invalid.
constexpr std::uint32_t kRegistrationGeneration = 1;
// The size limits are inclusive and are tested before any parsing: an intent of 32768 bytes
// passes, one of 32769 is invalid.
constexpr std::size_t kIntentMax = 32768;
constexpr std::size_t kBundleMax = crypto::kCapabilityBundleTextMax;
constexpr std::size_t kRecoveryBlobMax = 1024;
// The length is the one test made here on a device id; its characters go on to the core, whose
// refusal of the input comes back as invalid.
constexpr std::size_t kDeviceIdLength = 36;

// Fixed texts of the enrolment request: the bundle is the JSON-escaped value of
// "capabilityBundle", and the escrow object starts with its generation, always 1 here.

crypto::CryptoByteSpan ceremonySpanOf(std::span<const std::uint8_t> bytes) {
    // An empty span may carry any pointer, so it is handed over as null with size 0.
    return {bytes.empty() ? nullptr : bytes.data(), bytes.size()};
}

// Views the characters without copying them, so the text must outlive every use of the span.
crypto::CryptoByteSpan ceremonySpanOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The view points into `bundle` and is valid only as long as that bundle lives.
std::span<const std::uint8_t> ceremonyEncryptionKeyOf(const crypto::CapabilityBundle& bundle) {
    return {bundle.encryptionPublicKey, crypto::kP256PublicKeyLength};
}

std::span<const std::uint8_t> ceremonySigningKeyOf(const crypto::CapabilityBundle& bundle) {
    return {bundle.signingPublicKey, crypto::kP256PublicKeyLength};
}

// Compares every byte without stopping at the first difference.
bool sameSecret(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    // Differing lengths end the comparison at once; only the contents are compared without an
    // early stop.
    if (a.size() != b.size()) return false;
    // volatile keeps the loop from being optimised into an early exit. OR never clears a bit, so
    // 0x41 against 0x40 sets bit 0 and the result stays nonzero whatever follows.
    volatile std::uint8_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference = difference | static_cast<std::uint8_t>(a[i] ^ b[i]);
    return difference == 0;
}

template <std::size_t N>
bool copyCeremonyField(std::string_view text, char (&field)[N]) {
    // One place is kept for the terminator, so a field of 37 characters takes at most 36. An
    // embedded null is refused because the field is read back as a terminated string, which would
    // cut the text short there. On false the field is untouched.
    if (text.size() >= N || text.find('\0') != std::string_view::npos) return false;
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}

using HeldEscrowUnwrap = CoreResult<crypto::RecoveryEscrowUnwrapResult, crypto::recoveryEscrowUnwrapWipe>;

// Parsing alone says nothing about the signature; callers run verifyBundle as a separate step.
bool parseBundle(std::string_view text, crypto::CapabilityBundle& out) {
    return crypto::capabilityBundleParse(ceremonySpanOf(text), &out) == crypto::kCryptoOk;
}

// Both ids must match: the same user id under another security id counts as a different account.
bool bundleNames(const crypto::CapabilityBundle& bundle, const AccountBootstrap& bootstrap) {
    return std::string_view(bundle.subjectUserId) == bootstrap.userId &&
           std::string_view(bundle.subjectSecurityAccountId) == bootstrap.securityId;
}

// The core's verdict on a bundle signature: every refusal is 5, a verification that could not
// run is 6.
SecurityStatus verifyBundle(const CryptoCoreHandle& crypto, const crypto::CapabilityBundle& bundle) {
    const int verified = crypto::capabilityBundleVerify(crypto.context(), &bundle);
    if (verified == crypto::kCryptoOk) return SecurityStatus::ok;
    if (verified == crypto::kCryptoInvalidInput || verified == crypto::kCryptoMismatch ||
        verified == crypto::kCryptoSignatureRejected) {
        return SecurityStatus::rejected;
    }
    return SecurityStatus::failed;
}

// The stored bootstrap must be this account's, written by a device of `mode`: the load's status,
// or conflict when it differs.
SecurityStatus storedAccountIs(AccountSecurityTransaction& transaction, const AccountBootstrap& bootstrap,
                               AccountBootstrapMode mode) {
    // A missing bootstrap comes back as notFound and is not created, unlike in
    // ensureAccountBootstrap. The mode counts as well, so a profile that was registered here
    // answers conflict to a recovery check even when both ids agree.
    AccountBootstrap stored;
    const SecurityStatus loaded = transaction.loadBootstrap(stored);
    if (loaded != SecurityStatus::ok) return loaded;
    if (stored.userId != bootstrap.userId || stored.securityId != bootstrap.securityId || stored.mode != mode) {
        return SecurityStatus::conflict;
    }
    return SecurityStatus::ok;
}

// Settles the bootstrap, finds or creates the master, and builds the material last, from the
// master that is in storage. Any status but ok makes prepareRegistration roll the transaction
// back.
AccountKeyCeremonyResult registrationWork(AccountSecurityTransaction& transaction, SecureKeyStoragePort& secureKeys,
                                          const AccountBootstrap& bootstrap, std::span<const std::uint8_t> secret,
                                          std::uint32_t kdfVersion) {
    // Loaded here in addition to the load inside ensureAccountBootstrap, because that call saves a
    // missing bootstrap; afterwards a first registration could no longer be told from a repeated
    // one.
    AccountBootstrap before;
    const SecurityStatus loaded = transaction.loadBootstrap(before);
    if (loaded != SecurityStatus::ok && loaded != SecurityStatus::notFound) return ceremonyFailure(loaded, {});
    const bool hadBootstrap = loaded == SecurityStatus::ok;
    // `true` demands that a bootstrap already stored is in registering mode, so a profile set up
    // by recovery answers conflict.
    const SecurityStatus ensured = ensureAccountBootstrap(transaction, bootstrap, true);
    if (ensured != SecurityStatus::ok) return ceremonyFailure(ensured, {});

    SensitiveBytes master;
    const SecurityStatus read =
        readAccountMaster(secureKeys, static_cast<std::int32_t>(kRegistrationGeneration), master);
    // An unreadable master may still exist, so this case must leave before the branch that
    // generates one. Only notFound may lead there.
    if (read == SecurityStatus::unavailable) return ceremonyFailure(SecurityStatus::unavailable, "master_load_failed");
    const CryptoCoreHandle crypto;
    if (read == SecurityStatus::notFound) {
        // Only a first registration may create the master: once a bootstrap exists, a missing
        // master means the storage lost it, and a new one would silently replace the account.
        if (hadBootstrap) return ceremonyFailure(SecurityStatus::unavailable, "master_missing_after_bootstrap");
        AccountMasterResult generated = generateAccountMaster(crypto);
        if (generated.status != AccountEscrowStatus::ok) {
            return ceremonyFailure(SecurityStatus::failed, "master_generate_failed");
        }
        const AccountMasterStore stored =
            secureKeys.storeAccountMasterKey(static_cast<std::int32_t>(kRegistrationGeneration), generated.master.bytes());
        // The material may be built only on a master known to be stored; otherwise the escrow and
        // the bundle would describe keys this device cannot load again.
        if (stored == AccountMasterStore::differs) return ceremonyFailure(SecurityStatus::conflict, {});
        if (stored != AccountMasterStore::stored) return ceremonyFailure(SecurityStatus::unavailable, {});
        // From here on a newly generated master and one found in storage take the same path.
        master = std::move(generated.master);
    }
    // A repeated call that finds the master wraps that same master again, so the bundle keeps its
    // public keys even when the caller brings another secret.
    return buildRegistrationMaterial(crypto, bootstrap, master.bytes(), secret, kRegistrationGeneration, kdfVersion);
}

// What validateRegistrationIntent has parsed before the transaction opens. `escrow` is filled only
// when a secret was given, and intentWork reads it only under that condition.
struct ValidatedIntent {
    crypto::CapabilityBundle bundle{};
    RegistrationIntentEscrow escrow;
};

// Holds a parsed intent against this device in a fixed order: the stored account, the public keys
// derived from the stored master, the bundle signature and, for a recovery key, the escrow. The
// first step that fails gives the answer. Nothing is written.
SecurityStatus intentWork(AccountSecurityTransaction& transaction, SecureKeyStoragePort& secureKeys,
                          const AccountBootstrap& bootstrap, const ValidatedIntent& intent,
                          std::optional<std::span<const std::uint8_t>> secret, std::uint32_t kdfVersion) {
    const SecurityStatus account = storedAccountIs(transaction, bootstrap, AccountBootstrapMode::registering);
    if (account != SecurityStatus::ok) return account;
    SensitiveBytes master;
    const SecurityStatus read =
        readAccountMaster(secureKeys, static_cast<std::int32_t>(kRegistrationGeneration), master);
    if (read != SecurityStatus::ok) return read;
    const CryptoCoreHandle crypto;
    DerivedAccountKeys keys;
    if (!deriveAccountKeyPairs(crypto, master.bytes(), keys)) return SecurityStatus::failed;
    // verifyBundle gets no key other than those inside the bundle, so a good signature alone would
    // not show that the bundle belongs to this device. Comparing both keys with the derived ones
    // does. They are public, so an ordinary comparison is enough here.
    if (!std::ranges::equal(ceremonyEncryptionKeyOf(intent.bundle), keys.encryptionPublicKey()) ||
        !std::ranges::equal(ceremonySigningKeyOf(intent.bundle), keys.signingPublicKey())) {
        return SecurityStatus::conflict;
    }
    const SecurityStatus verified = verifyBundle(crypto, intent.bundle);
    if (verified != SecurityStatus::ok) return verified;
    // Only the recovery key scheme is opened. For kEscrowKdfSecret, or without a secret, ok covers
    // the account, the keys and the signature, but not whether a secret opens the escrow.
    if (secret.has_value() && kdfVersion == kEscrowKdfRecoveryKey) {
        // The holder pairs the result with its wipe function, since a successful unwrap carries a
        // second copy of the master.
        HeldEscrowUnwrap opened;
        opened.value = crypto::recoveryEscrowUnwrap(
            crypto.context(), ceremonySpanOf(*secret), ceremonySpanOf(bootstrap.userId), kRegistrationGeneration,
            crypto::byteSpanOf(intent.escrow.salt), crypto::byteSpanOf(intent.escrow.nonce),
            crypto::byteSpanOf(intent.escrow.blob));
        // An authentication failure is a verdict on the secret or the escrow and answers rejected;
        // any other failure means that no verdict was reached and answers failed.
        if (opened.value.status == crypto::kCryptoAuthenticationFailed) return SecurityStatus::rejected;
        if (opened.value.status != crypto::kCryptoOk) return SecurityStatus::failed;
        // An escrow that opens may still hold some other master. Accepting it would let a later
        // recovery bring back keys that do not match the bundle.
        if (!sameSecret({opened.value.master, sizeof opened.value.master}, master.bytes())) {
            return SecurityStatus::rejected;
        }
    }
    return SecurityStatus::ok;
}

// Checks sizes, modes and versions before anything is parsed or opened, so that the later steps
// can rely on fixed lengths and on a key generation that may be cast to a signed number.
bool recoveryInputFits(const AccountBootstrap& bootstrap, const AccountRecoveryInput& input,
                       std::string_view capabilityBundle) {
    const std::size_t secret = input.secret.size();
    // Each scheme has its own rule for the secret: a range of lengths here, one exact length
    // below. An unknown kdfVersion satisfies neither and is refused.
    const bool scheme1 = input.kdfVersion == kEscrowKdfSecret && secret >= crypto::kEscrowV1SecretMin &&
                         secret <= crypto::kEscrowV1SecretMax;
    // intentWork passes the user id into the unwrap of this scheme, so the account id given for
    // recovery has to be that same id. The other scheme is not held to it here.
    const bool scheme2 = input.kdfVersion == kEscrowKdfRecoveryKey && secret == crypto::kRecoverySecretLength &&
                         input.accountId == bootstrap.userId;
    // The blob may hold 1 to 1024 bytes, whereas the key, the nonce and the salt must have their
    // exact lengths.
    return bootstrap.isValid() && bootstrap.mode == AccountBootstrapMode::recovering &&
           isAccountKeyGeneration(input.generation) && capabilityBundle.size() <= kBundleMax && (scheme1 || scheme2) &&
           input.publicKey.size() == crypto::kP256PublicKeyLength && input.nonce.size() == crypto::kEscrowNonceLength &&
           input.salt.size() == crypto::kEscrowSaltLength && !input.blob.empty() &&
           input.blob.size() <= kRecoveryBlobMax;
}

// Expects a bundle that recover has already matched to the input and verified. Secure storage is
// written only after the escrow has opened and its signing key has matched, so a wrong secret or a
// foreign escrow does not touch the stored master.
AccountKeyCeremonyResult recoveryWork(AccountSecurityTransaction& transaction, SecureKeyStoragePort& secureKeys,
                                      const CryptoCoreHandle& crypto, const AccountBootstrap& bootstrap,
                                      const AccountRecoveryInput& input, const crypto::CapabilityBundle& bundle) {
    // `false` accepts a stored bootstrap in either mode as long as both ids match, and that stored
    // mode stays as it is.
    const SecurityStatus ensured = ensureAccountBootstrap(transaction, bootstrap, false);
    if (ensured != SecurityStatus::ok) return ceremonyFailure(ensured, {});
    const auto generation = static_cast<std::int32_t>(input.generation);
    {
        // A master already present is no reason to stop: storing answers whether it is this one.
        SensitiveBytes present;
        // Only unavailable stops the recovery; ok and notFound both go on. The block ends the life
        // of the loaded copy before the escrow is opened.
        if (readAccountMaster(secureKeys, generation, present) == SecurityStatus::unavailable) {
            return ceremonyFailure(SecurityStatus::unavailable, "master_load_failed");
        }
    }
    AccountMasterResult opened = unwrapAccountMaster(crypto, input);
    if (opened.status != AccountEscrowStatus::ok) {
        // Only unwrapFailed counts as failed. Every other status but ok is taken as a refusal of
        // the input and answers rejected; the reason text is the same for both.
        const SecurityStatus status =
            opened.status == AccountEscrowStatus::unwrapFailed ? SecurityStatus::failed : SecurityStatus::rejected;
        return ceremonyFailure(status, "recovery_unwrap_failed");
    }
    DerivedAccountKeys keys;
    if (!deriveAccountKeyPairs(crypto, opened.master.bytes(), keys)) {
        return ceremonyFailure(SecurityStatus::failed, "keys_derive_failed");
    }
    // This ties the opened master to the bundle whose signature was verified, and it cannot be
    // done earlier because the key comes out of that master. It must come before the store, or a
    // master of another account would be kept under this generation.
    if (!std::ranges::equal(keys.signingPublicKey(), ceremonySigningKeyOf(bundle))) {
        return ceremonyFailure(SecurityStatus::rejected, "recovery_signing_key_mismatch");
    }
    // The last step that can fail in this function, so no later check can turn down a master that
    // has just been stored.
    const AccountMasterStore stored = secureKeys.storeAccountMasterKey(generation, opened.master.bytes());
    if (stored == AccountMasterStore::differs) return ceremonyFailure(SecurityStatus::conflict, {});
    if (stored != AccountMasterStore::stored) return ceremonyFailure(SecurityStatus::unavailable, {});
    // The escrow and bundle fields stay at their defaults: the caller brought both with the input.
    AccountKeyCeremonyResult result;
    result.status = SecurityStatus::ok;
    return result;
}

// Builds an answer without a signature; proofWork adds one only after the core has signed.
AccountRecoveryProofResult proofAnswer(SecurityStatus status) {
    AccountRecoveryProofResult result;
    result.status = status;
    return result;
}

// Signs the challenge with the master stored under `keyGeneration`, for this user and this device.
// The recovering bootstrap and the master must both be in place already, which is what a committed
// recover leaves behind.
AccountRecoveryProofResult proofWork(AccountSecurityTransaction& transaction, SecureKeyStoragePort& secureKeys,
                                     const AccountBootstrap& bootstrap, std::uint32_t keyGeneration,
                                     std::string_view deviceId, std::span<const std::uint8_t> challenge) {
    const SecurityStatus account = storedAccountIs(transaction, bootstrap, AccountBootstrapMode::recovering);
    if (account != SecurityStatus::ok) return proofAnswer(account);
    SensitiveBytes master;
    const SecurityStatus read = readAccountMaster(secureKeys, static_cast<std::int32_t>(keyGeneration), master);
    if (read != SecurityStatus::ok) return proofAnswer(read);
    const CryptoCoreHandle crypto;
    const crypto::RecoveryProofResult proof =
        crypto::recoveryProofSign(crypto.context(), ceremonySpanOf(master.bytes()), ceremonySpanOf(bootstrap.userId),
                                  ceremonySpanOf(deviceId), keyGeneration, ceremonySpanOf(challenge));
    // Told apart from the other failures because the caller's values can cause it, for instance a
    // device id of the right length that the core still refuses.
    if (proof.status == crypto::kCryptoInvalidInput) return proofAnswer(SecurityStatus::invalid);
    // The reported length becomes a range into a fixed array below. A length of 0 would pass off
    // an empty signature as ok, and one above the maximum would read beyond the array.
    if (proof.status != crypto::kCryptoOk || proof.signatureLength < 1 ||
        proof.signatureLength > crypto::kRecoveryProofSignatureMax) {
        return proofAnswer(SecurityStatus::failed);
    }
    AccountRecoveryProofResult result = proofAnswer(SecurityStatus::ok);
    result.signature.assign(proof.signature, proof.signature + proof.signatureLength);
    return result;
}

}  // namespace

// Makes sure the profile holds a bootstrap of this account. A missing one is saved, and the status
// of that save is the answer; an existing one is compared and never overwritten.
AccountSecurityStatus ensureAccountBootstrap(AccountSecurityTransaction& transaction,
                                             const AccountBootstrap& bootstrap, bool requireRegistration) {
    AccountBootstrap stored;
    const SecurityStatus loaded = transaction.loadBootstrap(stored);
    if (loaded == SecurityStatus::notFound) return transaction.saveBootstrap(bootstrap);
    if (loaded != SecurityStatus::ok) return loaded;
    if (stored.userId != bootstrap.userId || stored.securityId != bootstrap.securityId) return SecurityStatus::conflict;
    // The stored mode is compared with registering itself, not with the mode of `bootstrap`.
    // Without the flag a differing mode is accepted.
    if (requireRegistration && stored.mode != AccountBootstrapMode::registering) return SecurityStatus::conflict;
    return SecurityStatus::ok;
}

// Sorts a load into three answers: ok, notFound and unavailable. Registration creates a master on
// notFound alone, so anything doubtful has to end as unavailable.
AccountSecurityStatus readAccountMaster(SecureKeyStoragePort& secureKeys, std::int32_t generation,
                                        SensitiveBytes& out) {
    // Emptied first, so that a failed load does not leave an earlier master in `out`.
    out = SensitiveBytes{};
    AccountMasterKeyLoad load = secureKeys.loadAccountMasterKey(generation);
    if (load.status == RecordLoadStatus::found && load.bytes.size() == crypto::kAccountMasterLength) {
        out = std::move(load.bytes);
        return SecurityStatus::ok;
    }
    // Absence is believed only when the load brought no bytes. `none` with bytes, or a found
    // master of 31 bytes instead of 32, is unavailable.
    if (load.status == RecordLoadStatus::none && load.bytes.empty()) return SecurityStatus::notFound;
    return SecurityStatus::unavailable;
}

// Judges the length alone, with both bounds of the range allowed. An unknown kdfVersion fits no
// secret, so it is refused here before any wrapping starts.
bool escrowSecretFits(std::span<const std::uint8_t> secret, std::uint32_t kdfVersion) {
    if (kdfVersion == kEscrowKdfSecret) {
        return secret.size() >= crypto::kEscrowV1SecretMin && secret.size() <= crypto::kEscrowV1SecretMax;
    }
    if (kdfVersion == kEscrowKdfRecoveryKey) return secret.size() == crypto::kRecoverySecretLength;
    return false;
}

// Escrow and bundle stay at their defaults, so a failed answer carries no key material.
AccountKeyCeremonyResult ceremonyFailure(AccountSecurityStatus status, std::string reason) {
    AccountKeyCeremonyResult result;
    result.status = status;
    result.reason = std::move(reason);
    return result;
}

// Wraps the master for the escrow, derives its key pairs, then fills, signs and writes the bundle.
// The escrow moves into the result only after the bundle text exists, so a failure at any step
// returns neither of the two.
AccountKeyCeremonyResult buildRegistrationMaterial(const CryptoCoreHandle& crypto, const AccountBootstrap& bootstrap,
                                                   std::span<const std::uint8_t> master,
                                                   std::span<const std::uint8_t> secret, std::uint32_t generation,
                                                   std::uint32_t kdfVersion) {
    AccountMasterWrapResult wrapped = wrapAccountMaster(crypto, master, secret, generation, kdfVersion,
                                                        bootstrap.userId);
    if (wrapped.status != AccountEscrowStatus::ok) {
        // Only invalidInput is put down to the caller's values and answers invalid; other wrap
        // failures answer failed.
        const SecurityStatus status =
            wrapped.status == AccountEscrowStatus::invalidInput ? SecurityStatus::invalid : SecurityStatus::failed;
        return ceremonyFailure(status, "escrow_wrap_failed");
    }
    DerivedAccountKeys keys;
    if (!deriveAccountKeyPairs(crypto, master, keys)) {
        return ceremonyFailure(SecurityStatus::failed, "keys_derive_failed");
    }

    crypto::CapabilityBundle bundle{};
    // An id that does not fit is refused rather than shortened, so a signed bundle cannot name a
    // cut-off account. The generation is held against its maximum before the cast to a signed
    // number below.
    if (!copyCeremonyField(bootstrap.userId, bundle.subjectUserId) ||
        !copyCeremonyField(bootstrap.securityId, bundle.subjectSecurityAccountId) ||
        !copyCeremonyField(crypto::kAccountScheme, bundle.scheme) || generation > kAccountKeyGenerationMax) {
        return ceremonyFailure(SecurityStatus::failed, "bundle_sign_failed");
    }
    bundle.cryptoVersion = crypto::kAccountCryptoVersion;
    bundle.generation = static_cast<std::int32_t>(generation);
    // Only the public halves enter the bundle; the private signing key is lent to the signing call
    // and goes nowhere else.
    std::memcpy(bundle.encryptionPublicKey, keys.pairs.encryption.publicKey, crypto::kP256PublicKeyLength);
    std::memcpy(bundle.signingPublicKey, keys.pairs.signing.publicKey, crypto::kP256PublicKeyLength);
    // Every field has to be set by now: one changed after this call would no longer be what was
    // signed.
    if (crypto::capabilityBundleSign(crypto.context(), &bundle,
                                     {keys.pairs.signing.privateKey, crypto::kAccountPrivateKeyLength}) !=
        crypto::kCryptoOk) {
        return ceremonyFailure(SecurityStatus::failed, "bundle_sign_failed");
    }
    char text[crypto::kCapabilityBundleTextCapacity] = {};
    std::size_t length = 0;
    // The writer reports the length, and the copy into the result goes by it, not by a terminator.
    if (crypto::capabilityBundleWrite(&bundle, text, &length) != crypto::kCryptoOk) {
        return ceremonyFailure(SecurityStatus::failed, "bundle_encode_failed");
    }
    AccountKeyCeremonyResult result;
    result.status = SecurityStatus::ok;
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
    // Asked for before the input is looked at, so a stale generation gets that answer even when
    // the input is invalid as well. The lease stays in scope until the method returns, past the
    // end of the transaction.
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return ceremonyFailure(SecurityStatus::staleGeneration, "stale_generation");
    if (!bootstrap.isValid() || bootstrap.mode != AccountBootstrapMode::registering ||
        !escrowSecretFits(secret, kdfVersion)) {
        return ceremonyFailure(SecurityStatus::invalid, "invalid_registration_input");
    }
    AccountKeyCeremonyResult result;
    const SecurityStatus transaction = store_.accountTransaction(profile_, [&](AccountSecurityTransaction& tx) {
        result = registrationWork(tx, secureKeys_, bootstrap, secret, kdfVersion);
        // Only ok commits. A bootstrap saved by a run that then fails on the master or the bundle
        // is rolled back, so the next attempt counts as a first registration again.
        return result.status == SecurityStatus::ok;
    });
    // rolledBack is the normal outcome of a callback that answered false, and `result` then holds
    // the real reason. Any other status overrides `result`: a run that ended in ok but could not
    // be committed must not hand out its escrow and bundle.
    if (transaction != SecurityStatus::ok && transaction != SecurityStatus::rolledBack) {
        return ceremonyFailure(transaction, "registration_transaction_failed");
    }
    return result;
}

// Parses the intent outside the transaction and leaves the comparison with stored data to
// intentWork. An ok means that the intent matches the account and the master on this device.
AccountSecurityStatus AccountKeyCeremony::validateRegistrationIntent(
    const AccountBootstrap& bootstrap, std::string_view intent, RuntimeGeneration generation,
    std::optional<std::span<const std::uint8_t>> secret, std::uint32_t kdfVersion) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return SecurityStatus::staleGeneration;
    if (!bootstrap.isValid() || bootstrap.mode != AccountBootstrapMode::registering || intent.size() > kIntentMax) {
        return SecurityStatus::invalid;
    }
    std::string bundleText;
    ValidatedIntent parsed;
    // The order counts, since each test reads what the one before it has filled: the bundle text,
    // then the parsed bundle, then its names and generation.
    if (!readRegistrationIntentBundle(intent, bundleText) ||
        !parseBundle(bundleText, parsed.bundle) || !bundleNames(parsed.bundle, bootstrap) ||
        parsed.bundle.generation != static_cast<std::int32_t>(kRegistrationGeneration)) {
        return SecurityStatus::invalid;
    }
    // Without a secret the escrow is not read at all and `kdfVersion` is not looked at.
    if (secret.has_value()) {
        if (kdfVersion != kEscrowKdfSecret && kdfVersion != kEscrowKdfRecoveryKey) return SecurityStatus::invalid;
        const SecurityStatus escrow =
            readRegistrationIntentEscrow(intent, kdfVersion, ceremonyEncryptionKeyOf(parsed.bundle), parsed.escrow);
        if (escrow != SecurityStatus::ok) return escrow;
        // Only this scheme's secret is used later, in the unwrap, so only its length is checked.
        if (kdfVersion == kEscrowKdfRecoveryKey && secret->size() != crypto::kRecoverySecretLength) {
            return SecurityStatus::invalid;
        }
    }
    // Stays unavailable unless the callback sets it, so a callback that did not run cannot pass
    // for ok.
    SecurityStatus answer = SecurityStatus::unavailable;
    // Reads only: the transaction is always rolled back.
    const SecurityStatus transaction = store_.accountTransaction(profile_, [&](AccountSecurityTransaction& tx) {
        answer = intentWork(tx, secureKeys_, bootstrap, parsed, secret, kdfVersion);
        return false;
    });
    // A status of the store itself outranks the answer, even an ok one.
    if (transaction != SecurityStatus::ok && transaction != SecurityStatus::rolledBack) return transaction;
    return answer;
}

AccountKeyCeremonyResult AccountKeyCeremony::recover(const AccountBootstrap& bootstrap,
                                                     const AccountRecoveryInput& input,
                                                     std::string_view capabilityBundle,
                                                     RuntimeGeneration generation) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return ceremonyFailure(SecurityStatus::staleGeneration, "stale_generation");
    if (!recoveryInputFits(bootstrap, input, capabilityBundle)) {
        return ceremonyFailure(SecurityStatus::invalid, "invalid_recovery_input");
    }
    crypto::CapabilityBundle bundle{};
    // Ties the bundle to the input before any signature work: same account, same generation, same
    // encryption key. A bundle of generation 2 offered with an escrow of generation 3 ends here as
    // invalid.
    if (!parseBundle(capabilityBundle, bundle) || !bundleNames(bundle, bootstrap) ||
        bundle.generation != static_cast<std::int32_t>(input.generation) ||
        !std::ranges::equal(ceremonyEncryptionKeyOf(bundle), input.publicKey)) {
        return ceremonyFailure(SecurityStatus::invalid, "recovery_bundle_mismatch");
    }
    const CryptoCoreHandle crypto;
    // Done before the transaction opens, because recoveryWork judges the opened master by the
    // signing key in this bundle.
    const SecurityStatus verified = verifyBundle(crypto, bundle);
    if (verified != SecurityStatus::ok) return ceremonyFailure(verified, "recovery_bundle_invalid");
    AccountKeyCeremonyResult result;
    const SecurityStatus transaction = store_.accountTransaction(profile_, [&](AccountSecurityTransaction& tx) {
        result = recoveryWork(tx, secureKeys_, crypto, bootstrap, input, bundle);
        return result.status == SecurityStatus::ok;
    });
    if (transaction != SecurityStatus::ok && transaction != SecurityStatus::rolledBack) {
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
    if (!lease.granted()) return proofAnswer(SecurityStatus::staleGeneration);
    // Both lengths are exact: a device id of 35 or 37 characters is invalid. The key generation is
    // checked before proofWork casts it to a signed number.
    if (!bootstrap.isValid() || bootstrap.mode != AccountBootstrapMode::recovering || !isAccountKeyGeneration(keyGeneration) ||
        deviceId.size() != kDeviceIdLength || challenge.size() != crypto::kRecoveryProofChallengeLength) {
        return proofAnswer(SecurityStatus::invalid);
    }
    AccountRecoveryProofResult result;
    // Reads only: the transaction is always rolled back.
    const SecurityStatus transaction = store_.accountTransaction(profile_, [&](AccountSecurityTransaction& tx) {
        result = proofWork(tx, secureKeys_, bootstrap, keyGeneration, deviceId, challenge);
        return false;
    });
    if (transaction != SecurityStatus::ok && transaction != SecurityStatus::rolledBack) return proofAnswer(transaction);
    return result;
}

// Confirms that a recovery has left both of its marks: a bootstrap in recovering mode and a
// readable master under `keyGeneration`. No keys are derived, so ok does not say which master is
// stored.
AccountSecurityStatus AccountKeyCeremony::validateRecovery(const AccountBootstrap& bootstrap,
                                                           std::uint32_t keyGeneration,
                                                           RuntimeGeneration generation) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return SecurityStatus::staleGeneration;
    if (!bootstrap.isValid() || bootstrap.mode != AccountBootstrapMode::recovering || !isAccountKeyGeneration(keyGeneration)) {
        return SecurityStatus::invalid;
    }
    SecurityStatus answer = SecurityStatus::unavailable;
    // Reads only: the transaction is always rolled back.
    const SecurityStatus transaction = store_.accountTransaction(profile_, [&](AccountSecurityTransaction& tx) {
        // The account comes first, so no master is loaded for a profile that belongs to another
        // account or was registered here.
        answer = storedAccountIs(tx, bootstrap, AccountBootstrapMode::recovering);
        if (answer != SecurityStatus::ok) return false;
        SensitiveBytes master;
        // Only the status leaves the callback; the loaded master goes out of scope with it.
        answer = readAccountMaster(secureKeys_, static_cast<std::int32_t>(keyGeneration), master);
        return false;
    });
    if (transaction != SecurityStatus::ok && transaction != SecurityStatus::rolledBack) return transaction;
    return answer;
}

}  // namespace vesk::runtime
