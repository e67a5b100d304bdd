// Local protection: the sealed form's layout, and that only the same key and label open it.
#include "crypto/local_protection.h"

#include "crypto_test_support.h"

#include <gtest/gtest.h>

namespace vesk::crypto {
namespace {

using test::Bytes;

// Returns a buffer sized exactly to value plus overhead, since the caller supplies the output. The
// check is EXPECT and not ASSERT because gtest's ASSERT macros return without a value and so
// compile only in void functions.
Bytes seal(CryptoCoreContext* ctx, const Bytes& key, const Bytes& label, const Bytes& value) {
    Bytes sealed(value.size() + kLocalProtectionOverhead);
    EXPECT_EQ(localProtectionSeal(ctx, test::span(key), test::span(label), test::span(value), test::out(sealed)),
              kCryptoOk);
    return sealed;
}

TEST(LocalProtection, SealsAsVersionNonceCiphertextTag) {
    const auto ctx = test::makeContext();
    const Bytes key(kLocalProtectionKeyLength, 0x11);
    const Bytes label = test::fromText("label");
    const Bytes value = test::fromText("a value");
    const Bytes sealed = seal(ctx.get(), key, label, value);
    // This pins the overhead at 29 bytes: the 7 bytes of "a value" seal to 36.
    ASSERT_EQ(sealed.size(), value.size() + 1 + 12 + 16);
    EXPECT_EQ(sealed[0], kLocalProtectionVersion);
    // The body is plain AES-256-GCM under the nonce that follows the version byte.
    Bytes plain(value.size());
    // Going straight to the provider proves the format without relying on localProtectionOpen.
    // Offset 1 holds the 12-byte nonce; offset 13 holds the 7 ciphertext bytes and the 16-byte
    // tag, 23 in all. The label goes in as associated data, so it is authenticated but not stored
    // in the sealed form.
    ASSERT_EQ(ctx->providerOps->aesGcmDecrypt(ctx->providerState, test::span(key), byteSpan(sealed.data() + 1, 12),
                                              test::span(label), byteSpan(sealed.data() + 13, sealed.size() - 13),
                                              test::out(plain)),
              kProviderOk);
    EXPECT_EQ(plain, value);
    EXPECT_NE(seal(ctx.get(), key, label, value), sealed) << "a fresh nonce per seal";
}

TEST(LocalProtection, OpensOnlyWithTheSameKeyAndLabel) {
    const auto ctx = test::makeContext();
    const Bytes key(kLocalProtectionKeyLength, 0x22);
    const Bytes label = test::fromText("vesk.auth.v1");
    // The empty value seals to the bare 29 bytes of overhead, so a length equal to the overhead
    // has to open.
    for (const Bytes& value : {Bytes{}, test::fromText("secret")}) {
        const Bytes sealed = seal(ctx.get(), key, label, value);
        Bytes opened(value.size());
        EXPECT_EQ(localProtectionOpen(ctx.get(), test::span(key), test::span(label), test::span(sealed),
                                      test::out(opened)),
                  kCryptoOk);
        EXPECT_EQ(opened, value);

        Bytes otherKey = key;
        // One flipped bit in the last key byte is enough to fail authentication.
        otherKey[31] ^= 1;
        Bytes lastByte = sealed;
        lastByte.back() ^= 1;
        Bytes otherVersion = sealed;
        // The version is judged apart from the tag: an unknown one gives kCryptoInvalidInput, not
        // kCryptoAuthenticationFailed.
        otherVersion[0] = 0x02;
        struct Case {
            const char* name;
            Bytes key;
            Bytes label;
            Bytes sealed;
            CryptoCoreStatus status;
        };
        const Case cases[] = {
            {"another key", otherKey, label, sealed, kCryptoAuthenticationFailed},
            {"another label", key, test::fromText("vesk.auth.v2"), sealed, kCryptoAuthenticationFailed},
            {"no label", key, Bytes{}, sealed, kCryptoAuthenticationFailed},
            {"a changed tag", key, label, lastByte, kCryptoAuthenticationFailed},
            {"another version byte", key, label, otherVersion, kCryptoInvalidInput},
        };
        for (const Case& c : cases) {
            // The 0xEE fill makes the later comparison meaningful, as zeros can then only have
            // been written by the failing call.
            Bytes out(value.size(), 0xEE);
            EXPECT_EQ(localProtectionOpen(ctx.get(), test::span(c.key), test::span(c.label), test::span(c.sealed),
                                          test::out(out)),
                      c.status)
                << c.name;
            EXPECT_EQ(out, Bytes(value.size(), 0)) << c.name << ": the output is wiped";
        }
    }
    Bytes none;
    // At 28 bytes there is no room for version, nonce and tag together, even with an empty value.
    const Bytes tooShort(kLocalProtectionOverhead - 1, 0x01);
    EXPECT_EQ(localProtectionOpen(ctx.get(), test::span(key), test::span(label), test::span(tooShort), test::out(none)),
              kCryptoInvalidInput);
}

}  // namespace
}  // namespace vesk::crypto
