// The transfer slots of the store: create and publish once, the transition entries, cancel and
// load, over a real database file.
#include "transfer_store_fixture.h"

#include "core/enum_number.h"
#include "store/store_state.h"

#include <string>

namespace vesk::runtime::testing {
namespace {

using TransferState = AttachmentTransferState;
using StoreStatus = AttachmentTransferStoreStatus;

// Every stored value of a transfer, its chunks, intent and attempt, as one text.
std::string rowsOf(sqlite3* connection, const std::string& id) {
    // The id is pasted straight into the SQL text, which works because the tests pass plain
    // literals without quotes.
    const std::string where = " WHERE transfer_id='" + id + "'";
    // quote() writes NULL as the word NULL and a BLOB as a hex literal. A bare || with a NULL
    // column would turn the whole concatenation into NULL and hide every other value of the row.
    // The chunks are sorted in a subquery so that two snapshots of the same rows give the same
    // text, and the fallback words mark a part for which the query gave no value.
    return queryText(connection, "SELECT quote(state)||quote(generation)||quote(last_error_code)||quote(retry_state)"
                                 " FROM runtime_attachment_transfers" + where + ";")
               .value_or("none") +
           queryText(connection, "SELECT group_concat(chunk_index||':'||state||':'||quote(ciphertext_identity)||"
                                 "quote(ciphertext_storage_key),',') FROM (SELECT * FROM runtime_attachment_chunks" +
                                     where + " ORDER BY chunk_index);")
               .value_or("") +
           queryText(connection, "SELECT quote(application_metadata) FROM runtime_attachment_prepare_intents" + where +
                                     ";")
               .value_or("no-intent") +
           queryText(connection, "SELECT attempt_sequence||':'||state FROM runtime_attachment_upload_attempts" + where +
                                     ";")
               .value_or("no-attempt");
}

class AttachmentTransferEntries : public TransferStoreTest {};

// Three creates run under one id. The first inserts, the same value again answers AlreadyApplied,
// and a value with other metadata is a Conflict. Both later answers carry the transfer that is
// stored, so a caller can see what holds the id.
TEST_F(AttachmentTransferEntries, CreateStoresOnceAndRefusesAnotherTransferUnderTheId) {
    const AttachmentTransfer upload = *createOutboundTransfer("t", kGeneration, kChunks, {0x01});
    const AttachmentTransferStoreResult first = store().createAttachmentTransfer(upload);
    EXPECT_EQ(first.status, StoreStatus::Applied);
    EXPECT_TRUE(first.reason.empty());
    // Taken before the repeated creates, so the later comparison shows that neither of them
    // changed these columns.
    const std::string stored = rowsOf(connection(), "t");

    const AttachmentTransferStoreResult again = store().createAttachmentTransfer(upload);
    EXPECT_EQ(again.status, StoreStatus::AlreadyApplied);
    ASSERT_TRUE(again.transfer.has_value());
    EXPECT_EQ(*again.transfer, upload);

    // Id, generation and chunk count match the stored transfer; just the metadata byte differs,
    // 0x02 against 0x01. That alone makes it another transfer.
    const AttachmentTransfer other = *createOutboundTransfer("t", kGeneration, kChunks, {0x02});
    const AttachmentTransferStoreResult conflict = store().createAttachmentTransfer(other);
    EXPECT_EQ(conflict.status, StoreStatus::Conflict);
    EXPECT_EQ(conflict.reason, "attachment_transfer_identity_conflict");
    ASSERT_TRUE(conflict.transfer.has_value());
    EXPECT_EQ(*conflict.transfer, upload);
    EXPECT_EQ(rowsOf(connection(), "t"), stored);

    const AttachmentTransferLoadResult loaded = store().loadAttachmentTransfer("t");
    EXPECT_EQ(loaded.status, RecordLoadStatus::found);
    ASSERT_TRUE(loaded.transfer.has_value());
    EXPECT_EQ(*loaded.transfer, upload);
    // The correlation's item id is derived from the transfer id, so "t" gives "attachment:t".
    EXPECT_EQ(queryText(connection(), "SELECT item_id FROM runtime_attachment_message_correlations;"),
              "attachment:t");
}

// The cases run in order against one store: "reused again" is AlreadyApplied because the case
// before it published the same value.
TEST_F(AttachmentTransferEntries, OnlyInitialTransfersAreCreatedAndOnlyReusedOnesPublished) {
    struct Case {
        const char* name;
        AttachmentTransfer transfer;
        // True sends the transfer through createAttachmentTransfer, false through
        // publishReusedAttachmentTransfer.
        bool create;
        StoreStatus status;
        const char* reason;
    };
    // The reused transfer is made by running AdoptReuse on a MaterialReady upload, so it has the
    // form the model itself leaves rather than one put together by hand.
    AttachmentTransfer reused = outboundTransfer("r", TransferState::MaterialReady);
    AttachmentTransferAdvanceCommand adopt{"r", kGeneration, numberOf(AttachmentTransferStep::AdoptReuse), {}, {}, {}};
    ASSERT_EQ(advanceTransfer(reused, adopt), AttachmentTransferTransitionStatus::Applied);
    // 1 << 63 is 9223372036854775808, one more than the largest signed 64-bit integer, which is
    // the widest integer SQLite stores. The model builds such a transfer, so the refusal has to
    // come from the store.
    AttachmentTransfer tooNew = *createOutboundTransfer("g", 1ULL << 63, kChunks, {});
    const Case cases[] = {
        {"download", inboundTransfer("d", TransferState::AwaitingDownload), true, StoreStatus::Applied, ""},
        {"source stored", outboundTransfer("s", TransferState::SourceStored), true, StoreStatus::InvalidTransfer,
         "invalid_initial_attachment_transfer"},
        {"generation past int64", tooNew, true, StoreStatus::InvalidTransfer, "invalid_initial_attachment_transfer"},
        {"reused", reused, false, StoreStatus::Applied, ""},
        {"reused again", reused, false, StoreStatus::AlreadyApplied, ""},
        {"uploaded by upload", outboundTransfer("u", TransferState::Uploaded), false, StoreStatus::InvalidTransfer,
         "invalid_reused_attachment_transfer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AttachmentTransferStoreResult result = c.create ? store().createAttachmentTransfer(c.transfer)
                                                              : store().publishReusedAttachmentTransfer(c.transfer);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.reason, c.reason);
    }
    // "r" is stored by now, so a copy that differs in its attachment id meets a taken id and must
    // be refused instead of replacing the published one.
    AttachmentTransfer other = reused;
    other.attachmentId = attachmentIdFilled(0x77);
    const AttachmentTransferStoreResult conflict = store().publishReusedAttachmentTransfer(other);
    EXPECT_EQ(conflict.status, StoreStatus::Conflict);
    EXPECT_EQ(conflict.reason, "attachment_reuse_transfer_conflict");
}

TEST_F(AttachmentTransferEntries, CorruptStoredTransferLoadsAsFailure) {
    // The first statement breaks the agreement between chunk_count and the chunk rows. The second
    // leaves all rows in place but gives the metadata the storage class TEXT where a BLOB is
    // expected.
    const char* damage[] = {
        "DELETE FROM runtime_attachment_chunks WHERE chunk_index=1;",  // fewer rows than chunk_count
        "UPDATE runtime_attachment_prepare_intents SET application_metadata='text';",
    };
    for (const char* sql : damage) {
        SCOPED_TRACE(sql);
        // Each round uses the id "t" again, so the transfer damaged in the round before has to go
        // before the insert can succeed.
        ASSERT_EQ(execOnStore(store(), "DELETE FROM runtime_attachment_transfers;"), SQLITE_OK);
        ASSERT_TRUE(insertTransfer(store(), *createOutboundTransfer("t", kGeneration, kChunks, {0x01})));
        ASSERT_EQ(execOnStore(store(), sql), SQLITE_OK);
        const AttachmentTransferLoadResult loaded = store().loadAttachmentTransfer("t");
        EXPECT_EQ(loaded.status, RecordLoadStatus::failed);
        EXPECT_EQ(loaded.reason, "corrupt_attachment_transfer_record");
        EXPECT_FALSE(loaded.transfer.has_value());
        // Cancel has to read the transfer before it can change it, so it meets the same damage. It
        // reports StorageFailed with the loader's reason and returns no transfer.
        const AttachmentTransferStoreResult cancel = store().cancelAttachmentTransfer({"t", kGeneration});
        EXPECT_EQ(cancel.status, StoreStatus::StorageFailed);
        EXPECT_EQ(cancel.reason, "corrupt_attachment_transfer_record");
        EXPECT_FALSE(cancel.transfer.has_value());
    }
    // An unknown id is a normal answer, none with an empty reason, while an empty id is refused
    // with a reason of its own.
    const AttachmentTransferLoadResult absent = store().loadAttachmentTransfer("missing");
    EXPECT_EQ(absent.status, RecordLoadStatus::none);
    EXPECT_TRUE(absent.reason.empty());
    EXPECT_EQ(store().loadAttachmentTransfer("").reason, "invalid_attachment_transfer_id");
}

TEST_F(AttachmentTransferEntries, TransitionEntriesRunTheModelAndWriteOnlyWhenApplied) {
    ASSERT_TRUE(insertTransfer(store(), outboundTransfer("t", TransferState::Uploading)));
    // The command targets chunk index 1, which is why the check below looks at chunks[1].
    const AttachmentTransferChunkCommand upload{"t", kGeneration, numberOf(AttachmentChunkStep::Upload), 1,
                                                "cipher-1", "uploaded/1"};
    const AttachmentTransferStoreResult applied = store().applyAttachmentChunk(upload);
    EXPECT_EQ(applied.status, StoreStatus::Applied);
    ASSERT_TRUE(applied.transfer.has_value());
    EXPECT_EQ(applied.transfer->chunks[1].state, numberOf(AttachmentChunkState::Uploaded));
    // The transfer in the result must equal a fresh load, so callers can use it without reading
    // again.
    EXPECT_EQ(*store().loadAttachmentTransfer("t").transfer, *applied.transfer);

    // This snapshot covers the three calls that follow: a chunk command of another generation, the
    // same upload repeated, and a failure report of another generation. None of them may change a
    // row.
    const std::string before = rowsOf(connection(), "t");
    AttachmentTransferChunkCommand stale = upload;
    stale.generation = kGeneration + 1;
    const AttachmentTransferStoreResult mismatch = store().applyAttachmentChunk(stale);
    EXPECT_EQ(mismatch.status, StoreStatus::GenerationMismatch);
    EXPECT_TRUE(mismatch.reason.empty());
    // A mismatch still hands back the stored transfer, so the caller can learn the current
    // generation from it. The status says enough, and the reason stays empty.
    EXPECT_EQ(*mismatch.transfer, *applied.transfer);
    EXPECT_EQ(store().applyAttachmentChunk(upload).status, StoreStatus::AlreadyApplied);
    EXPECT_EQ(store().failAttachmentTransferRetryable({"t", kGeneration + 1, "net"}).status,
              StoreStatus::GenerationMismatch);
    EXPECT_EQ(rowsOf(connection(), "t"), before);

    // A retryable failure does not end the transfer: the terminal failure after it is still
    // Applied.
    EXPECT_EQ(store().failAttachmentTransferRetryable({"t", kGeneration, "net"}).status, StoreStatus::Applied);
    EXPECT_EQ(store().failAttachmentTransferTerminal({"t", kGeneration, "gone"}).status, StoreStatus::Applied);
    EXPECT_EQ(queryInt(connection(), "SELECT terminal_state FROM runtime_attachment_artifact_cleanup;"), 14);

    // The target of a command is its id together with its generation. An empty id and a generation
    // of 0 get the same reason, and neither is reported as an unknown transfer.
    AttachmentTransferAdvanceCommand empty{"", kGeneration, 0, {}, {}, {}};
    const AttachmentTransferStoreResult invalid = store().advanceAttachmentTransfer(empty);
    EXPECT_EQ(invalid.status, StoreStatus::InvalidCommand);
    EXPECT_EQ(invalid.reason, "invalid_attachment_transfer_target");
    EXPECT_EQ(store().cancelAttachmentTransfer({"t", 0}).reason, "invalid_attachment_transfer_target");
}

TEST_F(AttachmentTransferEntries, CancelTwiceClosesTheOpenAttemptBothTimes) {
    ASSERT_TRUE(insertTransfer(store(), outboundTransfer("t", TransferState::Uploading)));
    // INSERT OR REPLACE lets the second call put an open attempt back over the row that the first
    // cancel closed. A failed ASSERT inside the lambda returns from the lambda, not from the test.
    const auto openAttempt = [] {
        ASSERT_EQ(execOnStore(store(), "INSERT OR REPLACE INTO runtime_attachment_upload_attempts VALUES"
                                       "('t',7,4,0,'cipher-0',100,10,0);"),
                  SQLITE_OK);
    };
    openAttempt();
    const AttachmentTransferStoreResult first = store().cancelAttachmentTransfer({"t", kGeneration});
    EXPECT_EQ(first.status, StoreStatus::Applied);
    ASSERT_TRUE(first.transfer.has_value());
    EXPECT_EQ(first.transfer->state, stateNumber(TransferState::Cancelled));
    EXPECT_EQ(queryInt(connection(), "SELECT state FROM runtime_attachment_upload_attempts;"), 3);

    openAttempt();  // a begin that raced the cancel
    // The transfer is already Cancelled, so the answer is AlreadyApplied, yet the attempt must be
    // closed again. A repeated cancel therefore cannot return early as soon as it sees the state.
    const AttachmentTransferStoreResult second = store().cancelAttachmentTransfer({"t", kGeneration});
    EXPECT_EQ(second.status, StoreStatus::AlreadyApplied);
    EXPECT_TRUE(second.reason.empty());
    EXPECT_EQ(queryInt(connection(), "SELECT state FROM runtime_attachment_upload_attempts;"), 3);
    // The second cancel must not queue the cleanup again, so one row remains after both.
    EXPECT_EQ(queryInt(connection(), "SELECT count(*) FROM runtime_attachment_artifact_cleanup;"), 1);
}

TEST_F(AttachmentTransferEntries, CancelRefusesDownloadsAndOtherGenerationsWithoutWriting) {
    ASSERT_TRUE(insertTransfer(store(), inboundTransfer("in", TransferState::Downloading)));
    ASSERT_TRUE(insertTransfer(store(), outboundTransfer("out", TransferState::Encrypting)));
    // Snapshots of both transfers, compared at the end to show that the refusals left their rows
    // as they were.
    const std::string inbound = rowsOf(connection(), "in");
    const std::string outbound = rowsOf(connection(), "out");

    // The generation matches here, so the direction alone causes the refusal.
    const AttachmentTransferStoreResult download = store().cancelAttachmentTransfer({"in", kGeneration});
    EXPECT_EQ(download.status, StoreStatus::NotAllowed);
    EXPECT_EQ(download.reason, "attachment_cancel_requires_outbound_transfer");
    ASSERT_TRUE(download.transfer.has_value());
    const AttachmentTransferStoreResult stale = store().cancelAttachmentTransfer({"out", kGeneration + 1});
    EXPECT_EQ(stale.status, StoreStatus::GenerationMismatch);
    EXPECT_TRUE(stale.reason.empty());
    // An id with no row is told apart from a generation mismatch, which needs a stored transfer to
    // compare with.
    EXPECT_EQ(store().cancelAttachmentTransfer({"none", kGeneration}).status, StoreStatus::NotFound);
    EXPECT_EQ(rowsOf(connection(), "in"), inbound);
    EXPECT_EQ(rowsOf(connection(), "out"), outbound);
}

// SQLite does not nest BEGIN on one connection, so an entry that needs its own transaction cannot
// run inside the explicit one. Each call must fail with its own reason and leave the open
// transaction to its owner.
TEST_F(AttachmentTransferEntries, EveryEntryIsRefusedOnTheThreadHoldingTheExplicitTransaction) {
    ASSERT_TRUE(insertTransfer(store(), outboundTransfer("t", TransferState::Uploading)));
    ASSERT_TRUE(store().beginTransaction("session"));
    EXPECT_EQ(store().createAttachmentTransfer(*createOutboundTransfer("n", kGeneration, 1, {})).reason,
              "attachment_transfer_transaction_begin_failed");
    EXPECT_EQ(store().cancelAttachmentTransfer({"t", kGeneration}).reason,
              "attachment_cancel_transaction_begin_failed");
    EXPECT_EQ(store().applyAttachmentChunk({"t", kGeneration, 1, 0, "cipher-0", "k"}).reason,
              "attachment_transfer_transaction_begin_failed");
    EXPECT_EQ(store().loadAttachmentTransfer("t").reason, "attachment_transfer_transaction_open");
    EXPECT_EQ(store().beginAttachmentUploadAttempt({"t", kGeneration, 0, "cipher-0", 10}).reason,
              "attachment_upload_attempt_transaction_begin_failed");
    // Autocommit reads 0 while a transaction is open. It would read 1 if one of the refused
    // entries had rolled back or committed on its failure path.
    EXPECT_EQ(sqlite3_get_autocommit(connection()), 0);  // the explicit transaction is untouched
    store().rollbackTransaction();
    // The transfer was inserted before beginTransaction, so the rollback does not remove it.
    // Loading it also shows that the refusals do not outlast the transaction.
    EXPECT_EQ(store().loadAttachmentTransfer("t").status, RecordLoadStatus::found);
}

}  // namespace
}  // namespace vesk::runtime::testing
