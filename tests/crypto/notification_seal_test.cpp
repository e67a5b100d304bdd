/*
 * Seals account notifications through the core and opens the result with OpenSSL directly, so the
 * sealing is checked against a second computation of its key and binding. The fixture derives a
 * recipient key pair, request() builds a valid request around it, and seal() runs that request and
 * hands back the result, whose status must be read before its other fields. The refusal cases each
 * change one field of such a valid request and expect the invalid-input status with all other
 * bytes zero.
 */
#include "crypto/notification_seal.h"

#include "account_seal_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vesk::crypto::test {
namespace {

constexpr char kRecipientUserId[] = "50be80a7-d193-4253-8fa6-7e91b2c3df45";
constexpr char kRecipientSecurityAccountId[] = "918273645";

// Every field but the status is zero.
bool allZero(AccountNotificationSealResult result) {
    // The parameter is a copy, so clearing the status leaves the caller's result as it was. The
    // scan then covers the whole object, not just the fields one remembers to list.
    result.status = 0;
    const auto* p = reinterpret_cast<const std::uint8_t*>(&result);
    return std::all_of(p, p + sizeof result, [](std::uint8_t b) { return b == 0; });
}

class NotificationSealTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(ctx_, nullptr);
        recipient_ = deriveAccountKeys(ctx_.get(), 0x74);
    }
    // GoogleTest runs this even when SetUp fails; recipient_ is value-initialized, so the wipe
    // then meets a zeroed struct.
    void TearDown() override { accountKeysWipe(&recipient_); }

    // The spans view the fixture's strings and the caller's plaintext, so both must outlive the
    // request. The 9 is the generation, which the reference test has to repeat in its binding.
    AccountNotificationRequest request(const Bytes& plaintext) const {
        return AccountNotificationRequest{textSpan(userId_), textSpan(securityAccountId_), 9,
                                          bytesOf(recipient_.encryption.publicKey, 65), span(plaintext)};
    }

    std::unique_ptr<AccountNotificationSealResult> seal(const AccountNotificationRequest& r) {
        return std::make_unique<AccountNotificationSealResult>(accountNotificationSeal(ctx_.get(), &r));
    }

    ContextPtr ctx_ = makeContext();
    AccountKeyPairs recipient_{};
    std::string userId_ = kRecipientUserId;
    std::string securityAccountId_ = kRecipientSecurityAccountId;
};

// Decrypted with OpenSSL alone from the binding as the format describes it.
TEST_F(NotificationSealTest, LargestPlaintextOpensWithIndependentReference) {
    Bytes plaintext(2400);
    for (std::size_t i = 0; i < plaintext.size(); ++i) plaintext[i] = static_cast<std::uint8_t>(i * 7);
    auto sealed = seal(request(plaintext));
    ASSERT_EQ(sealed->status, kCryptoOk);
    // 2400 bytes of ciphertext plus the 16-byte GCM tag.
    ASSERT_EQ(sealed->ciphertextLength, 2416u);

    // The same bytes go into the key derivation and the decryption, so a field missing, out of
    // order or with another value makes the opening fail.
    Bytes binding;
    appendField(binding, labels::kAccountNotificationBinding);
    appendU32(binding, 1);
    appendField(binding, kRecipientUserId);
    appendField(binding, kRecipientSecurityAccountId);
    appendU32(binding, 9);
    auto own = reference::privateKey(recipient_.encryption.privateKey, 67);
    auto ephemeral = reference::publicKey(sealed->ephemeralPublicKey);
    ASSERT_TRUE(own && ephemeral);
    // ECDH is symmetric: the recipient's private key with the ephemeral public key gives the
    // secret the sealing side had from the opposite halves.
    const Bytes key = reference::hkdf(reference::ecdh(own.get(), ephemeral.get()), binding);
    Bytes opened;
    ASSERT_TRUE(reference::gcmDecrypt(key, sealed->nonce, binding, sealed->ciphertext, sealed->ciphertextLength, opened));
    EXPECT_EQ(opened, plaintext);

    // A fresh ephemeral key and nonce every time.
    auto again = seal(request(plaintext));
    ASSERT_EQ(again->status, kCryptoOk);
    EXPECT_NE(std::memcmp(again->ephemeralPublicKey, sealed->ephemeralPublicKey, 65), 0);
    EXPECT_NE(std::memcmp(again->nonce, sealed->nonce, 12), 0);

    accountNotificationSealWipe(sealed.get());
    EXPECT_TRUE(allZero(*sealed));
}

TEST_F(NotificationSealTest, Refusals) {
    const Bytes text(10, 'n');
    Bytes offCurve(recipient_.encryption.publicKey, recipient_.encryption.publicKey + 65);
    // Byte 40 lies in Y, which fills bytes 33 to 64, so X stays as it was and no longer matches Y.
    offCurve[40] ^= 0x01;
    Bytes prefix = offCurve;
    prefix[0] = 0x02;
    const Bytes tooLong(2401, 'n');
    const Bytes empty;
    const std::vector<std::pair<const char*, std::function<void(AccountNotificationRequest&)>>> cases = {
        {"2401 bytes", [&](AccountNotificationRequest& r) { r.plaintext = span(tooLong); }},
        {"empty plaintext", [&](AccountNotificationRequest& r) { r.plaintext = span(empty); }},
        {"missing plaintext pointer", [](AccountNotificationRequest& r) { r.plaintext.data = nullptr; }},
        {"nil user id", [](AccountNotificationRequest& r) {
             // Static because the span is read by seal() after this lambda has returned.
             static const std::string nil = "00000000-0000-0000-0000-000000000000";
             r.recipientUserId = textSpan(nil);
         }},
        {"security account id 0", [](AccountNotificationRequest& r) {
             static const std::string zero = "0";
             r.recipientSecurityAccountId = textSpan(zero);
         }},
        {"generation 0", [](AccountNotificationRequest& r) { r.generation = 0; }},
        {"key off the curve", [&](AccountNotificationRequest& r) { r.recipientPublicKey = span(offCurve); }},
        {"key beginning 0x02", [&](AccountNotificationRequest& r) { r.recipientPublicKey = span(prefix); }},
    };
    for (const auto& [name, change] : cases) {
        AccountNotificationRequest r = request(text);
        change(r);
        auto result = seal(r);
        EXPECT_EQ(result->status, kCryptoInvalidInput) << name;
        EXPECT_TRUE(allZero(*result)) << name;
    }
    EmptyProviderContext emptyProvider;
    // This request is valid, so the failure comes from the context's provider and has its own
    // status.
    const AccountNotificationRequest valid = request(text);
    EXPECT_EQ(accountNotificationSeal(&emptyProvider.ctx, &valid).status, kCryptoProviderFailed);
    EXPECT_EQ(accountNotificationSeal(ctx_.get(), nullptr).status, kCryptoInvalidInput);
}

}  // namespace
}  // namespace vesk::crypto::test
