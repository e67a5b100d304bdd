/*
 * Seals one copy of an account message to one encryption key and opens it again, for text and
 * attachment sizes. Both directions first turn the message context into one binding text, which
 * then feeds the key derivation, the associated data and the signature, so a change to a routing
 * field breaks all three. sealSteps generates, derives, encrypts, then signs; openSteps checks the
 * signature, derives the same key from the other half of the key pairs, then decrypts. The
 * templates around them give each result type its own size limit and wipe the whole result on
 * failure. Attachments must also parse as a container for the same chat and client message id.
 */
#include "crypto/account/account_seal.h"

#include "crypto/account/account_keys.h"
#include "crypto/labels.h"
#include "crypto/message_container.h"
#include "crypto/recovery_escrow.h"
#include "crypto/wipe.h"

#include <cstring>

namespace vesk::crypto {
namespace {

// Largest signature input: the fixed part, the longest binding and an attachment ciphertext.
constexpr std::size_t kSignatureInputMax =
    kAccountSignatureInputOverhead + kAccountBindingMax + kAccountAttachmentCiphertextMax;

// A null pointer fails even when the expected length is 0, so a caller may read the bytes after a
// true result.
bool exact(CryptoByteSpan span, std::size_t length) { return span.data != nullptr && span.length == length; }

// Checks form only: 65 bytes starting with 0x04, the uncompressed point marker. Whether the point
// lies on the curve is tested later by accountPublicKeyOnCurve, which needs the provider.
bool publicKeyShape(CryptoByteSpan key) { return exact(key, kP256PublicKeyLength) && key.data[0] == 0x04; }

// The length test comes first so memcmp stays inside both spans, and two empty spans compare equal
// without their possibly null pointers reaching memcmp.
bool sameBytes(CryptoByteSpan a, CryptoByteSpan b) {
    return a.length == b.length && (a.length == 0 || std::memcmp(a.data, b.data, a.length) == 0);
}

bool sameText(CryptoByteSpan span, std::string_view text) {
    return span.data != nullptr && sameBytes(span, byteSpan(text.data(), text.size()));
}

// Excludes the zero byte and everything above 0x7F. Known kinds are not listed here, so a new kind
// name passes as long as it keeps these bounds.
bool kindValid(CryptoByteSpan kind) {
    if (kind.data == nullptr || kind.length < 1 || kind.length > kAccountKindMax) return false;
    for (std::size_t i = 0; i < kind.length; ++i) {
        if (kind.data[i] < 0x01 || kind.data[i] > 0x7F) return false;
    }
    return true;
}

// The gate for accountMessageBinding: the field bounds it enforces are what keep the binding text
// within its buffer. User, chat, message and device ids use one text form, security account ids
// the decimal one.
bool contextValid(const AccountMessageContext& c) {
    if (!sameText(c.scheme, kAccountScheme) || c.cryptoVersion != kAccountCryptoVersion) return false;
    if (!accountIdTextValid(c.chatId) || !accountIdTextValid(c.messageId) || !accountIdTextValid(c.clientMessageId) ||
        !kindValid(c.kind) || !accountIdTextValid(c.senderUserId) || !decimalIdTextValid(c.senderSecurityAccountId) ||
        !accountIdTextValid(c.senderDeviceId) || !accountIdTextValid(c.logicalRecipientUserId) ||
        !decimalIdTextValid(c.logicalRecipientSecurityAccountId) || !accountIdTextValid(c.copyOwnerUserId) ||
        !decimalIdTextValid(c.copyOwnerSecurityAccountId)) {
        return false;
    }
    // Both generations are signed, and the binding casts them to unsigned; requiring at least 1
    // keeps that cast from changing the value.
    if (c.senderSigningGeneration < 1 || c.generation < 1) return false;
    // The role must agree with the owner fields, in both the user id and the security account id.
    // With role 2, an owner user id equal to the recipient's but an owner security account id
    // equal to the sender's fails, unless the two security accounts are the same.
    switch (c.copyRole) {
        case kAccountCopySender:
            return sameBytes(c.copyOwnerUserId, c.senderUserId) &&
                   sameBytes(c.copyOwnerSecurityAccountId, c.senderSecurityAccountId);
        case kAccountCopyRecipient:
            return sameBytes(c.copyOwnerUserId, c.logicalRecipientUserId) &&
                   sameBytes(c.copyOwnerSecurityAccountId, c.logicalRecipientSecurityAccountId);
        default:
            return false;
    }
}

// The members share one type, so mixing up two keys would compile without a warning. They are
// views and must stay valid until buildSignatureInput returns.
struct SignatureParts {
    CryptoByteSpan binding;
    CryptoByteSpan senderSigningPublicKey;
    CryptoByteSpan recipientEncryptionPublicKey;
    CryptoByteSpan ephemeralPublicKey;
    CryptoByteSpan nonce;
    CryptoByteSpan ciphertext;
};

// 244 + binding + ciphertext bytes into `out` (kSignatureInputMax bytes).
std::size_t buildSignatureInput(const SignatureParts& parts, std::uint8_t* out) {
    // Signer and verifier both build their input here, so the order may not change without
    // invalidating existing signatures. The three keys and the nonce have fixed sizes, 65 + 65 +
    // 65 + 12 = 207 of the 244 fixed bytes; the two parts of variable length go through field
    // instead of bytes.
    AccountTextWriter w(out);
    w.label(labels::kAccountSignature);
    w.field(parts.binding);
    w.bytes(parts.senderSigningPublicKey);
    w.bytes(parts.recipientEncryptionPublicKey);
    w.bytes(parts.ephemeralPublicKey);
    w.bytes(parts.nonce);
    w.field(parts.ciphertext);
    return w.length();
}

// Copies a 36-byte id span into a zero-terminated text for the container's expected ids.
bool idText(CryptoByteSpan id, char (&out)[kContainerIdLength + 1]) {
    // Clearing all 37 bytes first supplies the terminator after the 36 copied ones, and leaves an
    // empty string when the id is refused.
    std::memset(out, 0, sizeof out);
    if (!exact(id, kContainerIdLength)) return false;
    std::memcpy(out, id.data, kContainerIdLength);
    return true;
}

// The plaintext is a version-2 container of this chat and client message id.
bool attachmentContainerMatches(const AccountMessageContext& context, CryptoByteSpan plaintext) {
    char chatId[kContainerIdLength + 1];
    char clientMessageId[kContainerIdLength + 1];
    if (!idText(context.chatId, chatId) || !idText(context.clientMessageId, clientMessageId)) return false;
    const MessageContainerParseRequest request{plaintext.data, plaintext.length, chatId, clientMessageId};
    ParsedMessageContainer parsed = messageContainerParseV2(&request);
    // The status is taken before the free, and the free runs for failed parses too, so the parsed
    // container is released on both outcomes.
    const bool ok = parsed.status == kContainerOk;
    messageContainerParsedFree(&parsed);
    return ok;
}

// The fields every seal result shares; the ciphertext capacity is limit + 16.
struct SealOutput {
    // These point straight into the caller's result, which lets one sealSteps serve result types
    // with different ciphertext arrays. After a failure some of them may already be written, so
    // the caller has to wipe.
    std::uint8_t* ephemeralPublicKey;
    std::uint8_t* signature;
    std::uint64_t* signatureLength;
    std::uint8_t* nonce;
    std::uint8_t* ciphertext;
    std::uint64_t* ciphertextLength;
};

// The limit must belong to the result type behind `out`, since the ciphertext array is not
// measured here. Steps run from cheap input checks to provider work, and the first failure ends
// the seal.
CryptoCoreStatus sealSteps(CryptoCoreContext* ctx, const AccountSealRequest* request, std::size_t limit,
                           const SealOutput& out) {
    if (request == nullptr) return kCryptoInvalidInput;
    const CryptoByteSpan plaintext = request->plaintext;
    std::uint8_t binding[kAccountBindingMax];
    std::size_t bindingLength = 0;
    // A null plaintext is accepted only with length 0, so an empty message can be sealed. The
    // binding is built last in this condition and is used only if every check before it held.
    if (plaintext.length > limit || (plaintext.data == nullptr && plaintext.length != 0) ||
        !publicKeyShape(request->recipientEncryptionPublicKey) || !publicKeyShape(request->senderSigningPublicKey) ||
        !accountPrivateKeyShapeValid(request->senderSigningPrivateKey) ||
        accountMessageBinding(&request->context, binding, &bindingLength) != kCryptoOk) {
        return kCryptoInvalidInput;
    }
    // Runs after the input checks, so malformed input is reported as such even without a ready
    // provider, and before the first use of ctx->providerOps.
    if (!cryptoProviderReadyFull(ctx)) return kCryptoProviderFailed;
    const CryptoProviderOps* ops = ctx->providerOps;
    CryptoCoreStatus status = accountPublicKeyOnCurve(ctx, request->recipientEncryptionPublicKey);
    if (status == kCryptoOk) status = accountPublicKeyOnCurve(ctx, request->senderSigningPublicKey);
    if (status == kCryptoOk) {
        // The opener verifies with the public key, so signing with a private key from another pair
        // would produce a copy that fails to open.
        status = accountPrivateKeyMatches(ctx, request->senderSigningPrivateKey, request->senderSigningPublicKey);
    }
    if (status != kCryptoOk) return status;

    std::uint8_t ephemeralPrivate[kKeypairPrivateMax];
    WipeGuard wipeEphemeral(ctx, ephemeralPrivate);
    CryptoKeyOutSpan privateOut{kKeyEncodingDefault, ephemeralPrivate, sizeof ephemeralPrivate};
    CryptoKeyOutSpan publicOut{kKeyEncodingDefault, out.ephemeralPublicKey, kP256PublicKeyLength};
    const CryptoByteSpan ephemeralPublic = byteSpan(out.ephemeralPublicKey, kP256PublicKeyLength);
    // The generated pair gets the same form and curve checks as a key from outside. The private
    // encoding is the provider's default with a variable length, so privateOut.length must be used
    // from here on, not the buffer size.
    if (ops->p256Generate(ctx->providerState, &privateOut, &publicOut) != kProviderOk ||
        publicOut.length != kP256PublicKeyLength || privateOut.length == 0 ||
        privateOut.length > sizeof ephemeralPrivate || out.ephemeralPublicKey[0] != 0x04 ||
        accountPublicKeyOnCurve(ctx, ephemeralPublic) != kCryptoOk) {
        return kCryptoProviderFailed;
    }
    const CryptoByteSpan nonce = byteSpan(out.nonce, kAccountNonceLength);
    if (ops->randomBytes(ctx->providerState, outSpan(out.nonce, kAccountNonceLength)) != kProviderOk) {
        return kCryptoProviderFailed;
    }

    std::uint8_t messageKey[kAccountMessageKeyLength];
    WipeGuard wipeKey(ctx, messageKey);
    // The ephemeral private key meets the copy owner's public key here; openSteps combines the
    // owner's private key with the ephemeral public key and reaches the same shared secret.
    status = accountSealKeyDerive(ctx, byteSpan(ephemeralPrivate, privateOut.length),
                                  request->recipientEncryptionPublicKey, byteSpan(binding, bindingLength), messageKey);
    if (status != kCryptoOk) return status;
    const std::size_t ciphertextLength = plaintext.length + kAesGcmTagLength;
    // The output is the ciphertext with its tag appended: 100 plaintext bytes give 116. The
    // earlier limit check guarantees that this fits the limit + 16 capacity.
    if (ops->aesGcmEncrypt(ctx->providerState, byteSpan(messageKey, sizeof messageKey), nonce,
                           byteSpan(binding, bindingLength), plaintext,
                           outSpan(out.ciphertext, ciphertextLength)) != kProviderOk) {
        return kCryptoProviderFailed;
    }

    std::uint8_t input[kSignatureInputMax];
    // Built after encryption because it covers the finished ciphertext. Including the recipient
    // key means the signature does not hold for a copy presented under another encryption key.
    const std::size_t inputLength =
        buildSignatureInput({byteSpan(binding, bindingLength), request->senderSigningPublicKey,
                             request->recipientEncryptionPublicKey, ephemeralPublic, nonce,
                             byteSpan(out.ciphertext, ciphertextLength)},
                            input);
    status = accountSign(ctx, request->senderSigningPrivateKey, byteSpan(input, inputLength), out.signature,
                         out.signatureLength);
    if (status != kCryptoOk) return status;
    *out.ciphertextLength = ciphertextLength;
    return kCryptoOk;
}

// Starts from a zeroed result and wipes all of it on failure, so a half-finished seal never
// reaches the caller. The status is stored last because the wipe covers that field too.
template <typename Result>
Result sealCopy(CryptoCoreContext* ctx, const AccountSealRequest* request, std::size_t limit) {
    Result result{};
    const CryptoCoreStatus status =
        sealSteps(ctx, request, limit,
                  {result.ephemeralPublicKey, result.signature, &result.signatureLength, result.nonce,
                   result.ciphertext, &result.ciphertextLength});
    if (status != kCryptoOk) secureWipe(&result, sizeof result);
    result.status = status;
    return result;
}

// Verifies and decrypts into `plaintextOut` (capacity `limit`); copies the message key out when
// `messageKeyOut` is set.
CryptoCoreStatus openSteps(CryptoCoreContext* ctx, const AccountOpenRequest* request, std::size_t limit,
                           std::uint8_t* plaintextOut, std::uint64_t* plaintextLength, std::uint8_t* messageKeyOut) {
    if (request == nullptr) return kCryptoInvalidInput;
    const CryptoByteSpan ciphertext = request->ciphertext;
    std::uint8_t binding[kAccountBindingMax];
    std::size_t bindingLength = 0;
    // At least 16 bytes are required, so taking off the tag length later cannot wrap below zero;
    // exactly 16 means an empty plaintext. The upper bound keeps the plaintext within the caller's
    // buffer of `limit` bytes.
    if (!exact(request->nonce, kAccountNonceLength) || ciphertext.data == nullptr ||
        ciphertext.length < kAesGcmTagLength || ciphertext.length > limit + kAesGcmTagLength ||
        !ecdsaDerSignatureValid(request->signature) || !publicKeyShape(request->ownEncryptionPublicKey) ||
        !publicKeyShape(request->senderSigningPublicKey) || !publicKeyShape(request->ephemeralPublicKey) ||
        !accountPrivateKeyShapeValid(request->ownEncryptionPrivateKey) ||
        accountMessageBinding(&request->context, binding, &bindingLength) != kCryptoOk) {
        return kCryptoInvalidInput;
    }
    if (!cryptoProviderReadyFull(ctx)) return kCryptoProviderFailed;
    // All three points are checked before any key agreement. The ephemeral key arrives with the
    // message, and our private key must not be combined with a point off the curve.
    CryptoCoreStatus status = accountPublicKeyOnCurve(ctx, request->ownEncryptionPublicKey);
    if (status == kCryptoOk) status = accountPublicKeyOnCurve(ctx, request->senderSigningPublicKey);
    if (status == kCryptoOk) status = accountPublicKeyOnCurve(ctx, request->ephemeralPublicKey);
    if (status == kCryptoOk) {
        status = accountPrivateKeyMatches(ctx, request->ownEncryptionPrivateKey, request->ownEncryptionPublicKey);
    }
    if (status != kCryptoOk) return status;

    // The signature covers the copy as addressed to us: nothing is decrypted before it holds.
    std::uint8_t input[kSignatureInputMax];
    // Our own public key stands where the sealer put the recipient key. If the copy was sealed to
    // a different key, the inputs differ and verification fails.
    const std::size_t inputLength =
        buildSignatureInput({byteSpan(binding, bindingLength), request->senderSigningPublicKey,
                             request->ownEncryptionPublicKey, request->ephemeralPublicKey, request->nonce, ciphertext},
                            input);
    // Starts as rejected, so acceptance needs the provider to write 0. A call that fails outright
    // is reported as a provider failure, distinct from a bad signature.
    int invalid = 1;
    if (ctx->providerOps->ecdsaVerify(ctx->providerState,
                                      keySpan(request->senderSigningPublicKey.data, kP256PublicKeyLength),
                                      byteSpan(input, inputLength),
                                      keySpan(request->signature.data, request->signature.length),
                                      &invalid) != kProviderOk) {
        return kCryptoProviderFailed;
    }
    if (invalid != 0) return kCryptoSignatureRejected;

    std::uint8_t messageKey[kAccountMessageKeyLength];
    WipeGuard wipeKey(ctx, messageKey);
    status = accountSealKeyDerive(ctx, request->ownEncryptionPrivateKey, request->ephemeralPublicKey,
                                  byteSpan(binding, bindingLength), messageKey);
    if (status != kCryptoOk) return status;
    const std::size_t length = ciphertext.length - kAesGcmTagLength;
    // A tag mismatch gets its own status, apart from other provider errors. The output buffer may
    // have been touched in either case, so callers wipe it on any status but kCryptoOk.
    switch (ctx->providerOps->aesGcmDecryptAuth(ctx->providerState, byteSpan(messageKey, sizeof messageKey),
                                                request->nonce, byteSpan(binding, bindingLength), ciphertext,
                                                outSpan(plaintextOut, length))) {
        case kProviderOk:
            break;
        case kProviderAuthFailed:
            return kCryptoAuthenticationFailed;
        default:
            return kCryptoProviderFailed;
    }
    *plaintextLength = length;
    // Copied only after the signature and the tag have both held, so a key is never handed out for
    // a message that did not open.
    if (messageKeyOut != nullptr) std::memcpy(messageKeyOut, messageKey, sizeof messageKey);
    return kCryptoOk;
}

// Counterpart of sealCopy: passes no key output, and clears plaintext and length on failure before
// storing the status.
template <typename Result>
Result openCopy(CryptoCoreContext* ctx, const AccountOpenRequest* request, std::size_t limit) {
    Result result{};
    const CryptoCoreStatus status =
        openSteps(ctx, request, limit, result.plaintext, &result.plaintextLength, nullptr);
    if (status != kCryptoOk) secureWipe(&result, sizeof result);
    result.status = status;
    return result;
}

}  // namespace

// `out` must hold kAccountBindingMax bytes, as its size cannot be checked here. Clearing it and
// the length comes before validation, so a refused context leaves no stale text behind.
CryptoCoreStatus accountMessageBinding(const AccountMessageContext* context, std::uint8_t* out, std::size_t* lengthOut) {
    if (out == nullptr || lengthOut == nullptr) return kCryptoInvalidInput;
    std::memset(out, 0, kAccountBindingMax);
    *lengthOut = 0;
    if (context == nullptr || !contextValid(*context)) return kCryptoInvalidInput;
    const AccountMessageContext& c = *context;
    // Every field is bounded (ids 36, decimal ids 19, kind 32), so the text stays far below 768.
    AccountTextWriter w(out);
    // The order and encoding of these fields are part of the message format. Both sides rebuild
    // this text from their own context, so altering, adding or moving a field makes existing
    // copies fail their signature check.
    w.label(labels::kAccountBinding);
    w.u32(static_cast<std::uint32_t>(kAccountCryptoVersion));
    w.field(c.scheme);
    w.field(c.chatId);
    w.field(c.messageId);
    w.field(c.clientMessageId);
    w.field(c.kind);
    w.field(c.senderUserId);
    w.field(c.senderSecurityAccountId);
    w.field(c.senderDeviceId);
    w.field(c.logicalRecipientUserId);
    w.field(c.logicalRecipientSecurityAccountId);
    w.field(c.copyOwnerUserId);
    w.field(c.copyOwnerSecurityAccountId);
    // Keeps the sender's and the recipient's copies apart even when sender and recipient are the
    // same account and all owner fields match.
    w.u32(static_cast<std::uint32_t>(c.copyRole));
    w.u32(static_cast<std::uint32_t>(c.senderSigningGeneration));
    w.u32(static_cast<std::uint32_t>(c.generation));
    *lengthOut = w.length();
    return kCryptoOk;
}

// Used by both directions. With the binding as HKDF info, the same shared secret gives a different
// key for each different context.
CryptoCoreStatus accountSealKeyDerive(CryptoCoreContext* ctx, CryptoByteSpan privateKey, CryptoByteSpan peerPublicKey,
                                      CryptoByteSpan binding, std::uint8_t keyOut[kAccountMessageKeyLength]) {
    if (keyOut == nullptr) return kCryptoProviderFailed;
    // Armed before the first step that can fail, so each later error return wipes the output; only
    // the release at the end lets the key survive.
    WipeGuard wipeKeyOnFailure(ctx, keyOut, kAccountMessageKeyLength);
    if (!cryptoProviderReadyFull(ctx)) return kCryptoProviderFailed;
    std::uint8_t shared[kEcdhSharedSecretLength];
    WipeGuard wipeShared(ctx, shared);
    const CryptoProviderOps* ops = ctx->providerOps;
    // The HKDF call runs only if the key agreement succeeded, so it never works on an unfilled
    // shared buffer. That buffer is wiped on success as well as on failure.
    if (ops->p256Ecdh(ctx->providerState, keySpan(privateKey.data, privateKey.length),
                      keySpan(peerPublicKey.data, peerPublicKey.length), outSpan(shared, sizeof shared)) != kProviderOk ||
        ops->hkdfSha256(ctx->providerState, byteSpan(shared, sizeof shared), byteSpan(nullptr, 0), binding,
                        outSpan(keyOut, kAccountMessageKeyLength)) != kProviderOk) {
        return kCryptoProviderFailed;
    }
    wipeKeyOnFailure.release();
    return kCryptoOk;
}

// Does not look at which kind is given: any kind the context rules allow is sealed if its
// plaintext fits the text limit.
AccountSealResult accountMessageSeal(CryptoCoreContext* ctx, const AccountSealRequest* request) {
    return sealCopy<AccountSealResult>(ctx, request, kAccountTextPlaintextMax);
}

AccountOpenResult accountMessageOpen(CryptoCoreContext* ctx, const AccountOpenRequest* request) {
    return openCopy<AccountOpenResult>(ctx, request, kAccountTextPlaintextMax);
}

AccountAttachmentSealResult accountAttachmentMessageSeal(CryptoCoreContext* ctx, const AccountSealRequest* request) {
    // Refuses before any key is generated. The context has not been validated yet at this point,
    // so these helpers handle null and wrong-length ids themselves.
    if (request == nullptr || !sameText(request->context.kind, kAccountKindAttachment) ||
        !attachmentContainerMatches(request->context, request->plaintext)) {
        AccountAttachmentSealResult refused{};
        refused.status = kCryptoInvalidInput;
        return refused;
    }
    return sealCopy<AccountAttachmentSealResult>(ctx, request, kAccountAttachmentPlaintextMax);
}

// The kind is checked before opening, but the container can only be checked on the decrypted
// bytes. A mismatch therefore discards a plaintext whose signature and tag were already accepted,
// and returns kCryptoInvalidInput.
AccountAttachmentOpenResult accountAttachmentMessageOpen(CryptoCoreContext* ctx, const AccountOpenRequest* request) {
    AccountAttachmentOpenResult result{};
    CryptoCoreStatus status = kCryptoInvalidInput;
    if (request != nullptr && sameText(request->context.kind, kAccountKindAttachment)) {
        status = openSteps(ctx, request, kAccountAttachmentPlaintextMax, result.plaintext, &result.plaintextLength,
                           nullptr);
        if (status == kCryptoOk &&
            !attachmentContainerMatches(request->context,
                                        byteSpan(result.plaintext, static_cast<std::size_t>(result.plaintextLength)))) {
            status = kCryptoInvalidInput;
        }
    }
    if (status != kCryptoOk) secureWipe(&result, sizeof result);
    result.status = status;
    return result;
}

// Runs the complete open, since the key may leave only for a message that verifies and decrypts.
// The larger attachment limit also covers text messages, and the container rule is not applied.
AccountDisclosureKeyResult accountMessageDisclosureKey(CryptoCoreContext* ctx, const AccountOpenRequest* request) {
    AccountDisclosureKeyResult result{};
    std::uint8_t plaintext[kAccountAttachmentPlaintextMax];
    // Clears the local plaintext on every return, including the successful one.
    WipeGuard wipePlaintext(ctx, plaintext);
    std::uint64_t plaintextLength = 0;
    const CryptoCoreStatus status =
        openSteps(ctx, request, kAccountAttachmentPlaintextMax, plaintext, &plaintextLength, result.messageKey);
    if (status != kCryptoOk) secureWipe(&result, sizeof result);
    result.status = status;
    return result;
}

// For the caller to run once the plaintext is no longer needed. It clears the whole struct, so
// read status and length first; a copy of the result needs its own wipe.
void accountMessageOpenWipe(AccountOpenResult* result) {
    if (result != nullptr) secureWipe(result, sizeof *result);
}

void accountAttachmentMessageOpenWipe(AccountAttachmentOpenResult* result) {
    if (result != nullptr) secureWipe(result, sizeof *result);
}

// The struct holds the raw message key, which is enough to decrypt that one copy, so keep it only
// as long as needed.
void accountMessageDisclosureKeyWipe(AccountDisclosureKeyResult* result) {
    if (result != nullptr) secureWipe(result, sizeof *result);
}

}  // namespace vesk::crypto
