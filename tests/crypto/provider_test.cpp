// The OpenSSL provider table, slot by slot, and the context that owns it.
#include "crypto/core.h"
#include "crypto_test_support.h"
#include "openssl_reference.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>

namespace vesk::crypto {
namespace {

using test::Bytes;
using test::fromHex;
using test::span;

// Calls the provider's slots straight through the function table, with the state the context
// holds. GoogleTest builds a new fixture object for each test, so every test gets its own context;
// ops() and state() both need it to be non-null.
class ProviderTest : public ::testing::Test {
protected:
    test::ContextPtr ctx = test::makeContext();
    const CryptoProviderOps& ops() const { return *ctx->providerOps; }
    CryptoProviderState* state() const { return ctx->providerState; }

    // A fresh key pair through slot 6.
    void generate(Bytes& privateKey, Bytes& publicKey) {
        // 512 bytes is only room for the encoded private key. Each out span goes in with its
        // buffer's capacity and comes back with the length written, which is why the private key
        // is cut to size afterwards while the public key must fill its 65 bytes exactly.
        privateKey.assign(512, 0);
        publicKey.assign(65, 0);
        CryptoKeyOutSpan priv{0, privateKey.data(), privateKey.size()};
        CryptoKeyOutSpan pub{0, publicKey.data(), publicKey.size()};
        ASSERT_EQ(ops().p256Generate(state(), &priv, &pub), kProviderOk);
        privateKey.resize(priv.length);
        ASSERT_EQ(pub.length, 65u);
    }
};

TEST_F(ProviderTest, ContextIsCreatedReadyWithEveryRequiredSlot) {
    ASSERT_NE(ctx, nullptr);
    EXPECT_TRUE(cryptoProviderReady(ctx.get()));
    EXPECT_TRUE(cryptoProviderReadyFull(ctx.get()));
    EXPECT_EQ(*state(), kProviderStateReady);
    EXPECT_EQ(ctx->stateStore, nullptr);
    // A null context is answered with false, so callers may ask before checking the pointer.
    EXPECT_FALSE(cryptoProviderReady(nullptr));
}

TEST_F(ProviderTest, HkdfMatchesRfc5869FirstCase) {
    const Bytes ikm = fromHex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b");
    const Bytes salt = fromHex("000102030405060708090a0b0c");
    const Bytes info = fromHex("f0f1f2f3f4f5f6f7f8f9");
    // 42 bytes is more than one SHA-256 output, so the expansion has to chain a second block and
    // cut it: 32 + 10.
    Bytes okm(42);
    ASSERT_EQ(ops().hkdfSha256(state(), span(ikm), span(salt), span(info), test::out(okm)), kProviderOk);
    EXPECT_EQ(okm, fromHex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"));
}

TEST_F(ProviderTest, HkdfRefusesEmptyKeyAndEmptyOutput) {
    Bytes okm(32);
    const Bytes ikm(16, 1);
    EXPECT_EQ(ops().hkdfSha256(state(), span({}), span({}), span({}), test::out(okm)), kProviderFailed);
    // The key is usable this time; the output has a valid pointer but a length of 0.
    EXPECT_EQ(ops().hkdfSha256(state(), span(ikm), span({}), span({}), CryptoOutSpan{okm.data(), 0}), kProviderFailed);
}

TEST_F(ProviderTest, AesGcmEmptyPlaintextGivesOnlyTheTag) {
    const Bytes key(32, 7), nonce(12, 9);
    // The sealed form is the ciphertext followed by the 16-byte tag, so an empty plaintext needs
    // exactly 0 + 16 bytes.
    Bytes sealed(16);
    ASSERT_EQ(ops().aesGcmEncrypt(state(), span(key), span(nonce), span({}), span({}), test::out(sealed)), kProviderOk);
    // The buffer began as zeros, so a difference shows that the slot really wrote a tag.
    EXPECT_NE(sealed, Bytes(16, 0));
    // Decrypts back to nothing through both decryption slots.
    EXPECT_EQ(ops().aesGcmDecrypt(state(), span(key), span(nonce), span({}), span(sealed), CryptoOutSpan{nullptr, 0}),
              kProviderOk);
    EXPECT_EQ(ops().aesGcmDecryptAuth(state(), span(key), span(nonce), span({}), span(sealed), CryptoOutSpan{nullptr, 0}),
              kProviderOk);
    // An output of any other length is refused.
    Bytes tooLong(17);
    EXPECT_EQ(ops().aesGcmEncrypt(state(), span(key), span(nonce), span({}), span({}), test::out(tooLong)),
              kProviderFailed);
}

TEST_F(ProviderTest, FlippedTagIsAnAuthenticationFailureWithAWipedOutput) {
    const Bytes key(32, 3), nonce(12, 4), aad = test::fromText("header");
    const Bytes plaintext = test::fromText("attack at dawn, bring snacks");
    Bytes sealed(plaintext.size() + 16);
    ASSERT_EQ(ops().aesGcmEncrypt(state(), span(key), span(nonce), span(aad), span(plaintext), test::out(sealed)),
              kProviderOk);
    // The text is 28 bytes and the sealed form 44, so this changes the last byte of the tag and
    // leaves the ciphertext intact.
    sealed.back() ^= 0x01;

    // Filled with 0xAA so that the zeros expected below can only come from the slot clearing the
    // output, not from a buffer it never touched.
    Bytes opened(plaintext.size(), 0xAA);
    EXPECT_EQ(ops().aesGcmDecryptAuth(state(), span(key), span(nonce), span(aad), span(sealed), test::out(opened)),
              kProviderAuthFailed);
    EXPECT_EQ(opened, Bytes(plaintext.size(), 0));

    // The two decryption slots differ in how they report this: only aesGcmDecryptAuth tells a
    // failed tag apart, while aesGcmDecrypt gives the general failure.
    EXPECT_EQ(ops().aesGcmDecrypt(state(), span(key), span(nonce), span(aad), span(sealed), test::out(opened)),
              kProviderFailed);
}

TEST_F(ProviderTest, AesGcmDecryptionRefusesMalformedArguments) {
    // A 20-byte input holds 4 bytes of ciphertext and the tag, so out4 fits and out5 does not. The
    // 15-byte input has no fitting output length at all, since 15 - 16 would wrap around in an
    // unsigned size.
    const Bytes key(32, 1), shortKey(16, 1), nonce(12, 2), input(20, 3), belowTag(15, 0);
    Bytes out4(4), out5(5);
    const struct {
        const char* name;
        CryptoByteSpan key, nonce, input;
        CryptoOutSpan output;
    } cases[] = {
        {"short key", span(shortKey), span(nonce), span(input), test::out(out4)},
        {"empty nonce", span(key), span({}), span(input), test::out(out4)},
        {"input below tag length", span(key), span(nonce), span(belowTag), test::out(out4)},
        {"output length not input - 16", span(key), span(nonce), span(input), test::out(out5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ops().aesGcmDecrypt(state(), c.key, c.nonce, span({}), c.input, c.output), kProviderFailed);
        // Even the slot that can report an authentication failure must give the general one here:
        // malformed arguments are not a forged message.
        EXPECT_EQ(ops().aesGcmDecryptAuth(state(), c.key, c.nonce, span({}), c.input, c.output), kProviderFailed);
    }
}

// Each row steps over one bound. 1536 lies inside the range for n but is not a power of two, while
// 512 and 2^21 are powers of two on either side of it. The memory rows sit one byte outside the
// accepted 1 MiB to 256 MiB.
TEST_F(ProviderTest, ScryptRefusesParametersOutsideItsBoundsBeforeAnyWork) {
    const Bytes password = test::fromText("pw"), salt(16, 5);
    Bytes out(32);
    constexpr std::uint64_t kMiB = 1ull << 20;
    const struct {
        const char* name;
        ScryptParams params;
    } cases[] = {
        {"n not a power of two", {1536, 8, 1, 64 * kMiB}},
        {"n below 1024", {512, 8, 1, 64 * kMiB}},
        {"n above 2^20", {1ull << 21, 8, 1, 64 * kMiB}},
        {"r 0", {1024, 0, 1, 64 * kMiB}},
        {"r 33", {1024, 33, 1, 64 * kMiB}},
        {"p 17", {1024, 8, 17, 64 * kMiB}},
        {"memory below 1 MiB", {1024, 1, 1, kMiB - 1}},
        {"memory 256 MiB + 1", {1024, 8, 1, 256 * kMiB + 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ops().scrypt(state(), span(password), span(salt), c.params, test::out(out)), kProviderFailed);
    }
    // Here the memory limit is exactly 1 MiB, one byte more than the refused row above, and the
    // empty password is what must be refused.
    EXPECT_EQ(ops().scrypt(state(), span({}), span(salt), {1024, 1, 1, kMiB}, test::out(out)), kProviderFailed);
}

TEST_F(ProviderTest, ScryptMatchesRfc7914SecondVector) {
    // RFC 7914 section 12: P="password", S="NaCl", N=1024, r=8, p=16, 64 bytes.
    const Bytes password = test::fromText("password"), salt = test::fromText("NaCl");
    // These parameters also show the accepting side of the bounds: n is the smallest allowed, and
    // p = 16 is one below the refused 17. The main table needs 128 * 8 * 1024 bytes, which is 1
    // MiB and well within the 64 MiB limit.
    Bytes out(64);
    ASSERT_EQ(ops().scrypt(state(), span(password), span(salt), {1024, 8, 16, 64ull << 20}, test::out(out)), kProviderOk);
    EXPECT_EQ(out, fromHex("fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
                           "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640"));
}

TEST_F(ProviderTest, OnCurveCheckRefusesPointsOffTheCurveOrOutOfRange) {
    Bytes priv, pub;
    generate(priv, pub);
    EXPECT_EQ(ops().p256OnCurve(state(), test::key(pub)), kProviderOk);

    // X or Y equal to the field prime p.
    const Bytes p = fromHex("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
    Bytes xIsP = fromHex("04");
    xIsP.insert(xIsP.end(), p.begin(), p.end());
    // An uncompressed point is 0x04, then X in bytes 1 to 32 and Y in bytes 33 to 64, so this
    // keeps the generated Y.
    xIsP.insert(xIsP.end(), pub.begin() + 33, pub.end());
    Bytes yIsP(pub.begin(), pub.begin() + 33);
    yIsP.insert(yIsP.end(), p.begin(), p.end());
    Bytes offCurve = pub;
    offCurve[64] ^= 1;
    Bytes compressedTag = pub;
    // 0x02 marks a compressed point, which is 33 bytes long; with 65 bytes the prefix and the
    // length contradict each other.
    compressedTag[0] = 0x02;
    const Bytes shortPoint(pub.begin(), pub.end() - 1);
    for (const Bytes* bad : std::initializer_list<const Bytes*>{&xIsP, &yIsP, &offCurve, &compressedTag, &shortPoint}) {
        EXPECT_EQ(ops().p256OnCurve(state(), test::key(*bad)), kProviderInvalidPoint);
    }
    // The point itself is the good one from above, so the refusal rests on the encoding value 1
    // alone.
    EXPECT_EQ(ops().p256OnCurve(state(), CryptoKeySpan{1, pub.data(), pub.size()}), kProviderInvalidPoint);
}

// Runs two generated pairs through the other key slots: the public key derived again must equal
// the generated one, both sides of the exchange must reach the same secret, and a signature must
// hold only for its own key and message.
TEST_F(ProviderTest, GeneratedKeysAgreeSignAndVerify) {
    Bytes privA, pubA, privB, pubB;
    generate(privA, pubA);
    generate(privB, pubB);
    ASSERT_NE(pubA, pubB);

    Bytes derived(65);
    CryptoKeyOutSpan derivedOut{0, derived.data(), derived.size()};
    ASSERT_EQ(ops().p256PublicFromPrivate(state(), test::key(privA), &derivedOut, CryptoKeyLifetime::kEphemeral),
              kProviderOk);
    EXPECT_EQ(derived, pubA);

    Bytes ab(32), ba(32);
    ASSERT_EQ(ops().p256Ecdh(state(), test::key(privA), test::key(pubB), test::out(ab)), kProviderOk);
    ASSERT_EQ(ops().p256Ecdh(state(), test::key(privB), test::key(pubA), test::out(ba)), kProviderOk);
    EXPECT_EQ(ab, ba);

    const Bytes message = test::fromText("signed words");
    // A DER-encoded P-256 signature takes at most 72 bytes: 2 for the sequence header and up to 35
    // for each of the two integers. Many are shorter, so the buffer is cut to the reported length
    // before verifying.
    Bytes sig(72);
    CryptoKeyOutSpan sigOut{0, sig.data(), sig.size()};
    ASSERT_EQ(ops().ecdsaSign(state(), test::key(privA), span(message), &sigOut, CryptoKeyLifetime::kLongTerm),
              kProviderOk);
    sig.resize(sigOut.length);
    // Verification answers on two channels: the status says whether the check could run, and the
    // flag says whether the signature is invalid. Starting at -1 keeps an unwritten flag from
    // passing as 0.
    int invalid = -1;
    EXPECT_EQ(ops().ecdsaVerify(state(), test::key(pubA), span(message), test::key(sig), &invalid), kProviderOk);
    EXPECT_EQ(invalid, 0);
    // A wrong key is not a provider failure: the status stays kProviderOk and only the flag turns
    // to 1, so callers have to read both.
    EXPECT_EQ(ops().ecdsaVerify(state(), test::key(pubB), span(message), test::key(sig), &invalid), kProviderOk);
    EXPECT_EQ(invalid, 1);
    const Bytes other = test::fromText("signed wordz");
    EXPECT_EQ(ops().ecdsaVerify(state(), test::key(pubA), span(other), test::key(sig), &invalid), kProviderOk);
    EXPECT_EQ(invalid, 1);
}

TEST_F(ProviderTest, KeySlotsRefuseOtherEncodingsAndMalformedKeys) {
    Bytes priv, pub;
    generate(priv, pub);
    Bytes secret(32), out65(65);
    CryptoKeyOutSpan pubOut{0, out65.data(), out65.size()};
    // The key bytes are good and only the encoding value differs, which has a status of its own,
    // apart from the general failure for a malformed key.
    const CryptoKeySpan privOtherEncoding{1, priv.data(), priv.size()};
    EXPECT_EQ(ops().p256Ecdh(state(), privOtherEncoding, test::key(pub), test::out(secret)),
              kProviderUnsupportedEncoding);
    EXPECT_EQ(ops().p256PublicFromPrivate(state(), privOtherEncoding, &pubOut, CryptoKeyLifetime::kLongTerm),
              kProviderUnsupportedEncoding);

    // Trailing bytes after the DER key are refused: the key must be consumed entirely.
    Bytes trailing = priv;
    trailing.push_back(0);
    EXPECT_EQ(ops().p256PublicFromPrivate(state(), test::key(trailing), &pubOut, CryptoKeyLifetime::kLongTerm),
              kProviderFailed);
    // A scalar equal to the group order is not a key.
    const Bytes order = fromHex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
    // A private scalar must lie between 1 and the group order minus 1, so these two values are the
    // nearest ones outside the range at either end.
    for (const Bytes& scalar : {order, Bytes(32, 0)}) {
        const Bytes outOfRange = test::accountPrivateKeyFromScalar(scalar);
        // The refusal must not depend on the lifetime the caller passes, so both values go through
        // deriving and signing. The ECDH slot takes no lifetime and is called once per scalar.
        for (const CryptoKeyLifetime lifetime : {CryptoKeyLifetime::kEphemeral, CryptoKeyLifetime::kLongTerm}) {
            EXPECT_EQ(ops().p256PublicFromPrivate(state(), test::key(outOfRange), &pubOut, lifetime), kProviderFailed);
            Bytes sig(72);
            CryptoKeyOutSpan sigOut{0, sig.data(), sig.size()};
            EXPECT_EQ(ops().ecdsaSign(state(), test::key(outOfRange), test::span(secret), &sigOut, lifetime),
                      kProviderFailed);
        }
        EXPECT_EQ(ops().p256Ecdh(state(), test::key(outOfRange), test::key(pub), test::out(secret)), kProviderFailed);
    }
    // The peer key must be an uncompressed point.
    Bytes peer = pub;
    peer[0] = 0x03;
    // The ECDH slot reports a bad peer point as a general failure; kProviderInvalidPoint comes
    // from the on-curve slot.
    EXPECT_EQ(ops().p256Ecdh(state(), test::key(priv), test::key(peer), test::out(secret)), kProviderFailed);
}

// ECDH computes on the scalar of an account-form key and parses a key in any other DER form:
// both give OpenSSL's own secret and refuse the same peer points.
TEST_F(ProviderTest, EcdhAgreesForAccountAndOtherDerFormsOfOneKey) {
    Bytes priv, pub, peerPriv, peerPub;
    generate(priv, pub);
    generate(peerPriv, peerPub);
    // Parsed by OpenSSL without the core, so that the scalar, the second encoding and the expected
    // secret all come from outside the code under test.
    const test::reference::Pkey parsed = test::reference::privateKey(priv.data(), priv.size());
    ASSERT_NE(parsed, nullptr);
    BIGNUM* d = nullptr;
    // With d null, OpenSSL allocates the number and the caller owns it, hence the clearing free
    // below, which also erases the private scalar.
    ASSERT_EQ(EVP_PKEY_get_bn_param(parsed.get(), "priv", &d), 1);
    Bytes scalar(32);
    // The padded form keeps leading zero bytes. A scalar that happens to be short would otherwise
    // fill fewer than 32 bytes and not match the fixed-width account form.
    ASSERT_EQ(BN_bn2binpad(d, scalar.data(), 32), 32);
    BN_clear_free(d);
    // Rebuilding the generated key from its scalar shows that it is in the account form, so the
    // loop below really covers two different encodings of one key.
    ASSERT_EQ(test::accountPrivateKeyFromScalar(scalar), priv);
    // The same key as OpenSSL's own PKCS#8 encoding, which carries the public point too.
    unsigned char* encoded = nullptr;
    // A null output pointer makes OpenSSL allocate the buffer, which is copied into otherForm and
    // then released with OPENSSL_free.
    const int length = i2d_PrivateKey(parsed.get(), &encoded);
    ASSERT_GT(length, 0);
    const Bytes otherForm(encoded, encoded + length);
    OPENSSL_free(encoded);
    ASSERT_NE(otherForm, priv);

    const test::reference::Pkey peer = test::reference::publicKey(peerPub.data());
    const Bytes expected = test::reference::ecdh(parsed.get(), peer.get());
    // The reference returns an empty buffer when it fails, so this separates a broken reference
    // from a wrong secret.
    ASSERT_EQ(expected.size(), 32u);
    const Bytes p = fromHex("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
    Bytes xIsP = fromHex("04");
    xIsP.insert(xIsP.end(), p.begin(), p.end());
    xIsP.insert(xIsP.end(), peerPub.begin() + 33, peerPub.end());
    Bytes offCurve = peerPub;
    offCurve[64] ^= 1;
    for (const Bytes* key : std::initializer_list<const Bytes*>{&priv, &otherForm}) {
        Bytes secret(32);
        ASSERT_EQ(ops().p256Ecdh(state(), test::key(*key), test::key(peerPub), test::out(secret)), kProviderOk);
        EXPECT_EQ(secret, expected);
        for (const Bytes* bad : std::initializer_list<const Bytes*>{&xIsP, &offCurve}) {
            // Both key forms must refuse these points with the same status, so a caller can't tell
            // from the result how the key was encoded.
            EXPECT_EQ(ops().p256Ecdh(state(), test::key(*key), test::key(*bad), test::out(secret)), kProviderFailed);
        }
    }
}

// The answer comes through the last argument, while the status only says whether the comparison
// could be made: unequal inputs still give kProviderOk. Two empty inputs count as equal.
TEST_F(ProviderTest, ConstantTimeEqualsCases) {
    const Bytes a = test::fromText("abc"), b = test::fromText("abd"), longer = test::fromText("abcd");
    int equal = -1;
    EXPECT_EQ(ops().constantTimeEquals(state(), span({}), span({}), &equal), kProviderOk);
    EXPECT_EQ(equal, 1);
    // Different lengths never read the bytes: null data is fine.
    EXPECT_EQ(ops().constantTimeEquals(state(), CryptoByteSpan{nullptr, 3}, CryptoByteSpan{nullptr, 4}, &equal),
              kProviderOk);
    EXPECT_EQ(equal, 0);
    EXPECT_EQ(ops().constantTimeEquals(state(), span(a), span(a), &equal), kProviderOk);
    EXPECT_EQ(equal, 1);
    EXPECT_EQ(ops().constantTimeEquals(state(), span(a), span(b), &equal), kProviderOk);
    EXPECT_EQ(equal, 0);
    EXPECT_EQ(ops().constantTimeEquals(state(), span(a), span(longer), &equal), kProviderOk);
    EXPECT_EQ(equal, 0);
    EXPECT_EQ(ops().constantTimeEquals(state(), span(a), span(a), nullptr), kProviderFailed);
    // Here both lengths are 3, so the bytes would have to be read, and the null pointer that was
    // fine with unequal lengths is refused.
    EXPECT_EQ(ops().constantTimeEquals(state(), CryptoByteSpan{nullptr, 3}, span(a), &equal), kProviderFailed);
}

TEST_F(ProviderTest, Ed25519SlotRefusesMalformedArguments) {
    // RFC 8032, section 7.1, TEST 1: the empty message.
    const Bytes key = fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const Bytes signature = fromHex(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
        "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    int invalid = -1;
    ASSERT_EQ(ops().ed25519Verify(state(), span(key), span({}), span(signature), &invalid), kProviderOk);
    EXPECT_EQ(invalid, 0);
    // The signature is for the empty message, so a single added byte must make it invalid.
    const Bytes one = {0x01};
    EXPECT_EQ(ops().ed25519Verify(state(), span(key), span(one), span(signature), &invalid), kProviderOk);
    EXPECT_EQ(invalid, 1);
    const Bytes shortKey(key.begin(), key.end() - 1), shortSignature(signature.begin(), signature.end() - 1);
    // Set to 0, the value for a valid signature, so that the 1 expected below proves the slot
    // wrote the flag itself.
    invalid = 0;
    // A key or signature of the wrong length counts as an invalid signature, not as a failed call;
    // the AES-GCM slots, by contrast, fail on a short key.
    EXPECT_EQ(ops().ed25519Verify(state(), span(shortKey), span({}), span(signature), &invalid), kProviderOk);
    EXPECT_EQ(invalid, 1);
    invalid = 0;
    EXPECT_EQ(ops().ed25519Verify(state(), span(key), span({}), span(shortSignature), &invalid), kProviderOk);
    EXPECT_EQ(invalid, 1);
    EXPECT_EQ(ops().ed25519Verify(state(), span(key), span({}), span(signature), nullptr), kProviderFailed);
    CryptoProviderState notReady = 0;
    invalid = 0;
    // The call fails and still sets the flag to 1, so a caller that looks only at the flag does
    // not take the signature as valid.
    EXPECT_EQ(ops().ed25519Verify(&notReady, span(key), span({}), span(signature), &invalid), kProviderFailed);
    EXPECT_EQ(invalid, 1);
}

TEST_F(ProviderTest, SlotsRefuseAReleasedOrMissingState) {
    CryptoProviderState notReady = 0;
    Bytes buffer(16);
    EXPECT_EQ(ops().randomBytes(&notReady, test::out(buffer)), kProviderFailed);
    EXPECT_EQ(ops().randomBytes(nullptr, test::out(buffer)), kProviderFailed);
    int equal = 0;
    // Two empty inputs are equal when the state is ready, so this failure can only come from the
    // state.
    EXPECT_EQ(ops().constantTimeEquals(&notReady, span({}), span({}), &equal), kProviderFailed);
    // Wiping needs no ready state.
    Bytes secret(8, 0xEE);
    // Erasing secrets has to work during teardown as well, when the state may already be released.
    ops().wipe(&notReady, test::out(secret));
    EXPECT_EQ(secret, Bytes(8, 0));
}

// Separates the caller's mistakes from the provider's: a zero length, a null buffer and a null
// context are invalid arguments, while a context whose provider is empty gives the provider
// failure.
TEST(CryptoRandomBytes, StatusCodes) {
    test::ContextPtr ctx = test::makeContext();
    std::uint8_t buffer[32] = {};
    EXPECT_EQ(cryptoRandomBytes(ctx.get(), buffer, 0), kRandomInvalidArgument);
    EXPECT_EQ(cryptoRandomBytes(ctx.get(), nullptr, 4), kRandomInvalidArgument);
    EXPECT_EQ(cryptoRandomBytes(nullptr, buffer, 4), kRandomInvalidArgument);
    test::EmptyProviderContext empty;
    EXPECT_EQ(cryptoRandomBytes(&empty.ctx, buffer, 4), kRandomProviderFailed);
    EXPECT_EQ(cryptoRandomBytes(ctx.get(), buffer, sizeof buffer), kRandomOk);
    std::uint8_t second[32] = {};
    ASSERT_EQ(cryptoRandomBytes(ctx.get(), second, sizeof second), kRandomOk);
    // Two independent 32-byte draws match with a chance of 1 in 2^256, so equal buffers would mean
    // the output is fixed or was never written.
    EXPECT_NE(std::memcmp(buffer, second, sizeof buffer), 0);
}

TEST(CryptoCoreError, AllocatedAndSharedObjects) {
    CryptoCoreError* error = cryptoCoreErrorCreate(kErrorInvalidInput, "invalid input");
    ASSERT_NE(error, nullptr);
    // An error made by cryptoCoreErrorCreate is not shared, so the one who created it releases it
    // with cryptoCoreErrorFree, which also accepts null.
    EXPECT_FALSE(cryptoCoreErrorIsShared(error));
    EXPECT_EQ(error->code, kErrorInvalidInput);
    EXPECT_STREQ(error->message, "invalid input");
    cryptoCoreErrorFree(error);
    cryptoCoreErrorFree(nullptr);
}

// The two directions agree on 0, 1 and 7 and part above that: 8 passes only inbound, and 9 becomes
// 11 inbound but 0 outbound. The values 10 and -1 give 0 both ways, so a 0 from the mapping does
// not prove that the input was 0.
TEST(DirectStatusMapping, PublicNumbers) {
    const struct {
        int in, inbound, outbound;
    } cases[] = {{0, 0, 0}, {1, 1, 1}, {7, 7, 7}, {8, 8, 0}, {9, 11, 0}, {10, 0, 0}, {-1, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(directInboundStatusPublic(c.in), c.inbound) << c.in;
        EXPECT_EQ(directOutboundStatusPublic(c.in), c.outbound) << c.in;
    }
}

}  // namespace
}  // namespace vesk::crypto
