// A person's download requests: releasing a download hold, and evicting a stored copy so that
// the attachment is downloaded again.
#include "store_reads_fixture.h"

#include "ports/attachment_maintenance_records.h"

#include <string>

namespace vesk::runtime::testing::store_reads {
namespace {

using RequestStatus = AttachmentDownloadRequestStatus;

// This one string is the sent transfer's source identity, the first value of the cache row and the
// identity in the requested blob; the last test needs all three to agree.
const std::string kContent(64, 'a');

// Each test builds its transfers through the inherited helpers, calls the store and then reads the
// tables directly, so an answer is checked together with what it left behind.
class DownloadRequests : public StoreReadsTest {
protected:
    // The tests count whole tables without a filter, so a hold, cleanup or cache row left from
    // elsewhere would change their results.
    void SetUp() override {
        StoreReadsTest::SetUp();
        exec("DELETE FROM runtime_attachment_download_holds; DELETE FROM runtime_attachment_artifact_cleanup;"
             " DELETE FROM runtime_media_source_aliases; DELETE FROM runtime_media_cache_entries;");
    }
    // An unreadable count becomes -1, which cannot pass for the expected 0 or 8.
    static std::int64_t count(const std::string& sql) { return queryInt(connection(), sql).value_or(-1); }
    // Folds the tables an eviction touches into one comparable text. quote() turns a NULL identity
    // into the word NULL; without it the chunk would drop out of group_concat. An empty transfer
    // or chunk table would make the whole text NULL, so both need rows first. One artifact with no
    // cleanup and no hold ends the text in 100.
    static std::string rows() {
        return queryText(connection(),
                         "SELECT (SELECT group_concat(transfer_id||state,';') FROM runtime_attachment_transfers)||'|'||"
                         "(SELECT group_concat(transfer_id||state||quote(ciphertext_identity),';')"
                         " FROM runtime_attachment_chunks)||'|'||(SELECT count(*) FROM"
                         " runtime_inbound_attachment_artifacts)||(SELECT count(*) FROM"
                         " runtime_attachment_artifact_cleanup)||(SELECT count(*) FROM runtime_attachment_download_holds);")
            .value_or("unreadable");
    }
};

TEST_F(DownloadRequests, ReleasingAHoldAnswersOnceDone) {
    addInboundTransfer("in", 8);
    exec("INSERT INTO runtime_attachment_download_holds VALUES('in');");
    EXPECT_EQ(store().releaseAttachmentDownloadHold("in"), RequestStatus::kDone);
    // The first call removed the hold, so the same request now finds nothing; an empty id is a
    // failure instead.
    EXPECT_EQ(store().releaseAttachmentDownloadHold("in"), RequestStatus::kNothingToDo);
    EXPECT_EQ(store().releaseAttachmentDownloadHold(""), RequestStatus::kFailed);
}

TEST_F(DownloadRequests, EvictingTheStoredCopyReturnsTheDownloadToItsStart) {
    addInboundTransfer("in", 12);
    // Gives the chunks a non-zero state and an identity, so that the reset checked at the end has
    // something to undo.
    exec("UPDATE runtime_attachment_chunks SET state=5,ciphertext_identity='c',ciphertext_storage_key='k';");
    addArtifact("in");
    const std::string before = rows();
    struct Case {
        const char* name;
        AttachmentStoredBlob blob;
        RequestStatus status;
    };
    // Each blob differs in one field from the stored copy, which is stored/in, content-in, 1234. A
    // well-formed mismatch means that copy is no longer there to evict, while a missing key or a
    // zero length is refused as malformed.
    const Case cases[] = {
        {"another content identity", {"stored/in", "content-other", 1234}, RequestStatus::kNothingToDo},
        {"another length", {"stored/in", "content-in", 1235}, RequestStatus::kNothingToDo},
        {"no storage key", {"", "content-in", 1234}, RequestStatus::kFailed},
        {"length 0", {"stored/in", "content-in", 0}, RequestStatus::kFailed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store().evictAttachmentContent("in", c.blob), c.status) << c.name;
        // A refused request must leave no trace, so the snapshot is compared after each case.
        EXPECT_EQ(rows(), before) << c.name;
    }

    ASSERT_EQ(store().evictAttachmentContent("in", {"stored/in", "content-in", 1234}), RequestStatus::kDone);
    EXPECT_EQ(count("SELECT state FROM runtime_attachment_transfers WHERE transfer_id='in';"), 8);
    EXPECT_EQ(count("SELECT count(*) FROM runtime_attachment_chunks WHERE state<>0 OR ciphertext_identity IS NOT NULL;"),
              0);
    // The artifact row gives way to a cleanup row that carries 8, the state the transfer went back
    // to from 12.
    EXPECT_EQ(count("SELECT terminal_state FROM runtime_attachment_artifact_cleanup WHERE transfer_id='in';"), 8);
    EXPECT_EQ(count("SELECT count(*) FROM runtime_inbound_attachment_artifacts;"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM runtime_attachment_download_holds;"), 0);
}

// The person's own sent attachment shows the account's inbound copy of it instead of the cached
// source, and that copy may be downloaded at once.
TEST_F(DownloadRequests, EvictingTheSourceOfAnOwnSentAttachmentShowsItsInboundCopy) {
    addOutboundTransfer("out", 12);
    // The cache row holds the same key, identity and length that the request must name: cache/a,
    // kContent and 600000.
    exec("UPDATE runtime_attachment_transfers SET source_content_identity='" + kContent + "' WHERE transfer_id='out';"
         " INSERT INTO runtime_media_cache_entries VALUES('" + kContent + "','cache/a',600000);");
    addInboundTransfer("in", 8);
    exec("INSERT INTO runtime_attachment_download_holds VALUES('in');");
    // The projection starts out naming the outbound transfer, so a later answer of in can only
    // come from the eviction.
    addProjection(ProjectionRow{"sent", "conv", "message-in", timeAt(1), 0, 1, 2, "", "out"});

    // One less than the cached length is enough to count as another copy.
    EXPECT_EQ(store().evictAttachmentContent("out", {"cache/a", kContent, 599999}), RequestStatus::kNothingToDo);
    EXPECT_EQ(store().evictAttachmentContent("out", {"cache/a", kContent, 600000}), RequestStatus::kDone);
    EXPECT_EQ(queryText(connection(), "SELECT attachment_transfer_id FROM runtime_projections;"), "in");
    EXPECT_EQ(count("SELECT count(*) FROM runtime_attachment_download_holds;"), 0);
    // With the source gone, repeating the same request has nothing left to evict.
    EXPECT_EQ(store().evictAttachmentContent("out", {"cache/a", kContent, 600000}), RequestStatus::kNothingToDo);
}

}  // namespace
}  // namespace vesk::runtime::testing::store_reads
