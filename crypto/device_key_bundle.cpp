// Device key bundle generation. The two pairs come from the ratchet key pair generation; the
// signature is made through provider slot 10 over the 65 raw bytes of the signed-prekey public
// key. Every temporary copy of a key or signature is wiped on every way out.
#include "crypto/device_key_bundle.h"

#include "crypto/base64.h"
#include "crypto/direct/direct_operations.h"
#include "crypto/wipe.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace vesk::crypto {
namespace {

constexpr std::int32_t kFailedNo = 0;
constexpr std::int32_t kFailedYes = 1;

constexpr std::int32_t statusNumber(DeviceKeyBundleStatus status) { return static_cast<std::int32_t>(status); }

// Value-initialisation leaves all five text pointers null, so a failed bundle can go straight to
// deviceKeyBundleFree. The error object may be the shared static one when its allocation fails;
// hasError is 1 either way.
DeviceKeyBundle failure(std::int32_t code, DeviceKeyBundleStatus status, const char* message) {
    DeviceKeyBundle bundle{};
    bundle.failed = kFailedYes;
    bundle.code = code;
    bundle.status = statusNumber(status);
    bundle.error = cryptoCoreErrorCreate(code, message);
    bundle.hasError = 1;
    return bundle;
}

// One generated pair, freed (texts wiped) when it goes unless its texts were taken.
class GeneratedPair {
public:
    // Generation runs in the constructor and may fail, so ok() has to be asked before the texts
    // behind get() are read.
    explicit GeneratedPair(CryptoCoreContext* ctx) : pair_(directRatchetKeypairGenerate(ctx)) {}
    ~GeneratedPair() { directRatchetKeypairFree(&pair_); }
    GeneratedPair(const GeneratedPair&) = delete;
    GeneratedPair& operator=(const GeneratedPair&) = delete;

    bool ok() const { return pair_.failed == kFailedNo; }
    const DirectRatchetKeypair& get() const { return pair_; }
    // The pair's failure in the bundle's numbers: its code, and its status when that is the
    // provider or allocation status, else material invalid.
    DeviceKeyBundle failed(const char* message) const {
        // The pair's status is compared as a plain number, so kProvider and kOutOfMemory must keep
        // the same values in this enum and in the key pair's own status enum. Any other status
        // becomes kMaterialInvalid, while the code passes through unchanged. The pair's own error
        // object is not reused; it goes with the pair.
        const bool passed = pair_.status == statusNumber(DeviceKeyBundleStatus::kProvider) ||
                            pair_.status == statusNumber(DeviceKeyBundleStatus::kOutOfMemory);
        return failure(pair_.code,
                       passed ? static_cast<DeviceKeyBundleStatus>(pair_.status) : DeviceKeyBundleStatus::kMaterialInvalid,
                       message);
    }
    // Leaves null behind, so the destructor no longer sees the text and the caller becomes its
    // owner.
    char* takePublic() { return std::exchange(pair_.publicKey, nullptr); }
    char* takePrivate() { return std::exchange(pair_.privateKey, nullptr); }

private:
    DirectRatchetKeypair pair_;
};

}  // namespace

// Works in three stages: generate both pairs, sign the decoded prekey with the decoded identity
// key, then move the texts into the result. Until the last stage the texts belong to local
// objects, so an early return needs no cleanup of its own.
DeviceKeyBundle deviceKeyBundleGenerate(CryptoCoreContext* ctx) {
    using S = DeviceKeyBundleStatus;
    if (ctx == nullptr) return failure(kErrorInvalidInput, S::kNone, "device key bundle ctx invalid");
    if (!cryptoProviderReady(ctx)) return failure(kErrorProvider, S::kProvider, "device key bundle provider not ready");

    GeneratedPair identity(ctx);
    if (!identity.ok()) return identity.failed("identity keypair generation failed");
    GeneratedPair signedPrekey(ctx);
    if (!signedPrekey.ok()) return signedPrekey.failed("signed prekey generation failed");

    std::uint8_t identityPrivate[kKeypairPrivateMax];
    std::uint8_t prekeyPublic[kP256PublicKeyLength];
    std::uint8_t signature[kDeviceKeyBundleSignatureMax];
    // The guards stand before the first decode, so each return from here on passes through them,
    // including one after a half-finished decode.
    const WipeGuard wipeIdentityPrivate(ctx, identityPrivate);
    const WipeGuard wipePrekeyPublic(ctx, prekeyPublic);
    const WipeGuard wipeSignature(ctx, signature);
    std::size_t privateLength = 0;
    std::size_t publicLength = 0;
    // Lengths are checked before anything is decoded, because the decoder writes into fixed stack
    // arrays. The private key may have any length from 1 up to the array size; the public key must
    // fill its array exactly, since all of it is signed.
    if (!base64DecodedLength(identity.get().privateKey, &privateLength) || privateLength == 0 ||
        privateLength > sizeof identityPrivate ||
        !base64DecodedLength(signedPrekey.get().publicKey, &publicLength) || publicLength != sizeof prekeyPublic ||
        !base64DecodeInto(identity.get().privateKey, identityPrivate, privateLength) ||
        !base64DecodeInto(signedPrekey.get().publicKey, prekeyPublic, publicLength)) {
        return failure(kErrorMaterialInvalid, S::kMaterialInvalid, "device key bundle generated material invalid");
    }

    CryptoKeyOutSpan signatureOut{kKeyEncodingDefault, signature, sizeof signature};
    // The identity key outlives this call as the device's long-term key, so the provider may keep
    // it parsed in its cache. The length in signatureOut goes in as the capacity and comes back as
    // the bytes written.
    const int signing = ctx->providerOps->ecdsaSign(ctx->providerState, keySpan(identityPrivate, privateLength),
                                                    byteSpan(prekeyPublic, sizeof prekeyPublic), &signatureOut,
                                                    CryptoKeyLifetime::kLongTerm);
    // The key copies are done with as soon as the signature is made (the guards wipe again).
    cryptoWipe(ctx, identityPrivate, sizeof identityPrivate);
    cryptoWipe(ctx, prekeyPublic, sizeof prekeyPublic);
    // The returned length is checked against the array before it is used, as the encoder below
    // reads that many bytes from signature.
    if (signing != kProviderOk || signatureOut.length == 0 || signatureOut.length > sizeof signature) {
        return failure(kErrorProvider, S::kProvider, "signed prekey signature generation failed");
    }

    WipedBuffer signatureText(ctx);
    // Padded Base64 turns each started group of 3 bytes into 4 characters, plus one for the
    // terminator. A 71-byte signature gives 73 / 3 = 24 groups, so 96 characters and a capacity of
    // 97.
    const std::size_t textCapacity = (signatureOut.length + 2) / 3 * 4 + 1;
    std::size_t textLength = 0;
    if (!signatureText.allocate(textCapacity)) {
        return failure(kErrorOperationFailed, S::kOutOfMemory, "signed prekey signature allocation failed");
    }
    if (!base64EncodeText(signature, signatureOut.length, signatureText.text(), textCapacity, &textLength)) {
        return failure(kErrorProvider, S::kProvider, "signed prekey signature generation failed");
    }

    // Nothing below can fail, so ownership moves only once the bundle is certain to be complete. A
    // take placed further up would leak its text on a later error return.
    DeviceKeyBundle bundle{};
    bundle.failed = kFailedNo;
    bundle.code = 0;
    bundle.status = statusNumber(S::kOk);
    bundle.identityPublicKey = identity.takePublic();
    bundle.identityPrivateKey = identity.takePrivate();
    bundle.signedPrekeyPublicKey = signedPrekey.takePublic();
    bundle.signedPrekeyPrivateKey = signedPrekey.takePrivate();
    bundle.signedPrekeySignature = reinterpret_cast<char*>(signatureText.release());
    return bundle;
}

// Ends in the failed state, so a released record cannot be mistaken for a successful one.
void deviceKeyBundleFree(DeviceKeyBundle* bundle) {
    if (bundle == nullptr) return;
    freeWipedText(bundle->identityPublicKey);
    freeWipedText(bundle->identityPrivateKey);
    freeWipedText(bundle->signedPrekeyPublicKey);
    freeWipedText(bundle->signedPrekeyPrivateKey);
    freeWipedText(bundle->signedPrekeySignature);
    if (bundle->error != nullptr) cryptoCoreErrorFree(bundle->error);
    bundle->error = nullptr;
    bundle->hasError = 0;
    bundle->failed = kFailedYes;
    bundle->code = 0;
    bundle->status = 0;
}

}  // namespace vesk::crypto
