// Recovery escrow (versions 1 and 2) and the recovery proof. scrypt costs ~0.1 s and 32 MiB a
// call, so the key-stretching paths are exercised by a few cases only.
#include "crypto/recovery_escrow.h"
#include "crypto_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vesk::crypto {
namespace {

using test::Bytes;
using test::fromText;
using test::span;

// Both ids are 36 characters of lower-case text and differ only in the last one, f against 0, so
// the wrong-id case shows that even the final character of the id takes part in the binding.
const Bytes kAccountId = fromText("3f2b8c1e-9d4a-4f6b-8e2c-1a5d7b9c0e4f");
const Bytes kOtherAccountId = fromText("3f2b8c1e-9d4a-4f6b-8e2c-1a5d7b9c0e40");
// Ten bytes is the shortest secret version 2 takes: the malformed-input test drops one digit and
// expects a refusal. Version 1 has its own lower bound of eight.
const Bytes kSecret = fromText("0123456789");

class EscrowTest : public ::testing::Test {
protected:
    test::ContextPtr ctx = test::makeContext();
    // Wrapping and proof signing take a master of exactly this length; the refusal cases below
    // pass 31 and 16 bytes.
    Bytes master = Bytes(32, 0x6D);
};

// Wraps the same inputs twice, opens both results, then tries one of them with a single input
// changed at a time. Nothing here is malformed, so every call gets past the input checks, which
// makes this one of the slow tests.
TEST_F(EscrowTest, V2WrapsFreshAndUnwrapsOnlyWithTheSameBinding) {
    RecoveryEscrowWrapResult first = recoveryEscrowWrap(ctx.get(), span(master), span(kSecret), span(kAccountId), 3);
    RecoveryEscrowWrapResult second = recoveryEscrowWrap(ctx.get(), span(master), span(kSecret), span(kAccountId), 3);
    ASSERT_EQ(first.status, kCryptoOk);
    ASSERT_EQ(second.status, kCryptoOk);
    // The two calls had identical arguments, so a difference can only come from salt and nonce
    // being drawn anew in each call. A different blob then follows from the different key and
    // nonce.
    EXPECT_NE(std::memcmp(first.salt, second.salt, 16), 0);
    EXPECT_NE(std::memcmp(first.nonce, second.nonce, 12), 0);
    EXPECT_NE(std::memcmp(first.blob, second.blob, 48), 0);

    // Salt, nonce and blob always come from the wrap result at their fixed sizes of 16, 12 and 48
    // bytes; the caller varies only secret, id and generation. The 48 bytes are the 32-byte master
    // and 16 bytes for authentication.
    auto unwrap = [&](const RecoveryEscrowWrapResult& w, const Bytes& secret, const Bytes& id, std::int64_t gen) {
        return recoveryEscrowUnwrap(ctx.get(), span(secret), span(id), gen, byteSpan(w.salt, 16), byteSpan(w.nonce, 12),
                                    byteSpan(w.blob, 48));
    };
    for (const RecoveryEscrowWrapResult* w : {&first, &second}) {
        RecoveryEscrowUnwrapResult opened = unwrap(*w, kSecret, kAccountId, 3);
        ASSERT_EQ(opened.status, kCryptoOk);
        EXPECT_EQ(Bytes(opened.master, opened.master + 32), master);
        // The opened result holds a plain copy of the master, so it is wiped as soon as it has
        // been compared.
        recoveryEscrowUnwrapWipe(&opened);
        EXPECT_EQ(opened.master[0], 0);
    }

    // Each row departs from the wrap of `first` in exactly one value, so a row that opens names
    // the input that is not bound. The wrong secret differs only in its last digit, 8 for 9.
    const struct {
        const char* name;
        Bytes secret;
        Bytes id;
        std::int64_t generation;
    } wrongs[] = {
        {"generation one higher", kSecret, kAccountId, 4},
        {"another account id", kSecret, kOtherAccountId, 3},
        {"another recovery secret", fromText("0123456788"), kAccountId, 3},
    };
    for (const auto& w : wrongs) {
        SCOPED_TRACE(w.name);
        const RecoveryEscrowUnwrapResult opened = unwrap(first, w.secret, w.id, w.generation);
        // Well-formed but wrong inputs must give the authentication status, not the invalid-input
        // one, so callers can tell a wrong secret from a bad request. The master field must read
        // as 32 zero bytes, with no partly decrypted data left in it.
        EXPECT_EQ(opened.status, kCryptoAuthenticationFailed);
        EXPECT_EQ(Bytes(opened.master, opened.master + 32), Bytes(32, 0));
    }
    recoveryEscrowWrapWipe(&first);
    recoveryEscrowWrapWipe(&second);
}

TEST_F(EscrowTest, V2RefusesMalformedInputsWithoutStretching) {
    // These have the right lengths but arbitrary contents. If an input check let a row through,
    // the unwrap would end in an authentication failure instead of the expected invalid input.
    const Bytes salt(16, 1), nonce(12, 2), blob(48, 3);
    // One rule is broken per row. The id without hyphens has a 9 in each hyphen's place and so
    // keeps its 36 characters, which a length check alone would accept. 0x100000000 is 2^32, the
    // first generation that no longer fits in 32 bits.
    const struct {
        const char* name;
        Bytes master, secret, id;
        std::int64_t generation;
    } cases[] = {
        {"upper-case id", master, kSecret, fromText("3F2B8C1E-9D4A-4F6B-8E2C-1A5D7B9C0E4F"), 1},
        {"all-zero id", master, kSecret, fromText("00000000-0000-0000-0000-000000000000"), 1},
        {"id without hyphens", master, kSecret, fromText("3f97724d6b6072c7c2db3e645446a3b8fc8c"), 1},
        {"generation 0", master, kSecret, kAccountId, 0},
        {"generation beyond 32 bits", master, kSecret, kAccountId, 0x100000000ll},
        {"nine-byte secret", master, fromText("012345678"), kAccountId, 1},
        {"short master", Bytes(31, 1), kSecret, kAccountId, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recoveryEscrowWrap(ctx.get(), span(c.master), span(c.secret), span(c.id), c.generation).status,
                  kCryptoInvalidInput);
        // Unwrap takes no master, so the short-master row holds nothing it could refuse as
        // malformed and is left to the wrap call alone.
        if (c.master.size() == 32) {
            EXPECT_EQ(recoveryEscrowUnwrap(ctx.get(), span(c.secret), span(c.id), c.generation, span(salt),
                                           span(nonce), span(blob))
                          .status,
                      kCryptoInvalidInput);
        }
    }
    // With all other arguments valid, a salt and then a blob one byte short must each be refused.
    // The temporaries live until the end of the full expression, so their spans stay valid during
    // the call.
    EXPECT_EQ(recoveryEscrowUnwrap(ctx.get(), span(kSecret), span(kAccountId), 1, span(Bytes(15, 1)), span(nonce),
                                   span(blob))
                  .status,
              kCryptoInvalidInput);
    EXPECT_EQ(recoveryEscrowUnwrap(ctx.get(), span(kSecret), span(kAccountId), 1, span(salt), span(nonce),
                                   span(Bytes(47, 3)))
                  .status,
              kCryptoInvalidInput);
    // The inputs are valid this time, so the status must come from the provider side and not from
    // the input checks.
    test::EmptyProviderContext empty;
    EXPECT_EQ(recoveryEscrowWrap(&empty.ctx, span(master), span(kSecret), span(kAccountId), 1).status,
              kCryptoProviderFailed);
}

// Version 1 takes secrets of 8 to 256 bytes, both ends included, with a 16-byte salt and version
// number 1. The rows sit on each bound and one step outside it; only the first two reach the key
// stretching.
TEST_F(EscrowTest, V1KeyDerivationSecretBounds) {
    const Bytes salt(16, 9);
    const struct {
        std::size_t secretLength;
        std::uint32_t version;
        std::size_t saltLength;
        CryptoCoreStatus expected;
    } cases[] = {
        {8, 1, 16, kCryptoOk},        {256, 1, 16, kCryptoOk},        {7, 1, 16, kCryptoInvalidInput},
        {257, 1, 16, kCryptoInvalidInput}, {8, 2, 16, kCryptoInvalidInput}, {8, 1, 15, kCryptoInvalidInput},
    };
    // Starts empty, so the first derived key passes the comparison trivially. The second row then
    // has the same salt and the same repeated byte but 256 of them instead of 8, so equal keys
    // would mean the extra bytes were ignored.
    Bytes previous;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.secretLength) + " bytes, version " + std::to_string(c.version));
        const Bytes secret(c.secretLength, 0x5E);
        const Bytes s(c.saltLength, 9);
        CryptoBytesResult key = escrowV1KeyDerive(ctx.get(), span(secret), span(s), c.version);
        EXPECT_EQ(key.status, c.expected);
        if (c.expected == kCryptoOk) {
            ASSERT_EQ(key.length, 32u);
            const Bytes derived(key.bytes, key.bytes + 32);
            EXPECT_NE(derived, previous);
            previous = derived;
        } else {
            EXPECT_EQ(key.bytes, nullptr);
        }
        // Runs for refused rows too, so the free function has to accept a result whose `bytes` is
        // null.
        escrowV1KeyFree(&key);
    }
}

// Version 1 wraps under a ready 32-byte key, not under the secret, so a fixed key is enough here
// and no stretching is paid for.
TEST_F(EscrowTest, V1WrapUnwrapBindsTheGeneration) {
    const Bytes key(32, 0x4B);
    EscrowV1WrapResult wrapped = escrowV1Wrap(ctx.get(), span(key), span(master), 5, 1);
    ASSERT_EQ(wrapped.status, kCryptoOk);
    // Asserted because the unwrap calls below pass 48 as a literal length.
    ASSERT_EQ(wrapped.blobLength, 48u);

    CryptoBytesResult opened = escrowV1Unwrap(ctx.get(), span(key), wrapped.nonce, 12, wrapped.blob, 48, 5, 1);
    ASSERT_EQ(opened.status, kCryptoOk);
    EXPECT_EQ(Bytes(opened.bytes, opened.bytes + opened.length), master);
    escrowV1KeyFree(&opened);

    // Only the generation differs, 6 for 5, and the blob must not open. A failed unwrap hands out
    // no buffer, which is why this result needs no free.
    CryptoBytesResult wrongGeneration = escrowV1Unwrap(ctx.get(), span(key), wrapped.nonce, 12, wrapped.blob, 48, 6, 1);
    EXPECT_EQ(wrongGeneration.status, kCryptoAuthenticationFailed);
    EXPECT_EQ(wrongGeneration.bytes, nullptr);
    const Bytes otherKey(32, 0x4C);
    EXPECT_EQ(escrowV1Unwrap(ctx.get(), span(otherKey), wrapped.nonce, 12, wrapped.blob, 48, 5, 1).status,
              kCryptoAuthenticationFailed);
    // A nonce of 11 bytes and an unknown version are malformed requests and give invalid input,
    // unlike the wrong key above, which is well formed and fails authentication.
    EXPECT_EQ(escrowV1Unwrap(ctx.get(), span(key), wrapped.nonce, 11, wrapped.blob, 48, 5, 1).status,
              kCryptoInvalidInput);
    EXPECT_EQ(escrowV1Unwrap(ctx.get(), span(key), wrapped.nonce, 12, wrapped.blob, 48, 5, 2).status,
              kCryptoInvalidInput);

    EXPECT_EQ(escrowV1Wrap(ctx.get(), span(key), span(master), 0, 1).status, kCryptoInvalidInput);
    EXPECT_EQ(escrowV1Wrap(ctx.get(), span(Bytes(31, 0)), span(master), 1, 1).status, kCryptoInvalidInput);
    // Freeing also resets the struct, so no dangling blob pointer stays behind in it.
    escrowV1WrapFree(&wrapped);
    EXPECT_EQ(wrapped.blob, nullptr);
    EXPECT_EQ(wrapped.status, 0);
}

// Signs a challenge from the master alone, then rebuilds the signed message and derives the key
// pairs separately, so signer, message layout and key derivation must agree with one another.
TEST_F(EscrowTest, RecoveryProofVerifiesUnderTheDerivedSigningKey) {
    const Bytes userId = kAccountId;
    const Bytes challengeId = fromText("a1b2c3d4-e5f6-4789-8abc-def012345678");
    const Bytes challenge(32, 0xC4);
    RecoveryProofResult proof = recoveryProofSign(ctx.get(), span(master), span(userId), span(challengeId), 2,
                                                  span(challenge));
    ASSERT_EQ(proof.status, kCryptoOk);
    // A DER signature on P-256 varies in length. Its maximum is 72: two header bytes plus two
    // integers of 2 + 33 bytes each, the 33rd being a sign byte.
    ASSERT_GE(proof.signatureLength, 1u);
    ASSERT_LE(proof.signatureLength, 72u);

    Bytes message(kRecoveryProofMessageLength);
    ASSERT_TRUE(recoveryProofMessage(span(userId), span(challengeId), 2, span(challenge), message.data()));
    // Text fields carry a four-byte big-endian length in front. The first is 31, so its text fills
    // bytes 4 to 34, the next length bytes 35 to 38, and the user id starts at 39 and ends before
    // 75.
    EXPECT_EQ(Bytes(message.begin(), message.begin() + 4), (Bytes{0, 0, 0, 31}));
    EXPECT_EQ(Bytes(message.begin() + 39, message.begin() + 75), userId);
    EXPECT_EQ(Bytes(message.begin() + 79, message.begin() + 115), challengeId);
    // The generation is a bare four-byte number with no length in front; the 32 after it is the
    // length of the challenge, which runs from byte 123 to the end.
    EXPECT_EQ(Bytes(message.begin() + 115, message.begin() + 123), (Bytes{0, 0, 0, 2, 0, 0, 0, 32}));
    EXPECT_EQ(Bytes(message.begin() + 123, message.end()), challenge);

    AccountKeyPairs keys = accountKeysDerive(ctx.get(), span(master));
    ASSERT_EQ(keys.status, kCryptoOk);
    // The provider returns kProviderOk for a bad signature as well and reports the verdict through
    // `invalid`. Starting at -1 means that a call which never sets it cannot pass as verified.
    auto verify = [&](const std::uint8_t* pub, const Bytes& msg) {
        int invalid = -1;
        EXPECT_EQ(ctx->providerOps->ecdsaVerify(ctx->providerState, keySpan(pub, 65), span(msg),
                                                keySpan(proof.signature, proof.signatureLength), &invalid),
                  kProviderOk);
        return invalid == 0;
    };
    EXPECT_TRUE(verify(keys.signing.publicKey, message));
    // The encryption key comes from the same master, so this shows that the proof is tied to the
    // signing pair and not just to the account.
    EXPECT_FALSE(verify(keys.encryption.publicKey, message));
    // The same message with generation 3 in place of 2: a proof for one generation must not serve
    // for another.
    Bytes otherGeneration(kRecoveryProofMessageLength);
    ASSERT_TRUE(recoveryProofMessage(span(userId), span(challengeId), 3, span(challenge), otherGeneration.data()));
    EXPECT_FALSE(verify(keys.signing.publicKey, otherGeneration));
    accountKeysWipe(&keys);
}

// Each row has one bad argument and is otherwise signable. A refused proof must also report a
// signature length of zero, so that nobody reads signature bytes from it.
TEST_F(EscrowTest, RecoveryProofRefusals) {
    const Bytes challengeId = fromText("a1b2c3d4-e5f6-4789-8abc-def012345678");
    const struct {
        const char* name;
        Bytes master, userId;
        std::int64_t generation;
        Bytes challenge;
    } cases[] = {
        {"generation 0", master, kAccountId, 0, Bytes(32, 1)},
        {"31-byte challenge", master, kAccountId, 1, Bytes(31, 1)},
        {"all-zero user id", master, fromText("00000000-0000-0000-0000-000000000000"), 1, Bytes(32, 1)},
        {"short master", Bytes(16, 1), kAccountId, 1, Bytes(32, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RecoveryProofResult proof = recoveryProofSign(ctx.get(), span(c.master), span(c.userId),
                                                            span(challengeId), c.generation, span(c.challenge));
        EXPECT_EQ(proof.status, kCryptoInvalidInput);
        EXPECT_EQ(proof.signatureLength, 0u);
    }
}

}  // namespace
}  // namespace vesk::crypto
