// Finds or creates the reusable attachment material of a cached content: the attachment id,
// crypto record and chunk plan every send of that content uses, and the account reuse identity,
// a keyed digest of the content (HKDF-SHA256 of the account media identity secret, salted with
// the content digest) that the client shows the server when it asks whether it holds the object.
//
// The material is created once per content and never changed; a later call answers the stored
// one. When two creations race the store keeps the first and the later call answers kConflict
// with it. The secret and the digest are wiped as soon as the derivation is done.
//
// No state and no locks: the four references are not owned and must outlive the service. The
// numbers cross the C interface.
#pragma once

#include "ports/attachment_crypto_ports.h"
#include "ports/media_cache_records.h"
#include "ports/media_reuse_store_port.h"
#include "ports/secure_key_storage_port.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::runtime {

class CryptoCoreHandle;

enum class MediaReuseStatus : std::uint32_t {
    kReady = 0,           // found or created; `material` holds it
    kConflict = 1,        // the stored material does not fit the entry, or the store refused ours
    kKeyUnavailable = 2,  // no account media identity secret
    kCreateFailed = 3,    // deriving the reuse identity or creating the material failed
    kInvalid = 4,         // the entry is invalid, or the store failed
};

struct MediaReuseResult {
    MediaReuseStatus status = MediaReuseStatus::kInvalid;
    std::optional<MediaReuseMaterial> material;
    std::string reason;
};

class MediaReuseService {
public:
    MediaReuseService(MediaReuseStorePort& store, SecureKeyStoragePort& secureKeys, const CryptoCoreHandle& crypto,
                      AttachmentMaterialCreatorPort& materialCreator)
        : store_(store), secureKeys_(secureKeys), crypto_(crypto), materialCreator_(materialCreator) {}

    MediaReuseResult resolveMaterial(const MediaCacheEntry& entry);

private:
    MediaReuseResult create(const MediaCacheEntry& entry);

    MediaReuseStorePort& store_;
    SecureKeyStoragePort& secureKeys_;
    const CryptoCoreHandle& crypto_;
    AttachmentMaterialCreatorPort& materialCreator_;
};

}  // namespace vesk::runtime
