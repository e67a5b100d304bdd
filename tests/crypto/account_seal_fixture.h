// Shared fixtures of the account sealing, capability bundle and sender header tests: derived
// account keys, a valid message context, and an independent OpenSSL reference of the formats
// (assembled from the format description, not from the core's code; only the fixed labels
// come from crypto/labels.h) to catch symmetric mistakes that a seal-then-open round trip
// cannot see.
#pragma once

#include "crypto/account/account_keys.h"
#include "crypto/account/account_seal.h"
#include "crypto/core.h"
#include "crypto/labels.h"
#include "crypto_test_support.h"
#include "openssl_reference.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace vesk::crypto::test {

// Account key pairs derived from a master of 32 equal bytes.
inline AccountKeyPairs deriveAccountKeys(CryptoCoreContext* ctx, std::uint8_t seed) {
    Bytes master(32, seed);
    AccountKeyPairs keys = accountKeysDerive(ctx, span(master));
    // ASSERT_EQ needs a function returning void, so a failure is only noted here and the caller
    // still receives the keys.
    EXPECT_EQ(keys.status, kCryptoOk);
    return keys;
}

inline CryptoByteSpan bytesOf(const std::uint8_t* data, std::size_t length) { return CryptoByteSpan{data, length}; }
// Points into the string without copying and leaves out the terminating zero. The string must
// outlive the span and stay unmodified while it is in use.
inline CryptoByteSpan textSpan(const std::string& text) {
    return CryptoByteSpan{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Owns the texts of an AccountMessageContext; view() points into them.
struct ContextTexts {
    // The defaults describe the recipient's copy: role 2, with the recipient as owner.
    std::string scheme = "vesk-account-v2";
    std::int32_t cryptoVersion = 2;
    std::string chatId = "0b6f3b52-8c4e-4d0e-9a51-2f4c6d7e8a90";
    std::string messageId = "1c7a4c63-9d5f-4e1f-8b62-3a5d7e8f9b01";
    std::string clientMessageId = "2d8b5d74-ae60-4f20-9c73-4b6e8f90ac12";
    std::string kind = "text";
    std::string senderUserId = "3e9c6e85-bf71-4031-ad84-5c7f90a1bd23";
    std::string senderSecurityAccountId = "4201";
    std::string senderDeviceId = "4fad7f96-c082-4142-be95-6d80a1b2ce34";
    std::string recipientUserId = "50be80a7-d193-4253-8fa6-7e91b2c3df45";
    // The largest signed 64-bit value, 2^63 - 1, written as decimal text.
    std::string recipientSecurityAccountId = "9223372036854775807";
    // Copied from the members above, which are initialised first. Changing recipientUserId later
    // does not carry over, so a test that wants both changed must set both.
    std::string copyOwnerUserId = recipientUserId;
    std::string copyOwnerSecurityAccountId = recipientSecurityAccountId;
    std::int32_t copyRole = 2;
    std::int32_t senderSigningGeneration = 3;
    std::int32_t generation = 7;

    AccountMessageContext view() const {
        // The values are matched by position, so this order must follow the declaration of
        // AccountMessageContext. Numbers are copied while texts are referenced, so after editing
        // any member take a new view.
        return AccountMessageContext{textSpan(scheme),
                                     cryptoVersion,
                                     textSpan(chatId),
                                     textSpan(messageId),
                                     textSpan(clientMessageId),
                                     textSpan(kind),
                                     textSpan(senderUserId),
                                     textSpan(senderSecurityAccountId),
                                     textSpan(senderDeviceId),
                                     textSpan(recipientUserId),
                                     textSpan(recipientSecurityAccountId),
                                     textSpan(copyOwnerUserId),
                                     textSpan(copyOwnerSecurityAccountId),
                                     copyRole,
                                     senderSigningGeneration,
                                     generation};
    }

    // The copy the sender keeps for itself.
    void makeSenderCopy() {
        // The role and both owner fields have to change together. The recipient fields stay, since
        // the message still goes to the same person.
        copyRole = 1;
        copyOwnerUserId = senderUserId;
        copyOwnerSecurityAccountId = senderSecurityAccountId;
    }
};

inline void appendU32(Bytes& out, std::uint32_t v) {
    // Most significant byte first: 258 becomes 00 00 01 02. The shift is signed so that the loop
    // can end, at -8.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
// Writes no length, so it suits data of a fixed size or data whose length was appended just
// before.
inline void appendBytes(Bytes& out, const void* data, std::size_t length) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + length);
}
// The length in front keeps neighbouring fields apart: "ab" then "c" gives other bytes than "a"
// then "bc". For example, "text" becomes 00 00 00 04 followed by its four characters.
inline void appendField(Bytes& out, std::string_view text) {
    appendU32(out, static_cast<std::uint32_t>(text.size()));
    appendBytes(out, text.data(), text.size());
}

// OpenSSL directly, for the reference checks.
namespace reference {


// HKDF-SHA256 without salt.
inline Bytes hkdf(const Bytes& key, const Bytes& info) {
    Bytes out(32);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    std::size_t length = out.size();
    // The chain stops at the first failing step, and the free below accepts null. OpenSSL's
    // default mode does both extract and expand, and a salt left unset counts as zero bytes.
    const bool ok = ctx != nullptr && EVP_PKEY_derive_init(ctx) == 1 &&
                    EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256()) == 1 &&
                    EVP_PKEY_CTX_set1_hkdf_key(ctx, key.data(), static_cast<int>(key.size())) == 1 &&
                    EVP_PKEY_CTX_add1_hkdf_info(ctx, info.data(), static_cast<int>(info.size())) == 1 &&
                    EVP_PKEY_derive(ctx, out.data(), &length) == 1 && length == 32;
    EVP_PKEY_CTX_free(ctx);
    // An empty result cannot equal a 32-byte key, so a failure here also fails the comparison in
    // the test.
    return ok ? out : Bytes{};
}

// AES-256-GCM decryption of ciphertext || tag; empty on failure.
inline bool gcmDecrypt(const Bytes& key, const std::uint8_t* nonce, const Bytes& aad, const std::uint8_t* input,
                       std::size_t inputLength, Bytes& plaintext) {
    // The last 16 input bytes are the tag, so the input must have at least that many; a shorter
    // length would wrap around.
    plaintext.assign(inputLength - 16, 0);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    int finalLength = 0;
    // The order matters to OpenSSL: the nonce length is set before the nonce, the associated data
    // goes in with a null output before the ciphertext, and the tag is supplied before the final
    // call, which checks it.
    const bool ok =
        ctx != nullptr && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce) == 1 &&
        EVP_DecryptUpdate(ctx, nullptr, &length, aad.data(), static_cast<int>(aad.size())) == 1 &&
        EVP_DecryptUpdate(ctx, plaintext.data(), &length, input, static_cast<int>(inputLength - 16)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<std::uint8_t*>(input + inputLength - 16)) == 1 &&
        EVP_DecryptFinal_ex(ctx, plaintext.data() + length, &finalLength) == 1;
    EVP_CIPHER_CTX_free(ctx);
    // Decrypted bytes are written before the tag is checked, so they count only when this returns
    // true.
    return ok;
}

// Takes the message itself, not its hash, since the digest call applies SHA-256. The signature is
// in DER form. Only a result of 1 means valid: OpenSSL uses 0 or negative values for a bad
// signature or an error.
inline bool ecdsaVerify(const std::uint8_t* point65, const Bytes& message, const std::uint8_t* signature,
                        std::size_t signatureLength) {
    Pkey key = publicKey(point65);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    const bool ok = key && md != nullptr &&
                    EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
                    EVP_DigestVerify(md, signature, signatureLength, message.data(), message.size()) == 1;
    EVP_MD_CTX_free(md);
    return ok;
}

inline Bytes ecdsaSign(const std::uint8_t* der, std::size_t derLength, const Bytes& message) {
    Pkey key = privateKey(der, derLength);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // A P-256 signature in DER takes at most 72 bytes: 2 for the outer header and 2 + 33 for each
    // integer. OpenSSL reads length as the capacity and writes back the size used, to which the
    // buffer is cut; after a failure it is empty.
    Bytes signature(80);
    std::size_t length = signature.size();
    const bool ok = key && md != nullptr && EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
                    EVP_DigestSign(md, signature.data(), &length, message.data(), message.size()) == 1;
    EVP_MD_CTX_free(md);
    signature.resize(ok ? length : 0);
    return signature;
}

}  // namespace reference

// The binding text as the format describes it, assembled independently of the core.
inline Bytes expectedBinding(const ContextTexts& c) {
    // Label, number, twelve texts, three numbers, in an order that is part of the format: swapping
    // two fields changes every signature made over it.
    Bytes out;
    appendField(out, labels::kAccountBinding);
    // A literal, not c.cryptoVersion, so a test that alters that member gets the same binding as
    // before.
    appendU32(out, 2);
    for (const std::string* field :
         {&c.scheme, &c.chatId, &c.messageId, &c.clientMessageId, &c.kind, &c.senderUserId,
          &c.senderSecurityAccountId, &c.senderDeviceId, &c.recipientUserId, &c.recipientSecurityAccountId,
          &c.copyOwnerUserId, &c.copyOwnerSecurityAccountId}) {
        appendField(out, *field);
    }
    appendU32(out, static_cast<std::uint32_t>(c.copyRole));
    appendU32(out, static_cast<std::uint32_t>(c.senderSigningGeneration));
    appendU32(out, static_cast<std::uint32_t>(c.generation));
    return out;
}

inline Bytes expectedSignatureInput(const Bytes& binding, const std::uint8_t* senderSigningPublic,
                                    const std::uint8_t* recipientEncryptionPublic, const std::uint8_t* ephemeralPublic,
                                    const std::uint8_t* nonce, const std::uint8_t* ciphertext, std::size_t ciphertextLength) {
    // The binding and the ciphertext vary in size and carry a length. The three public keys of 65
    // bytes and the nonce of 12 are fixed, so they go in bare.
    Bytes out;
    appendField(out, labels::kAccountSignature);
    appendU32(out, static_cast<std::uint32_t>(binding.size()));
    appendBytes(out, binding.data(), binding.size());
    appendBytes(out, senderSigningPublic, 65);
    appendBytes(out, recipientEncryptionPublic, 65);
    appendBytes(out, ephemeralPublic, 65);
    appendBytes(out, nonce, 12);
    appendU32(out, static_cast<std::uint32_t>(ciphertextLength));
    appendBytes(out, ciphertext, ciphertextLength);
    return out;
}

// A DER signature of r and s given as big-endian integer contents (already minimal or not).
inline Bytes derSignature(const Bytes& r, const Bytes& s) {
    // The outer length counts both contents plus two tag and two length bytes: for two integers of
    // 32 bytes it is 68. Lengths are single bytes, which DER allows up to 127. Nothing is
    // normalised, so a test can build encodings that a strict parser must refuse.
    Bytes out{0x30, static_cast<std::uint8_t>(4 + r.size() + s.size()), 0x02, static_cast<std::uint8_t>(r.size())};
    out.insert(out.end(), r.begin(), r.end());
    out.push_back(0x02);
    out.push_back(static_cast<std::uint8_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

// Splits a minimal DER signature into its r and s integer contents.
inline void derParts(const std::uint8_t* der, Bytes& r, Bytes& s) {
    // Relies on single-byte lengths. With r of 33 bytes, r fills offsets 4 to 36, the tag of s is
    // at 37, its length at 38 and its contents start at 39.
    const std::size_t rLength = der[3];
    r.assign(der + 4, der + 4 + rLength);
    const std::size_t sLength = der[5 + rLength];
    s.assign(der + 6 + rLength, der + 6 + rLength + sLength);
}

// The same signature with a needless 0x00 before whichever integer has none; one byte longer.
inline Bytes withNeedlessZero(const Bytes& der) {
    Bytes r, s;
    derParts(der.data(), r, s);
    // In minimal DER an integer starts with 0x00 only if the next byte has its top bit set, so one
    // more zero is never needed. The number stays the same, so only a check of the encoding can
    // tell the two signatures apart.
    if (r[0] != 0x00) {
        r.insert(r.begin(), 0x00);
    } else {
        s.insert(s.begin(), 0x00);
    }
    // Rebuilding the signature also brings the inner and outer lengths up to date with the added
    // byte.
    return derSignature(r, s);
}

}  // namespace vesk::crypto::test
