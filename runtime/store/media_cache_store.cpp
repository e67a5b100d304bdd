// The media cache (cache entries by content, source aliases naming them) and reuse materials.
//
// Invariants kept here: a source alias names one content, key, length and metadata for as long
// as it exists, and a content one key and length; publishing other values under either is a
// conflict, never an overwrite. A reuse material is written once per content and never updated;
// the stored material wins over a later one.
#include "attachment/media_cache_rules.h"
#include "core/enum_number.h"
#include "schema/sqlite_statement.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_transaction_forms.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>

namespace vesk::runtime {
namespace {

using CacheStatus = MediaCacheStoreStatus;
using ReuseStatus = MediaReuseStoreStatus;

// Content, key and length can be shared by several aliases, since key and length come from the
// entry row; the metadata belongs to the alias. An alias whose entry row is gone joins to nothing
// and so reads as not found. aliasRow addresses the columns by position: 0 content, 1 key, 2
// length, 3 metadata.
constexpr char kSelectAliasSql[] =
    "SELECT a.content_identity,e.storage_key,e.byte_length,a.application_metadata"
    " FROM runtime_media_source_aliases AS a JOIN runtime_media_cache_entries AS e USING(content_identity)"
    " WHERE a.source_identity=?1;";
constexpr char kSelectContentSql[] =
    "SELECT storage_key,byte_length FROM runtime_media_cache_entries WHERE content_identity=?1;";
// A content that already has a row is no error here: the step still ends in SQLITE_DONE and the
// stored key and length stay as they are. The insert alone therefore does not tell whose values
// are stored, which is why writeEntry reads the row back.
constexpr char kInsertEntrySql[] =
    "INSERT INTO runtime_media_cache_entries(content_identity,storage_key,byte_length) VALUES(?1,?2,?3)"
    " ON CONFLICT(content_identity) DO NOTHING;";
// There is no conflict clause, so a violated constraint fails the step and the publish is rolled
// back, instead of an alias being silently kept or replaced.
constexpr char kInsertAliasSql[] =
    "INSERT INTO runtime_media_source_aliases(source_identity,content_identity,application_metadata)"
    " VALUES(?1,?2,?3);";
// Both identities must match, so a caller that still believes in an older content for the source
// deletes nothing. Only the alias goes; the cache entry row stays, as other aliases may name the
// same content.
constexpr char kDeleteAliasSql[] =
    "DELETE FROM runtime_media_source_aliases WHERE source_identity=?1 AND content_identity=?2;";
constexpr char kSelectMaterialSql[] =
    "SELECT account_reuse_identity,attachment_id,plaintext_size,chunk_count,application_metadata,"
    "opaque_crypto_record FROM runtime_media_reuse_materials WHERE content_identity=?1;";
// The conflict clause covers content_identity alone. A clash on another unique column still fails
// the step, and publishMediaReuseMaterial turns that into a conflict.
constexpr char kInsertMaterialSql[] =
    "INSERT INTO runtime_media_reuse_materials(content_identity,account_reuse_identity,attachment_id,"
    "plaintext_size,chunk_count,application_metadata,opaque_crypto_record) VALUES(?1,?2,?3,?4,?5,?6,?7)"
    " ON CONFLICT(content_identity) DO NOTHING;";
// The join runs from the transfer over its source content to the entry. A transfer whose content
// has no cache entry gives no row, just like a transfer that does not exist.
constexpr char kSelectVariantSql[] =
    "SELECT e.storage_key,e.content_identity,e.byte_length FROM runtime_attachment_transfers AS t"
    " JOIN runtime_media_cache_entries AS e ON e.content_identity=t.source_content_identity"
    " WHERE t.transfer_id=?1 AND t.generation=?2 AND t.direction=?3;";
constexpr char kEntryExistsSql[] = "SELECT 1 FROM runtime_media_cache_entries WHERE storage_key=?1;";

// The attachment size limit as a signed number, because SQLite integers are signed 64-bit. Stored
// lengths are accepted from 1 up to and including this value.
constexpr std::int64_t kMaxByteLength = static_cast<std::int64_t>(kAttachmentSourceMaxBytes);

// The row of kSelectAliasSql as an entry of `source`, when every column has its class and bounds.
std::optional<MediaCacheEntry> aliasRow(const sqlite::Statement& row, std::string_view source) {
    // SQLite may hold a value of another type than its column declares and converts it when it is
    // read as text or blob. Testing the types first keeps such a converted value from passing for
    // a real one.
    if (row.columnType(0) != SQLITE_TEXT || row.columnType(1) != SQLITE_TEXT || row.columnType(3) != SQLITE_BLOB) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> length = row.integerColumnIn(2, 1, kMaxByteLength);
    // The length is 0 for now because `length` may hold nothing; it is filled in below, once the
    // row has passed every check.
    MediaCacheEntry entry{std::string(source), row.columnText(1), row.columnText(0), 0, row.columnBytes(3)};
    if (!length || !isMediaContentIdentity(entry.contentIdentity) || !isMediaStorageKey(entry.storageKey) ||
        entry.applicationMetadata.size() > kAttachmentMetadataMaxBytes) {
        return std::nullopt;
    }
    entry.byteLength = static_cast<std::uint64_t>(*length);
    return entry;
}

// `none` means no row and `failed` an SQLite error. `other` covers a row with different values, a
// row that is out of shape and more than one row, so a damaged record blocks a publish as a
// conflict and is not written over.
enum class Lookup { none, match, other, failed };

// Step 3 of the publish: what the entry's source already names.
Lookup lookupSource(sqlite3* connection, const MediaCacheEntry& entry) {
    sqlite::Statement statement(connection, kSelectAliasSql);
    statement.bindText(1, entry.sourceIdentity);
    const int step = statement.step();
    if (step == SQLITE_DONE) {
        return Lookup::none;
    }
    if (step != SQLITE_ROW) {
        return Lookup::failed;
    }
    // The row has to be read before the next step, which moves off it. A row that aliasRow rejects
    // leaves `stored` empty, so `same` is false and the answer becomes `other`, not `failed`.
    const std::optional<MediaCacheEntry> stored = aliasRow(statement, entry.sourceIdentity);
    const bool same = stored && *stored == entry;
    // The second step shows whether the row was the only one. An error here outweighs a match
    // already found, because the result set was not read to its end.
    const int next = statement.step();
    if (next != SQLITE_DONE && next != SQLITE_ROW) {
        return Lookup::failed;
    }
    return same && next == SQLITE_DONE ? Lookup::match : Lookup::other;
}

// What the entry's content is already stored as.
Lookup lookupContent(sqlite3* connection, const MediaCacheEntry& entry) {
    sqlite::Statement statement(connection, kSelectContentSql);
    statement.bindText(1, entry.contentIdentity);
    const int step = statement.step();
    if (step == SQLITE_DONE) {
        return Lookup::none;
    }
    if (step != SQLITE_ROW) {
        return Lookup::failed;
    }
    // The text type is tested before the text is compared, and the integer type before the number,
    // so that a converted value cannot count as a match. Metadata is left out because it belongs
    // to the alias, not to the content.
    const bool same = statement.columnType(0) == SQLITE_TEXT && statement.columnText(0) == entry.storageKey &&
                      statement.columnIsInteger(1) &&
                      statement.columnInt(1) == static_cast<std::int64_t>(entry.byteLength);
    const int next = statement.step();
    if (next != SQLITE_DONE && next != SQLITE_ROW) {
        return Lookup::failed;
    }
    return same && next == SQLITE_DONE ? Lookup::match : Lookup::other;
}

// Expects an open transaction in which the entry's source was found to have no alias. The entry
// row goes in first because an alias is only readable through the join with it. On false the entry
// row may already be written, so the caller has to roll back.
bool writeEntry(sqlite3* connection, const MediaCacheEntry& entry) {
    {
        sqlite::Statement statement(connection, kInsertEntrySql);
        if (!statement.bindText(1, entry.contentIdentity) || !statement.bindText(2, entry.storageKey) ||
            !statement.bindInt64(3, static_cast<std::int64_t>(entry.byteLength)) || statement.step() != SQLITE_DONE) {
            return false;
        }
    }
    // The content's row must now be this entry's, whether just written or already there.
    if (lookupContent(connection, entry) != Lookup::match) {
        return false;
    }
    sqlite::Statement statement(connection, kInsertAliasSql);
    return statement.bindText(1, entry.sourceIdentity) && statement.bindText(2, entry.contentIdentity) &&
           statement.bindBytes(3, entry.applicationMetadata) && statement.step() == SQLITE_DONE;
}

// Takes extended result codes. SQLITE_CONSTRAINT_UNIQUE is 2067 and SQLITE_CONSTRAINT_PRIMARYKEY
// 1555; both share the primary code 19 in their low byte with NOT NULL, CHECK and foreign key
// failures. A plain 19 matches neither, so it would not count as an identity clash.
bool isIdentityConstraint(int extendedCode) {
    return extendedCode == SQLITE_CONSTRAINT_UNIQUE || extendedCode == SQLITE_CONSTRAINT_PRIMARYKEY;
}

// Bad arguments and storage failures share this one status; a caller can tell them apart only by
// the reason.
MediaReuseStoreResult reuseFailure(std::string reason) {
    return MediaReuseStoreResult{ReuseStatus::kInvalidOrFailed, std::nullopt, std::move(reason)};
}

}  // namespace

MediaCacheStoreResult SqliteRuntimeStore::lookupMediaSource(std::string_view sourceIdentity) {
    if (!isMediaSourceIdentity(sourceIdentity)) {
        return {CacheStatus::kInvalid, std::nullopt, "invalid_media_source_identity"};
    }
    // The answer starts out as a corrupt record, and the paths below replace it only when they
    // know better. A step error, a row aliasRow rejects and a second row for the source all keep
    // it by simply returning.
    MediaCacheStoreResult result{CacheStatus::kFailed, std::nullopt, "media_cache_record_corrupt"};
    const bool ran = runReadOutsideTransaction(*state_, [&](sqlite3* connection) {
        sqlite::Statement statement(connection, kSelectAliasSql);
        if (!statement.bindText(1, sourceIdentity)) {
            result.reason = "media_cache_lookup_prepare_failed";
            return;
        }
        const int step = statement.step();
        if (step == SQLITE_DONE) {
            result = {CacheStatus::kNotFound, std::nullopt, {}};
            return;
        }
        if (step != SQLITE_ROW) {
            return;
        }
        std::optional<MediaCacheEntry> entry = aliasRow(statement, sourceIdentity);
        // The entry already owns copies of the columns, so stepping past the row does not disturb
        // it. It counts as found only if no further row follows.
        if (entry && statement.step() == SQLITE_DONE) {
            result = {CacheStatus::kFound, std::move(entry), {}};
        }
    });
    // If the read did not run, the prepared corrupt-record answer would be misleading, so it is
    // replaced by one that names the open transaction.
    if (!ran) {
        return {CacheStatus::kFailed, std::nullopt, "media_cache_transaction_open"};
    }
    return result;
}

// Looks up the source, then the content, and inserts only when neither contradicts the entry. All
// of it happens in one immediate transaction under the store lock, so no other writer can slip in
// between the lookups and the inserts.
MediaCacheStoreResult SqliteRuntimeStore::publishMediaCacheEntry(const MediaCacheEntry& entry) {
    if (!isValidMediaCacheEntry(entry)) {
        return {CacheStatus::kInvalid, std::nullopt, "invalid_media_cache_entry"};
    }
    StoreState& state = *state_;
    std::lock_guard lock(state.storeLock);
    // The flag is tested with the lock held, so it cannot change before BEGIN. This method needs a
    // transaction of its own: SQLite does not nest BEGIN, and joining a caller's transaction would
    // let the rollback below undo the caller's work.
    if (state.transactionOpen.load() || !executeFixed(state.connection, kBeginImmediateSql)) {
        return {CacheStatus::kFailed, std::nullopt, "media_cache_transaction_begin_failed"};
    }
    sqlite::RollbackGuard rollback(state.connection);  // a repeat or refusal writes nothing
    // The source is settled before the content. If source A names content X with metadata m,
    // publishing the same again answers kAlreadyPublished, while A with X and other metadata is a
    // conflict even though the content row would match.
    switch (lookupSource(state.connection, entry)) {
    case Lookup::match:
        return {CacheStatus::kAlreadyPublished, entry, {}};
    case Lookup::other:
        return {CacheStatus::kConflict, std::nullopt, "media_source_identity_conflict"};
    case Lookup::failed:
        return {CacheStatus::kFailed, std::nullopt, "media_cache_existing_lookup_failed"};
    case Lookup::none:
        break;
    }
    // A match goes on just like no row: the content came in earlier under another source and only
    // the new alias is missing.
    switch (lookupContent(state.connection, entry)) {
    case Lookup::other:
        return {CacheStatus::kConflict, std::nullopt, "media_content_identity_conflict"};
    case Lookup::failed:
        return {CacheStatus::kFailed, std::nullopt, "media_cache_content_lookup_failed"};
    case Lookup::match:
    case Lookup::none:
        break;
    }
    // A failed commit also leaves the rollback guard armed, so the inserts are undone before the
    // lock is released.
    if (!writeEntry(state.connection, entry) || !executeFixed(state.connection, kCommitSql)) {
        return {CacheStatus::kFailed, std::nullopt, "media_cache_publish_failed"};
    }
    rollback.dismiss();
    return {CacheStatus::kApplied, entry, {}};
}

// Removes an alias only while it still names the given content. An alias that is absent and one
// that names another content both answer kNotFound.
MediaCacheStoreResult SqliteRuntimeStore::invalidateMediaSourceAlias(std::string_view sourceIdentity,
                                                                     std::string_view contentIdentity) {
    if (!isMediaSourceIdentity(sourceIdentity) || !isMediaContentIdentity(contentIdentity)) {
        return {CacheStatus::kInvalid, std::nullopt, "invalid_media_cache_invalidation"};
    }
    bool removed = false;
    const SelfContainedWrite end = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        sqlite::Statement statement(connection, kDeleteAliasSql);
        if (!statement.bindText(1, sourceIdentity) || !statement.bindText(2, contentIdentity) ||
            statement.step() != SQLITE_DONE) {
            return false;
        }
        // Deleting nothing is no failure: the step still returns true and the transaction commits,
        // and only `removed` records the difference. It is meaningful only after a commit, which
        // is the one case that reads it.
        removed = sqlite::changedExactlyOneRow(connection);
        return true;
    });
    switch (end) {
    case SelfContainedWrite::committed:
        return {removed ? CacheStatus::kApplied : CacheStatus::kNotFound, std::nullopt, {}};
    case SelfContainedWrite::refused:
        return {CacheStatus::kFailed, std::nullopt, "media_cache_transaction_begin_failed"};
    case SelfContainedWrite::rolledBack:
    case SelfContainedWrite::commitFailed:
        break;
    }
    return {CacheStatus::kFailed, std::nullopt, "media_cache_invalidation_failed"};
}

MediaReuseStoreResult SqliteRuntimeStore::loadMediaReuseMaterial(std::string_view contentIdentity) {
    if (!isMediaContentIdentity(contentIdentity)) {
        return reuseFailure("invalid_media_reuse_content_identity");
    }
    // As in lookupMediaSource, returning early without setting the result reports a corrupt
    // record; here that includes a failed step.
    MediaReuseStoreResult result = reuseFailure("media_reuse_record_corrupt");
    const bool ran = runReadOutsideTransaction(*state_, [&](sqlite3* connection) {
        sqlite::Statement row(connection, kSelectMaterialSql);
        if (!row.bindText(1, contentIdentity)) {
            result.reason = "media_reuse_lookup_failed";
            return;
        }
        const int step = row.step();
        if (step == SQLITE_DONE) {
            result = {ReuseStatus::kNotFound, std::nullopt, {}};
            return;
        }
        // The size and chunk columns are missing from this test because integerColumnIn checks
        // them below.
        const bool typed = step == SQLITE_ROW && row.columnType(0) == SQLITE_TEXT &&
                           row.columnType(1) == SQLITE_BLOB && row.columnType(4) == SQLITE_BLOB &&
                           row.columnType(5) == SQLITE_BLOB;
        if (!typed) {
            return;
        }
        const std::optional<std::int64_t> size =
            row.integerColumnIn(2, 1, std::numeric_limits<std::int64_t>::max());
        // The upper bound makes the later narrowing to 32 bits lossless: a stored 4294967295 is
        // accepted, 4294967296 is refused instead of becoming 0.
        const std::optional<std::int64_t> chunks = row.integerColumnIn(3, 1, std::numeric_limits<std::uint32_t>::max());
        // A view points into memory SQLite owns for the current row and is valid only until the
        // next step, so the id is copied out before the row is stepped past.
        const sqlite::ColumnBytes id = row.columnView(1);
        MediaReuseMaterial material;
        // The target array has a fixed size, so only a blob of exactly that size is copied. With
        // any other size the array stays unfilled and the check below refuses the row.
        if (id.size == kAttachmentIdBytes && id.data != nullptr) {
            std::copy_n(id.data, kAttachmentIdBytes, material.attachmentId.begin());
        }
        material.contentIdentity = std::string(contentIdentity);
        material.accountReuseIdentity = row.columnText(0);
        material.applicationMetadata = row.columnBytes(4);
        material.opaqueCryptoRecord = SensitiveBytes(row.columnBytes(5));
        // The step stands last in the condition on purpose: it runs only when the other checks
        // pass, and by then every column has been copied out of the row.
        if (!size || !chunks || id.size != kAttachmentIdBytes || id.data == nullptr ||
            material.accountReuseIdentity.size() != kMediaReuseIdentityChars ||
            material.applicationMetadata.size() > kAttachmentMetadataMaxBytes || material.opaqueCryptoRecord.empty() ||
            row.step() != SQLITE_DONE) {
            return;
        }
        material.plaintextSize = static_cast<std::uint64_t>(*size);
        material.chunkCount = static_cast<std::uint32_t>(*chunks);
        result = {ReuseStatus::kFound, std::move(material), {}};
    });
    if (!ran) {
        return reuseFailure("media_reuse_transaction_open");
    }
    return result;
}

// Inserts if the content has no material yet, then reads back whatever is stored and compares it
// with the argument. The first write answers kPublished and an equal repeat kAlreadyPublished. A
// different material for the content is a conflict.
MediaReuseStoreResult SqliteRuntimeStore::publishMediaReuseMaterial(const MediaReuseMaterial& material) {
    if (!isValidMediaReuseMaterial(material)) {
        return reuseFailure("invalid_media_reuse_material");
    }
    StoreState& state = *state_;
    std::lock_guard lock(state.storeLock);  // held across the read-back below
    bool inserted = false;
    {
        // The inner block ends the statement and the rollback guard before the material is read
        // back.
        if (state.transactionOpen.load() || !executeFixed(state.connection, kBeginImmediateSql)) {
            return reuseFailure("media_reuse_transaction_begin_failed");
        }
        sqlite::RollbackGuard rollback(state.connection);
        sqlite::Statement statement(state.connection, kInsertMaterialSql);
        statement.bindText(1, material.contentIdentity);
        statement.bindText(2, material.accountReuseIdentity);
        statement.bindBytes(3, material.attachmentId);
        statement.bindInt64(4, static_cast<std::int64_t>(material.plaintextSize));
        statement.bindInt64(5, material.chunkCount);
        statement.bindBytes(6, material.applicationMetadata);
        statement.bindBytes(7, material.opaqueCryptoRecord.bytes());
        if (statement.step() != SQLITE_DONE) {
            // Only another material holding the same reuse identity or attachment id is a
            // conflict; any other failure is storage trouble the caller may retry.
            if (isIdentityConstraint(statement.failure().code)) {
                return {ReuseStatus::kConflict, std::nullopt, "media_reuse_identity_conflict"};
            }
            return reuseFailure("media_reuse_publish_failed");
        }
        // Zero rows changed means the conflict clause skipped the insert because the content
        // already had a material. The count belongs to the latest insert, update or delete on the
        // connection, so it is taken right away.
        inserted = sqlite::changedExactlyOneRow(state.connection);
        if (!executeFixed(state.connection, kCommitSql)) {
            return reuseFailure("media_reuse_publish_failed");
        }
        rollback.dismiss();
    }
    // Read back after a fresh insert too, so a success always carries the stored row. If that read
    // fails, its answer is returned although the insert is already committed; a repeat then finds
    // the material in place.
    MediaReuseStoreResult stored = loadMediaReuseMaterial(material.contentIdentity);
    if (stored.status != ReuseStatus::kFound) {
        return stored;
    }
    // The stored material stays in this conflict answer, so the caller can go on with the one that
    // won. The identity conflict above carries none, as the clash there is with another content's
    // row.
    if (!(*stored.material == material)) {
        stored.status = ReuseStatus::kConflict;
        stored.reason = "media_reuse_material_conflict";
        return stored;
    }
    stored.status = inserted ? ReuseStatus::kPublished : ReuseStatus::kAlreadyPublished;
    return stored;
}

// Answers only for the source variant of an outbound transfer, in exactly the generation asked
// for; another variant kind is refused as an invalid query.
MediaVariantResult SqliteRuntimeStore::findMediaVariant(std::string_view transferId, std::int64_t generation,
                                                        std::int32_t variantKind) {
    if (transferId.empty() || generation < 0 || variantKind != kMediaVariantSource) {
        return {RecordLoadStatus::failed, std::nullopt, "invalid_media_variant_query"};
    }
    StoreState& state = *state_;
    std::lock_guard lock(state.storeLock);  // a plain read: no test for an explicit transaction
    sqlite::Statement row(state.connection, kSelectVariantSql);
    if (!row.bindText(1, transferId) || !row.bindInt64(2, generation) ||
        !row.bindInt64(3, static_cast<std::int64_t>(kAttachmentOutbound))) {
        return {RecordLoadStatus::failed, std::nullopt, "sqlite_media_variant_query_failed"};
    }
    const int step = row.step();
    // No row can mean an unknown transfer, another generation, a transfer that is not outbound, or
    // a content without a cache entry. The caller cannot tell these apart.
    if (step == SQLITE_DONE) {
        return {RecordLoadStatus::none, std::nullopt, {}};
    }
    // A length that is not an integer is reported as a read failure together with step errors; an
    // integer outside 1 to kMaxByteLength is reported as a corrupt record below.
    if (step != SQLITE_ROW || !row.columnIsInteger(2)) {
        return {RecordLoadStatus::failed, std::nullopt, "sqlite_media_variant_read_failed"};
    }
    MediaVariant variant{row.columnText(0), row.columnText(1), 0};
    const std::optional<std::int64_t> length = row.integerColumnIn(2, 1, kMaxByteLength);
    if (!length || row.columnType(0) != SQLITE_TEXT || !isMediaStorageKey(variant.storageKey) ||
        !isMediaContentIdentity(variant.contentIdentity)) {
        return {RecordLoadStatus::failed, std::nullopt, "corrupt_media_variant_record"};
    }
    variant.byteLength = static_cast<std::uint64_t>(*length);
    return {RecordLoadStatus::found, std::move(variant), {}};
}

// Has three answers: true, false, and no value when the question could not be settled because the
// key is empty or SQLite failed. Callers must not take a missing value for false, or a passing
// error would look like an absent entry. The key's form is not checked, so a malformed key is
// simply not found.
std::optional<bool> SqliteRuntimeStore::mediaCacheEntryExists(std::string_view storageKey) {
    if (storageKey.empty()) {
        return std::nullopt;
    }
    StoreState& state = *state_;
    std::lock_guard lock(state.storeLock);  // a plain read: no test for an explicit transaction
    sqlite::Statement statement(state.connection, kEntryExistsSql);
    statement.bindText(1, storageKey);
    const int step = statement.step();
    if (step == SQLITE_ROW) {
        return true;
    }
    if (step == SQLITE_DONE) {
        return false;
    }
    return std::nullopt;
}

}  // namespace vesk::runtime
