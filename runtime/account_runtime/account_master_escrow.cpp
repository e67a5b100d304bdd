/*
 * Draws an account master, seals it under a secret and opens it again, in two schemes chosen by
 * kdfVersion. Wrapping seals the master, derives its key pairs and puts the encryption public key
 * beside the blob; unwrapping opens the blob, derives the pairs again and hands the master back
 * only if that public key matches. The scheme with kEscrowKdfSecret derives its sealing key here
 * in a step of its own, while the recovery key scheme leaves that to the core and also passes the
 * account id. No state is kept between calls: core results sit in records that release them at
 * scope end, and callers get copies.
 */
#include "account_runtime/account_master_escrow.h"

#include "account/account_identifiers.h"
#include "account_runtime/derived_account_keys.h"
#include "crypto/account/account_keys.h"
#include "crypto/base64.h"
#include "crypto/core.h"
#include "crypto/recovery_escrow.h"
#include "crypto/wipe.h"
#include "crypto_engine/core_result.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace vesk::runtime {
namespace {

using EscrowStatus = AccountEscrowStatus;

// Upper bound for a received blob of the first scheme, whose length is otherwise only required to
// be non-zero: 1024 bytes pass, 1025 are refused before the core is called. The second scheme
// demands one exact length instead.
constexpr std::size_t kBlobMax = 1024;

// Both ends are inclusive. Wrapping and unwrapping share this test, so a secret accepted for
// sealing is not refused for its length when the escrow is opened.
bool secretFitsScheme1(std::span<const std::uint8_t> secret) {
    return secret.size() >= crypto::kEscrowV1SecretMin && secret.size() <= crypto::kEscrowV1SecretMax;
}

// A null pointer for an empty span: the core reads a null span as absent, never as zero bytes
// at some address.
crypto::CryptoByteSpan escrowSpanOf(std::span<const std::uint8_t> bytes) {
    return {bytes.empty() ? nullptr : bytes.data(), bytes.size()};
}

// Passes the characters as raw bytes with their length and no terminator. Like the overload above
// it only borrows, so the source must outlive the core call.
crypto::CryptoByteSpan escrowSpanOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The pointer must be valid for the whole length, so callers check the core's status or pointer
// first. Copying is needed because the core's buffers go away with the record that holds them.
std::vector<std::uint8_t> copyOf(const std::uint8_t* data, std::size_t length) {
    return std::vector<std::uint8_t>(data, data + length);
}

// Bytes the core handed over (a drawn master, a derived key, an unwrapped master); wiped and
// freed with the record.
struct HeldBytes : CoreResult<crypto::CryptoBytesResult, crypto::escrowV1KeyFree> {
    // Demands the exact length as well as success, so a short or long result counts as a failure
    // and no later step works on a key or master of the wrong size.
    bool holds(std::size_t length) const {
        return value.status == crypto::kCryptoOk && value.bytes != nullptr && value.length == length;
    }
    // A view into the core's buffer: use it only after holds() returned true and while this record
    // is alive.
    std::span<const std::uint8_t> bytes() const { return {value.bytes, value.length}; }
};
using HeldV1Wrap = CoreResult<crypto::EscrowV1WrapResult, crypto::escrowV1WrapFree>;
using HeldV2Wrap = CoreResult<crypto::RecoveryEscrowWrapResult, crypto::recoveryEscrowWrapWipe>;
using HeldV2Unwrap = CoreResult<crypto::RecoveryEscrowUnwrapResult, crypto::recoveryEscrowUnwrapWipe>;

// Sets no master, so callers must go by the status before they read one.
AccountMasterResult masterFailure(EscrowStatus status, std::string reason) {
    AccountMasterResult result;
    result.status = status;
    result.reason = std::move(reason);
    return result;
}

AccountMasterWrapResult wrapFailure(EscrowStatus status, std::string reason) {
    AccountMasterWrapResult result;
    result.status = status;
    result.reason = std::move(reason);
    return result;
}

AccountMasterWrapResult wrapped(AccountMasterEscrow escrow) {
    AccountMasterWrapResult result;
    result.status = EscrowStatus::ok;
    result.escrow = std::move(escrow);
    return result;
}

// The check value of both schemes: the master must derive the escrow's encryption public key.
// The master is wiped unless it is handed back.
AccountMasterResult checkedMaster(const CryptoCoreHandle& crypto, SensitiveBytes master,
                                  const AccountRecoveryInput& input, const char* deriveFailure) {
    // The pairs are derived from the candidate master itself, so the comparison below tests what
    // was really unwrapped. The caller supplies the reason for a failed derivation because the two
    // schemes report it under different names.
    DerivedAccountKeys keys;
    if (!deriveAccountKeyPairs(crypto, master.bytes(), keys)) {
        return masterFailure(EscrowStatus::unwrapFailed, deriveFailure);
    }
    // The comparison covers length and content. A mismatch means the blob opened properly but its
    // master does not belong to the public key in the input, hence a status apart from a failed
    // unwrap.
    if (!std::ranges::equal(keys.encryptionPublicKey(), input.publicKey)) {
        return masterFailure(EscrowStatus::keyMismatch, "generation_key_mismatch");
    }
    AccountMasterResult result;
    result.status = EscrowStatus::ok;
    result.master = std::move(master);
    return result;
}

}  // namespace

AccountMasterResult generateAccountMaster(const CryptoCoreHandle& crypto) {
    if (!crypto.valid()) return masterFailure(EscrowStatus::failed, "crypto_unavailable");
    HeldBytes drawn;
    drawn.value = crypto::accountMasterGenerate(crypto.context());
    if (!drawn.holds(crypto::kAccountMasterLength)) {
        return masterFailure(EscrowStatus::failed, "master_generate_failed");
    }
    AccountMasterResult result;
    result.status = EscrowStatus::ok;
    // Copied out because the drawn buffer is wiped and freed when this function returns.
    result.master = SensitiveBytes(copyOf(drawn.value.bytes, drawn.value.length));
    return result;
}

AccountMasterWrapResult wrapAccountMaster(const CryptoCoreHandle& crypto, std::span<const std::uint8_t> master,
                                          std::span<const std::uint8_t> secret, std::uint32_t generation,
                                          std::uint32_t kdfVersion, std::string_view accountId) {
    // Dispatched before the checks below, since the second scheme has its own secret length and
    // does its own validation. The account id matters only there; the first scheme never receives
    // it.
    if (kdfVersion == kEscrowKdfRecoveryKey) return wrapAccountMasterV2(crypto, master, secret, generation, accountId);
    if (!crypto.valid()) return wrapFailure(EscrowStatus::failed, "crypto_unavailable");
    // The first scheme's input is checked here and not in wrapAccountMasterV1, so a direct caller
    // of that function must meet these conditions itself. A 7-byte secret or an unknown kdfVersion
    // ends in invalidInput.
    if (master.size() == crypto::kAccountMasterLength && secretFitsScheme1(secret) && isAccountKeyGeneration(generation) &&
        kdfVersion == kEscrowKdfSecret) {
        return wrapAccountMasterV1(crypto, master, secret, generation);
    }
    return wrapFailure(EscrowStatus::invalidInput, "invalid_escrow_input");
}

AccountMasterWrapResult wrapAccountMasterV1(const CryptoCoreHandle& crypto, std::span<const std::uint8_t> master,
                                            std::span<const std::uint8_t> secret, std::uint32_t generation) {
    // Built once, so each failing step below reports the same status and reason and callers cannot
    // tell the steps apart.
    const AccountMasterWrapResult failure = wrapFailure(EscrowStatus::failed, "escrow_wrap_failed");
    std::uint8_t salt[crypto::kEscrowSaltLength] = {};
    // Placed before the salt is filled, so every way out wipes the local array. The escrow carries
    // its own copy, because unwrapping needs the same salt to derive the same key.
    const crypto::WipeGuard saltWipe(salt);
    // Must stop here on failure: the array starts zeroed, and going on would derive the key from
    // that fixed salt.
    if (crypto::cryptoRandomBytes(crypto.context(), salt, sizeof salt) != crypto::kRandomOk) return failure;

    HeldV1Wrap sealed;
    {
        // The inner block ends the derived key's life as soon as the master is sealed, before the
        // account keys are derived and the escrow is put together.
        HeldBytes key;
        key.value = crypto::escrowV1KeyDerive(crypto.context(), escrowSpanOf(secret),
                                              crypto::byteSpan(salt, sizeof salt), kEscrowKdfSecret);
        if (!key.holds(crypto::kEscrowKeyLength)) return failure;
        // Generation and kdfVersion go into the seal call, and unwrapAccountMasterV1 passes the
        // same two fields back from its input. They therefore have to travel with the blob
        // unchanged.
        sealed.value = crypto::escrowV1Wrap(crypto.context(), escrowSpanOf(key.bytes()), escrowSpanOf(master),
                                            generation, kEscrowKdfSecret);
    }
    if (sealed.value.status != crypto::kCryptoOk || sealed.value.blob == nullptr) return failure;

    DerivedAccountKeys keys;
    // Derived for the encryption public key alone, the value checkedMaster later compares against.
    // Without it an escrow could not be verified after unwrapping.
    if (!deriveAccountKeyPairs(crypto, master, keys)) return failure;
    AccountMasterEscrow escrow;
    escrow.generation = generation;
    escrow.kdfVersion = kEscrowKdfSecret;
    escrow.publicKey = copyOf(keys.pairs.encryption.publicKey, crypto::kP256PublicKeyLength);
    escrow.nonce = copyOf(sealed.value.nonce, sizeof sealed.value.nonce);
    escrow.blob = copyOf(sealed.value.blob, sealed.value.blobLength);
    escrow.salt = copyOf(salt, sizeof salt);
    if (escrow.publicKey.size() != crypto::kP256PublicKeyLength || escrow.nonce.size() != crypto::kEscrowNonceLength ||
        escrow.blob.empty() || escrow.salt.size() != crypto::kEscrowSaltLength) {
        return failure;
    }
    return wrapped(std::move(escrow));
}

AccountMasterWrapResult wrapAccountMasterV2(const CryptoCoreHandle& crypto, std::span<const std::uint8_t> master,
                                            std::span<const std::uint8_t> secret, std::uint32_t generation,
                                            std::string_view accountId) {
    if (!crypto.valid()) return wrapFailure(EscrowStatus::failed, "crypto_unavailable");
    if (secret.size() != crypto::kRecoverySecretLength || !isAccountKeyGeneration(generation) ||
        master.size() != crypto::kAccountMasterLength) {
        return wrapFailure(EscrowStatus::invalidInput, "invalid_recovery_escrow_input");
    }
    HeldV2Wrap sealed;
    sealed.value = crypto::recoveryEscrowWrap(crypto.context(), escrowSpanOf(master), escrowSpanOf(secret),
                                              escrowSpanOf(accountId), generation);
    // The lengths and the generation were checked above but the account id was not, so the core's
    // own refusal is reported in the same way as a failed local check.
    if (sealed.value.status == crypto::kCryptoInvalidInput) {
        return wrapFailure(EscrowStatus::invalidInput, "invalid_recovery_escrow_input");
    }
    if (sealed.value.status != crypto::kCryptoOk) {
        return wrapFailure(EscrowStatus::failed, "recovery_escrow_wrap_failed");
    }
    DerivedAccountKeys keys;
    if (!deriveAccountKeyPairs(crypto, master, keys)) {
        return wrapFailure(EscrowStatus::failed, "account_keys_derive_failed");
    }
    AccountMasterEscrow escrow;
    escrow.generation = generation;
    escrow.kdfVersion = kEscrowKdfRecoveryKey;
    escrow.publicKey = copyOf(keys.pairs.encryption.publicKey, crypto::kP256PublicKeyLength);
    escrow.nonce = copyOf(sealed.value.nonce, sizeof sealed.value.nonce);
    // Here nonce, blob and salt are fixed arrays inside the result, so sizeof gives their full
    // lengths. The core supplies the salt too, which is why none is drawn in this function.
    escrow.blob = copyOf(sealed.value.blob, sizeof sealed.value.blob);
    escrow.salt = copyOf(sealed.value.salt, sizeof sealed.value.salt);
    return wrapped(std::move(escrow));
}

AccountMasterResult unwrapAccountMaster(const CryptoCoreHandle& crypto, const AccountRecoveryInput& input) {
    // Every version other than the recovery key one goes to the first scheme, which refuses
    // anything but kEscrowKdfSecret. An unknown version thus ends as invalid_recovery_input,
    // provided the crypto handle is valid.
    return input.kdfVersion == kEscrowKdfRecoveryKey ? unwrapAccountMasterV2(crypto, input)
                                                  : unwrapAccountMasterV1(crypto, input);
}

AccountMasterResult unwrapAccountMasterV1(const CryptoCoreHandle& crypto, const AccountRecoveryInput& input) {
    if (!crypto.valid()) return masterFailure(EscrowStatus::unwrapFailed, "escrow_unwrap_failed");
    if (!isAccountKeyGeneration(input.generation) || input.kdfVersion != kEscrowKdfSecret ||
        input.publicKey.size() != crypto::kP256PublicKeyLength || input.nonce.size() != crypto::kEscrowNonceLength ||
        input.blob.empty() || input.blob.size() > kBlobMax || input.salt.size() != crypto::kEscrowSaltLength ||
        !secretFitsScheme1(input.secret.bytes())) {
        return masterFailure(EscrowStatus::invalidInput, "invalid_recovery_input");
    }
    HeldBytes opened;
    {
        HeldBytes key;
        key.value = crypto::escrowV1KeyDerive(crypto.context(), escrowSpanOf(input.secret.bytes()),
                                               crypto::byteSpanOf(input.salt), kEscrowKdfSecret);
        if (!key.holds(crypto::kEscrowKeyLength)) {
            return masterFailure(EscrowStatus::unwrapFailed, "escrow_unwrap_failed");
        }
        opened.value = crypto::escrowV1Unwrap(crypto.context(), escrowSpanOf(key.bytes()), input.nonce.data(),
                                               input.nonce.size(), input.blob.data(), input.blob.size(),
                                               input.generation, kEscrowKdfSecret);
    }
    // Kept apart from the other failures: the key comes from the secret, so a wrong secret shows
    // up here. When unwrapping, the status failed stands for this case alone, and technical
    // failures give unwrapFailed.
    if (opened.value.status == crypto::kCryptoAuthenticationFailed) {
        return masterFailure(EscrowStatus::failed, "escrow_authentication_failed");
    }
    if (!opened.holds(crypto::kAccountMasterLength)) {
        return masterFailure(EscrowStatus::unwrapFailed, "escrow_unwrap_failed");
    }
    SensitiveBytes master(copyOf(opened.value.bytes, opened.value.length));
    return checkedMaster(crypto, std::move(master), input, "key_derivation_failed");
}

AccountMasterResult unwrapAccountMasterV2(const CryptoCoreHandle& crypto, const AccountRecoveryInput& input) {
    if (!crypto.valid()) return masterFailure(EscrowStatus::unwrapFailed, "crypto_unavailable");
    // All lengths are exact in this scheme, the blob's included. The account id is left to the
    // core and has to be the one used for wrapping.
    if (input.secret.size() != crypto::kRecoverySecretLength || !isAccountKeyGeneration(input.generation) ||
        input.kdfVersion != kEscrowKdfRecoveryKey || input.publicKey.size() != crypto::kP256PublicKeyLength ||
        input.salt.size() != crypto::kEscrowSaltLength || input.nonce.size() != crypto::kEscrowNonceLength ||
        input.blob.size() != crypto::kEscrowBlobLength) {
        return masterFailure(EscrowStatus::invalidInput, "invalid_recovery_input");
    }
    HeldV2Unwrap opened;
    opened.value = crypto::recoveryEscrowUnwrap(crypto.context(), escrowSpanOf(input.secret.bytes()),
                                                 escrowSpanOf(input.accountId), input.generation,
                                                 crypto::byteSpanOf(input.salt), crypto::byteSpanOf(input.nonce),
                                                 crypto::byteSpanOf(input.blob));
    switch (opened.value.status) {
    case crypto::kCryptoOk: {
        SensitiveBytes master(copyOf(opened.value.master, sizeof opened.value.master));
        // Wipes the core's plaintext before the key derivation in checkedMaster, leaving the
        // master only in the SensitiveBytes. The copy above must come first.
        crypto::recoveryEscrowUnwrapWipe(&opened.value);
        return checkedMaster(crypto, std::move(master), input, "account_keys_derive_failed");
    }
    case crypto::kCryptoInvalidInput:
        return masterFailure(EscrowStatus::invalidInput, "invalid_recovery_input");
    case crypto::kCryptoAuthenticationFailed:
        return masterFailure(EscrowStatus::failed, "escrow_authentication_failed");
    default:
        return masterFailure(EscrowStatus::unwrapFailed, "escrow_unwrap_failed");
    }
}

// Returns an empty string when the generation is 0 or a byte field is empty, so callers must test
// for that before sending the text. Neither kdfVersion nor the field lengths are checked. No
// escaping is needed, as the values are decimal numbers and base64, which contains no quotes or
// backslashes. For generation 1 the text starts with {"generation":1,"publicKey":".
std::string writeEscrowJson(const AccountMasterEscrow& escrow) {
    if (escrow.generation == 0 || escrow.publicKey.empty() || escrow.nonce.empty() || escrow.blob.empty() ||
        escrow.salt.empty()) {
        return {};
    }
    std::string text;
    text.reserve(256);
    text += "{\"generation\":";
    text += std::to_string(escrow.generation);
    text += ",\"publicKey\":\"";
    text += crypto::base64Encode(escrow.publicKey);
    text += "\",\"nonce\":\"";
    text += crypto::base64Encode(escrow.nonce);
    text += "\",\"blob\":\"";
    text += crypto::base64Encode(escrow.blob);
    text += "\",\"kdfVersion\":";
    text += std::to_string(escrow.kdfVersion);
    text += ",\"salt\":\"";
    text += crypto::base64Encode(escrow.salt);
    text += "\"}";
    return text;
}

}  // namespace vesk::runtime
