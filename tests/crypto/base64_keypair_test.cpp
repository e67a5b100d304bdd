// Base64 helpers and fresh P-256 key pairs.
#include "crypto/base64.h"
#include "crypto/keypair.h"
#include "crypto_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::crypto {
namespace {

using test::Bytes;

// The two flags part company in one row, "QR==": Q is 16 (010000) and R is 17 (010001), so the
// byte is 0x41 either way, but R's last bit is dropped and the text is not canonical.
TEST(Base64, StrictDecodingTable) {
    const struct {
        std::string text;
        bool decodes;
        bool canonical;
        Bytes bytes;
    } cases[] = {
        {"QQ==", true, true, {0x41}},
        {"QR==", true, false, {0x41}},  // unused low bits set
        {"QUI=", true, true, {0x41, 0x42}},
        {"QUJD", true, true, {0x41, 0x42, 0x43}},
        {"+/+/", true, true, {0xFB, 0xFF, 0xBF}},
        {"", false, false, {}},
        {"QQ=", false, false, {}},          // not a multiple of four
        {"QQ=Q", false, false, {}},         // padding inside
        {"QUJD=Q==", false, false, {}},     // fifth character "=" though it ends in "=="
        {"QQ==QUJD", false, false, {}},     // padding before the last group
        {"====", false, false, {}},         // no byte at all
        {"QU-D", false, false, {}},         // URL-safe alphabet refused
        {"QU D", false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts with one byte in it, so a row that expects no bytes shows that a refusal empties
        // the output instead of leaving the old contents.
        Bytes out{0xFF};
        EXPECT_EQ(base64DecodeToBytes(c.text, out), c.decodes);
        EXPECT_EQ(out, c.bytes);
        EXPECT_EQ(base64IsCanonical(c.text), c.canonical);
    }
}

TEST(Base64, LengthLimitAndExactLength) {
    // Both lengths are multiples of four and 'A' is a valid symbol, so the refusal of 65540 can
    // come from the length alone.
    const std::string atLimit(65536, 'A');
    const std::string overLimit(65540, 'A');
    Bytes out;
    EXPECT_TRUE(base64DecodeToBytes(atLimit, out));
    // The call before left 49152 bytes in out (65536 / 4 * 3), so the empty check that follows
    // proves they were dropped.
    EXPECT_FALSE(base64DecodeToBytes(overLimit, out));
    EXPECT_TRUE(out.empty());

    const Bytes key(32, 0x5A);
    const std::string text = base64Encode(key);
    EXPECT_TRUE(base64DecodeExact(text, 32, out));
    EXPECT_EQ(out, key);
    // The text holds 32 bytes and 31 are asked for. A wrong length is refused outright, with no
    // truncation, and the key decoded just before is cleared from out.
    EXPECT_FALSE(base64DecodeExact(text, 31, out));
    EXPECT_TRUE(out.empty());
}

TEST(Base64, EncodeRoundTripsEveryTailLength) {
    // Lengths 1 to 7 give tails of one, two and no bytes beyond full groups of three, after none,
    // one and two such groups.
    for (std::size_t n = 1; n <= 7; ++n) {
        Bytes bytes(n);
        // The cast wraps modulo 256: i = 1 gives 240 + 37 = 277, stored as 21. Neighbouring bytes
        // differ, so swapped or repeated bytes would show in the comparison.
        for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(0xF0 + i * 37);
        const std::string text = base64Encode(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        Bytes back;
        EXPECT_TRUE(base64DecodeExact(text, n, back));
        EXPECT_EQ(back, bytes);
        std::size_t length = 0;
        EXPECT_TRUE(base64DecodedLength(text.c_str(), &length));
        EXPECT_EQ(length, n);
        Bytes into(n);
        EXPECT_TRUE(base64DecodeInto(text.c_str(), into.data(), into.size()));
        EXPECT_EQ(into, bytes);
        // The size passed has to equal the decoded length; one byte too many is refused just like
        // one too few.
        EXPECT_FALSE(base64DecodeInto(text.c_str(), into.data(), into.size() + 1));
    }
}

TEST(Base64, NulTerminatedLengthRules) {
    std::size_t length = 0;
    EXPECT_TRUE(base64DecodedLength("QQ==", &length));
    EXPECT_EQ(length, 1u);
    EXPECT_TRUE(base64DecodedLength("QR==", &length));  // unused bits are accepted here
    // Four characters, so the multiple-of-four rule holds; the text is refused because nothing but
    // padding is there. "Q=Q=" below also has four, with a symbol after the first "=".
    EXPECT_FALSE(base64DecodedLength("====", &length));
    EXPECT_FALSE(base64DecodedLength("", &length));
    EXPECT_FALSE(base64DecodedLength("QQ=", &length));
    EXPECT_FALSE(base64DecodedLength("Q=Q=", &length));
    EXPECT_FALSE(base64DecodedLength(nullptr, &length));
}

// Every reader of the one Base64 takes the same shape; they differ only in the canonical rule
// (unused bits zero) and in the length cap of the text-string forms. Each row is read by all.
TEST(Base64, ReadersShareTheShapeAndDifferInTheirOwnRules) {
    // The length column is arithmetic on the text and is filled for refused rows too: length / 4 *
    // 3, less one for each "=" among the last two characters. "QQ=Q" gives 3 - 1 = 2 although no
    // reader decodes it.
    const struct {
        std::string text;
        bool shaped;
        bool canonical;
        std::size_t length;
    } cases[] = {
        {"QQ==", true, true, 1},
        {"QR==", true, false, 1},   // 4 unused bits, one set
        {"QUI=", true, true, 2},
        {"QUJ=", true, false, 2},   // 2 unused bits, one set
        {"QUJD", true, true, 3},
        {"QQ=Q", false, false, 2},  // padding inside
        {"Q===", false, false, 1},
        {"====", false, false, 1},
        {"QU_D", false, false, 3},  // URL-safe alphabet
        {std::string(96, 'A'), true, true, 72},
        {std::string(100, 'A'), true, true, 75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64PaddedLength(c.text), c.length);
        Bytes out;
        EXPECT_EQ(base64DecodeToBytes(c.text, out), c.shaped);
        std::size_t length = 0;
        EXPECT_EQ(base64DecodedLength(c.text.c_str(), &length), c.shaped);
        // Sized to the expected length, because this reader demands an exact fit. A refusal in
        // this loop therefore comes from the shape of the text and not from the buffer.
        Bytes into(c.length);
        EXPECT_EQ(base64DecodeInto(c.text.c_str(), into.data(), into.size()), c.shaped);
        EXPECT_EQ(base64IsCanonical(c.text), c.canonical);
        Bytes exact;
        // Follows the canonical column, not the shaped one: "QR==" has the right length and
        // decodes elsewhere, yet the exact form refuses it for its unused bit.
        EXPECT_EQ(base64DecodeExact(c.text, c.length, exact), c.canonical);
        // One byte larger than needed, so capacity cannot cause a refusal, and filled with 0xEE so
        // that any write on a refused text is visible.
        Bytes fixed(c.length + 1, 0xEE);
        std::size_t fixedLength = 0;
        EXPECT_EQ(base64DecodeCanonical(c.text.data(), c.text.size(), fixed.data(), fixed.size(), &fixedLength),
                  c.canonical);
        if (c.canonical) {
            EXPECT_EQ(fixedLength, c.length);
            EXPECT_EQ(Bytes(fixed.begin(), fixed.begin() + static_cast<std::ptrdiff_t>(c.length)), exact);
        } else {
            EXPECT_EQ(fixed, Bytes(c.length + 1, 0xEE));  // written only on success
        }
    }

    // The text-string forms stop at kBase64MaxTextLength characters; the NUL-terminated forms
    // have no cap of their own.
    const std::string overCap(kBase64MaxTextLength + 4, 'A');
    Bytes out;
    EXPECT_FALSE(base64DecodeToBytes(overCap, out));
    EXPECT_FALSE(base64IsCanonical(overCap));
    // As many bytes as the text has characters, more than the three quarters a decode needs, which
    // leaves the cap as the reason for the refusal.
    Bytes big(overCap.size());
    std::size_t length = 0;
    EXPECT_FALSE(base64DecodeCanonical(overCap.data(), overCap.size(), big.data(), big.size(), &length));
    EXPECT_TRUE(base64DecodedLength(overCap.c_str(), &length));
    EXPECT_EQ(length, overCap.size() / 4 * 3);

    // Capacity: the fixed-buffer form takes up to its capacity, the NUL-terminated one exactly it.
    std::uint8_t two[2] = {};
    // "QUJD" needs three bytes and the buffer has two. The one-byte "QQ==" fits this form below,
    // but the same buffer is too large for base64DecodeInto.
    EXPECT_FALSE(base64DecodeCanonical("QUJD", 4, two, sizeof two, &length));
    EXPECT_TRUE(base64DecodeCanonical("QQ==", 4, two, sizeof two, &length));
    EXPECT_EQ(length, 1u);
    EXPECT_FALSE(base64DecodeInto("QQ==", two, sizeof two));
}

TEST(Base64, FixedBufferEncodingMatchesTheStringForm) {
    // Zero is included: empty input gives an empty text that still needs one character for the
    // terminating zero, so capacity 1 succeeds and capacity 0 fails. Five bytes give eight
    // characters plus the zero, well inside out.
    for (std::size_t n = 0; n <= 5; ++n) {
        const Bytes bytes(n, 0xC3);
        const std::string text = base64Encode(bytes);
        char out[16];
        std::size_t length = 0;
        ASSERT_TRUE(base64EncodeText(bytes.data(), n, out, text.size() + 1, &length)) << n;
        EXPECT_EQ(std::string(out, length), text) << n;
        EXPECT_EQ(out[length], '\0') << n;
        EXPECT_FALSE(base64EncodeText(bytes.data(), n, out, text.size(), &length)) << n;  // no room for the zero
    }
}

// Gives a test its own context, released by the smart pointer. Generated pairs are not held by the
// fixture, so the test that makes one has to pass it to keypairFree.
class KeypairTest : public ::testing::Test {
protected:
    test::ContextPtr ctx = test::makeContext();
};

TEST_F(KeypairTest, GeneratedPairMatchesAndAnotherDoesNot) {
    KeypairResult a = keypairGenerate(ctx.get());
    KeypairResult b = keypairGenerate(ctx.get());
    ASSERT_EQ(a.status, kCryptoOk);
    ASSERT_EQ(b.status, kCryptoOk);
    // 0x04 marks an uncompressed point: one prefix byte and two 32-byte coordinates, hence the 65
    // used for the public key throughout.
    EXPECT_EQ(a.publicKey[0], 0x04);
    EXPECT_GT(a.privateKeyLength, 0u);
    EXPECT_LE(a.privateKeyLength, kKeypairPrivateMax);

    EXPECT_EQ(keypairMatches(ctx.get(), byteSpan(a.publicKey, 65), byteSpan(a.privateKey, a.privateKeyLength),
                             CryptoKeyLifetime::kEphemeral), kCryptoOk);
    // Both halves are well formed but come from different pairs, so the answer is a mismatch and
    // not invalid input.
    EXPECT_EQ(keypairMatches(ctx.get(), byteSpan(b.publicKey, 65), byteSpan(a.privateKey, a.privateKeyLength),
                             CryptoKeyLifetime::kEphemeral),
              kCryptoMismatch);

    const std::string pubA = base64Encode(a.publicKey, 65), privA = base64Encode(a.privateKey, a.privateKeyLength);
    const std::string pubB = base64Encode(b.publicKey, 65);
    EXPECT_TRUE(keypairMatchesBase64(ctx.get(), pubA.c_str(), privA.c_str(), CryptoKeyLifetime::kEphemeral));
    EXPECT_FALSE(keypairMatchesBase64(ctx.get(), pubB.c_str(), privA.c_str(), CryptoKeyLifetime::kEphemeral));
    // "QQ==" is valid Base64 for a single byte, so this fails on the key length. The bool result
    // does not tell it apart from the mismatch above.
    EXPECT_FALSE(keypairMatchesBase64(ctx.get(), "QQ==", privA.c_str(), CryptoKeyLifetime::kEphemeral));
    EXPECT_TRUE(keypairBase64ShapeValid(pubA.c_str(), privA.c_str()));
    // The shape check takes no context and looks at the texts alone; with the two swapped, neither
    // has the form its position requires.
    EXPECT_FALSE(keypairBase64ShapeValid(privA.c_str(), pubA.c_str()));

    // Freeing also resets the struct, so no pointer to released key bytes stays behind. A null
    // argument is accepted and does nothing the test has to prepare for.
    keypairFree(&a);
    EXPECT_EQ(a.privateKey, nullptr);
    EXPECT_EQ(a.privateKeyLength, 0u);
    EXPECT_EQ(a.status, 0);
    keypairFree(&b);
    keypairFree(nullptr);
}

TEST_F(KeypairTest, MatchRefusesBadShapesBeforeTheProvider) {
    KeypairResult a = keypairGenerate(ctx.get());
    ASSERT_EQ(a.status, kCryptoOk);
    const Bytes oversized(513, 1);
    // In the next three calls one argument is malformed and the other is good: an oversized
    // private key, a public key one byte short, and an empty private key.
    EXPECT_EQ(keypairMatches(ctx.get(), byteSpan(a.publicKey, 65), test::span(oversized),
                             CryptoKeyLifetime::kEphemeral), kCryptoInvalidInput);
    EXPECT_EQ(keypairMatches(ctx.get(), byteSpan(a.publicKey, 64), byteSpan(a.privateKey, a.privateKeyLength),
                             CryptoKeyLifetime::kEphemeral),
              kCryptoInvalidInput);
    EXPECT_EQ(keypairMatches(ctx.get(), byteSpan(a.publicKey, 65), CryptoByteSpan{nullptr, 0},
                             CryptoKeyLifetime::kEphemeral), kCryptoInvalidInput);
    // The same well-formed pair with no provider functions gives a different status, so callers
    // can tell bad input from a provider that cannot work.
    test::EmptyProviderContext empty;
    EXPECT_EQ(keypairMatches(&empty.ctx, byteSpan(a.publicKey, 65), byteSpan(a.privateKey, a.privateKeyLength),
                             CryptoKeyLifetime::kEphemeral),
              kCryptoProviderFailed);
    EXPECT_EQ(keypairGenerate(&empty.ctx).status, kCryptoProviderFailed);
    keypairFree(&a);
}

}  // namespace
}  // namespace vesk::crypto
