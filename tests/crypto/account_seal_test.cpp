/*
 * Tests sealing and opening of signed, encrypted message copies between accounts. The fixture
 * derives three key sets, builds requests from a context and a key choice, and passes results
 * around as plain byte copies that a test can alter before opening. Seals are checked by a round
 * trip and by separate reference crypto. Refusals are checked by status and, in many cases, by the
 * result record being zero. Further tests cover the rules for the context text, the strict DER
 * form of signatures, attachment containers and the disclosure key, which decrypts one copy
 * without the account's private key.
 */
#include "crypto/account/account_seal.h"

#include "account_seal_fixture.h"
#include "crypto/account/account_format.h"
#include "crypto/attachment/attachment_material.h"
#include "crypto/message_container.h"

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

// Every field but the status is zero.
template <typename T>
bool allZero(const T& record) {
    // The status is cleared in a copy, so the caller's record keeps its value. The scan runs over
    // the whole object rather than up to a reported length, so bytes left behind past that length
    // count as well.
    auto copy = std::make_unique<T>(record);
    copy->status = 0;
    const auto* p = reinterpret_cast<const std::uint8_t*>(copy.get());
    return std::all_of(p, p + sizeof(T), [](std::uint8_t b) { return b == 0; });
}

// What travels for one sealed copy, kept apart from the result record so tests can alter it.
struct SealedCopy {
    // Tests change these fields one at a time, so a refusal can be traced to one part.
    Bytes ephemeralPublicKey;
    Bytes nonce;
    Bytes ciphertext;
    Bytes signature;
};

// A template because text and attachment seals return different record types with the same field
// names. The key and nonce have fixed sizes, while ciphertext and signature are cut to the
// reported lengths. A DER signature varies in length, so its buffer must not be taken whole.
template <typename Result>
SealedCopy copyOf(const Result& r) {
    return SealedCopy{Bytes(r.ephemeralPublicKey, r.ephemeralPublicKey + 65), Bytes(r.nonce, r.nonce + 12),
                      Bytes(r.ciphertext, r.ciphertext + r.ciphertextLength),
                      Bytes(r.signature, r.signature + r.signatureLength)};
}

// Shared state is one crypto context and three accounts. The sender signs, the sender or recipient
// owns the copy, and the third account supplies keys that are well formed but wrong.
class AccountSealTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without a
        // context.
        ASSERT_NE(ctx_, nullptr);
        // Each account gets a different byte. The refusal tests depend on the three key sets being
        // different.
        sender_ = deriveAccountKeys(ctx_.get(), 0x41);
        recipient_ = deriveAccountKeys(ctx_.get(), 0x52);
        other_ = deriveAccountKeys(ctx_.get(), 0x63);
    }
    void TearDown() override {
        // TearDown runs even when SetUp stopped at its assertion. The key sets are then still in
        // their zero-initialized state.
        accountKeysWipe(&sender_);
        accountKeysWipe(&recipient_);
        accountKeysWipe(&other_);
    }

    // The copy owner's keys for the context's copy role.
    const AccountKeyPair& ownerEncryption(const ContextTexts& texts) const {
        // Role 1 is the copy the sender keeps. Any other value selects the recipient's keys,
        // including values that the context rules refuse.
        return texts.copyRole == 1 ? sender_.encryption : recipient_.encryption;
    }

    // The encryption key follows the copy role, but the signing pair is the sender's for both
    // roles. Tests that need a bad key overwrite one field of the returned request.
    AccountSealRequest sealRequest(const ContextTexts& texts, const Bytes& plaintext) const {
        return AccountSealRequest{texts.view(), bytesOf(ownerEncryption(texts).publicKey, 65),
                                  bytesOf(sender_.signing.publicKey, 65), bytesOf(sender_.signing.privateKey, 67),
                                  span(plaintext)};
    }

    AccountOpenRequest openRequest(const ContextTexts& texts, const SealedCopy& copy) const {
        // Uses the same role lookup as sealRequest, so a copy sealed and opened under one context
        // gets a matching key pair. A context with a changed role would switch keys here as well.
        const AccountKeyPair& own = ownerEncryption(texts);
        return AccountOpenRequest{texts.view(),
                                  bytesOf(own.publicKey, 65),
                                  bytesOf(own.privateKey, 67),
                                  bytesOf(sender_.signing.publicKey, 65),
                                  span(copy.ephemeralPublicKey),
                                  span(copy.nonce),
                                  span(copy.ciphertext),
                                  span(copy.signature)};
    }

    // Seals through the text call and does not look at the context's kind, so it can also produce
    // a validly signed copy that is marked as an attachment but holds something else.
    SealedCopy sealText(const ContextTexts& texts, const Bytes& plaintext) {
        const AccountSealRequest request = sealRequest(texts, plaintext);
        auto result = std::make_unique<AccountSealResult>(accountMessageSeal(ctx_.get(), &request));
        // EXPECT is needed because GoogleTest's ASSERT macros only work in functions returning
        // void. After a failure the helper goes on and returns whatever the record holds.
        EXPECT_EQ(result->status, kCryptoOk);
        return copyOf(*result);
    }

    // Returns an empty result on failure, but an empty message opens to the same value. The status
    // check inside is therefore what tells the two apart, not the returned bytes.
    Bytes openText(const ContextTexts& texts, const SealedCopy& copy, CryptoCoreStatus expected) {
        const AccountOpenRequest request = openRequest(texts, copy);
        auto result = std::make_unique<AccountOpenResult>(accountMessageOpen(ctx_.get(), &request));
        EXPECT_EQ(result->status, expected);
        if (result->status != kCryptoOk) {
            // A refused open must leave nothing behind in the record, whichever check refused it.
            EXPECT_TRUE(allZero(*result));
            return {};
        }
        // The plaintext is copied out before the wipe, since the wipe clears the record it is read
        // from.
        Bytes plaintext(result->plaintext, result->plaintext + result->plaintextLength);
        accountMessageOpenWipe(result.get());
        EXPECT_TRUE(allZero(*result));
        return plaintext;
    }

    // Created with the fixture object, before SetUp derives keys from it.
    ContextPtr ctx_ = makeContext();
    AccountKeyPairs sender_{};
    AccountKeyPairs recipient_{};
    AccountKeyPairs other_{};
};

TEST_F(AccountSealTest, TextSealThenOpenForBothCopies) {
    const Bytes text(1024, 'm');
    ContextTexts recipientCopy;
    const SealedCopy sealed = sealText(recipientCopy, text);
    // AES-GCM keeps the plaintext length and adds a 16-byte tag, so 1024 bytes become 1040.
    EXPECT_EQ(sealed.ciphertext.size(), text.size() + 16);
    EXPECT_EQ(openText(recipientCopy, sealed, kCryptoOk), text);

    ContextTexts senderCopy;
    // The role and the owner have to change together, because a context whose owner does not fit
    // its role is refused.
    senderCopy.makeSenderCopy();
    const SealedCopy own = sealText(senderCopy, text);
    EXPECT_EQ(openText(senderCopy, own, kCryptoOk), text);
    // Each seal has its own ephemeral key and nonce.
    EXPECT_NE(own.ephemeralPublicKey, sealed.ephemeralPublicKey);
    EXPECT_NE(own.nonce, sealed.nonce);

    // An empty plaintext seals to the tag alone.
    const SealedCopy empty = sealText(recipientCopy, Bytes{});
    // This is also the smallest ciphertext that can open. TextCiphertextLimit shows that 15 bytes
    // are refused.
    EXPECT_EQ(empty.ciphertext.size(), 16u);
    EXPECT_EQ(openText(recipientCopy, empty, kCryptoOk), Bytes{});
}

// The copy as the format describes it, checked with OpenSSL alone: binding, signature input,
// ECDH + HKDF key and AES-GCM with the binding as associated data.
TEST_F(AccountSealTest, SealMatchesIndependentReference) {
    ContextTexts texts;
    const Bytes binding = expectedBinding(texts);
    std::uint8_t built[kAccountBindingMax];
    std::size_t builtLength = 0;
    const AccountMessageContext context = texts.view();
    // Comparing the bindings first separates a wrong context encoding from a wrong signature or
    // key further down, since both of those are built on the binding.
    ASSERT_EQ(accountMessageBinding(&context, built, &builtLength), kCryptoOk);
    EXPECT_EQ(Bytes(built, built + builtLength), binding);

    const Bytes text = fromText("hello across accounts");
    const SealedCopy sealed = sealText(texts, text);
    const Bytes input =
        expectedSignatureInput(binding, sender_.signing.publicKey, recipient_.encryption.publicKey,
                               sealed.ephemeralPublicKey.data(), sealed.nonce.data(), sealed.ciphertext.data(),
                               sealed.ciphertext.size());
    // Only the binding and the ciphertext change the length of the signed input. Here the 21-byte
    // text gives 37 bytes of ciphertext, so the input is 281 bytes plus the binding.
    EXPECT_EQ(input.size(), 244 + binding.size() + sealed.ciphertext.size());
    EXPECT_TRUE(reference::ecdsaVerify(sender_.signing.publicKey, input, sealed.signature.data(),
                                       sealed.signature.size()));

    // The sealed copy carries no ephemeral private key, so the shared secret is rebuilt from the
    // other side, using the recipient's private key and the ephemeral public key.
    auto own = reference::privateKey(recipient_.encryption.privateKey, 67);
    auto ephemeral = reference::publicKey(sealed.ephemeralPublicKey.data());
    ASSERT_TRUE(own && ephemeral);
    const Bytes key = reference::hkdf(reference::ecdh(own.get(), ephemeral.get()), binding);
    ASSERT_EQ(key.size(), 32u);
    Bytes plaintext;
    // The binding is used twice, in the key derivation and as associated data. A context
    // difference in either place would make this decryption fail.
    ASSERT_TRUE(reference::gcmDecrypt(key, sealed.nonce.data(), binding, sealed.ciphertext.data(),
                                      sealed.ciphertext.size(), plaintext));
    EXPECT_EQ(plaintext, text);
}

// Seals once, then opens the same bytes under contexts that differ in one respect. A context field
// left out of the signed input would let its case open and fail the test.
TEST_F(AccountSealTest, EveryContextFieldIsBound) {
    const Bytes text = fromText("bound");
    ContextTexts original;
    const SealedCopy sealed = sealText(original, text);
    const std::string otherId = "6acf91b8-e2a4-4364-a0b7-8fa2c3d4e056";
    // Each change keeps the context valid, so only the signature can catch it.
    const std::vector<std::pair<const char*, std::function<void(ContextTexts&)>>> changes = {
        {"chatId", [&](ContextTexts& c) { c.chatId = otherId; }},
        {"messageId", [&](ContextTexts& c) { c.messageId = otherId; }},
        {"clientMessageId", [&](ContextTexts& c) { c.clientMessageId = otherId; }},
        {"kind", [](ContextTexts& c) { c.kind = "edit"; }},
        {"senderUserId", [&](ContextTexts& c) { c.senderUserId = otherId; }},
        {"senderSecurityAccountId", [](ContextTexts& c) { c.senderSecurityAccountId = "4202"; }},
        {"senderDeviceId", [&](ContextTexts& c) { c.senderDeviceId = otherId; }},
        {"logical recipient and copy owner user id",
         [&](ContextTexts& c) { c.recipientUserId = c.copyOwnerUserId = otherId; }},
        {"logical recipient and copy owner security account id",
         [](ContextTexts& c) { c.recipientSecurityAccountId = c.copyOwnerSecurityAccountId = "77"; }},
        {"copy role", [](ContextTexts& c) {
             // Role 1 requires the sender to own the copy. The owner stays the recipient here, so
             // the sender ids are moved to the recipient's. Changing the role alone would be
             // refused as invalid input and would not reach the signature.
             c.copyRole = 1;
             c.senderUserId = c.recipientUserId;
             c.senderSecurityAccountId = c.recipientSecurityAccountId;
         }},
        {"senderSigningGeneration", [](ContextTexts& c) { c.senderSigningGeneration += 1; }},
        {"generation", [](ContextTexts& c) { c.generation += 1; }},
    };
    // Every case starts from the original context, so changes do not add up.
    for (const auto& [name, change] : changes) {
        ContextTexts changed = original;
        change(changed);
        // Built by hand because openRequest would pick the sender's keys in the copy role case.
        // Keeping the recipient's keys throughout leaves the context as the only difference.
        const AccountOpenRequest request{changed.view(),
                                         bytesOf(recipient_.encryption.publicKey, 65),
                                         bytesOf(recipient_.encryption.privateKey, 67),
                                         bytesOf(sender_.signing.publicKey, 65),
                                         span(sealed.ephemeralPublicKey),
                                         span(sealed.nonce),
                                         span(sealed.ciphertext),
                                         span(sealed.signature)};
        auto result = std::make_unique<AccountOpenResult>(accountMessageOpen(ctx_.get(), &request));
        EXPECT_EQ(result->status, kCryptoSignatureRejected) << name;
        EXPECT_TRUE(allZero(*result)) << name;
    }

    // The transported parts are covered too.
    const std::vector<std::pair<const char*, std::function<void(SealedCopy&)>>> tampering = {
        {"ciphertext", [](SealedCopy& s) { s.ciphertext[3] ^= 0x01; }},
        {"tag", [](SealedCopy& s) { s.ciphertext.back() ^= 0x80; }},
        {"nonce", [](SealedCopy& s) { s.nonce[0] ^= 0x01; }},
        {"ephemeral key", [this](SealedCopy& s) {
             // Another account's key is a valid curve point, so it passes the point check and the
             // signature has to catch the swap. A point off the curve would give
             // kCryptoInvalidInput instead.
             s.ephemeralPublicKey.assign(other_.encryption.publicKey, other_.encryption.publicKey + 65);
         }},
    };
    for (const auto& [name, tamper] : tampering) {
        SealedCopy changed = sealed;
        tamper(changed);
        EXPECT_TRUE(openText(original, changed, kCryptoSignatureRejected).empty()) << name;
    }
    // Someone else's signing key.
    AccountOpenRequest wrongSigner = openRequest(original, sealed);
    // The replacement key is well formed, so the result is a rejected signature and not invalid
    // input.
    wrongSigner.senderSigningPublicKey = bytesOf(other_.signing.publicKey, 65);
    EXPECT_EQ(accountMessageOpen(ctx_.get(), &wrongSigner).status, kCryptoSignatureRejected);
}

// The text limit is 5000 bytes, or 5016 with the tag. Both sides of that limit are tried for
// sealing and for opening.
TEST_F(AccountSealTest, TextCiphertextLimit) {
    ContextTexts texts;
    const SealedCopy full = sealText(texts, Bytes(5000, 'x'));
    ASSERT_EQ(full.ciphertext.size(), 5016u);
    EXPECT_EQ(openText(texts, full, kCryptoOk), Bytes(5000, 'x'));

    SealedCopy tooLong = full;
    // The extra byte breaks the signature too. Expecting kCryptoInvalidInput shows that the length
    // check answers first.
    tooLong.ciphertext.push_back(0);
    EXPECT_TRUE(openText(texts, tooLong, kCryptoInvalidInput).empty());

    const Bytes overLimit(5001, 'x');
    const AccountSealRequest request = sealRequest(texts, overLimit);
    auto refused = std::make_unique<AccountSealResult>(accountMessageSeal(ctx_.get(), &request));
    EXPECT_EQ(refused->status, kCryptoInvalidInput);
    EXPECT_TRUE(allZero(*refused));

    SealedCopy tooShort = full;
    // One byte less than the tag alone, so this cannot be a GCM output even for an empty message.
    tooShort.ciphertext.resize(15);
    EXPECT_TRUE(openText(texts, tooShort, kCryptoInvalidInput).empty());
}

TEST_F(AccountSealTest, NonMinimalSignatureRefusedBeforeVerification) {
    ContextTexts texts;
    // Signature length varies between seals. At 72 bytes both integers already have 33 bytes: 2 +
    // 2 * (2 + 33) = 72. One more zero would make 73 and exceed the size limit. About one
    // signature in four is that long, so 64 tries are ample.
    SealedCopy sealed = sealText(texts, fromText("strict"));
    // A 72-byte signature has no integer left that could take one more zero.
    for (int i = 0; i < 64 && sealed.signature.size() == 72; ++i) sealed = sealText(texts, fromText("strict"));
    SealedCopy lax = sealed;
    // The integers keep their values and only the encoding changes, so a lenient parser would
    // still verify this signature. The expected status is invalid input, not a rejected signature.
    lax.signature = withNeedlessZero(sealed.signature);
    ASSERT_LE(lax.signature.size(), 72u);
    EXPECT_TRUE(openText(texts, lax, kCryptoInvalidInput).empty());
    EXPECT_EQ(openText(texts, sealed, kCryptoOk), fromText("strict"));
}

// A sender that signs a ciphertext which does not decrypt: the signature holds, the tag does not.
TEST_F(AccountSealTest, AuthenticationFailureLeavesNoPlaintext) {
    ContextTexts texts;
    SealedCopy sealed = sealText(texts, Bytes(64, 's'));
    // The change has to come before signing, so that the new signature covers the altered
    // ciphertext and only the GCM tag can fail.
    sealed.ciphertext[10] ^= 0x40;
    const Bytes input = expectedSignatureInput(expectedBinding(texts), sender_.signing.publicKey,
                                               recipient_.encryption.publicKey, sealed.ephemeralPublicKey.data(),
                                               sealed.nonce.data(), sealed.ciphertext.data(), sealed.ciphertext.size());
    sealed.signature = reference::ecdsaSign(sender_.signing.privateKey, 67, input);
    // Makes sure the reference signature meets the strict form itself. Otherwise the open could be
    // refused for its encoding before decryption is tried.
    ASSERT_TRUE(ecdsaDerSignatureValid(span(sealed.signature)));
    EXPECT_TRUE(openText(texts, sealed, kCryptoAuthenticationFailed).empty());
}

TEST_F(AccountSealTest, KeyRefusals) {
    ContextTexts texts;
    const Bytes text = fromText("keys");
    const SealedCopy sealed = sealText(texts, text);

    // Signing private key that is not the signing public key's.
    AccountSealRequest mismatched = sealRequest(texts, text);
    // Both keys are valid on their own and only the pairing is wrong, which has its own status,
    // kCryptoMismatch.
    mismatched.senderSigningPrivateKey = bytesOf(other_.signing.privateKey, 67);
    EXPECT_EQ(accountMessageSeal(ctx_.get(), &mismatched).status, kCryptoMismatch);

    AccountOpenRequest wrongPrivate = openRequest(texts, sealed);
    wrongPrivate.ownEncryptionPrivateKey = bytesOf(other_.encryption.privateKey, 67);
    EXPECT_EQ(accountMessageOpen(ctx_.get(), &wrongPrivate).status, kCryptoMismatch);

    // A point off the curve, and a key with another prefix.
    Bytes offCurve(recipient_.encryption.publicKey, recipient_.encryption.publicKey + 65);
    // Changes the lowest bit of Y in the uncompressed point and leaves X alone. An X on the curve
    // has just two matching Y values, y and p - y.
    offCurve[64] ^= 0x01;
    AccountSealRequest badPoint = sealRequest(texts, text);
    badPoint.recipientEncryptionPublicKey = span(offCurve);
    EXPECT_EQ(accountMessageSeal(ctx_.get(), &badPoint).status, kCryptoInvalidInput);
    // The signature would fail for this key as well, so the invalid input status shows that the
    // point is checked before the signature.
    SealedCopy offCurveEphemeral = sealed;
    offCurveEphemeral.ephemeralPublicKey = offCurve;
    EXPECT_TRUE(openText(texts, offCurveEphemeral, kCryptoInvalidInput).empty());
    Bytes compressed = offCurve;
    // In the standard point encoding 0x02 starts a 33-byte compressed key, so it does not fit a
    // 65-byte one.
    compressed[0] = 0x02;
    AccountSealRequest badPrefix = sealRequest(texts, text);
    badPrefix.senderSigningPublicKey = span(compressed);
    EXPECT_EQ(accountMessageSeal(ctx_.get(), &badPrefix).status, kCryptoInvalidInput);

    // A private key outside the account form.
    Bytes zeroScalar = accountPrivateKeyFromScalar(Bytes(32, 0));
    // Zero is not a usable scalar, since private keys on this curve run from 1 to n - 1. It is
    // refused as invalid input, before any question of a mismatch.
    AccountSealRequest badPrivate = sealRequest(texts, text);
    badPrivate.senderSigningPrivateKey = span(zeroScalar);
    EXPECT_EQ(accountMessageSeal(ctx_.get(), &badPrivate).status, kCryptoInvalidInput);

    // The requests used with this context are otherwise good, so the failure status can only come
    // from the context.
    EmptyProviderContext empty;
    const AccountSealRequest request = sealRequest(texts, text);
    EXPECT_EQ(accountMessageSeal(&empty.ctx, &request).status, kCryptoProviderFailed);
    const AccountOpenRequest open = openRequest(texts, sealed);
    EXPECT_EQ(accountMessageOpen(&empty.ctx, &open).status, kCryptoProviderFailed);
    EXPECT_EQ(accountMessageSeal(ctx_.get(), nullptr).status, kCryptoInvalidInput);
}

TEST(AccountSealContext, RulesOfTheBindingText) {
    // Needs neither keys nor a crypto context, because the rules are enforced while the binding is
    // built.
    const auto status = [](const ContextTexts& texts) {
        std::uint8_t out[kAccountBindingMax];
        std::size_t length = 0;
        const AccountMessageContext context = texts.view();
        return accountMessageBinding(&context, out, &length);
    };
    // The unchanged defaults must pass, or the refusals below would prove nothing about the field
    // each case alters.
    ASSERT_EQ(status(ContextTexts{}), kCryptoOk);
    // Cases break one rule and keep the rest intact where they can. The id without hyphens, for
    // example, still has 36 characters, so a length check alone would accept it.
    const std::vector<std::pair<const char*, std::function<void(ContextTexts&)>>> refused = {
        {"recipient copy owned by the sender", [](ContextTexts& c) {
             // In a recipient copy the owner must be the recipient. Both owner ids move to the
             // sender, so the owner is consistent in itself and only conflicts with the role.
             c.copyOwnerUserId = c.senderUserId;
             c.copyOwnerSecurityAccountId = c.senderSecurityAccountId;
         }},
        {"sender copy owned by the recipient", [](ContextTexts& c) { c.copyRole = 1; }},
        {"copy role 3", [](ContextTexts& c) { c.copyRole = 3; }},
        {"decimal id 0", [](ContextTexts& c) { c.senderSecurityAccountId = "0"; }},
        {"decimal id with leading zero", [](ContextTexts& c) { c.senderSecurityAccountId = "042"; }},
        {"decimal id 2^63", [](ContextTexts& c) {
             // One above the largest signed 64-bit value, which is accepted below. Recipient and
             // owner get the same id, so the role rule still holds and only the number can be
             // refused.
             c.recipientSecurityAccountId = c.copyOwnerSecurityAccountId = "9223372036854775808";
         }},
        {"decimal id of 20 digits", [](ContextTexts& c) { c.senderSecurityAccountId = "10000000000000000000"; }},
        {"decimal id with a sign", [](ContextTexts& c) { c.senderSecurityAccountId = "+42"; }},
        {"upper-case id", [](ContextTexts& c) { c.chatId = "0B6F3B52-8C4E-4D0E-9A51-2F4C6D7E8A90"; }},
        {"nil id", [](ContextTexts& c) { c.senderDeviceId = "00000000-0000-0000-0000-000000000000"; }},
        {"id without hyphens", [](ContextTexts& c) { c.messageId = "1c7a4c639d5f4e1f8b623a5d7e8f9b01abcd"; }},
        {"empty kind", [](ContextTexts& c) { c.kind.clear(); }},
        {"kind of 33 bytes", [](ContextTexts& c) { c.kind.assign(33, 'k'); }},
        {"kind with byte 0x80", [](ContextTexts& c) { c.kind = "te\x80xt"; }},
        {"kind with byte 0x00", [](ContextTexts& c) { c.kind = std::string("te\0xt", 5); }},
        {"scheme", [](ContextTexts& c) { c.scheme = "vesk-account-v1"; }},
        {"crypto version", [](ContextTexts& c) { c.cryptoVersion = 1; }},
        {"generation 0", [](ContextTexts& c) { c.generation = 0; }},
        {"sender signing generation 0", [](ContextTexts& c) { c.senderSigningGeneration = 0; }},
    };
    for (const auto& [name, change] : refused) {
        ContextTexts changed;
        change(changed);
        EXPECT_EQ(status(changed), kCryptoInvalidInput) << name;
    }
    // The accepted side of two limits: 32 bytes of kind against 33, and 2^63 - 1 against 2^63.
    ContextTexts longest;
    longest.kind.assign(32, 'k');
    longest.senderSecurityAccountId = "9223372036854775807";
    EXPECT_EQ(status(longest), kCryptoOk);
}

TEST(AccountSealSignatureForm, StrictDer) {
    // The order of the P-256 group. A signature integer must lie from 1 to n - 1, so n itself is
    // the first value refused.
    const Bytes n = fromHex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
    Bytes nMinus1 = n;
    // The last byte goes from 0x51 to 0x50, so no borrow is needed.
    nMinus1.back() -= 1;
    // DER integers are signed, so a value whose first byte is 0x80 or more needs a zero in front
    // to stay positive.
    const auto padded = [](Bytes v) {
        v.insert(v.begin(), 0x00);
        return v;
    };
    const Bytes one{0x01};
    const Bytes high(32, 0x80);  // needs its leading zero
    const std::vector<std::pair<const char*, Bytes>> accepted = {
        {"smallest", derSignature(one, one)},
        {"n - 1 with its zero", derSignature(padded(nMinus1), one)},
        {"high bit with its zero", derSignature(one, padded(high))},
        {"short r", derSignature(fromHex("7F"), fromHex("00FF"))},
    };
    for (const auto& [name, der] : accepted) EXPECT_TRUE(ecdsaDerSignatureValid(span(der))) << name;

    // The smallest signature is 30 06 02 01 01 02 01 01. The outer length is raised from 6 to 7 to
    // match the added byte, leaving the extra data after s as the only fault.
    Bytes trailing = derSignature(one, one);
    trailing.push_back(0x00);
    trailing[1] += 1;
    Bytes wrongTotal = derSignature(one, one);
    // Here the length claims 7 bytes while 6 follow.
    wrongTotal[1] += 1;
    // 0x81 0x06 states the length 6 in two bytes. BER allows that, but DER demands the shortest
    // form.
    Bytes longForm{0x30, 0x81, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01};
    Bytes wrongTag = derSignature(one, one);
    // Index 2 holds the tag of the first integer, which must be 0x02.
    wrongTag[2] = 0x03;
    // Starts from the longest valid form, 72 bytes, and puts a second zero before r. The outer
    // length becomes 71 and that of r 34, so the lengths still agree with the 73 bytes.
    Bytes oversized = derSignature(padded(nMinus1), padded(nMinus1));
    oversized.insert(oversized.begin() + 4, 0x00);
    oversized[1] += 1;
    oversized[3] += 1;
    const std::vector<std::pair<const char*, Bytes>> refused = {
        {"needless leading zero", derSignature(fromHex("007F"), one)},
        {"zero r", derSignature(fromHex("00"), one)},
        {"zero s", derSignature(one, fromHex("00"))},
        {"negative", derSignature(fromHex("80"), one)},
        {"r = n", derSignature(padded(n), one)},
        {"33 bytes without leading zero", derSignature(Bytes(33, 0x01), one)},
        {"trailing byte", trailing},
        {"wrong total length", wrongTotal},
        {"long-form length", longForm},
        {"wrong tag", wrongTag},
        {"73 bytes", oversized},
        {"only one integer", Bytes{0x30, 0x03, 0x02, 0x01, 0x01}},
        {"empty", Bytes{}},
    };
    for (const auto& [name, der] : refused) EXPECT_FALSE(ecdsaDerSignatureValid(span(der))) << name;
}

// A "VAD1" descriptor inside a version-2 container for the fixture's chat and message.
// With `largest`, the biggest container there is: a reply and 16384 bytes of metadata.
Bytes attachmentContainer(const ContextTexts& texts, bool largest = false) {
    // The small form keeps 40 bytes of metadata and no reply, enough for tests that do not care
    // about size.
    const std::size_t metadataLength = largest ? kAttachmentMetadataMax : 40;
    static const std::string replyTo = "7bd0a2c9-f3b5-4475-b1c8-90b3d4e5f167";
    const Bytes metadata(metadataLength, 'j');
    AttachmentMaterial material{};
    material.materialVersion = kAttachmentMaterialVersion;
    std::fill(std::begin(material.attachmentId), std::end(material.attachmentId), 0x5A);
    std::fill(std::begin(material.fileKey), std::end(material.fileKey), 0xC3);
    material.plaintextSize = 300000;
    material.chunkSize = kAttachmentChunkSize;
    material.chunkCount = 2;
    // The descriptor material holds a pointer into the metadata buffer, so that buffer must live
    // until the encoding is done.
    material.applicationMetadata = metadata.data();
    material.applicationMetadataLength = metadata.size();
    std::size_t length = 0;
    // The length is asked for first, and the buffer handed to the encoder is sized to exactly
    // that.
    EXPECT_TRUE(attachmentDescriptorLength(material, &length));
    Bytes descriptor(length);
    EXPECT_TRUE(attachmentDescriptorEncode(material, out(descriptor)));
    const MessageContainerRequest request{texts.chatId.c_str(), texts.clientMessageId.c_str(),
                                          largest ? replyTo.c_str() : nullptr, descriptor.data(), descriptor.size()};
    ContainerBytes container = messageContainerEncodeV2(&request);
    EXPECT_EQ(container.status, kContainerOk);
    // Copied before the container is freed, so the caller owns the returned bytes and has nothing
    // to release.
    Bytes bytes(container.bytes, container.bytes + container.length);
    containerBytesFree(&container);
    return bytes;
}

TEST_F(AccountSealTest, AttachmentSealThenOpen) {
    ContextTexts texts;
    texts.kind = "attachment";
    const Bytes container = attachmentContainer(texts, true);
    // Ties the limit to real content: the largest container has exactly the largest plaintext
    // allowed, so this round trip runs at the upper edge.
    ASSERT_EQ(container.size(), kAccountAttachmentPlaintextMax);
    const AccountSealRequest request = sealRequest(texts, container);
    auto sealed = std::make_unique<AccountAttachmentSealResult>(accountAttachmentMessageSeal(ctx_.get(), &request));
    ASSERT_EQ(sealed->status, kCryptoOk);
    EXPECT_EQ(sealed->ciphertextLength, container.size() + 16);

    const SealedCopy copy = copyOf(*sealed);
    const AccountOpenRequest open = openRequest(texts, copy);
    auto opened = std::make_unique<AccountAttachmentOpenResult>(accountAttachmentMessageOpen(ctx_.get(), &open));
    ASSERT_EQ(opened->status, kCryptoOk);
    EXPECT_EQ(Bytes(opened->plaintext, opened->plaintext + opened->plaintextLength), container);
    accountAttachmentMessageOpenWipe(opened.get());
    EXPECT_TRUE(allZero(*opened));

    // Too long for a text copy.
    auto asText = std::make_unique<AccountOpenResult>(accountMessageOpen(ctx_.get(), &open));
    // The same request opened through the attachment call above. Its metadata alone is 16384
    // bytes, well past the 5016 bytes a text ciphertext may have.
    EXPECT_EQ(asText->status, kCryptoInvalidInput);
}

TEST_F(AccountSealTest, AttachmentRefusals) {
    ContextTexts texts;
    texts.kind = "attachment";
    const Bytes container = attachmentContainer(texts);

    // Returns the status for the caller to compare, and itself checks that every refused seal
    // leaves a zero record.
    const auto sealStatus = [this](const ContextTexts& t, const Bytes& plaintext) {
        const AccountSealRequest request = sealRequest(t, plaintext);
        auto result = std::make_unique<AccountAttachmentSealResult>(accountAttachmentMessageSeal(ctx_.get(), &request));
        EXPECT_TRUE(result->status == kCryptoOk || allZero(*result));
        return result->status;
    };
    // The good case comes first, so each refusal below can be put down to the one thing it
    // changes.
    EXPECT_EQ(sealStatus(texts, container), kCryptoOk);

    ContextTexts textKind = texts;
    // The container is still valid, so the refusal comes from the context's kind.
    textKind.kind = "text";
    EXPECT_EQ(sealStatus(textKind, container), kCryptoInvalidInput);

    // Carries the right chat and message ids, so the ids cannot be the reason for the refusal.
    const MessageContainerRequest v1Request{texts.chatId.c_str(), texts.clientMessageId.c_str(), nullptr,
                                            reinterpret_cast<const std::uint8_t*>("hello"), 5};
    ContainerBytes v1 = messageContainerEncodeV1(&v1Request);
    ASSERT_EQ(v1.status, kContainerOk);
    EXPECT_EQ(sealStatus(texts, Bytes(v1.bytes, v1.bytes + v1.length)), kCryptoInvalidInput);
    containerBytesFree(&v1);

    // The container names its own chat and client message. These must equal the ids in the
    // context, or an attachment could be sealed under a message it was not made for.
    ContextTexts otherChat = texts;
    otherChat.chatId = "6acf91b8-e2a4-4364-a0b7-8fa2c3d4e056";
    EXPECT_EQ(sealStatus(otherChat, container), kCryptoInvalidInput);
    ContextTexts otherMessage = texts;
    otherMessage.clientMessageId = "6acf91b8-e2a4-4364-a0b7-8fa2c3d4e056";
    EXPECT_EQ(sealStatus(otherMessage, container), kCryptoInvalidInput);
    EXPECT_EQ(sealStatus(texts, fromText("not a container")), kCryptoInvalidInput);

    // A copy that opens but is no attachment container is refused after decryption and wiped.
    const SealedCopy plain = sealText(texts, fromText("not a container"));
    const AccountOpenRequest open = openRequest(texts, plain);
    auto opened = std::make_unique<AccountAttachmentOpenResult>(accountAttachmentMessageOpen(ctx_.get(), &open));
    EXPECT_EQ(opened->status, kCryptoInvalidInput);
    EXPECT_TRUE(allZero(*opened));

    // Opening an attachment copy needs the attachment kind.
    const SealedCopy textCopy = sealText(textKind, fromText("text"));
    // This copy opens as text, so its keys and signature are in order.
    const AccountOpenRequest textOpen = openRequest(textKind, textCopy);
    EXPECT_EQ(accountAttachmentMessageOpen(ctx_.get(), &textOpen).status, kCryptoInvalidInput);
}

TEST_F(AccountSealTest, DisclosureKeyDecryptsTheCopy) {
    ContextTexts texts;
    const Bytes text = fromText("reported message");
    const SealedCopy sealed = sealText(texts, text);
    const AccountOpenRequest request = openRequest(texts, sealed);
    // Takes the same request as an open, including the private key, but returns the message key in
    // place of the plaintext.
    AccountDisclosureKeyResult disclosed = accountMessageDisclosureKey(ctx_.get(), &request);
    ASSERT_EQ(disclosed.status, kCryptoOk);
    // The key has to be saved before the wipe clears the record.
    const Bytes key(disclosed.messageKey, disclosed.messageKey + 32);
    accountMessageDisclosureKeyWipe(&disclosed);
    EXPECT_TRUE(allZero(disclosed));

    Bytes plaintext;
    // Decrypts with the disclosed key, the binding and the transported bytes. No private key is
    // involved, so the key is enough for someone who knows the context.
    ASSERT_TRUE(reference::gcmDecrypt(key, sealed.nonce.data(), expectedBinding(texts), sealed.ciphertext.data(),
                                      sealed.ciphertext.size(), plaintext));
    EXPECT_EQ(plaintext, text);

    // Works for attachment copies too, and refuses what open refuses.
    ContextTexts attachment = texts;
    attachment.kind = "attachment";
    const Bytes container = attachmentContainer(attachment);
    const AccountSealRequest sealAttachment = sealRequest(attachment, container);
    auto sealedAttachment =
        std::make_unique<AccountAttachmentSealResult>(accountAttachmentMessageSeal(ctx_.get(), &sealAttachment));
    ASSERT_EQ(sealedAttachment->status, kCryptoOk);
    const SealedCopy attachmentCopy = copyOf(*sealedAttachment);
    const AccountOpenRequest openAttachment = openRequest(attachment, attachmentCopy);
    EXPECT_EQ(accountMessageDisclosureKey(ctx_.get(), &openAttachment).status, kCryptoOk);

    SealedCopy tampered = sealed;
    // One flipped bit breaks the signature. No key may be given out for a copy the sender did not
    // sign, so the key bytes must be zero.
    tampered.ciphertext[0] ^= 1;
    const AccountOpenRequest bad = openRequest(texts, tampered);
    const AccountDisclosureKeyResult refused = accountMessageDisclosureKey(ctx_.get(), &bad);
    EXPECT_EQ(refused.status, kCryptoSignatureRejected);
    EXPECT_TRUE(std::all_of(refused.messageKey, refused.messageKey + 32, [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace vesk::crypto::test
