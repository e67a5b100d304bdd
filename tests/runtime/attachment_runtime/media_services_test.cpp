// The media cache and reuse services over the real store and crypto core and the in-memory
// storage.
#include "attachment_service_fixture.h"

#include "attachment_runtime/media_cache_service.h"
#include "attachment_runtime/media_reuse_service.h"
#include "core/enum_number.h"
#include "runtime/support/memory_secure_key_storage.h"

#include <functional>

namespace vesk::runtime::testing {
namespace {

using CacheStatus = MediaCacheStatus;
using ReuseStatus = MediaReuseStatus;
using Operation = MemoryAttachmentStorage::Operation;

// The real creator, counting its calls.
class CountingCreator final : public AttachmentMaterialCreatorPort {
public:
    // Keeps a reference, so the wrapped creator has to outlive this object.
    explicit CountingCreator(AttachmentMaterialCreatorPort& real) : real_(real) {}
    AttachmentMaterialResult createMaterial(std::uint64_t size, std::span<const std::uint8_t> metadata) override {
        // Counted before the call is passed on, so a creation that fails counts too.
        ++calls;
        return real_.createMaterial(size, metadata);
    }
    int calls = 0;

private:
    AttachmentMaterialCreatorPort& real_;
};

// Follows a media file through both services: publishing stores it under a source identity and
// gives a cache entry, findVerified gets that entry back after checking the stored bytes, and
// resolveMaterial turns the entry into material that later sends can share.
class MediaServices : public AttachmentServiceTest {
protected:
    // Publishes `size` bytes of the pattern `seed` under `source` and answers the entry.
    MediaCacheEntry published(const std::string& source, std::uint64_t size, std::uint8_t seed = 1,
                              std::vector<std::uint8_t> metadata = {'m'}) {
        // The host path is derived from the source, so publishing the same source again overwrites
        // its host file first.
        storage.hostFiles["host/" + source] = patternBytes(size, seed);
        MediaCacheResult result = cache.publish(source, "host/" + source, metadata);
        EXPECT_EQ(result.status, CacheStatus::kReady) << result.reason;
        return result.entry.value_or(MediaCacheEntry{});
    }

    MemorySecureKeyStorage secureKeys;
    // The reuse service below is built over secureKeys and this counter, so both are declared
    // before it.
    CountingCreator counting{creator};
    MediaCacheService cache{store(), storage};
    MediaReuseService reuse{store(), secureKeys, handle, counting};
};

// One shape for the answers of both services, so that a single table can hold them. The status is
// a bare number whose meaning depends on the service: 1 is a miss from the cache but a metadata
// conflict from reuse.
struct Answer {
    std::uint32_t status;
    std::string reason;
};

Answer of(const MediaCacheResult& result) { return {numberOf(result.status), result.reason}; }
Answer of(const MediaReuseResult& result) { return {numberOf(result.status), result.reason}; }

TEST_F(MediaServices, CacheAndReuseAnswers) {
    struct Case {
        const char* name;
        std::function<Answer()> run;
        std::uint32_t status;
        const char* reason;  // null: not checked
    };
    // The size limits are tested on both sides: 512 bytes of source identity and 16384 of metadata
    // pass, one more is refused. The identity with a NUL byte is built with an explicit length of
    // 3, as a plain literal would end at the NUL and give the valid identity "a".
    const std::vector<Case> cases = {
        {"a source identity of 512 bytes is looked up",
         [this] { return of(this->cache.findVerified(std::string(512, 's'))); }, 1, nullptr},
        {"a source identity of 513 bytes is refused before the store",
         [this] { return of(this->cache.findVerified(std::string(513, 's'))); }, 2,
         "invalid_media_source_identity"},
        {"a source identity with a NUL byte is refused",
         [this] { return of(this->cache.findVerified(std::string("a\0b", 3))); }, 2,
         "invalid_media_source_identity"},
        {"16384 bytes of metadata are published",
         [this] {
             this->storage.hostFiles["host/p"] = patternBytes(10);
             return of(this->cache.publish("p", "host/p", std::vector<std::uint8_t>(16384, 7)));
         },
         0, ""},
        {"16385 bytes of metadata are refused before the storage",
         [this] {
             // The host file exists, so the refusal can come from nothing but the metadata size,
             // and the call count shows that the storage was not reached.
             this->storage.hostFiles["host/p"] = patternBytes(10);
             const Answer answer = of(this->cache.publish("p", "host/p", std::vector<std::uint8_t>(16385, 7)));
             EXPECT_EQ(this->storage.calls[Operation::cacheMedia], 0);
             return answer;
         },
         2, "invalid_media_cache_publish_request"},
        {"an empty path is refused",
         [this] { return of(this->cache.publish("p", "", {})); }, 2, "invalid_media_cache_publish_request"},
        {"a published file is found verified",
         [this] {
             const MediaCacheEntry entry = this->published("photo", 1000);
             MediaCacheResult found = this->cache.findVerified("photo");
             EXPECT_EQ(found.entry, entry);
             return of(found);
         },
         0, ""},
        {"a deleted file is a miss and drops the alias",
         [this] {
             const MediaCacheEntry entry = this->published("photo", 1000);
             this->storage.files.erase(entry.storageKey);
             // The first lookup finds the alias, fails to read the file and drops the alias. The
             // second therefore stops at the store, and the count of reads stays at 1.
             const Answer first = of(this->cache.findVerified("photo"));
             const MediaCacheResult second = this->cache.findVerified("photo");
             EXPECT_EQ(second.status, CacheStatus::kMissing);
             EXPECT_EQ(this->storage.calls[Operation::readCachedMedia], 1) << "the second lookup ends in the store";
             return first;
         },
         1, "media_cache_content_missing"},
        {"changed bytes of the same length are a miss",
         [this] {
             const MediaCacheEntry entry = this->published("photo", 1000);
             // Seed 9 replaces seed 1 at the same 1000 bytes, so a check of the length alone would
             // still accept the file.
             this->storage.replaceFile(entry.storageKey, patternBytes(1000, 9));
             const Answer answer = of(this->cache.findVerified("photo"));
             EXPECT_EQ(this->cache.findVerified("photo").status, CacheStatus::kMissing);
             return answer;
         },
         1, "media_cache_content_missing"},
        {"a failing storage read keeps the alias",
         [this] {
             this->published("photo", 1000);
             // A failed read does not prove that the content is gone. If the alias were dropped
             // here, the second lookup would miss instead of answering kReady.
             this->storage.failNext[Operation::readCachedMedia] = AttachmentLocalStorageStatus::failed;
             const Answer answer = of(this->cache.findVerified("photo"));
             EXPECT_EQ(this->cache.findVerified("photo").status, CacheStatus::kReady);
             return answer;
         },
         3, nullptr},
        {"resolveMaterial twice creates the material once",
         [this] {
             // One byte over a chunk, which is why the material must report two chunks.
             const MediaCacheEntry entry = this->published("photo", kChunkBytes + 1);
             const MediaReuseResult first = this->reuse.resolveMaterial(entry);
             const MediaReuseResult second = this->reuse.resolveMaterial(entry);
             EXPECT_EQ(this->counting.calls, 1);
             EXPECT_TRUE(first.material && second.material && *first.material == *second.material);
             EXPECT_EQ(second.material ? second.material->chunkCount : 0u, 2u);
             return of(second);
         },
         0, ""},
        {"the same content with other metadata conflicts",
         [this] {
             MediaCacheEntry entry = this->published("photo", 1000);
             EXPECT_EQ(this->reuse.resolveMaterial(entry).status, ReuseStatus::kReady);
             // The content stays the same and the metadata goes from 'm' to 'x'. The answer is a
             // conflict, yet it still carries a material.
             entry.applicationMetadata = {'x'};
             const MediaReuseResult other = this->reuse.resolveMaterial(entry);
             EXPECT_TRUE(other.material.has_value());
             return of(other);
         },
         1, "media_reuse_metadata_conflict"},
        {"an upper-case content identity is not a valid entry",
         [this] {
             MediaCacheEntry entry = this->published("photo", 1000);
             // One upper-case letter is enough to make the entry invalid.
             entry.contentIdentity[0] = 'A';
             return of(this->reuse.resolveMaterial(entry));
         },
         4, "media_reuse_entry_invalid"},
        {"no media identity secret",
         [this] {
             const MediaCacheEntry entry = this->published("photo", 1000);
             // One byte short of the 32-byte secret used in the test below. It has to be refused
             // before any material is created, hence the count of 0.
             this->secureKeys.mediaIdentitySecret = std::vector<std::uint8_t>(31, 1);
             const Answer answer = of(this->reuse.resolveMaterial(entry));
             EXPECT_EQ(this->counting.calls, 0);
             return answer;
         },
         2, "account_media_identity_key_unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // SetUp does not know these two members. Without the resets, the 31-byte secret and the
        // call count would carry over into the next case. The key storage is assigned in place
        // because the reuse service was built over this very object.
        secureKeys = MemorySecureKeyStorage();
        counting.calls = 0;
        const Answer answer = c.run();
        EXPECT_EQ(answer.status, c.status) << answer.reason;
        // Null skips the comparison, while an empty string demands an empty reason.
        if (c.reason != nullptr) EXPECT_EQ(answer.reason, c.reason);
    }
}

TEST_F(MediaServices, ReuseIdentityFollowsTheMediaKey) {
    const MediaCacheEntry entry = published("photo", 1000);
    const auto identityUnder = [&](std::uint8_t keyByte) {
        // Removes the stored material, so that each call has to derive the identity anew.
        // Otherwise the second run with key 1 could answer from the first run's row, and the match
        // would prove nothing.
        EXPECT_EQ(execOnStore(store(), "DELETE FROM runtime_media_reuse_materials;"), SQLITE_OK);
        secureKeys.mediaIdentitySecret = std::vector<std::uint8_t>(32, keyByte);
        const MediaReuseResult resolved = reuse.resolveMaterial(entry);
        EXPECT_EQ(resolved.status, ReuseStatus::kReady) << resolved.reason;
        // A failed resolve gives an empty string, which the length check below catches.
        return resolved.material ? resolved.material->accountReuseIdentity : std::string();
    };
    const std::string first = identityUnder(1);
    EXPECT_EQ(first.size(), 64u);
    EXPECT_NE(identityUnder(2), first);
    // Back under key 1 the first identity returns, so it depends on the key and not on the order
    // of the calls or on chance in the new material.
    EXPECT_EQ(identityUnder(1), first);
}

}  // namespace
}  // namespace vesk::runtime::testing
