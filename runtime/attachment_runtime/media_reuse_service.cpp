/*
 * Answers a cache entry with its stored material, or makes and publishes one when the store has
 * none. Creation runs in a fixed order: load the account secret, decode the content digest, derive
 * the reuse identity, create the crypto material, then publish the two together. A failure at one
 * step ends the call before the later ones, so the store is written only with a complete record.
 * The store's answer decides the result, since another creation may have been published after the
 * first load.
 */
#include "attachment_runtime/media_reuse_service.h"

#include "attachment/media_cache_rules.h"
#include "core/text_values.h"
#include "crypto/account/account_keys.h"
#include "crypto/wipe.h"
#include "crypto_engine/crypto_core_handle.h"

#include <array>
#include <utility>

namespace vesk::runtime {
namespace {

using ReuseServiceStatus = MediaReuseStatus;
using ReuseStoreStatus = MediaReuseStoreStatus;

constexpr std::size_t kDigestBytes = kMediaContentIdentityChars / 2;

MediaReuseResult reuseAnswer(ReuseServiceStatus status, std::string reason) {
    return {status, std::nullopt, std::move(reason)};
}

// A store answer that is neither a usable find nor a publication: conflict or failure.
MediaReuseResult storeRefusal(MediaReuseStoreResult stored) {
    // Every status but kConflict becomes kInvalid, a failed store included; the reason text is
    // what tells them apart.
    return {stored.status == ReuseStoreStatus::kConflict ? ReuseServiceStatus::kConflict : ReuseServiceStatus::kInvalid,
            std::move(stored.material), std::move(stored.reason)};
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // Upper-case digits end here too, so a digest has one accepted spelling.
    return -1;
}

// 64 lower-case hexadecimal digits, high half first, into 32 bytes.
bool readDigest(std::string_view text, std::array<std::uint8_t, kDigestBytes>& out) {
    // The exact length keeps 2 * i + 1 inside the text in the loop below.
    if (text.size() != kMediaContentIdentityChars) return false;
    for (std::size_t i = 0; i < kDigestBytes; ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // For "a3", high is 10 and low is 3, which gives 10 * 16 + 3 = 163.
        out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

}  // namespace

MediaReuseResult MediaReuseService::resolveMaterial(const MediaCacheEntry& entry) {
    if (!isValidMediaCacheEntry(entry)) return reuseAnswer(ReuseServiceStatus::kInvalid, "media_reuse_entry_invalid");
    MediaReuseStoreResult loaded = store_.loadMediaReuseMaterial(entry.contentIdentity);
    if (loaded.status == ReuseStoreStatus::kNotFound) return create(entry);
    if (loaded.status != ReuseStoreStatus::kFound || !loaded.material) return storeRefusal(std::move(loaded));
    // The content identity alone found this material, so size and metadata are compared as well;
    // on a difference the stored material is returned with the conflict and left unchanged.
    if (loaded.material->plaintextSize == entry.byteLength &&
        loaded.material->applicationMetadata == entry.applicationMetadata) {
        return {ReuseServiceStatus::kReady, std::move(loaded.material), {}};
    }
    return {ReuseServiceStatus::kConflict, std::move(loaded.material), "media_reuse_metadata_conflict"};
}

MediaReuseResult MediaReuseService::create(const MediaCacheEntry& entry) {
    // Declared outside the block so that only the hexadecimal text outlives the key bytes.
    std::string reuseIdentity;
    {
        const MediaIdentitySecret secret = secureKeys_.loadOrCreateMediaIdentitySecret();
        if (!secret || secret->size() != crypto::kMediaIdentityKeyLength) {
            return reuseAnswer(ReuseServiceStatus::kKeyUnavailable, "account_media_identity_key_unavailable");
        }
        std::array<std::uint8_t, kDigestBytes> digest{};
        // Set before the digest is filled, so a decode that stops halfway is wiped as well.
        const crypto::WipeGuard wipeDigest(digest);
        if (!readDigest(entry.contentIdentity, digest)) {
            return reuseAnswer(ReuseServiceStatus::kInvalid, "media_reuse_content_identity_invalid");
        }
        // Refers to the secret and the digest by pointer, so both must stay alive until the
        // derivation returns.
        const crypto::MediaIdentityKeyRequest request{{secret->bytes().data(), secret->size()},
                                                      {digest.data(), digest.size()}};
        crypto::MediaIdentityKeyResult derived = crypto_.withContext(
            [&](crypto::CryptoCoreContext* context) { return crypto::accountMediaIdentityKey(context, &request); });
        const crypto::WipeGuard wipeDerived(derived);
        if (derived.status != crypto::kCryptoOk) {
            return reuseAnswer(ReuseServiceStatus::kCreateFailed, "account_media_identity_derive_failed");
        }
        reuseIdentity = lowerHexText(derived.key);
    }  // the secret, the digest and the derived key are wiped here

    AttachmentMaterialResult created = materialCreator_.createMaterial(entry.byteLength, entry.applicationMetadata);
    if (created.status != AttachmentMaterialStatus::kCreated) {
        return reuseAnswer(ReuseServiceStatus::kCreateFailed, "media_reuse_material_create_failed");
    }
    MediaReuseMaterial material{entry.contentIdentity,  std::move(reuseIdentity),      created.attachmentId,
                                created.plaintextSize,  created.chunkCount,            entry.applicationMetadata,
                                std::move(created.opaqueCryptoRecord)};
    MediaReuseStoreResult published = store_.publishMediaReuseMaterial(material);
    if (published.status != ReuseStoreStatus::kPublished && published.status != ReuseStoreStatus::kAlreadyPublished) {
        return storeRefusal(std::move(published));
    }
    // The store's copy is preferred to the local one, so the caller gets what is really stored.
    if (published.material) return {ReuseServiceStatus::kReady, std::move(published.material), {}};
    return {ReuseServiceStatus::kReady, std::move(material), {}};
}

}  // namespace vesk::runtime
