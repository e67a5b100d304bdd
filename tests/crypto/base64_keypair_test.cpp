// Base64 helpers and fresh P-256 key pairs.
#include "crypto/base64.h"
#include "crypto/keypair.h"
#include "crypto_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::crypto {
namespace {

using test::Bytes;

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
        Bytes out{0xFF};
        EXPECT_EQ(base64DecodeToBytes(c.text, out), c.decodes);
        EXPECT_EQ(out, c.bytes);
        EXPECT_EQ(base64IsCanonical(c.text), c.canonical);
    }
}

TEST(Base64, LengthLimitAndExactLength) {
    const std::string atLimit(65536, 'A');
    const std::string overLimit(65540, 'A');
    Bytes out;
    EXPECT_TRUE(base64DecodeToBytes(atLimit, out));
    EXPECT_FALSE(base64DecodeToBytes(overLimit, out));
    EXPECT_TRUE(out.empty());

    const Bytes key(32, 0x5A);
    const std::string text = base64Encode(key);
    EXPECT_TRUE(base64DecodeExact(text, 32, out));
    EXPECT_EQ(out, key);
    EXPECT_FALSE(base64DecodeExact(text, 31, out));
    EXPECT_TRUE(out.empty());
}

TEST(Base64, EncodeRoundTripsEveryTailLength) {
    for (std::size_t n = 1; n <= 7; ++n) {
        Bytes bytes(n);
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
        EXPECT_FALSE(base64DecodeInto(text.c_str(), into.data(), into.size() + 1));
    }
}

TEST(Base64, NulTerminatedLengthRules) {
    std::size_t length = 0;
    EXPECT_TRUE(base64DecodedLength("QQ==", &length));
    EXPECT_EQ(length, 1u);
    EXPECT_TRUE(base64DecodedLength("QR==", &length));  // unused bits are accepted here
    EXPECT_FALSE(base64DecodedLength("====", &length));
    EXPECT_FALSE(base64DecodedLength("", &length));
    EXPECT_FALSE(base64DecodedLength("QQ=", &length));
    EXPECT_FALSE(base64DecodedLength("Q=Q=", &length));
    EXPECT_FALSE(base64DecodedLength(nullptr, &length));
}

class KeypairTest : public ::testing::Test {
protected:
    test::ContextPtr ctx = test::makeContext();
};

TEST_F(KeypairTest, GeneratedPairMatchesAndAnotherDoesNot) {
    KeypairResult a = keypairGenerate(ctx.get());
    KeypairResult b = keypairGenerate(ctx.get());
    ASSERT_EQ(a.status, kCryptoOk);
    ASSERT_EQ(b.status, kCryptoOk);
    EXPECT_EQ(a.publicKey[0], 0x04);
    EXPECT_GT(a.privateKeyLength, 0u);
    EXPECT_LE(a.privateKeyLength, kKeypairPrivateMax);

    EXPECT_EQ(keypairMatches(ctx.get(), byteSpan(a.publicKey, 65), byteSpan(a.privateKey, a.privateKeyLength)), kCryptoOk);
    EXPECT_EQ(keypairMatches(ctx.get(), byteSpan(b.publicKey, 65), byteSpan(a.privateKey, a.privateKeyLength)),
              kCryptoMismatch);

    const std::string pubA = base64Encode(a.publicKey, 65), privA = base64Encode(a.privateKey, a.privateKeyLength);
    const std::string pubB = base64Encode(b.publicKey, 65);
    EXPECT_NE(keypairMatchesBase64(ctx.get(), pubA.c_str(), privA.c_str()), 0);
    EXPECT_EQ(keypairMatchesBase64(ctx.get(), pubB.c_str(), privA.c_str()), 0);
    EXPECT_EQ(keypairMatchesBase64(ctx.get(), "QQ==", privA.c_str()), 0);
    EXPECT_EQ(keypairBase64ShapeValid(pubA.c_str(), privA.c_str()), 1);
    EXPECT_EQ(keypairBase64ShapeValid(privA.c_str(), pubA.c_str()), 0);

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
    EXPECT_EQ(keypairMatches(ctx.get(), byteSpan(a.publicKey, 65), test::span(oversized)), kCryptoInvalidInput);
    EXPECT_EQ(keypairMatches(ctx.get(), byteSpan(a.publicKey, 64), byteSpan(a.privateKey, a.privateKeyLength)),
              kCryptoInvalidInput);
    EXPECT_EQ(keypairMatches(ctx.get(), byteSpan(a.publicKey, 65), CryptoByteSpan{nullptr, 0}), kCryptoInvalidInput);
    test::EmptyProviderContext empty;
    EXPECT_EQ(keypairMatches(&empty.ctx, byteSpan(a.publicKey, 65), byteSpan(a.privateKey, a.privateKeyLength)),
              kCryptoProviderFailed);
    EXPECT_EQ(keypairGenerate(&empty.ctx).status, kCryptoProviderFailed);
    keypairFree(&a);
}

}  // namespace
}  // namespace vesk::crypto
