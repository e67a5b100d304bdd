// Account master, deterministic account key pairs, recovery key text and media identity key.
#include "crypto/account/account_keys.h"
#include "crypto_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vesk::crypto {
namespace {

using test::Bytes;
using test::fromHex;

// GoogleTest builds a new fixture object for each test, so no test inherits a context that another
// has used.
class AccountKeysTest : public ::testing::Test {
protected:
    test::ContextPtr ctx = test::makeContext();
};

TEST_F(AccountKeysTest, DerivationIsDeterministicAndThePairsDiffer) {
    // A fixed master of 32 different bytes. Two derivations from it must agree in the whole
    // result, status included, while the encryption and signing pairs within one result must
    // differ.
    const Bytes master = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    AccountKeyPairs first = accountKeysDerive(ctx.get(), test::span(master));
    AccountKeyPairs second = accountKeysDerive(ctx.get(), test::span(master));
    ASSERT_EQ(first.status, kCryptoOk);
    ASSERT_EQ(second.status, kCryptoOk);
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
    EXPECT_NE(std::memcmp(first.encryption.publicKey, first.signing.publicKey, 65), 0);
    EXPECT_NE(std::memcmp(first.encryption.privateKey, first.signing.privateKey, 67), 0);

    // A public key takes 65 bytes, the uncompressed form of a P-256 point: one prefix byte and two
    // coordinates of 32. Each private key must have the right shape and belong to its own public
    // key.
    for (const AccountKeyPair* pair : {&first.encryption, &first.signing}) {
        const CryptoByteSpan priv = byteSpan(pair->privateKey, 67);
        EXPECT_TRUE(accountPrivateKeyShapeValid(priv));
        EXPECT_EQ(accountPrivateKeyMatches(ctx.get(), priv, byteSpan(pair->publicKey, 65)), kCryptoOk);
    }
    // Both keys are well formed but come from different pairs, so the answer is a mismatch and not
    // invalid input.
    EXPECT_EQ(accountPrivateKeyMatches(ctx.get(), byteSpan(first.encryption.privateKey, 67),
                                       byteSpan(first.signing.publicKey, 65)),
              kCryptoMismatch);

    AccountKeyPairs other = accountKeysDerive(ctx.get(), test::span(Bytes(32, 0x42)));
    ASSERT_EQ(other.status, kCryptoOk);
    EXPECT_NE(std::memcmp(other.signing.publicKey, first.signing.publicKey, 65), 0);

    // Index 66 is the last byte of the private key, so checking it shows that the wipe reaches the
    // end.
    accountKeysWipe(&first);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.signing.privateKey[66], 0);
    accountKeysWipe(&second);
    accountKeysWipe(&other);
}

TEST_F(AccountKeysTest, DerivationRefusals) {
    // One byte short of a master, then a null pointer with the right length: each is refused by
    // itself.
    EXPECT_EQ(accountKeysDerive(ctx.get(), test::span(Bytes(31, 1))).status, kCryptoInvalidInput);
    EXPECT_EQ(accountKeysDerive(ctx.get(), CryptoByteSpan{nullptr, 32}).status, kCryptoInvalidInput);
    test::EmptyProviderContext empty;
    // The master is valid here, so the failure can only come from the provider. The key bytes must
    // then stay zero.
    const AccountKeyPairs keys = accountKeysDerive(&empty.ctx, test::span(Bytes(32, 1)));
    EXPECT_EQ(keys.status, kCryptoProviderFailed);
    EXPECT_EQ(keys.encryption.publicKey[0], 0);
}

TEST_F(AccountKeysTest, PrivateKeyShapeRefusalsNeedNoProvider) {
    // The order n of the P-256 group. A private scalar must lie between 1 and n - 1, so n itself
    // is the smallest value that is too large.
    const Bytes order = fromHex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
    const Bytes orderMinusOne = fromHex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550");
    Bytes badPrefix = test::accountPrivateKeyFromScalar(Bytes(32, 7));
    // Flips one bit ahead of the scalar, leaving length and scalar as they were.
    badPrefix[3] ^= 1;
    const Bytes pub(65, 4);
    test::EmptyProviderContext empty;  // a provider call would answer 6, not 2
    // Four separate reasons to refuse: an altered prefix, scalar 0, scalar n, and a key of 66
    // bytes instead of 67. The public key has the right length and leading byte, so the private
    // key is what gets refused.
    for (const Bytes& key : {badPrefix, test::accountPrivateKeyFromScalar(Bytes(32, 0)),
                             test::accountPrivateKeyFromScalar(order), Bytes(66, 0)}) {
        EXPECT_EQ(accountPrivateKeyMatches(&empty.ctx, test::span(key), test::span(pub)), kCryptoInvalidInput);
    }
    // Both edges of the range: n - 1 and 1 are accepted, n and the all-ones value above it are
    // not.
    EXPECT_TRUE(p256ScalarInRange(orderMinusOne.data()));
    EXPECT_FALSE(p256ScalarInRange(order.data()));
    EXPECT_TRUE(p256ScalarInRange(fromHex("0000000000000000000000000000000000000000000000000000000000000001").data()));
    EXPECT_FALSE(p256ScalarInRange(Bytes(32, 0xFF).data()));
}

TEST_F(AccountKeysTest, MasterIsFreshRandomBytes) {
    CryptoBytesResult a = accountMasterGenerate(ctx.get());
    CryptoBytesResult b = accountMasterGenerate(ctx.get());
    ASSERT_EQ(a.status, kCryptoOk);
    ASSERT_EQ(a.length, 32u);
    ASSERT_EQ(b.status, kCryptoOk);
    EXPECT_NE(std::memcmp(a.bytes, b.bytes, 32), 0);
    // The result owns its buffer, so each one has to be released. Freeing also clears the pointer,
    // as checked for the first.
    escrowV1KeyFree(&a);
    escrowV1KeyFree(&b);
    EXPECT_EQ(a.bytes, nullptr);

    test::EmptyProviderContext empty;
    const CryptoBytesResult none = accountMasterGenerate(&empty.ctx);
    // A failed call returns no buffer, so there is nothing to release.
    EXPECT_EQ(none.status, kCryptoProviderFailed);
    EXPECT_EQ(none.bytes, nullptr);
}

TEST(RecoveryKey, FormatOfKnownSecrets) {
    // Ten bytes are 80 bits, or 16 symbols of 5 bits. With three dashes and the terminating zero
    // that makes 20 characters.
    char text[20];
    EXPECT_EQ(recoveryKeyFormat(test::span(Bytes(10, 0)), text), kCryptoOk);
    // Base32 counts A to Z as 0 to 25 and 2 to 7 as 26 to 31, so zero bits print as A and the
    // all-ones group 31 as 7.
    EXPECT_STREQ(text, "AAAA-AAAA-AAAA-AAAA");
    EXPECT_EQ(recoveryKeyFormat(test::span(Bytes(10, 0xFF)), text), kCryptoOk);
    EXPECT_STREQ(text, "7777-7777-7777-7777");
    // Standard base32 of the ten bytes "foobarfoob", which fill sixteen symbols exactly.
    EXPECT_EQ(recoveryKeyFormat(test::span(test::fromText("foobarfoob")), text), kCryptoOk);
    // The first two bytes, 01100110 01101111, split into 01100, 11001 and 10111, which are 12, 25
    // and 23: M, Z and X.
    EXPECT_STREQ(text, "MZXW-6YTB-OJTG-633C");
    EXPECT_EQ(recoveryKeyFormat(test::span(Bytes(9, 0)), text), kCryptoInvalidInput);
    EXPECT_EQ(recoveryKeyFormat(test::span(Bytes(10, 0)), nullptr), kCryptoInvalidInput);
}

TEST(RecoveryKey, ParseAcceptsWrittenVariantsAndRefusesTheRest) {
    const Bytes secret = test::fromText("foobarfoob");
    const struct {
        std::string text;
        bool accepted;
    } cases[] = {
        {"MZXW-6YTB-OJTG-633C", true},
        {"mzxw-6ytb-ojtg-633c", true},
        {"MZXW 6YTB OJTG 633C", true},
        {"  MZXW6YTBOJTG633C  ", true},
        {"M-Z-X-W-6-Y-T-B-O-J-T-G-6-3-3-C", true},
        {"MZXW-6YTB-0JTG-633C", false},  // digit 0 for letter O
        {"MZXW-6YTB-OJTG-632", false},   // 15 symbols
        {"MZXW-6YTB-OJTG-633CA", false}, // 17 symbols
        {"MZXW-6YTB-OJTG-633C!", false},
        {"MZXW-6YTB-OJTG-8888", false},
        {"", false},
        {"MZXW6YTBOJTG633C" + std::string(49, ' '), false},  // 65 bytes
        {"MZXW6YTBOJTG633C" + std::string(48, ' '), true},   // 64 bytes
    };
    // The last two rows share the same 16 symbols and differ by one space. The limit of 64 bytes
    // thus applies to the text as given, before separators are skipped.
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        // Filled with a marker so that an untouched buffer shows up: a refused text must leave ten
        // zero bytes, not the old contents.
        Bytes out(10, 0xAB);
        const CryptoCoreStatus status =
            recoveryKeyParse(byteSpan(c.text.empty() ? "" : c.text.data(), c.text.size()), out.data());
        EXPECT_EQ(status, c.accepted ? kCryptoOk : kCryptoInvalidInput);
        EXPECT_EQ(out, c.accepted ? secret : Bytes(10, 0));
    }
}

TEST(RecoveryKey, GeneratedSecretRoundTripsThroughItsText) {
    test::ContextPtr ctx = test::makeContext();
    Bytes secret(10);
    ASSERT_EQ(recoverySecretGenerate(ctx.get(), secret.data()), kCryptoOk);
    char text[20];
    ASSERT_EQ(recoveryKeyFormat(test::span(secret), text), kCryptoOk);
    Bytes parsed(10);
    // strlen leaves out the terminating zero, so the parser sees just the 19 written characters.
    ASSERT_EQ(recoveryKeyParse(byteSpan(text, std::strlen(text)), parsed.data()), kCryptoOk);
    EXPECT_EQ(parsed, secret);
    test::EmptyProviderContext empty;
    // The buffer still holds the secret generated above, so the zeros checked next prove that a
    // failure clears it.
    EXPECT_EQ(recoverySecretGenerate(&empty.ctx, secret.data()), kCryptoProviderFailed);
    EXPECT_EQ(secret, Bytes(10, 0));
    EXPECT_EQ(recoverySecretGenerate(ctx.get(), nullptr), kCryptoInvalidInput);
}

TEST(MediaIdentityKey, HkdfOfContentUnderTheAccountSecret) {
    test::ContextPtr ctx = test::makeContext();
    const Bytes secret(32, 0x11), content(32, 0x22), otherContent(32, 0x23);
    // The request only points at the byte arrays, so they must outlive each call that uses it.
    // Replacing the salt span below changes the content and keeps the secret.
    MediaIdentityKeyRequest request{test::span(secret), test::span(content)};
    const MediaIdentityKeyResult a = accountMediaIdentityKey(ctx.get(), &request);
    const MediaIdentityKeyResult again = accountMediaIdentityKey(ctx.get(), &request);
    request.salt = test::span(otherContent);
    const MediaIdentityKeyResult b = accountMediaIdentityKey(ctx.get(), &request);
    ASSERT_EQ(a.status, kCryptoOk);
    EXPECT_EQ(std::memcmp(a.key, again.key, 32), 0);
    EXPECT_NE(std::memcmp(a.key, b.key, 32), 0);

    // One byte less than the 32 of a content value.
    const Bytes shortSalt(31, 0);
    request.salt = test::span(shortSalt);
    EXPECT_EQ(accountMediaIdentityKey(ctx.get(), &request).status, kCryptoInvalidInput);
    EXPECT_EQ(accountMediaIdentityKey(ctx.get(), nullptr).status, kCryptoInvalidInput);
    test::EmptyProviderContext empty;
    // Puts a valid salt back, so that the empty provider is the only cause left. The status
    // expected here is kCryptoMismatch, whereas accountKeysDerive reports the same condition as
    // kCryptoProviderFailed.
    request.salt = test::span(content);
    EXPECT_EQ(accountMediaIdentityKey(&empty.ctx, &request).status, kCryptoMismatch);
}

}  // namespace
}  // namespace vesk::crypto
