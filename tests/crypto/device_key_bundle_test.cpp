// The device key bundle: both pairs match, the signature verifies as a peer checks it, and a
// failing provider step leaves a failed result with no key text.
#include "crypto_test_support.h"

#include "crypto/base64.h"
#include "crypto/device_key_bundle.h"
#include "crypto/direct/direct_operations.h"
#include "crypto/keypair.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::crypto::test {
namespace {

// Frees the bundle at the end of the scope, also when an ASSERT leaves the test early. A test may
// free it by hand before that, so a second free of the same bundle has to be harmless.
struct Bundle {
    DeviceKeyBundle value{};
    ~Bundle() { deviceKeyBundleFree(&value); }
};

// Gives 0 for a null or refused text. No key or signature has that length, so the comparisons on
// the result also check that the text decodes.
std::size_t decodedLength(const char* text) {
    std::size_t length = 0;
    return base64DecodedLength(text, &length) ? length : 0;
}

bool noKeyText(const DeviceKeyBundle& bundle) {
    return bundle.identityPublicKey == nullptr && bundle.identityPrivateKey == nullptr &&
           bundle.signedPrekeyPublicKey == nullptr && bundle.signedPrekeyPrivateKey == nullptr &&
           bundle.signedPrekeySignature == nullptr;
}

TEST(DeviceKeyBundle, PairsMatchAndTheSignatureVerifies) {
    const ContextPtr ctx = makeContext();
    Bundle bundle;
    bundle.value = deviceKeyBundleGenerate(ctx.get());
    // Fatal, because the lines below read the key texts, which are null in a failed result.
    ASSERT_EQ(bundle.value.failed, 0);
    EXPECT_EQ(bundle.value.code, 0);
    EXPECT_EQ(bundle.value.status, static_cast<std::int32_t>(DeviceKeyBundleStatus::kOk));
    EXPECT_EQ(bundle.value.error, nullptr);
    EXPECT_EQ(bundle.value.hasError, 0);

    const DeviceKeyBundle& b = bundle.value;
    EXPECT_EQ(decodedLength(b.identityPublicKey), kP256PublicKeyLength);
    EXPECT_EQ(decodedLength(b.signedPrekeyPublicKey), kP256PublicKeyLength);
    EXPECT_TRUE(
        keypairMatchesBase64(ctx.get(), b.identityPublicKey, b.identityPrivateKey, CryptoKeyLifetime::kLongTerm));
    EXPECT_TRUE(keypairMatchesBase64(ctx.get(), b.signedPrekeyPublicKey, b.signedPrekeyPrivateKey,
                                     CryptoKeyLifetime::kEphemeral));
    // Two separate pairs are required; the match checks above would also pass if one pair had been
    // used for both roles.
    EXPECT_NE(std::string(b.identityPublicKey), std::string(b.signedPrekeyPublicKey));
    const std::size_t signatureLength = decodedLength(b.signedPrekeySignature);
    EXPECT_GE(signatureLength, 1U);
    EXPECT_LE(signatureLength, kDeviceKeyBundleSignatureMax);
    EXPECT_TRUE(base64IsCanonical(b.signedPrekeySignature));

    // Filled by position with the bundle's own text pointers, so peer can be used just until the
    // bundle is freed further down.
    DirectPeerBundle peer{"owner", "device", b.identityPublicKey, b.signedPrekeyPublicKey, b.signedPrekeySignature,
                          1, 0, nullptr};
    EXPECT_EQ(signedPrekeySignatureVerify(ctx.get(), &peer).status, directNumber(SignedPrekeyVerifyStatus::kValid));
    // Signed by the identity key over the signed prekey, not over anything else.
    peer.peerSignedPrekeyPublic = b.identityPublicKey;
    // The identity key put in the prekey's place is still a well-formed public key, so the verdict
    // is an invalid signature and not a malformed peer.
    EXPECT_EQ(signedPrekeySignatureVerify(ctx.get(), &peer).status,
              directNumber(SignedPrekeyVerifyStatus::kSignatureInvalid));

    deviceKeyBundleFree(&bundle.value);
    EXPECT_TRUE(noKeyText(bundle.value));
    // A freed bundle reads as failed, so it cannot be taken for a usable result although its code
    // and status are back to 0.
    EXPECT_EQ(bundle.value.failed, 1);
    EXPECT_EQ(bundle.value.code, 0);
    EXPECT_EQ(bundle.value.status, 0);
    deviceKeyBundleFree(nullptr);
}

// A non-zero return reports failure, as in failingGenerate below.
int failingSign(CryptoProviderState*, CryptoKeySpan, CryptoByteSpan, CryptoKeyOutSpan*, CryptoKeyLifetime) { return 1; }
// Reports success but leaves a signature of length 0. The table expects the same code, status and
// message as for a plain failure, so the return value alone must not be trusted.
int emptySign(CryptoProviderState*, CryptoKeySpan, CryptoByteSpan, CryptoKeyOutSpan* out, CryptoKeyLifetime) {
    out->length = 0;
    return 0;
}
int failingGenerate(CryptoProviderState*, CryptoKeyOutSpan*, CryptoKeyOutSpan*) { return 1; }

TEST(DeviceKeyBundle, FailuresCarryTheirNumbersAndNoKeyText) {
    const ContextPtr ctx = makeContext();
    // Copies of the table and the context, so replacing a function in ops leaves ctx working. The
    // copied context still shares ctx's other pointers and must not outlive it.
    CryptoProviderOps ops = *ctx->providerOps;
    CryptoCoreContext broken = *ctx;
    broken.providerOps = &ops;
    EmptyProviderContext notReady;

    struct Case {
        const char* name;
        CryptoCoreContext* context;
        // Replaces one function in the table; null leaves it intact. The lambdas capture nothing,
        // so they convert to this plain function pointer.
        void (*damage)(CryptoProviderOps&);
        std::int32_t code;
        DeviceKeyBundleStatus status;
        const char* message;
    };
    const Case cases[] = {
        {"no context", nullptr, nullptr, 2, DeviceKeyBundleStatus::kNone, "device key bundle ctx invalid"},
        {"provider not ready", &notReady.ctx, nullptr, 3, DeviceKeyBundleStatus::kProvider,
         "device key bundle provider not ready"},
        {"slot 10 fails", &broken, [](CryptoProviderOps& o) { o.ecdsaSign = failingSign; }, 3,
         DeviceKeyBundleStatus::kProvider, "signed prekey signature generation failed"},
        {"slot 10 writes nothing", &broken, [](CryptoProviderOps& o) { o.ecdsaSign = emptySign; }, 3,
         DeviceKeyBundleStatus::kProvider, "signed prekey signature generation failed"},
        {"key generation fails", &broken, [](CryptoProviderOps& o) { o.p256Generate = failingGenerate; }, 3,
         DeviceKeyBundleStatus::kProvider, "identity keypair generation failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the working table first; otherwise the sign function broken by one case would
        // still be in place for the next.
        ops = *ctx->providerOps;
        if (c.damage != nullptr) c.damage(ops);
        Bundle bundle;
        bundle.value = deviceKeyBundleGenerate(c.context);
        EXPECT_EQ(bundle.value.failed, 1);
        EXPECT_EQ(bundle.value.code, c.code);
        EXPECT_EQ(bundle.value.status, static_cast<std::int32_t>(c.status));
        // When signing fails the key pairs already exist, so this also checks that finished key
        // texts are withdrawn from a failed result.
        EXPECT_TRUE(noKeyText(bundle.value));
        // Fatal because the next lines dereference error. The Bundle destructor still frees the
        // result when this returns.
        ASSERT_NE(bundle.value.error, nullptr);
        EXPECT_EQ(bundle.value.hasError, 1);
        EXPECT_EQ(bundle.value.error->code, c.code);
        EXPECT_STREQ(bundle.value.error->message, c.message);
    }
}

}  // namespace
}  // namespace vesk::crypto::test
