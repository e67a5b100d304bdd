// The recovery walk: unfinished transfers that are work now, one at a time, in creation order.
#include "transfer_store_fixture.h"

#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using TransferState = AttachmentTransferState;

// The store is asked for one transfer at a time and is told where to continue by the id of the
// last one. Tests insert transfers in a chosen order, add rows that hold some of them back, and
// compare what the walk returns.
class AttachmentTransferStoreRecovery : public TransferStoreTest {
protected:
    // Every id the walk hands out from the start, or the first failure's reason.
    static std::vector<std::string> walk() {
        // The cursor starts empty, which asks for the first recoverable transfer. After that it
        // holds the id just returned, so the loop ends only if each call moves on to a later
        // transfer.
        std::vector<std::string> ids;
        std::optional<std::string> cursor;
        for (;;) {
            const AttachmentTransferLoadResult next = store().nextRecoverableAttachmentTransfer(cursor);
            if (next.status == RecordLoadStatus::none) {
                return ids;
            }
            // A result marked found but without a transfer is treated as a failure too, which
            // protects the dereference below. The reason goes into the list as an entry of its
            // own, so a mismatch shows how far the walk came and why it stopped.
            if (next.status != RecordLoadStatus::found || !next.transfer) {
                ids.push_back("failed: " + next.reason);
                return ids;
            }
            ids.push_back(next.transfer->transferId);
            cursor = next.transfer->transferId;
        }
    }

    // Stores reuse material whose attachment id is one byte repeated kAttachmentIdBytes times. The
    // function returns void because the fatal assertion inside it requires that.
    static void insertReuseMaterial(const std::string& content, std::uint8_t idFill) {
        constexpr char kHex[] = "0123456789abcdef";
        std::string id;
        for (std::size_t i = 0; i < kAttachmentIdBytes; ++i) {
            // High half first, then low half: 0x0B gives "0b", so the finished literal reads
            // X'0b0b...'. The same fill byte passed to outboundTransfer is what makes transfer and
            // material agree.
            id += kHex[idFill >> 4];
            id += kHex[idFill & 0x0F];
        }
        ASSERT_EQ(execOnStore(store(), "INSERT INTO runtime_media_reuse_materials VALUES('" + content + "', '" +
                                           std::string(64, 'f') + "', X'" + id + "', 300000, 2, X'', X'5C');"),
                  SQLITE_OK);
    }
};

// Ids are chosen so that their alphabetical order is not the creation order.
TEST_F(AttachmentTransferStoreRecovery, WalksUnfinishedWorkInCreationOrder) {
    // The ids run from z down to p, exactly against creation order, so sorting by id would return
    // the list reversed. Between the plain work items stand the ones to be left out: y, s and r
    // are finished, x is held, w awaits clean-up and v has its reuse settled.
    const AttachmentTransfer created[] = {
        outboundTransfer("z-upload", TransferState::AwaitingSource),
        outboundTransfer("y-completed", TransferState::Completed),
        inboundTransfer("x-held", TransferState::AwaitingDownload),
        inboundTransfer("w-cleaning", TransferState::AwaitingDownload),
        outboundTransfer("v-reuse-decided", TransferState::MaterialReady, 0x0B),
        outboundTransfer("u-reuse-other-material", TransferState::MaterialReady, 0x0C),
        inboundTransfer("t-download", TransferState::Downloading),
        outboundTransfer("s-cancelled", TransferState::Cancelled),
        outboundTransfer("r-failed", TransferState::TerminalFailed),
        outboundTransfer("q-retry", TransferState::RetryPending),
        outboundTransfer("p-sent", TransferState::Sent),
    };
    // The transfers go in singly because the position in this array becomes the creation order
    // that the walk has to follow.
    for (const AttachmentTransfer& transfer : created) {
        ASSERT_TRUE(insertTransfer(store(), transfer)) << transfer.transferId;
    }
    // p-sent queued its own clean-up on insertion; an upload's clean-up does not hold it back.
    ASSERT_EQ(execOnStore(store(),
                          "INSERT INTO runtime_attachment_download_holds VALUES('x-held');"
                          " INSERT INTO runtime_attachment_artifact_cleanup VALUES('w-cleaning', 7, 8);"
                          " INSERT INTO runtime_attachment_reuse_decisions VALUES('v-reuse-decided');"
                          " INSERT INTO runtime_attachment_reuse_decisions VALUES('u-reuse-other-material');"),
              SQLITE_OK);
    // v's material matches its source and attachment id; u's decision names material of
    // another attachment id.
    insertReuseMaterial(contentIdentity('a'), 0x0B);

    // u stays in the list although a reuse decision names it: the stored material carries the id
    // filled with 0x0B, while u has 0x0C, so the decision alone does not take it out. v has both
    // the decision and matching material and is skipped.
    EXPECT_EQ(walk(), (std::vector<std::string>{"z-upload", "u-reuse-other-material", "t-download", "q-retry",
                                                "p-sent"}));

    // Released, the hold no longer keeps the download back.
    ASSERT_EQ(execOnStore(store(), "DELETE FROM runtime_attachment_download_holds;"), SQLITE_OK);
    // The released download returns at its place in creation order, between z and u, not at the
    // end. w is still missing because its clean-up row has not been touched.
    EXPECT_EQ(walk(), (std::vector<std::string>{"z-upload", "x-held", "u-reuse-other-material", "t-download",
                                                "q-retry", "p-sent"}));
}

// Creation order is first, second, damaged, gone. The cases rely on that order: the transfer
// following "second" is the damaged one.
TEST_F(AttachmentTransferStoreRecovery, CursorMustNameAReadableTransfer) {
    ASSERT_TRUE(insertTransfer(store(), outboundTransfer("first", TransferState::AwaitingSource)));
    ASSERT_TRUE(insertTransfer(store(), outboundTransfer("second", TransferState::AwaitingSource)));
    ASSERT_TRUE(insertTransfer(store(), outboundTransfer("damaged", TransferState::AwaitingSource)));
    // Removing its chunk rows while keeping the transfer row makes the record unreadable as a
    // whole.
    ASSERT_EQ(execOnStore(store(), "DELETE FROM runtime_attachment_chunks WHERE transfer_id='damaged';"), SQLITE_OK);
    ASSERT_TRUE(insertTransfer(store(), outboundTransfer("gone", TransferState::AwaitingSource)));
    ASSERT_EQ(execOnStore(store(), "DELETE FROM runtime_attachment_transfers WHERE transfer_id='gone';"), SQLITE_OK);

    struct Case {
        const char* name;
        std::optional<std::string> cursor;
        RecordLoadStatus status;
        const char* reason;
    };
    // The same damaged transfer gives two different reasons. Named as the cursor, it is an invalid
    // cursor; met as the next item after "second", it is a corrupt record. In the latter case the
    // walk stops there instead of passing over it.
    const Case cases[] = {
        {"empty cursor", std::string(), RecordLoadStatus::failed, "invalid_attachment_recovery_cursor"},
        {"deleted transfer", std::string("gone"), RecordLoadStatus::failed, "invalid_attachment_recovery_cursor"},
        {"corrupt transfer", std::string("damaged"), RecordLoadStatus::failed, "invalid_attachment_recovery_cursor"},
        {"walk reaches the corrupt transfer", std::string("second"), RecordLoadStatus::failed,
         "corrupt_attachment_transfer_record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AttachmentTransferLoadResult result = store().nextRecoverableAttachmentTransfer(c.cursor);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_FALSE(result.transfer.has_value());
    }
    // No cursor and an empty cursor are different things: the first starts the walk, the second is
    // refused. The damaged transfer further on does not disturb this step.
    const AttachmentTransferLoadResult first = store().nextRecoverableAttachmentTransfer(std::nullopt);
    ASSERT_EQ(first.status, RecordLoadStatus::found);
    EXPECT_EQ(first.transfer->transferId, "first");
    EXPECT_TRUE(first.reason.empty());
}

TEST_F(AttachmentTransferStoreRecovery, RefusedWhileAnExplicitTransactionIsOpen) {
    // Inserted before the transaction begins, so the rollback does not take it away and the last
    // call can find it.
    ASSERT_TRUE(insertTransfer(store(), outboundTransfer("t", TransferState::AwaitingSource)));
    ASSERT_TRUE(store().beginTransaction("session"));
    const AttachmentTransferLoadResult result = store().nextRecoverableAttachmentTransfer(std::nullopt);
    EXPECT_EQ(result.status, RecordLoadStatus::failed);
    EXPECT_EQ(result.reason, "attachment_transfer_transaction_open");
    store().rollbackTransaction();
    EXPECT_EQ(store().nextRecoverableAttachmentTransfer(std::nullopt).status, RecordLoadStatus::found);
}

TEST_F(AttachmentTransferStoreRecovery, NothingToRecover) {
    // A finished transfer is present, so "none" shows that it was passed over, not that the table
    // was empty. Unlike a failure, the end of the walk comes without a reason.
    ASSERT_TRUE(insertTransfer(store(), outboundTransfer("done", TransferState::Completed)));
    const AttachmentTransferLoadResult result = store().nextRecoverableAttachmentTransfer(std::nullopt);
    EXPECT_EQ(result.status, RecordLoadStatus::none);
    EXPECT_TRUE(result.reason.empty());
    EXPECT_FALSE(result.transfer.has_value());
}

}  // namespace
}  // namespace vesk::runtime::testing
