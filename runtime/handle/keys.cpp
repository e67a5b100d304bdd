/*
 * Makes key material by calling the crypto core and copying its results into the runtime's own
 * types. Each core call goes through the context lock separately, and its raw result is put in an
 * owner that frees it at the end of the scope. A whole set is built from a bundle, a one-time
 * prekey and an extra pair, in that order; the first step that fails ends the run with a status of
 * its own.
 */
#include "handle/keys.h"

#include "crypto/device_key_bundle.h"
#include "crypto/direct/direct_operations.h"
#include "crypto/direct/direct_status.h"
#include "crypto/keypair.h"
#include "core/context_lock.h"
#include "ports/device_limits.h"

#include <vector>

namespace vesk::runtime {
namespace {

using KeySetStatus = DeviceKeySetGenerationStatus;

// Releases (and so wipes) what the core handed over, on every path.
struct BundleOwner {
    // The owner is built before the status is looked at, so failed and partly filled results are
    // freed too. Keep one owner per result: a copy would free the same pointers again.
    crypto::DeviceKeyBundle bundle;
    ~BundleOwner() { crypto::deviceKeyBundleFree(&bundle); }
};
struct RatchetPairOwner {
    crypto::DirectRatchetKeypair pair;
    ~RatchetPairOwner() { crypto::directRatchetKeypairFree(&pair); }
};
struct KeypairOwner {
    crypto::KeypairResult pair;
    ~KeypairOwner() { crypto::keypairFree(&pair); }
};

// The bundle's failure status in the key set's numbers; success without all five texts is the
// catch-all failure too.
KeySetStatus bundleFailure(std::int32_t status) {
    using B = crypto::DeviceKeyBundleStatus;
    if (status == static_cast<std::int32_t>(B::kProvider)) return KeySetStatus::kBundleProviderFailed;
    if (status == static_cast<std::int32_t>(B::kMaterialInvalid)) return KeySetStatus::kBundleKeyInvalid;
    if (status == static_cast<std::int32_t>(B::kOutOfMemory)) return KeySetStatus::kBundleOutOfMemory;
    return KeySetStatus::kBundleFailed;
}

// Must hold before the texts are copied, because building a string from a null pointer is
// undefined.
bool allTexts(const crypto::DeviceKeyBundle& b) {
    return b.identityPublicKey != nullptr && b.identityPrivateKey != nullptr && b.signedPrekeyPublicKey != nullptr &&
           b.signedPrekeyPrivateKey != nullptr && b.signedPrekeySignature != nullptr;
}

DeviceKeySetGeneration keySetFailure(KeySetStatus status) {
    DeviceKeySetGeneration generation;
    generation.status = status;
    return generation;
}

}  // namespace

std::optional<OneTimePrekey> Keys::generateOneTimePrekey(std::uint64_t prekeyId) {
    // Id 0 and ids above the maximum are refused before the core is asked for a pair.
    if (prekeyId < 1 || prekeyId > kOneTimePrekeyIdMax) return std::nullopt;
    const RatchetPairOwner owner{withContext(contextMutex_, [this] { return crypto::directRatchetKeypairGenerate(context_); })};
    if (owner.pair.status != static_cast<std::int32_t>(crypto::DirectKeypairStatus::kOk) ||
        owner.pair.publicKey == nullptr || owner.pair.privateKey == nullptr) {
        return std::nullopt;
    }
    return OneTimePrekey{prekeyId, owner.pair.publicKey, SensitiveText(owner.pair.privateKey)};
}

std::optional<OneTimePrekey> Keys::generateOneTimePrekeyWithRandomId() {
    std::uint8_t bytes[4] = {};
    if (withContext(contextMutex_, [&] { return crypto::cryptoRandomBytes(context_, bytes, sizeof bytes); }) != crypto::kRandomOk) return std::nullopt;
    // The first byte is the highest: bytes 0, 0, 1, 2 give id 258. Widening to 32 bits comes
    // before the shift, so a high first byte cannot run into the sign bit of an int.
    const std::uint32_t id = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                             (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
    // Id 0 would be refused, so it becomes 1; other draws still have to pass the upper bound in
    // generateOneTimePrekey.
    return generateOneTimePrekey(id == 0 ? 1 : id);
}

DeviceKeySetGeneration Keys::generateDeviceKeySet() {
    const BundleOwner bundle{withContext(contextMutex_, [this] { return crypto::deviceKeyBundleGenerate(context_); })};
    if (bundle.bundle.status != static_cast<std::int32_t>(crypto::DeviceKeyBundleStatus::kOk) ||
        !allTexts(bundle.bundle)) {
        return keySetFailure(bundleFailure(bundle.bundle.status));
    }
    // This call takes the context lock itself, so the method must not hold that std::mutex across
    // its steps: locking it twice on one thread is undefined and may deadlock.
    std::optional<OneTimePrekey> prekey = generateOneTimePrekey(1);
    if (!prekey) return keySetFailure(KeySetStatus::kOneTimePrekeyFailed);
    const KeypairOwner extra{withContext(contextMutex_, [this] { return crypto::keypairGenerate(context_); })};
    if (extra.pair.status != crypto::kCryptoOk || extra.pair.privateKey == nullptr || extra.pair.privateKeyLength == 0) {
        return keySetFailure(KeySetStatus::kExtraKeyPairFailed);
    }

    // The owners live until the method returns, so the core's pointers are still valid while the
    // set copies from them.
    DeviceKeySet keySet;
    keySet.identityPublicKey = bundle.bundle.identityPublicKey;
    keySet.identityPrivateKey = SensitiveText(bundle.bundle.identityPrivateKey);
    keySet.signedPrekeyPublicKey = bundle.bundle.signedPrekeyPublicKey;
    keySet.signedPrekeyPrivateKey = SensitiveText(bundle.bundle.signedPrekeyPrivateKey);
    keySet.signedPrekeySignature = bundle.bundle.signedPrekeySignature;
    keySet.oneTimePrekeyId = prekey->id;
    keySet.oneTimePrekeyPublicKey = std::move(prekey->publicKey);
    keySet.oneTimePrekeyPrivateKey = std::move(prekey->privateKey);
    // The public key is an array inside the result, so sizeof gives its full size; the private key
    // is a pointer and needs the length delivered with it.
    keySet.extraPublicKey.assign(extra.pair.publicKey, extra.pair.publicKey + sizeof extra.pair.publicKey);
    keySet.extraPrivateKey = SensitiveBytes(
        std::vector<std::uint8_t>(extra.pair.privateKey, extra.pair.privateKey + extra.pair.privateKeyLength));
    keySet.extraKeyVersion = 1;

    DeviceKeySetGeneration generation;
    generation.status = KeySetStatus::kGenerated;
    generation.keySet = std::move(keySet);
    return generation;
}

}  // namespace vesk::runtime
