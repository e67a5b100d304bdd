// The media cache (entries by content, aliases by source) and reuse materials: published once,
// conflicts never overwrite, every identity in its exact shape.
#include "transfer_store_fixture.h"

#include "store/store_state.h"

#include <string>

namespace vesk::runtime::testing {
namespace {

using CacheStoreStatus = MediaCacheStoreStatus;
using ReuseStoreStatus = MediaReuseStoreStatus;
using TransferState = AttachmentTransferState;

// The braces fill the struct by position: source identity, storage key, content identity, byte
// length and application metadata, so the order must follow its fields. Two calls with the same
// arguments give equal entries, which the repeated publish below depends on.
MediaCacheEntry entry(std::string source = "picked/photo.jpg", char content = 'a', std::string key = "cache/a") {
    return {std::move(source), std::move(key), contentIdentity(content), 1000, {0x10, 0x20}};
}

// The account reuse identity and the attachment id both come from idFill, while the content
// identity comes from content. Two materials are therefore unrelated only when both arguments
// differ, and sharing just the fill sets up an identity clash.
MediaReuseMaterial material(char content = 'a', std::uint8_t idFill = 0x01, std::uint64_t size = 262145) {
    MediaReuseMaterial m;
    m.contentIdentity = contentIdentity(content);
    // The modulo keeps the character a decimal digit, which is also valid lower-case hex: fill
    // 0x01 gives 64 times '1'. Fills that differ by ten give the same identity.
    m.accountReuseIdentity = std::string(64, static_cast<char>('0' + idFill % 10));
    m.attachmentId = attachmentIdFilled(idFill);
    m.plaintextSize = size;
    // Division rounded up to chunks of 262144 bytes. The default 262145 gives 524288 / 262144 = 2,
    // while 262144 gives 524287 / 262144 = 1.
    m.chunkCount = static_cast<std::uint32_t>((size + 262143) / 262144);
    m.applicationMetadata = {0x33};
    m.opaqueCryptoRecord = SensitiveBytes(std::vector<std::uint8_t>(20, 0x44));
    return m;
}

// Clears cache rows before each test, so the row counts and kNotFound answers in the tests depend
// only on what the test itself published.
class MediaCacheStore : public TransferStoreTest {
protected:
    void SetUp() override {
        TransferStoreTest::SetUp();
        // Aliases are deleted before the entries they lead to. The trigger belongs to the
        // connection rather than to a test, so it is dropped here in case the test that creates it
        // ended early; otherwise later reuse inserts would still be refused.
        ASSERT_EQ(execOnStore(store(), "DELETE FROM runtime_media_source_aliases; DELETE FROM runtime_media_cache_entries;"
                                       " DROP TRIGGER IF EXISTS temp.refuse_reuse_material;"),
                  SQLITE_OK);
    }
    // A query that yields no value becomes -1, which cannot equal a real row count, so a failed
    // query fails the expectation. The table name is pasted into the SQL, so pass only literals.
    static std::int64_t count(const char* table) {
        return queryInt(connection(), std::string("SELECT count(*) FROM ") + table + ";").value_or(-1);
    }
};

TEST_F(MediaCacheStore, PublishesOnceAndRefusesOtherValuesUnderSourceOrContent) {
    const MediaCacheStoreResult first = store().publishMediaCacheEntry(entry());
    EXPECT_EQ(first.status, CacheStoreStatus::kApplied);
    EXPECT_EQ(store().publishMediaCacheEntry(entry()).status, CacheStoreStatus::kAlreadyPublished);

    // Source, key and content stay the same and only the metadata differs, so the clash is found
    // under the source.
    MediaCacheEntry otherMetadata = entry();
    otherMetadata.applicationMetadata = {0x99};
    const MediaCacheStoreResult source = store().publishMediaCacheEntry(otherMetadata);
    EXPECT_EQ(source.status, CacheStoreStatus::kConflict);
    EXPECT_EQ(source.reason, "media_source_identity_conflict");

    // Here the source is new, but content 'a' is already stored under key cache/a, so asking for
    // cache/b clashes under the content instead.
    const MediaCacheStoreResult content = store().publishMediaCacheEntry(entry("picked/other.jpg", 'a', "cache/b"));
    EXPECT_EQ(content.status, CacheStoreStatus::kConflict);
    EXPECT_EQ(content.reason, "media_content_identity_conflict");

    // Another source of the same content, key and length shares the entry with its own alias.
    EXPECT_EQ(store().publishMediaCacheEntry(entry("picked/copy.jpg")).status, CacheStoreStatus::kApplied);
    // Four publishes after the first leave one entry and two aliases: the repeat and both
    // conflicts added no rows.
    EXPECT_EQ(count("runtime_media_cache_entries"), 1);
    EXPECT_EQ(count("runtime_media_source_aliases"), 2);

    const MediaCacheStoreResult found = store().lookupMediaSource("picked/photo.jpg");
    EXPECT_EQ(found.status, CacheStoreStatus::kFound);
    ASSERT_TRUE(found.entry.has_value());
    // Equality covers the metadata too, so this also shows that the refused 0x99 did not replace
    // the original bytes.
    EXPECT_EQ(*found.entry, entry());
    EXPECT_EQ(store().lookupMediaSource("picked/none.jpg").status, CacheStoreStatus::kNotFound);
    // The answer has three states: present, absent, and no value for a key that is not valid, so a
    // caller must not read the empty optional as absent.
    EXPECT_EQ(store().mediaCacheEntryExists("cache/a"), std::optional<bool>(true));
    EXPECT_EQ(store().mediaCacheEntryExists("cache/z"), std::optional<bool>(false));
    EXPECT_EQ(store().mediaCacheEntryExists(""), std::nullopt);
}

TEST_F(MediaCacheStore, IdentitiesOutsideTheirShapeAreInvalid) {
    std::string upper = contentIdentity('a');
    upper[10] = 'A';
    // The explicit length of 8 keeps the NUL and the x after it. Built from the literal alone, the
    // string would stop at "picked" and be an ordinary valid source.
    const std::string nul("picked\0x", 8);
    struct Case {
        const char* name;
        MediaCacheEntry entry;
    };
    // Each case starts from a valid entry and breaks one field, so the refusal can only come from
    // that field.
    const auto with = [](auto change) {
        MediaCacheEntry e = entry("s");
        change(e);
        return e;
    };
    const Case cases[] = {
        {"upper-case hex digit", with([](MediaCacheEntry& e) { e.contentIdentity[10] = 'A'; })},
        {"63 digits", with([](MediaCacheEntry& e) { e.contentIdentity.pop_back(); })},
        {"NUL in the source", with([&nul](MediaCacheEntry& e) { e.sourceIdentity = nul; })},
        {"513-byte source", with([](MediaCacheEntry& e) { e.sourceIdentity = std::string(513, 's'); })},
        {"empty key", with([](MediaCacheEntry& e) { e.storageKey.clear(); })},
        {"length past 2^31", with([](MediaCacheEntry& e) { e.byteLength = 2147483649ULL; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MediaCacheStoreResult result = store().publishMediaCacheEntry(c.entry);
        EXPECT_EQ(result.status, CacheStoreStatus::kInvalid);
        EXPECT_EQ(result.reason, "invalid_media_cache_entry");
    }
    // The longest accepted source is 512 bytes, one less than the refused case above.
    EXPECT_EQ(store().publishMediaCacheEntry(entry(std::string(512, 's'))).status, CacheStoreStatus::kApplied);
    // Lookup, invalidation and reuse loading check the shape of their identities as publishing
    // does, but each answers with its own reason.
    EXPECT_EQ(store().lookupMediaSource(nul).reason, "invalid_media_source_identity");
    EXPECT_EQ(store().invalidateMediaSourceAlias("s", upper).reason, "invalid_media_cache_invalidation");
    EXPECT_EQ(store().loadMediaReuseMaterial(upper).reason, "invalid_media_reuse_content_identity");
    EXPECT_EQ(store().findMediaVariant("t", 7, 2).reason, "invalid_media_variant_query");
}

TEST_F(MediaCacheStore, InvalidationDropsOnlyTheMatchingAlias) {
    ASSERT_EQ(store().publishMediaCacheEntry(entry()).status, CacheStoreStatus::kApplied);
    // The alias is removed only if it still points at the content the caller names. With content
    // 'b' nothing matches and the alias to 'a' stays.
    EXPECT_EQ(store().invalidateMediaSourceAlias("picked/photo.jpg", contentIdentity('b')).status,
              CacheStoreStatus::kNotFound);
    EXPECT_EQ(count("runtime_media_source_aliases"), 1);
    EXPECT_EQ(store().invalidateMediaSourceAlias("picked/photo.jpg", contentIdentity('a')).status,
              CacheStoreStatus::kApplied);
    EXPECT_EQ(count("runtime_media_source_aliases"), 0);
    // Invalidation forgets the source, not the content: the entry stays even with no alias left.
    EXPECT_EQ(count("runtime_media_cache_entries"), 1);
}

TEST_F(MediaCacheStore, CorruptAliasRowIsNeverReturned) {
    ASSERT_EQ(store().publishMediaCacheEntry(entry()).status, CacheStoreStatus::kApplied);
    // Damages the row behind the store's back. The alias still leads to the entry, so the lookup
    // has to check what it reads and reject the zero length.
    ASSERT_EQ(execUnchecked(store(), "UPDATE runtime_media_cache_entries SET byte_length=0;"), SQLITE_OK);
    const MediaCacheStoreResult result = store().lookupMediaSource("picked/photo.jpg");
    EXPECT_EQ(result.status, CacheStoreStatus::kFailed);
    EXPECT_EQ(result.reason, "media_cache_record_corrupt");
    EXPECT_FALSE(result.entry.has_value());
}

TEST_F(MediaCacheStore, ReuseMaterialIsWrittenOncePerContentAndChunkCountMustFit) {
    // 262144 bytes fill one chunk with nothing over, so a count of 2 is refused although every
    // other field is valid.
    MediaReuseMaterial wrongCount = material('a', 0x01, 262144);
    wrongCount.chunkCount = 2;
    EXPECT_EQ(store().publishMediaReuseMaterial(wrongCount).reason, "invalid_media_reuse_material");
    MediaReuseMaterial upper = material();
    upper.accountReuseIdentity[0] = 'A';
    EXPECT_EQ(store().publishMediaReuseMaterial(upper).reason, "invalid_media_reuse_material");
    // The same size with its computed count of 1 is accepted. Content 'c' and fill 0x03 keep this
    // row from clashing with the default material published next.
    EXPECT_EQ(store().publishMediaReuseMaterial(material('c', 0x03, 262144)).status, ReuseStoreStatus::kPublished);

    const MediaReuseStoreResult first = store().publishMediaReuseMaterial(material());
    EXPECT_EQ(first.status, ReuseStoreStatus::kPublished);
    ASSERT_TRUE(first.material.has_value());
    EXPECT_EQ(first.material->chunkCount, 2U);
    EXPECT_EQ(store().publishMediaReuseMaterial(material()).status, ReuseStoreStatus::kAlreadyPublished);

    // Content and both identities match the stored material; only the crypto record differs, which
    // is enough for a conflict.
    MediaReuseMaterial otherRecord = material();
    otherRecord.opaqueCryptoRecord = SensitiveBytes(std::vector<std::uint8_t>(20, 0x55));
    const MediaReuseStoreResult conflict = store().publishMediaReuseMaterial(otherRecord);
    EXPECT_EQ(conflict.status, ReuseStoreStatus::kConflict);
    EXPECT_EQ(conflict.reason, "media_reuse_material_conflict");
    ASSERT_TRUE(conflict.material.has_value());
    // A conflict hands back the material already stored, not the refused one, so the caller can
    // see what holds the content.
    EXPECT_EQ(*conflict.material, material());

    const MediaReuseStoreResult loaded = store().loadMediaReuseMaterial(contentIdentity('a'));
    EXPECT_EQ(loaded.status, ReuseStoreStatus::kFound);
    EXPECT_EQ(*loaded.material, material());
    EXPECT_EQ(store().loadMediaReuseMaterial(contentIdentity('f')).status, ReuseStoreStatus::kNotFound);
}

// Only another material holding the same identity is a conflict; a failure of any other kind is
// a storage failure the caller may retry, and both store nothing.
TEST_F(MediaCacheStore, ReuseInsertFailuresAreConflictsOnlyForIdentityConstraints) {
    ASSERT_EQ(store().publishMediaReuseMaterial(material('a', 0x01)).status, ReuseStoreStatus::kPublished);
    // Content 'b' is new, but fill 0x01 repeats the attachment id and account reuse identity of
    // the first material, so the reason names the identity and not the material.
    const MediaReuseStoreResult sameId = store().publishMediaReuseMaterial(material('b', 0x01));
    EXPECT_EQ(sameId.status, ReuseStoreStatus::kConflict);
    EXPECT_EQ(sameId.reason, "media_reuse_identity_conflict");

    // SQLite reports RAISE(ABORT) as a constraint error as well, so the store has to tell identity
    // constraints from other constraint failures. Material 'd' with fill 0x04 clashes with no
    // stored row, leaving the trigger as the only cause.
    ASSERT_EQ(execOnStore(store(), "CREATE TEMP TRIGGER refuse_reuse_material BEFORE INSERT ON"
                                   " main.runtime_media_reuse_materials BEGIN SELECT RAISE(ABORT,'disk trouble'); END;"),
              SQLITE_OK);
    const MediaReuseStoreResult failed = store().publishMediaReuseMaterial(material('d', 0x04));
    EXPECT_EQ(failed.status, ReuseStoreStatus::kInvalidOrFailed);
    EXPECT_EQ(failed.reason, "media_reuse_publish_failed");
    ASSERT_EQ(execOnStore(store(), "DROP TRIGGER temp.refuse_reuse_material;"), SQLITE_OK);
    EXPECT_EQ(count("runtime_media_reuse_materials"), 1);
    // A nonzero autocommit flag means no transaction is open, so the failed publish ended the one
    // it began.
    EXPECT_NE(sqlite3_get_autocommit(connection()), 0);
}

TEST_F(MediaCacheStore, CorruptReuseMaterialIsNeverReturned) {
    ASSERT_EQ(store().publishMediaReuseMaterial(material()).status, ReuseStoreStatus::kPublished);
    // The row is still found by its content identity, but a 15-byte attachment id has the wrong
    // size, so the load fails instead of returning the material.
    ASSERT_EQ(execUnchecked(store(), "UPDATE runtime_media_reuse_materials SET attachment_id=zeroblob(15);"),
              SQLITE_OK);
    const MediaReuseStoreResult result = store().loadMediaReuseMaterial(contentIdentity('a'));
    EXPECT_EQ(result.status, ReuseStoreStatus::kInvalidOrFailed);
    EXPECT_EQ(result.reason, "media_reuse_record_corrupt");
    EXPECT_FALSE(result.material.has_value());
}

TEST_F(MediaCacheStore, VariantIsTheCachedSourceOfAnUploadOfThatGeneration) {
    ASSERT_TRUE(insertTransfer(store(), outboundTransfer("t", TransferState::Uploading)));
    // The transfer alone is not enough: its source has no cached entry yet. The same query
    // succeeds once the entry is published.
    EXPECT_EQ(store().findMediaVariant("t", kGeneration, kMediaVariantSource).status, RecordLoadStatus::none);
    ASSERT_EQ(store().publishMediaCacheEntry(entry()).status, CacheStoreStatus::kApplied);
    const MediaVariantResult found = store().findMediaVariant("t", kGeneration, kMediaVariantSource);
    EXPECT_EQ(found.status, RecordLoadStatus::found);
    ASSERT_TRUE(found.variant.has_value());
    EXPECT_EQ(found.variant->storageKey, "cache/a");
    EXPECT_EQ(found.variant->byteLength, 1000U);
    // The transfer and the entry are both still there; only the generation differs, and that alone
    // hides the variant.
    EXPECT_EQ(store().findMediaVariant("t", kGeneration + 1, kMediaVariantSource).status, RecordLoadStatus::none);
}

TEST_F(MediaCacheStore, RefusedOnTheThreadHoldingTheExplicitTransaction) {
    // The arguments below are valid, so the open transaction is what refuses them. Reads answer
    // that a transaction is open, while publishes fail at beginning their own; neither joins the
    // caller's transaction.
    ASSERT_TRUE(store().beginTransaction("session"));
    EXPECT_EQ(store().lookupMediaSource("s").reason, "media_cache_transaction_open");
    EXPECT_EQ(store().publishMediaCacheEntry(entry()).reason, "media_cache_transaction_begin_failed");
    EXPECT_EQ(store().loadMediaReuseMaterial(contentIdentity('a')).reason, "media_reuse_transaction_open");
    EXPECT_EQ(store().publishMediaReuseMaterial(material()).reason, "media_reuse_transaction_begin_failed");
    store().rollbackTransaction();
}

}  // namespace
}  // namespace vesk::runtime::testing
