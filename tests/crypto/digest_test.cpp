// SHA-256 against the FIPS 180-2 vectors, one-shot and fed in pieces.
#include "crypto/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::crypto {
namespace {

// The array reference fixes the length at compile time, so each digest gives two characters per
// byte. The high nibble goes first: 0xBA becomes "ba".
std::string hexOf(const std::uint8_t (&digest)[kSha256DigestLength]) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : digest) {
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 0x0F]);
    }
    return text;
}

TEST(Sha256Digest, MatchesTheStandardVectors) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) {
        std::uint8_t digest[kSha256DigestLength];
        // The first case passes a zero length, which is valid input and has a digest of its own.
        // It differs from the null span with length 1 below, which is refused.
        ASSERT_TRUE(sha256Digest(byteSpan(c.input.data(), c.input.size()), digest));
        EXPECT_EQ(hexOf(digest), c.digest);
    }
    std::uint8_t digest[kSha256DigestLength];
    EXPECT_FALSE(sha256Digest(CryptoByteSpan{nullptr, 1}, digest)) << "null data with a length";
}

// Fed in pieces of any split, the stream gives the one-shot digest, and starts over after finish.
TEST(Sha256Stream, PiecesGiveTheOneShotDigest) {
    const std::string input = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const char* expected = "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
    Sha256Stream stream;
    // The input has 56 bytes, so the splits 0 and 56 leave one of the two updates empty, and 55
    // leaves a single byte for the second. One stream serves every round, which works only because
    // finish resets it.
    for (const std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{55}, input.size()}) {
        ASSERT_TRUE(stream.update(byteSpan(input.data(), split)));
        ASSERT_TRUE(stream.update(byteSpan(input.data() + split, input.size() - split)));
        std::uint8_t digest[kSha256DigestLength];
        ASSERT_TRUE(stream.finish(digest));
        EXPECT_EQ(hexOf(digest), expected) << split;
    }
    EXPECT_FALSE(stream.update(CryptoByteSpan{nullptr, 1}));
    EXPECT_FALSE(stream.update(byteSpan(input.data(), input.size()))) << "a failed stream stays failed";
    std::uint8_t digest[kSha256DigestLength];
    EXPECT_FALSE(stream.finish(digest)) << "a failed stream answers no digest";
    // The refused finish leaves zeros in the buffer, and 32 zero bytes print as 64 '0' characters.
    EXPECT_EQ(hexOf(digest), std::string(64, '0'));
    // Nothing was fed since the reset, so this is the digest of empty input.
    ASSERT_TRUE(stream.finish(digest)) << "finish started it over";
    EXPECT_EQ(hexOf(digest), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace vesk::crypto
