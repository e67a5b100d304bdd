/*
 * Checks the JSON text form of a sender header, which carries an uncompressed P-256 public key and
 * a DER signature, both in base64. The fixture builds one genuine header and its expected text;
 * the tests write it, parse it back, and feed damaged variants to both directions. Signatures are
 * never verified here, only their form. On refusal the parser must clear its output struct, and
 * the writer its text buffer, so no test accepts half-filled results.
 */
#include "crypto/sender_header.h"

#include "account_seal_fixture.h"
#include "crypto/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vesk::crypto::test {
namespace {

// Looks at the raw bytes of the struct, so any padding and the unused end of the signature field
// have to be zero too.
bool allZero(const SenderHeader& header) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&header);
    return std::all_of(p, p + sizeof header, [](std::uint8_t b) { return b == 0; });
}

class SenderHeaderTest : public ::testing::Test {
protected:
    // The ephemeral key is simply the account's encryption public key, and the signature covers an
    // arbitrary text, since only their encoding matters to these tests.
    void SetUp() override {
        ASSERT_NE(ctx_, nullptr);
        AccountKeyPairs keys = deriveAccountKeys(ctx_.get(), 0x33);
        std::memcpy(header_.ephemeralPublicKey, keys.encryption.publicKey, 65);
        // Below 72 bytes, so a lax form of the signature still fits the field.
        do {
            // Relies on signing being randomised: each round gives new r and s values, and so
            // perhaps another length, until one is shorter than 72. A 71-byte signature with a
            // byte appended is then 72 and cannot be refused for its size alone.
            ASSERT_EQ(accountSign(ctx_.get(), bytesOf(keys.signing.privateKey, 67), textSpan(std::string("copy")),
                                  header_.senderSignature, &header_.senderSignatureLength),
                      kCryptoOk);
        } while (header_.senderSignatureLength == 72);
        accountKeysWipe(&keys);
        keyText_ = base64Encode(header_.ephemeralPublicKey, 65);
        signatureText_ = base64Encode(header_.senderSignature, header_.senderSignatureLength);
    }

    // This is the exact text the writer must produce: key first, no spaces.
    std::string text(const std::string& key, const std::string& signature) const {
        return "{\"ephemeralPublicKey\":\"" + key + "\",\"senderSignature\":\"" + signature + "\"}";
    }

    ContextPtr ctx_ = makeContext();
    SenderHeader header_{};
    std::string keyText_;
    std::string signatureText_;
};

TEST_F(SenderHeaderTest, WriteThenParse) {
    char out[kSenderHeaderTextCapacity];
    std::size_t length = 0;
    ASSERT_EQ(senderHeaderWrite(&header_, out, &length), kCryptoOk);
    EXPECT_EQ(std::string(out, length), text(keyText_, signatureText_));
    EXPECT_EQ(out[length], '\0');

    SenderHeader parsed;
    ASSERT_EQ(senderHeaderParse(CryptoByteSpan{reinterpret_cast<const std::uint8_t*>(out), length}, &parsed), kCryptoOk);
    // Compares the whole struct, so the signature field has to match beyond the stated length as
    // well.
    EXPECT_EQ(std::memcmp(&parsed, &header_, sizeof parsed), 0);
}

// The parser is more lenient than the writer: it takes the members in either order, with spaces
// around the separators and a newline at the end.
TEST_F(SenderHeaderTest, SignatureFirstParses) {
    const std::string reversed =
        "{\"senderSignature\" : \"" + signatureText_ + "\" , \"ephemeralPublicKey\":\"" + keyText_ + "\"}\n";
    SenderHeader parsed;
    ASSERT_EQ(senderHeaderParse(textSpan(reversed), &parsed), kCryptoOk);
    EXPECT_EQ(std::memcmp(&parsed, &header_, sizeof parsed), 0);
}

TEST_F(SenderHeaderTest, RefusedTexts) {
    Bytes key(header_.ephemeralPublicKey, header_.ephemeralPublicKey + 65);
    Bytes prefix02 = key;
    prefix02[0] = 0x02;
    Bytes r, s;
    // Splits the genuine signature so that the malformed variants can be rebuilt from valid
    // numbers, leaving the encoding as the only thing wrong.
    derParts(header_.senderSignature, r, s);
    const std::string valid = text(keyText_, signatureText_);
    // In the trailing-byte row, `b[1] += 1` raises the outer DER length to cover the added byte,
    // so a check of that length alone would pass. The 513-byte row is the valid text padded with
    // spaces.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"third member", valid.substr(0, valid.size() - 1) + ",\"x\":\"y\"}"},
        {"missing signature", "{\"ephemeralPublicKey\":\"" + keyText_ + "\"}"},
        {"repeated key", "{\"ephemeralPublicKey\":\"" + keyText_ + "\",\"ephemeralPublicKey\":\"" + keyText_ + "\"}"},
        {"key of 64 bytes", text(base64Encode(Bytes(key.begin(), key.end() - 1)), signatureText_)},
        {"key beginning 0x02", text(base64Encode(prefix02), signatureText_)},
        {"signature with needless zero", text(keyText_, base64Encode(withNeedlessZero(derSignature(r, s))))},
        {"signature with trailing byte",
         text(keyText_, base64Encode([&] { Bytes b = derSignature(r, s); b.push_back(0); b[1] += 1; return b; }()))},
        {"signature as number", "{\"ephemeralPublicKey\":\"" + keyText_ + "\",\"senderSignature\":12}"},
        {"513 bytes", valid + std::string(513 - valid.size(), ' ')},
        {"empty", ""},
    };
    for (const auto& [name, input] : cases) {
        SenderHeader parsed;
        // Filled with a non-zero pattern first, so zeros afterwards can only come from the parser.
        std::memset(&parsed, 0xA5, sizeof parsed);
        EXPECT_EQ(senderHeaderParse(textSpan(input), &parsed), kCryptoInvalidInput) << name;
        EXPECT_TRUE(allZero(parsed)) << name;
    }
    SenderHeader parsed;
    // The same padding up to 512 bytes parses, so the 513-byte row above fails for its length and
    // not for its trailing spaces.
    EXPECT_EQ(senderHeaderParse(textSpan(valid + std::string(512 - valid.size(), ' ')), &parsed), kCryptoOk);
}

TEST_F(SenderHeaderTest, WriteRefusesMalformedHeaders) {
    char out[kSenderHeaderTextCapacity];
    std::size_t length = 0;
    SenderHeader badKey = header_;
    badKey.ephemeralPublicKey[0] = 0x03;
    EXPECT_EQ(senderHeaderWrite(&badKey, out, &length), kCryptoInvalidInput);

    SenderHeader noSignature = header_;
    noSignature.senderSignatureLength = 0;
    EXPECT_EQ(senderHeaderWrite(&noSignature, out, &length), kCryptoInvalidInput);

    SenderHeader overLong = header_;
    // One more than the 72 bytes a P-256 signature in DER can reach.
    overLong.senderSignatureLength = 73;
    EXPECT_EQ(senderHeaderWrite(&overLong, out, &length), kCryptoInvalidInput);
    EXPECT_EQ(length, 0u);
    // `out` was never initialised, so the zeros have to be written by the refusing calls, over the
    // full capacity.
    EXPECT_TRUE(std::all_of(out, out + sizeof out, [](char c) { return c == 0; }));
}

}  // namespace
}  // namespace vesk::crypto::test
