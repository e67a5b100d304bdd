// Media cache, reuse material, descriptor route and clean-up queue rows of a damaged or tampered
// runtime database, read back through the store. One real database (migrated by
// SqliteRuntimeStore::open) lives in a temporary folder for the whole process, holding one stored
// upload "t"; each input empties runtime_media_cache_entries, runtime_media_source_aliases,
// runtime_media_reuse_materials, runtime_attachment_descriptor_routes and
// runtime_attachment_artifact_cleanup, writes fuzzer-chosen column values into them on a second
// connection with CHECK constraints ignored (every column's type and value is the input's), then
// reads them: lookupMediaSource, loadMediaReuseMaterial, loadAttachmentDescriptorRoute,
// nextAttachmentArtifactCleanup, mediaCacheEntryExists and attachmentStorageUsage.
// Properties: no crash, sanitizer report or hang; a row of the wrong shape is never returned: an
// entry found is a valid MediaCacheEntry of the source asked for, a material found has a 64-byte
// reuse identity, a size and chunk count above 0, bounded metadata and a crypto record, and the
// content asked for; a route found is valid and comes with the transfer asked for; a clean-up
// found names a transfer, a generation above 0 and a clean-up terminal state.
#include "attachment/attachment_transfer.h"
#include "attachment/media_cache_rules.h"
#include "ports/attachment_maintenance_records.h"
#include "store/sqlite_runtime_store.h"

#include "fuzz_check.h"
#include "fuzz_cells.h"
#include "fuzz_damaged_store.h"
#include "fuzz_input.h"
#include "fuzz_temp_folder.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vesk::runtime;

namespace {

constexpr std::size_t kMaxRows = 3;


struct Table {
    const char* insert;
    int columns;
};

// The route table's key is fixed to the stored upload, so that its other columns are what varies.
constexpr Table kTables[] = {
    {"INSERT INTO runtime_media_cache_entries VALUES(?1,?2,?3)", 3},
    {"INSERT INTO runtime_media_source_aliases VALUES(?1,?2,?3)", 3},
    {"INSERT INTO runtime_media_reuse_materials VALUES(?1,?2,?3,?4,?5,?6,?7)", 7},
    {"INSERT INTO runtime_attachment_descriptor_routes VALUES('t',?1,?2,?3,?4,?5,?6,?7)", 7},
    {"INSERT INTO runtime_attachment_artifact_cleanup VALUES(?1,?2,?3)", 3},
};
constexpr std::size_t kAliases = 1;
constexpr std::size_t kMaterials = 2;

class Harness {
public:
    Harness() {
        const std::optional<AttachmentTransfer> upload = createOutboundTransfer("t", 7, 1, {0x01});
        FUZZ_SET_UP(upload && store_->createAttachmentTransfer(*upload).status == AttachmentTransferStoreStatus::Applied,
                "upload");
        std::vector<std::string> inserts;
        for (const Table& table : kTables) inserts.emplace_back(table.insert);
        damaged_.openWriter(inserts);
    }

    void run(FuzzInput& input);

private:
    DamagedStore damaged_;
    SqliteRuntimeStore* store_ = &damaged_.store();
    DamagedRowWriter& writer_ = damaged_.writer();
};

void Harness::run(FuzzInput& input) {
    FUZZ_SET_UP(writer_.exec("BEGIN IMMEDIATE; DELETE FROM runtime_media_source_aliases; DELETE FROM runtime_media_cache_entries;"
                 " DELETE FROM runtime_media_reuse_materials; DELETE FROM runtime_attachment_descriptor_routes;"
                 " DELETE FROM runtime_attachment_artifact_cleanup; COMMIT;"),
            "reset");
    std::vector<std::vector<Cell>> rows[std::size(kTables)];
    FUZZ_SET_UP(writer_.exec("BEGIN IMMEDIATE"), "begin");
    for (std::size_t table = 0; table < std::size(kTables); ++table) {
        rows[table].resize(input.u8() % (kMaxRows + 1));
        for (auto& row : rows[table]) {
            for (int i = 0; i < kTables[table].columns; ++i) row.push_back(readCell(input, true, 600));
            writer_.insert(table, row);
        }
    }
    FUZZ_SET_UP(writer_.exec("COMMIT"), "commit");

    for (const auto& row : rows[kAliases]) {
        const std::optional<std::string> source = keyOf(row[0]);
        if (!source) continue;
        const MediaCacheStoreResult result = store_->lookupMediaSource(*source);
        FUZZ_CHECK(result.entry.has_value() == (result.status == MediaCacheStoreStatus::kFound));
        if (!result.entry) continue;
        FUZZ_CHECK(isValidMediaCacheEntry(*result.entry));
        FUZZ_CHECK(result.entry->sourceIdentity == *source);
        FUZZ_CHECK(store_->mediaCacheEntryExists(result.entry->storageKey) == std::optional<bool>(true));
    }
    for (const auto& row : rows[kMaterials]) {
        const std::optional<std::string> content = keyOf(row[0]);
        if (!content) continue;
        const MediaReuseStoreResult result = store_->loadMediaReuseMaterial(*content);
        FUZZ_CHECK(result.material.has_value() == (result.status == MediaReuseStoreStatus::kFound));
        if (!result.material) continue;
        const MediaReuseMaterial& material = *result.material;
        FUZZ_CHECK(material.contentIdentity == *content && isMediaContentIdentity(*content));
        FUZZ_CHECK(material.accountReuseIdentity.size() == kMediaReuseIdentityChars);
        FUZZ_CHECK(material.plaintextSize > 0 && material.chunkCount > 0);
        FUZZ_CHECK(material.applicationMetadata.size() <= kAttachmentMetadataMaxBytes);
        FUZZ_CHECK(!material.opaqueCryptoRecord.empty());
    }
    {
        const AttachmentDescriptorRouteLoadResult result = store_->loadAttachmentDescriptorRoute("t");
        FUZZ_CHECK(result.route.has_value() == (result.status == RecordLoadStatus::found));
        if (result.route) {
            FUZZ_CHECK(result.route->first.transferId == "t" && result.route->first.isValid());
            FUZZ_CHECK(result.route->second.isValid());
        }
    }
    {
        const AttachmentArtifactCleanupResult result = store_->nextAttachmentArtifactCleanup();
        FUZZ_CHECK(result.cleanup.has_value() == (result.status == RecordLoadStatus::found));
        if (result.cleanup) {
            FUZZ_CHECK(!result.cleanup->transferId.empty() && result.cleanup->generation > 0);
            FUZZ_CHECK(isCleanupTerminalState(result.cleanup->terminalState));
        }
    }
    const AttachmentStorageResult usage = store_->attachmentStorageUsage();
    FUZZ_CHECK(usage.status == AttachmentStorageStatus::kMeasured || usage.status == AttachmentStorageStatus::kFailed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness harness;
    FuzzInput input(data, size);
    harness.run(input);
    return 0;
}
