// Downloaded files (artifacts), the clean-up queue, reuse answers and the storage trim, over a
// real database file.
#include "store_reads_fixture.h"

#include "ports/attachment_maintenance_records.h"
#include "store/projection_revision.h"
#include "store/store_state.h"

#include <string>

namespace vesk::runtime::testing::store_reads {
namespace {

using ArtifactStatus = InboundAttachmentArtifactStatus;

// Two 64-character identities that differ from their first letter on. addCacheEntry shortens them
// to four letters, giving 'cache/aaaa' and 'source-aaaa', and the trim test tells them apart by
// the first letter alone.
const std::string kContentA(64, 'a');
const std::string kContentB(64, 'b');

// Adds the media cache, alias and reuse tables to what the base SetUp prepares. The helpers are
// static and work on the shared connection, and SetUp may be called again inside a test to start
// over.
class AttachmentArtifacts : public StoreReadsTest {
protected:
    void SetUp() override {
        StoreReadsTest::SetUp();
        exec("DELETE FROM runtime_media_source_aliases; DELETE FROM runtime_media_cache_entries;"
             " DELETE FROM runtime_media_reuse_materials;");
    }
    // A download being assembled: its one chunk authenticated, with its ciphertext.
    static void addAssembling(const std::string& id) {
        // State 11 is the one from which a download can be recorded as complete. The single chunk
        // is put at state 4 with its ciphertext fields filled, and the storage key contains the
        // transfer id so that two downloads do not share one.
        addInboundTransfer(id, 11);
        exec("UPDATE runtime_attachment_chunks SET state=4,ciphertext_identity='cipher',ciphertext_storage_key='k/" +
             id + "' WHERE transfer_id='" + id + "';");
    }
    // Reads the first value of any integer query, not only of counts. A query that yields none
    // gives -1, so a missing row fails the comparison instead of passing as 0.
    static std::int64_t count(const std::string& sql) { return queryInt(connection(), sql).value_or(-1); }
    static std::int64_t stateOf(const std::string& id) {
        return count("SELECT state FROM runtime_attachment_transfers WHERE transfer_id='" + id + "';");
    }
    // Writes the cache entry together with one source alias that points to it, so a test can check
    // that evicting the entry takes the alias along.
    static void addCacheEntry(const std::string& content, int byteLength) {
        exec("INSERT INTO runtime_media_cache_entries VALUES('" + content + "','cache/" + content.substr(0, 4) + "'," +
             std::to_string(byteLength) + ");");
        exec("INSERT INTO runtime_media_source_aliases VALUES('source-" + content.substr(0, 4) + "','" + content +
             "',X'');");
    }
};

const InboundAttachmentArtifact kArtifact{"files/in", "digest-in", 1000};

// Recording moves the transfer from 11 to 12 and its chunk from 4 to 5. Repeating the same
// artifact is recognised without a change, while another storage key for the completed transfer is
// a conflict and the first row stays the only one.
TEST_F(AttachmentArtifacts, RecordingCompletesTheDownloadOnce) {
    addAssembling("in");
    EXPECT_EQ(store().recordInboundAttachmentArtifact({"in", 7}, kArtifact), ArtifactStatus::kRecorded);
    EXPECT_EQ(stateOf("in"), 12);
    EXPECT_EQ(count("SELECT state FROM runtime_attachment_chunks WHERE transfer_id='in';"), 5);
    EXPECT_EQ(store().recordInboundAttachmentArtifact({"in", 7}, kArtifact), ArtifactStatus::kAlreadyRecorded);

    InboundAttachmentArtifact other = kArtifact;
    other.storageKey = "files/other";
    EXPECT_EQ(store().recordInboundAttachmentArtifact({"in", 7}, other), ArtifactStatus::kConflict);
    EXPECT_EQ(count("SELECT count(*) FROM runtime_inbound_attachment_artifacts;"), 1);
    // Autocommit being on means that the conflicting call left no transaction open on the
    // connection.
    EXPECT_NE(sqlite3_get_autocommit(connection()), 0);
}

TEST_F(AttachmentArtifacts, RecordingRefusesWhatCannotComplete) {
    addAssembling("in");
    addInboundTransfer("authenticating", 10);
    addAssembling("bare");
    // This transfer is otherwise ready at state 11, so the missing descriptor is the only reason
    // for its refusal.
    exec("DELETE FROM account_inbound_attachment_descriptors WHERE transfer_id='bare';");
    InboundAttachmentArtifact tooLong = kArtifact;
    // 2147483649 is 2^31 + 1, since 2^31 is 2147483648.
    tooLong.byteLength = 2147483649ULL;
    struct Case {
        const char* name;
        AttachmentTransferTarget target;
        InboundAttachmentArtifact artifact;
        ArtifactStatus status;
    };
    // Each case has one thing wrong. The "in" transfer could be recorded with kArtifact at
    // generation 7, so its two cases fail by the generation or the length alone.
    const Case cases[] = {
        {"authenticating", {"authenticating", 7}, kArtifact, ArtifactStatus::kNotAllowed},
        {"no descriptor", {"bare", 7}, kArtifact, ArtifactStatus::kNotAllowed},
        {"other generation", {"in", 8}, kArtifact, ArtifactStatus::kGenerationMismatch},
        {"absent", {"none", 7}, kArtifact, ArtifactStatus::kTransferNotFound},
        {"length past 2^31", {"in", 7}, tooLong, ArtifactStatus::kFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store().recordInboundAttachmentArtifact(c.target, c.artifact), c.status);
    }
    // After all the refusals "in" is still at 11 and no artifact row exists, so a refused
    // recording writes nothing.
    EXPECT_EQ(stateOf("in"), 11);
    EXPECT_EQ(count("SELECT count(*) FROM runtime_inbound_attachment_artifacts;"), 0);
}

TEST_F(AttachmentArtifacts, CleanupQueueIsTakenInOrderAndCompletedOnlyAsQueued) {
    // An empty queue is the status none, which callers can tell apart from the invalid record at
    // the end of this test.
    const AttachmentArtifactCleanupResult empty = store().nextAttachmentArtifactCleanup();
    EXPECT_EQ(empty.status, RecordLoadStatus::none);
    addOutboundTransfer("sent", 7);  // the insert trigger queues its clean-up
    addOutboundTransfer("left", 5);
    // This row says 7 while its transfer stands at state 5. That mismatch is what makes completing
    // it fail below, although the row itself is queued as given.
    exec("INSERT INTO runtime_attachment_artifact_cleanup VALUES('left',7,7);");

    const AttachmentArtifactCleanupResult next = store().nextAttachmentArtifactCleanup();
    ASSERT_EQ(next.status, RecordLoadStatus::found);
    EXPECT_EQ(next.cleanup->transferId, "sent");
    EXPECT_EQ(next.cleanup->terminalState, 7);

    // The queue holds "sent" with generation 7, so a completion naming generation 6 is for another
    // entry and must not remove this one.
    EXPECT_EQ(store().completeAttachmentArtifactCleanup({"sent", 6, 7}), AttachmentCleanupCompletion::kOtherQueued);
    EXPECT_EQ(store().completeAttachmentArtifactCleanup({"left", 7, 7}), AttachmentCleanupCompletion::kFailed);
    // Neither refused completion took a row off the queue.
    EXPECT_EQ(count("SELECT count(*) FROM runtime_attachment_artifact_cleanup;"), 2);
    EXPECT_EQ(store().completeAttachmentArtifactCleanup({"sent", 7, 7}), AttachmentCleanupCompletion::kCompleted);
    // Completing the clean-up removes the queue row and also moves the upload from 7 to 12.
    EXPECT_EQ(stateOf("sent"), 12);
    EXPECT_EQ(store().completeAttachmentArtifactCleanup({"sent", 7, 7}), AttachmentCleanupCompletion::kNotQueued);
    // A terminal state of 9 answers kFailed, although nothing is queued for "sent" any more; the
    // line before gives kNotQueued for 7. The value is thus refused before the missing row
    // matters.
    EXPECT_EQ(store().completeAttachmentArtifactCleanup({"sent", 7, 9}), AttachmentCleanupCompletion::kFailed);
    EXPECT_EQ(store().nextAttachmentArtifactCleanup().cleanup->transferId, "left");

    exec("DELETE FROM runtime_attachment_artifact_cleanup;");
    // The same unknown terminal state, this time stored in the queue: the reader must report the
    // row as invalid and not hand it out.
    execUnchecked("INSERT INTO runtime_attachment_artifact_cleanup VALUES('left',7,9);");
    EXPECT_EQ(store().nextAttachmentArtifactCleanup().reason, "attachment_cleanup_record_invalid");
}

// Two uploads wait at state 2 with a decision row each and share one content identity. The reuse
// material stored for that content supplies the identity and the chunk count of the answer.
TEST_F(AttachmentArtifacts, ReuseAnswersMoveOrReleaseTheWaitingUpload) {
    for (const char* id : {"yes", "no"}) {
        addOutboundTransfer(id, 2);
        exec(std::string("INSERT INTO runtime_attachment_reuse_decisions VALUES('") + id + "');");
    }
    exec("UPDATE runtime_attachment_transfers SET source_content_identity='" + kContentA + "';");
    exec("INSERT INTO runtime_media_reuse_materials VALUES('" + kContentA + "','" + kContentB +
         "',zeroblob(16),600000,3,X'',X'01');");

    bool succeeded = false;
    const std::optional<AttachmentReuseDecision> decision = store().nextAttachmentReuseDecision(succeeded);
    EXPECT_TRUE(succeeded);
    ASSERT_TRUE(decision.has_value());
    // "yes" was queued first and comes first, although "no" would sort before it by id.
    EXPECT_EQ(decision->transferId, "yes");
    EXPECT_EQ(decision->accountReuseIdentity, kContentB);
    EXPECT_EQ(decision->chunkCount, 3);

    // Generation 8 does not match the upload's 7, so no decision is found and the waiting one
    // stays for the next call.
    EXPECT_EQ(store().completeAttachmentReuse({"yes", 8}, true), AttachmentReuseCompletion::kNoDecision);
    // Accepting the reuse moves the upload from 2 to 5 and all three of its chunks to state 6 in
    // the same call.
    EXPECT_EQ(store().completeAttachmentReuse({"yes", 7}, true), AttachmentReuseCompletion::kApplied);
    EXPECT_EQ(stateOf("yes"), 5);
    EXPECT_EQ(count("SELECT count(*) FROM runtime_attachment_chunks WHERE transfer_id='yes' AND state=6;"), 3);
    // Declining only removes the decision row; the upload stays at 2 and continues as an ordinary
    // one.
    EXPECT_EQ(store().completeAttachmentReuse({"no", 7}, false), AttachmentReuseCompletion::kApplied);
    EXPECT_EQ(stateOf("no"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM runtime_attachment_reuse_decisions;"), 0);
    // No decision together with `succeeded` true means that the queue is empty, not that reading
    // it failed.
    EXPECT_FALSE(store().nextAttachmentReuseDecision(succeeded).has_value());
    EXPECT_TRUE(succeeded);
}

// A created "VAR1" reference of a 600000-byte file in three chunks (attachment id and file key
// zero) whose application metadata is "meta", as addOutboundTransfer's upload has.
constexpr char kOutboundReferenceWithMetadata[] =
    "X'5641523101010100000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000927C0000400000000000300046D657461'";

// The application metadata a transfer's stored reference ends with.
std::string referenceMetadataSql(const std::string& id, int length) {
    // Takes the last `length` bytes. SQL counts positions from 1, so for a record of 10 bytes and
    // a length of 4 the start is 10 - 3 = 7, which gives bytes 7 to 10.
    return "SELECT CAST(substr(opaque_crypto_record,length(opaque_crypto_record)-" + std::to_string(length - 1) +
           ") AS TEXT) FROM runtime_attachment_transfers WHERE transfer_id='" + id + "';";
}

// A revoke of an attachment message leaves each of its transfers with its files queued for the
// clean-up or nothing left to fetch, drops the cache entry only its upload needed, and leaves
// neither its transfer's reference nor its route or descriptor with the file's metadata.
TEST_F(AttachmentArtifacts, ARevokeQueuesItsMessagesFilesAndDropsItsCacheEntry) {
    // Each row gives a transfer before the revoke and what must remain after it. A downloaded file
    // goes from 12 to 8, gets a hold and is queued with 8; a download still running at 9 ends at
    // 15 and is queued with 15. An undownloaded one stays at 8 with only a hold, having no files
    // to clean up. A sent upload keeps its state 12, and one that awaits its clean-up keeps both
    // its state and its queue row.
    const struct {
        const char* id;
        int direction;
        int state;
        bool artifact;
        int stateAfter;
        int holds;         // download holds afterwards
        int cleanup;       // the queued clean-up's terminal state, 0 for none
        int cacheEntries;  // of the two, kContentA being the upload's content
    } cases[] = {
        {"downloaded", 1, 12, true, 8, 1, 8, 2},
        {"downloading", 1, 9, false, 15, 0, 15, 2},
        {"undownloaded", 1, 8, false, 8, 1, 0, 2},
        {"sent", 0, 12, false, 12, 0, 0, 1},
        {"sent, awaiting its clean-up", 0, 7, false, 7, 0, 7, 1},
        {"uploading", 0, 4, false, 15, 0, 15, 1},
    };
    for (const auto& c : cases) {
        // The checks below count whole tables and one update has no WHERE clause, so each case
        // must start with no rows of the case before.
        SetUp();
        const std::string id = c.id;
        const std::string message = "message-" + id;
        if (c.direction == 1) {
            addInboundTransfer(id, c.state);
            if (c.artifact) addArtifact(id);
        } else {
            addOutboundTransfer(id, c.state);
            addRoute(id);
            // Gives the upload kContentA as its content and a reference that ends in "meta", so
            // that there is a cache entry to lose and metadata to replace.
            exec("UPDATE runtime_attachment_transfers SET source_content_identity='" + kContentA +
                 "',opaque_crypto_record=" + kOutboundReferenceWithMetadata + ";");
        }
        // Both entries exist in every case. Downloads use neither, so two remain; a revoked upload
        // was the only user of kContentA, so only kContentB's entry remains.
        addCacheEntry(kContentA, 300);
        addCacheEntry(kContentB, 500);
        ProjectionRow row;
        row.id = id;
        row.messageId = message;
        row.direction = c.direction;
        row.kind = 2;
        row.transferId = id;
        addProjection(row);
        // The revoke is written as if already applied, with its mutation row and tombstone, so the
        // reconciling below is the only code under test. The fixed mutation id 'revoke' works
        // because each case starts over.
        exec("INSERT INTO runtime_message_mutations(mutation_id,conversation_id,message_id,kind,author_direction,"
             "expected_revision,replacement_plaintext,mutated_at,generation,disposition) VALUES('revoke','conv','" +
             message + "',1," + std::to_string(c.direction) + ",0,NULL,'2024-03-01T11:00:00.000000Z',7,1);"
             "INSERT INTO runtime_message_tombstones VALUES('" + message + "','conv',2,'revoke',7);");
        {
            // reconcileMessageProjection is called directly on the connection, so the test takes
            // the store's lock itself. The block releases it before the store is used again.
            std::lock_guard lock(store().state().storeLock);
            ASSERT_TRUE(reconcileMessageProjection(connection(), "conv", message, 7)) << id;
            // The second run must succeed as well, and since the checks come after both, it must
            // not add a hold, queue another clean-up or change a state further.
            ASSERT_TRUE(reconcileMessageProjection(connection(), "conv", message, 7)) << id << ", again";
        }
        EXPECT_EQ(count("SELECT state FROM runtime_projections WHERE projection_id='" + id + "';"), 3) << id;
        EXPECT_EQ(stateOf(id), c.stateAfter) << id;
        EXPECT_EQ(count("SELECT count(*) FROM runtime_attachment_download_holds;"), c.holds) << id;
        // max over an empty table is NULL, which coalesce turns into the 0 that stands for no
        // queued clean-up.
        EXPECT_EQ(count("SELECT coalesce(max(terminal_state),0) FROM runtime_attachment_artifact_cleanup;"), c.cleanup)
            << id;
        EXPECT_EQ(count("SELECT count(*) FROM runtime_inbound_attachment_artifacts;"), 0) << id;
        EXPECT_EQ(count("SELECT count(*) FROM runtime_media_cache_entries;"), c.cacheEntries) << id;
        // The reference ends with a two-byte length, high byte first, and the metadata: 00 04
        // "meta" before the revoke, 00 02 "{}" after it. The explicit size of 4 is needed because
        // the text starts with a zero byte, where a plain C string would end.
        EXPECT_EQ(queryText(connection(), referenceMetadataSql(id, 4)), std::string("\x00\x02{}", 4)) << id;
        // Joins the route metadata and the descriptor metadata with '|'. A download has no route
        // and an upload no descriptor, so one side is empty, and the other must hold the emptied
        // "{}".
        EXPECT_EQ(queryText(connection(),
                            "SELECT coalesce((SELECT group_concat(CAST(metadata AS TEXT)) FROM account_attachment_routes),"
                            "'')||'|'||coalesce((SELECT group_concat(CAST(application_metadata AS TEXT))"
                            " FROM account_inbound_attachment_descriptors),'');"),
                  c.direction == 1 ? "|{}" : "{}|")
            << id;
        const AttachmentTransferLoadResult loaded = store().loadAttachmentTransfer(id);
        EXPECT_EQ(loaded.status, RecordLoadStatus::found) << id << ": the rewritten reference still decodes";
    }
}

// The reuse material of a revoked upload's content stays while an upload of another message that
// is not revoked has the content, and goes with the last of them.
TEST_F(AttachmentArtifacts, ARevokedUploadsReuseMaterialGoesWhenNoOtherMessageSendsItsContent) {
    // Two sent uploads in different messages. The update below gives both the same content, for
    // which a single reuse material is stored.
    for (const std::string id : {"first", "second"}) {
        addOutboundTransfer(id, 12);
        ProjectionRow row;
        row.id = id;
        row.messageId = "message-" + id;
        row.direction = 0;
        row.kind = 2;
        row.transferId = id;
        addProjection(row);
    }
    exec("UPDATE runtime_attachment_transfers SET source_content_identity='" + kContentA +
         "',opaque_crypto_record=" + kOutboundReferenceWithMetadata + ";");
    exec("INSERT INTO runtime_media_reuse_materials VALUES('" + kContentA + "','" + kContentB +
         "',zeroblob(16),600000,3,CAST('meta' AS BLOB),X'01');");
    // The number is how many materials remain after that revoke: 1 while "second" still sends the
    // content, then 0 once it is revoked too.
    for (const auto& [id, materials] : {std::pair{"first", 1}, std::pair{"second", 0}}) {
        const std::string message = std::string("message-") + id;
        // The mutation ids include the message here, because the rows of the first revoke are
        // still stored when the second is inserted.
        exec("INSERT INTO runtime_message_mutations(mutation_id,conversation_id,message_id,kind,author_direction,"
             "expected_revision,replacement_plaintext,mutated_at,generation,disposition) VALUES('revoke-" +
             message + "','conv','" + message + "',1,0,0,NULL,'2024-03-01T11:00:00.000000Z',7,1);"
             "INSERT INTO runtime_message_tombstones VALUES('" + message + "','conv',2,'revoke-" + message + "',7);");
        {
            std::lock_guard lock(store().state().storeLock);
            ASSERT_TRUE(reconcileMessageProjection(connection(), "conv", message, 7)) << id;
        }
        EXPECT_EQ(count("SELECT count(*) FROM runtime_media_reuse_materials;"), materials) << id;
    }
}

// With nothing to evict the trim still succeeds, but answers kMeasured with 0 bytes instead of
// kReclaimed.
TEST_F(AttachmentArtifacts, TrimWithNothingToReclaimAnswersOneAndZero) {
    const AttachmentStorageResult trimmed = store().trimAttachmentStorage();
    EXPECT_EQ(trimmed.status, AttachmentStorageStatus::kMeasured);
    EXPECT_EQ(trimmed.byteCount, 0U);
}

TEST_F(AttachmentArtifacts, TrimEvictsTheInboundCopyWithAHoldAndACleanupRow) {
    addInboundTransfer("copy", 12);
    // The artifact row is inserted directly for a transfer already at 12; its length of 1000 is
    // the whole storage usage and later the amount reclaimed.
    exec("INSERT INTO runtime_inbound_attachment_artifacts VALUES('copy','stored/copy','digest',1000);");
    EXPECT_EQ(store().attachmentStorageUsage().byteCount, 1000U);

    const AttachmentStorageResult trimmed = store().trimAttachmentStorage();
    EXPECT_EQ(trimmed.status, AttachmentStorageStatus::kReclaimed);
    EXPECT_EQ(trimmed.byteCount, 1000U);
    // The evicted download goes back to 8 with a hold and a clean-up row naming 8, the same result
    // as revoking a downloaded message. The artifact row is gone, so the usage falls from 1000 to
    // 0.
    EXPECT_EQ(stateOf("copy"), 8);
    EXPECT_EQ(count("SELECT count(*) FROM runtime_attachment_download_holds WHERE transfer_id='copy';"), 1);
    EXPECT_EQ(count("SELECT terminal_state FROM runtime_attachment_artifact_cleanup WHERE transfer_id='copy';"), 8);
    EXPECT_EQ(count("SELECT count(*) FROM runtime_inbound_attachment_artifacts;"), 0);
    const AttachmentStorageResult usage = store().attachmentStorageUsage();
    EXPECT_EQ(usage.status, AttachmentStorageStatus::kMeasured);
    EXPECT_EQ(usage.byteCount, 0U);
}

// The upload at state 4 has kContentA as its content, so that entry of 300 bytes stays. Only
// kContentB's 500 bytes are reclaimed, and its source alias goes with it, leaving one alias.
TEST_F(AttachmentArtifacts, TrimKeepsCacheEntriesAnUnfinishedUploadNeeds) {
    addOutboundTransfer("uploading", 4);
    exec("UPDATE runtime_attachment_transfers SET source_content_identity='" + kContentA + "';");
    addCacheEntry(kContentA, 300);
    addCacheEntry(kContentB, 500);

    const AttachmentStorageResult trimmed = store().trimAttachmentStorage();
    EXPECT_EQ(trimmed.status, AttachmentStorageStatus::kReclaimed);
    EXPECT_EQ(trimmed.byteCount, 500U);
    EXPECT_EQ(queryText(connection(), "SELECT group_concat(substr(content_identity,1,1)) FROM"
                                      " runtime_media_cache_entries;"),
              "a");
    EXPECT_EQ(count("SELECT count(*) FROM runtime_media_source_aliases;"), 1);
}

TEST_F(AttachmentArtifacts, TrimThatCannotEvictChangesNothing) {
    addInboundTransfer("copy", 12);
    exec("INSERT INTO runtime_inbound_attachment_artifacts VALUES('copy','stored/copy','digest',1000);");
    // A clean-up row for "copy" exists already, which gets in the way of the one its eviction has
    // to queue.
    exec("INSERT INTO runtime_attachment_artifact_cleanup VALUES('copy',7,8);");
    // No upload uses this entry, so on its own it could be evicted. That it is still there after
    // the failed trim shows that the trim is undone as a whole.
    addCacheEntry(kContentB, 500);

    EXPECT_EQ(store().trimAttachmentStorage().status, AttachmentStorageStatus::kFailed);
    EXPECT_EQ(stateOf("copy"), 12);
    EXPECT_EQ(count("SELECT count(*) FROM runtime_inbound_attachment_artifacts;"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM runtime_media_cache_entries;"), 1);
    // The failed trim must also have closed its transaction, or the explicit one below could not
    // begin.
    EXPECT_NE(sqlite3_get_autocommit(connection()), 0);

    // While an explicit transaction is open, both the usage query and the clean-up reader refuse
    // to answer, the latter with a reason of its own, so callers do not mistake this for an empty
    // queue.
    ASSERT_TRUE(store().beginTransaction("session"));
    EXPECT_EQ(store().attachmentStorageUsage().status, AttachmentStorageStatus::kFailed);
    EXPECT_EQ(store().nextAttachmentArtifactCleanup().reason, "attachment_cleanup_transaction_open");
    store().rollbackTransaction();
}

}  // namespace
}  // namespace vesk::runtime::testing::store_reads
