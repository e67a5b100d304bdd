// A transfer's rows: written whole and read back equal, refused whole when they cannot be, and
// read as corrupt (never in part) when a stored column breaks its rules.
#include "attachment/attachment_transfer.h"
#include "core/enum_number.h"
#include "store/attachment_transfer_rows.h"
#include "store/store_transaction_forms.h"
#include "store/store_state.h"
#include "transfer_store_fixture.h"

#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using TransferState = AttachmentTransferState;

// Gives the tests direct access to the row functions, which work on a bare connection and leave
// the transaction to their caller, as well as to the store's own entries.
class AttachmentTransferStoreRows : public TransferStoreTest {
protected:
    // Runs `work` on the store's connection inside a transaction that it commits when `work`
    // answers true and rolls back otherwise.
    static bool inTransaction(const std::function<bool(sqlite3*)>& work) {
        StoreState& state = store().state();
        // Held from BEGIN to the end of the transaction, so no other holder of storeLock can put
        // statements of its own into it.
        std::lock_guard lock(state.storeLock);
        // When the transaction cannot begin, `work` never runs and whatever it would have set
        // keeps its old value. Tests that capture a status give it a starting value with this in
        // mind.
        if (!executeFixed(state.connection, kBeginImmediateSql)) {
            return false;
        }
        const bool done = work(state.connection);
        executeFixed(state.connection, done ? kCommitSql : kRollbackSql);
        return done;
    }

    static AttachmentTransferRead read(const std::string& transferId) {
        return readAttachmentTransfer(connection(), transferId);
    }

    // No count can be -1, so a query that yields no value fails the comparison, even where the
    // expected count is 0.
    static std::int64_t count(const std::string& sql) { return queryInt(connection(), sql).value_or(-1); }
};

// The metadata is present but has no bytes, which is a different value from absent metadata and
// has to survive storage as such.
AttachmentTransfer withEmptyMetadata(const std::string& transferId) {
    return *createOutboundTransfer(transferId, kGeneration, kChunks, {});
}

TEST_F(AttachmentTransferStoreRows, WrittenTransferReadsBackEqual) {
    // The list covers both directions, a pending retry, and finished, failed and cancelled
    // transfers. The rows of earlier cases stay in the database, so each case needs an id of its
    // own.
    const AttachmentTransfer cases[] = {
        withEmptyMetadata("out-empty-metadata"),
        outboundTransfer("out-awaiting-source", TransferState::AwaitingSource),
        outboundTransfer("out-uploading", TransferState::Uploading),
        outboundTransfer("out-retry", TransferState::RetryPending),
        outboundTransfer("out-failed", TransferState::TerminalFailed),
        outboundTransfer("out-cancelled", TransferState::Cancelled),
        outboundTransfer("out-completed", TransferState::Completed),
        inboundTransfer("in-awaiting", TransferState::AwaitingDownload),
        inboundTransfer("in-authenticating", TransferState::Authenticating),
    };
    for (const AttachmentTransfer& transfer : cases) {
        SCOPED_TRACE(transfer.transferId);
        ASSERT_TRUE(insertTransfer(store(), transfer));
        const AttachmentTransferRead stored = read(transfer.transferId);
        ASSERT_EQ(stored.code, RecordLoadStatus::found);
        ASSERT_TRUE(stored.transfer.has_value());
        // Compares the whole value, so a field that is written but not read back, or the reverse,
        // shows up here as long as the case gives it a value that differs from its default.
        EXPECT_TRUE(*stored.transfer == transfer);
        EXPECT_EQ(queryText(connection(), "SELECT item_id FROM runtime_attachment_message_correlations"
                                          " WHERE transfer_id='" + transfer.transferId + "';"),
                  "attachment:" + transfer.transferId);
        // The chunk rows are written with the transfer and not as chunks make progress: a transfer
        // still awaiting its source already has all kChunks of them.
        EXPECT_EQ(count("SELECT count(*) FROM runtime_attachment_chunks WHERE transfer_id='" + transfer.transferId +
                        "';"),
                  kChunks);
    }
    // Empty metadata is a present intent: a zero-length BLOB, never NULL and never no row.
    EXPECT_EQ(queryText(connection(), "SELECT typeof(application_metadata) || length(application_metadata)"
                                      " FROM runtime_attachment_prepare_intents WHERE transfer_id='out-empty-metadata';"),
              "blob0");
    // A terminally failed transfer has no metadata left, and that is stored as no intent row at
    // all. Reading must turn the missing row back into absent metadata, which the equality check
    // for this id covers.
    EXPECT_EQ(count("SELECT count(*) FROM runtime_attachment_prepare_intents WHERE transfer_id='out-failed';"), 0);
}

TEST_F(AttachmentTransferStoreRows, UpdateRewritesRowIntentAndChunks) {
    AttachmentTransfer transfer = outboundTransfer("t", TransferState::Encrypting);
    ASSERT_TRUE(insertTransfer(store(), transfer));

    // The same id with a later value. The form without a previous value rewrites the row, its
    // intent and its chunks from this value alone.
    const AttachmentTransfer uploading = outboundTransfer("t", TransferState::Uploading);
    ASSERT_TRUE(inTransaction([&](sqlite3* c) { return updateAttachmentTransferRow(c, uploading); }));
    EXPECT_TRUE(*read("t").transfer == uploading);

    AttachmentTransfer failed = uploading;
    // Failing the transfer through the model drops its metadata, so the update below has to delete
    // an intent row and not merely rewrite one.
    ASSERT_EQ(failTransferTerminal(failed, {"t", kGeneration, "upload_refused"}),
              AttachmentTransferTransitionStatus::Applied);
    ASSERT_TRUE(inTransaction([&](sqlite3* c) { return updateAttachmentTransferRow(c, failed); }));
    EXPECT_TRUE(*read("t").transfer == failed);
    EXPECT_EQ(count("SELECT count(*) FROM runtime_attachment_prepare_intents WHERE transfer_id='t';"), 0);
    // The count stays at kChunks after two updates: chunk rows are replaced, not added beside the
    // old ones. The single correlation below shows that updates do not add one either.
    EXPECT_EQ(count("SELECT count(*) FROM runtime_attachment_chunks WHERE transfer_id='t';"), kChunks);
    EXPECT_EQ(count("SELECT count(*) FROM runtime_attachment_message_correlations WHERE transfer_id='t';"), 1);

    // An update names exactly one stored row.
    EXPECT_FALSE(inTransaction([&](sqlite3* c) {
        // No row has this id, so the writer must answer false and not insert the transfer. The
        // false also makes the helper roll back.
        return updateAttachmentTransferRow(c, outboundTransfer("missing", TransferState::Uploading));
    }));
}

// The writer of a transition touches only what changed, and the file then holds exactly what a
// whole rewrite leaves: each step of an upload's life is written both ways, to two transfers.
TEST_F(AttachmentTransferStoreRows, ChangedRowsWriterStoresWhatTheWholeRewriteStores) {
    // Every stored value, with the transfer's own id (part of its keys) taken out.
    const auto dump = [](const std::string& id) {
        const std::string where = " WHERE transfer_id='" + id + "'";
        // Each stored row becomes one value joined by '|'. group_concat skips NULL values, so an
        // unquoted NULL column would make its row vanish from the text; quote() prevents that for
        // the nullable columns. The chunks sit in a subquery of their own because ORDER BY cannot
        // be attached to a single member of a UNION ALL.
        std::string text =
            queryText(connection(), "SELECT group_concat(v, '|') FROM (SELECT direction||state||generation||"
                                    "chunk_count||retry_pending||quote(retry_state)||quote(last_error_code)||"
                                    "quote(source_storage_key)||quote(attachment_id) AS v FROM"
                                    " runtime_attachment_transfers" + where +
                                    " UNION ALL SELECT quote(application_metadata) FROM"
                                    " runtime_attachment_prepare_intents" + where +
                                    " UNION ALL SELECT * FROM (SELECT chunk_index||state||quote(ciphertext_identity)"
                                    "||quote(ciphertext_storage_key) FROM runtime_attachment_chunks" + where +
                                    " ORDER BY chunk_index));")
                .value_or("none");
        // The search resumes at the position of the erased text, since what followed has moved
        // there. With the id "whole", "a/whole/b" becomes "a//b" and the search goes on at index
        // 2. The id must not be empty, as an empty string is found at every position and the loop
        // would not end.
        for (std::size_t at = text.find(id); at != std::string::npos; at = text.find(id, at)) {
            text.erase(at, id.size());
        }
        return text;
    };
    // The steps of an upload in order. AwaitingSource is missing because both transfers are
    // inserted in that state before the loop.
    const TransferState path[] = {TransferState::SourceStored, TransferState::MaterialReady,
                                  TransferState::Encrypting,   TransferState::Uploading,
                                  TransferState::Uploaded,     TransferState::DescriptorQueued,
                                  TransferState::Sent};
    AttachmentTransfer previous = outboundTransfer("whole", TransferState::AwaitingSource);
    AttachmentTransfer previousChanged = outboundTransfer("changed", TransferState::AwaitingSource);
    ASSERT_TRUE(insertTransfer(store(), previous));
    ASSERT_TRUE(insertTransfer(store(), previousChanged));
    for (const TransferState next : path) {
        SCOPED_TRACE(stateNumber(next));
        const AttachmentTransfer whole = outboundTransfer("whole", next);
        const AttachmentTransfer changed = outboundTransfer("changed", next);
        ASSERT_TRUE(inTransaction([&](sqlite3* c) { return updateAttachmentTransferRow(c, whole); }));
        // This form takes the stored value and the new one and writes the difference, so its first
        // argument must be what the database holds at that moment.
        ASSERT_TRUE(inTransaction([&](sqlite3* c) { return updateAttachmentTransferRow(c, previousChanged, changed); }));
        // Both transfers are at the same step here, so once the ids are taken out the two texts
        // have to match exactly.
        EXPECT_EQ(dump("changed"), dump("whole"));
        EXPECT_TRUE(*read("changed").transfer == changed);
        // The next round compares against this value. With an older one the writer could take a
        // column for unchanged although the row holds something else.
        previousChanged = changed;
    }
    // Failure is tested apart from the path because it takes something away: the writer must
    // notice that the metadata is gone and delete the intent row, not just update columns.
    AttachmentTransfer failed = previousChanged;
    ASSERT_EQ(failTransferTerminal(failed, {"changed", kGeneration, "gone"}), AttachmentTransferTransitionStatus::Applied);
    ASSERT_TRUE(inTransaction([&](sqlite3* c) { return updateAttachmentTransferRow(c, previousChanged, failed); }));
    EXPECT_TRUE(*read("changed").transfer == failed);
    EXPECT_EQ(count("SELECT count(*) FROM runtime_attachment_prepare_intents WHERE transfer_id='changed';"), 0);
}

TEST_F(AttachmentTransferStoreRows, WriterRefusesWhatItCannotStoreWhole) {
    AttachmentTransfer brokenInvariant = outboundTransfer("broken", TransferState::AwaitingSource);
    // One chunk fewer than chunkCount states, so the transfer breaks its own invariant before any
    // column is looked at.
    brokenInvariant.chunks.pop_back();
    AttachmentTransfer hugeGeneration = outboundTransfer("huge", TransferState::AwaitingSource);
    // The largest int64 is 9223372036854775807, and one more does not fit a signed 64-bit column.
    // A plain cast would store a negative generation, so the writer has to refuse.
    hugeGeneration.generation = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    for (const AttachmentTransfer& transfer : {brokenInvariant, hugeGeneration}) {
        SCOPED_TRACE(transfer.transferId);
        EXPECT_FALSE(inTransaction([&](sqlite3* c) { return writeAttachmentTransferRow(c, transfer, true); }));
        // After the refusal the id must read as absent. A failed code here would mean that part of
        // the transfer had been left behind.
        EXPECT_EQ(read(transfer.transferId).code, RecordLoadStatus::none);
    }
    // A second insertion of one id fails; the caller's rollback leaves the first row alone.
    const AttachmentTransfer original = outboundTransfer("taken", TransferState::AwaitingSource);
    ASSERT_TRUE(insertTransfer(store(), original));
    // The second transfer is valid in itself and in a later state, so the taken id is what stops
    // it. It must not act as an update of the first.
    EXPECT_FALSE(insertTransfer(store(), outboundTransfer("taken", TransferState::Uploading)));
    EXPECT_TRUE(*read("taken").transfer == original);
}

// Insertion is stricter than validity: a transfer may satisfy its invariant and still be in a
// state that no new row may start from. Each direction has its own insert function, and a transfer
// of the other direction is refused.
TEST_F(AttachmentTransferStoreRows, InsertionsAdmitOnlyTheirStartingForms) {
    AttachmentTransfer reused = outboundTransfer("out-reused", TransferState::MaterialReady);
    AttachmentTransferAdvanceCommand adopt{reused.transferId, kGeneration,
                                           numberOf(AttachmentTransferStep::AdoptReuse), {}, {}, {}};
    ASSERT_EQ(advanceTransfer(reused, adopt), AttachmentTransferTransitionStatus::Applied);
    // A hand-made near miss of a reused upload: the state says Uploaded and chunk 1 is Reused, but
    // chunk 0 has not been touched.
    AttachmentTransfer uploadedWithPendingChunk = outboundTransfer("out-pending-chunk", TransferState::MaterialReady);
    uploadedWithPendingChunk.state = stateNumber(TransferState::Uploaded);
    uploadedWithPendingChunk.chunks[1].state = numberOf(AttachmentChunkState::Reused);
    // The transfer passes the general invariant, so its refusal below can only come from the check
    // of starting forms.
    ASSERT_TRUE(uploadedWithPendingChunk.isValid());

    // Named values so that the rows of the table say which insert function they use.
    const bool inbound = true;
    const bool outbound = false;
    struct Case {
        const char* name;
        bool inboundInsert;
        AttachmentTransfer transfer;
        AccountSecurityStatus expected;
    };
    const Case cases[] = {
        {"fresh download", inbound, inboundTransfer("in-fresh", TransferState::AwaitingDownload),
         AccountSecurityStatus::ok},
        {"download already begun", inbound, inboundTransfer("in-begun", TransferState::Downloading),
         AccountSecurityStatus::invalid},
        {"upload given as download", inbound, outboundTransfer("in-wrong", TransferState::AwaitingSource),
         AccountSecurityStatus::invalid},
        {"initial upload", outbound, outboundTransfer("out-initial", TransferState::AwaitingSource),
         AccountSecurityStatus::ok},
        {"upload with material", outbound, outboundTransfer("out-material", TransferState::MaterialReady),
         AccountSecurityStatus::ok},
        {"upload by reuse", outbound, reused, AccountSecurityStatus::ok},
        {"reuse with a pending chunk", outbound, uploadedWithPendingChunk, AccountSecurityStatus::invalid},
        {"uploaded chunk by chunk", outbound, outboundTransfer("out-uploaded", TransferState::Uploaded),
         AccountSecurityStatus::invalid},
        {"upload in progress", outbound, outboundTransfer("out-uploading", TransferState::Uploading),
         AccountSecurityStatus::invalid},
        {"download given as upload", outbound, inboundTransfer("out-wrong", TransferState::AwaitingDownload),
         AccountSecurityStatus::invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects `failed`, so if the transaction cannot begin and the insert never runs,
        // the comparison below fails.
        AccountSecurityStatus status = AccountSecurityStatus::failed;
        inTransaction([&](sqlite3* connection) {
            status = c.inboundInsert ? insertInboundAttachmentTransfer(connection, c.transfer)
                                     : insertOutboundAttachmentTransfer(connection, c.transfer);
            // Anything but ok rolls back, so a refused insert cannot leave rows for the read that
            // follows.
            return status == AccountSecurityStatus::ok;
        });
        EXPECT_EQ(status, c.expected);
        // Each case has its own id, so a row that is found was stored by that very case. A refusal
        // must leave the id absent, not corrupt.
        EXPECT_EQ(read(c.transfer.transferId).code,
                  c.expected == AccountSecurityStatus::ok ? RecordLoadStatus::found : RecordLoadStatus::none);
    }
}

TEST_F(AttachmentTransferStoreRows, InsertionLeavesATakenIdAlone) {
    const AttachmentTransfer stored = inboundTransfer("in", TransferState::AwaitingDownload);
    ASSERT_TRUE(insertTransfer(store(), stored));
    AttachmentTransfer other = inboundTransfer("in", TransferState::AwaitingDownload);
    // The generation is the one difference from the stored transfer. A newer generation gives no
    // right to replace the row.
    other.generation = kGeneration + 1;
    // Starts as ok, so the conflict expected below must have been set by the insert function.
    AccountSecurityStatus status = AccountSecurityStatus::ok;
    inTransaction([&](sqlite3* c) {
        status = insertInboundAttachmentTransfer(c, other);
        // Returning false rolls back whatever the insert answered. The comparison with the stored
        // transfer then checks that it is still whole.
        return false;
    });
    EXPECT_EQ(status, AccountSecurityStatus::conflict);
    EXPECT_TRUE(*read("in").transfer == stored);

    const AttachmentTransfer upload = outboundTransfer("out", TransferState::AwaitingSource);
    ASSERT_TRUE(insertTransfer(store(), upload));
    inTransaction([&](sqlite3* c) {
        // Here the very same value is inserted again and is still a conflict. Unlike
        // createAttachmentTransfer, this function does not tell a repeat from a different
        // transfer.
        status = insertOutboundAttachmentTransfer(c, upload);
        return false;
    });
    EXPECT_EQ(status, AccountSecurityStatus::conflict);

    // An id whose stored row is corrupt is neither free nor taken.
    ASSERT_EQ(execOnStore(store(), "DELETE FROM runtime_attachment_chunks WHERE transfer_id='out' AND chunk_index=1;"),
              SQLITE_OK);
    // With one chunk row gone, the stored transfer cannot be read, so the function cannot say who
    // holds the id. It answers unavailable, and the conflict left in `status` by the call before
    // shows that the new value was really set.
    inTransaction([&](sqlite3* c) {
        status = insertOutboundAttachmentTransfer(c, upload);
        return false;
    });
    EXPECT_EQ(status, AccountSecurityStatus::unavailable);
}

TEST_F(AttachmentTransferStoreRows, LookupAnswersFoundAbsentOrUnavailable) {
    const AttachmentTransfer stored = outboundTransfer("t", TransferState::Uploading);
    ASSERT_TRUE(insertTransfer(store(), stored));
    // Filled by the lookup. The test looks at its content only after an ok answer; after notFound
    // or unavailable it should not be taken as a result.
    AttachmentTransfer found;
    EXPECT_EQ(lookupAttachmentTransferRow(connection(), "t", found), AccountSecurityStatus::ok);
    EXPECT_TRUE(found == stored);
    EXPECT_EQ(lookupAttachmentTransferRow(connection(), "absent", found), AccountSecurityStatus::notFound);
    // One past the highest state, 15. The row exists, so notFound would be wrong, but its state
    // cannot be turned into a transfer.
    ASSERT_EQ(execUnchecked(store(), "UPDATE runtime_attachment_transfers SET state=16 WHERE transfer_id='t';"),
              SQLITE_OK);
    EXPECT_EQ(lookupAttachmentTransferRow(connection(), "t", found), AccountSecurityStatus::unavailable);
}

// Each row is a stored upload (source, material, metadata, encrypted chunks) damaged one way.
TEST_F(AttachmentTransferStoreRows, CorruptRowReadsAsCorruptNeverInPart) {
    struct Case {
        const char* name;
        const char* sql;
    };
    // The damage falls into groups: child rows that do not match chunk_count, numbers just outside
    // their range, a wrong storage class, a wrong length, and columns that are fine alone but
    // contradict each other. Limits are tested one step beyond, such as 16385 bytes for a limit of
    // 16384. The generation is set to a word because INTEGER affinity would convert a text such as
    // '7' into a number.
    const Case cases[] = {
        {"a chunk row missing", "DELETE FROM runtime_attachment_chunks WHERE transfer_id='t' AND chunk_index=1;"},
        {"chunk count above the chunk rows", "UPDATE runtime_attachment_transfers SET chunk_count=3;"},
        {"chunk index outside the count", "UPDATE runtime_attachment_chunks SET chunk_index=5 WHERE chunk_index=1;"},
        {"chunk state above 6", "UPDATE runtime_attachment_chunks SET state=7 WHERE chunk_index=0;"},
        {"chunk identity stored as a BLOB",
         "UPDATE runtime_attachment_chunks SET ciphertext_identity=X'6162' WHERE chunk_index=0;"},
        {"metadata stored as TEXT", "UPDATE runtime_attachment_prepare_intents SET application_metadata='meta';"},
        {"metadata above 16384 bytes",
         "UPDATE runtime_attachment_prepare_intents SET application_metadata=zeroblob(16385);"},
        {"state above 15", "UPDATE runtime_attachment_transfers SET state=16;"},
        {"direction above 1", "UPDATE runtime_attachment_transfers SET direction=2;"},
        {"generation stored as TEXT", "UPDATE runtime_attachment_transfers SET generation='seven';"},
        {"generation 0", "UPDATE runtime_attachment_transfers SET generation=0;"},
        {"attachment id of 15 bytes", "UPDATE runtime_attachment_transfers SET attachment_id=zeroblob(15);"},
        {"empty crypto record", "UPDATE runtime_attachment_transfers SET opaque_crypto_record=zeroblob(0);"},
        {"source length 0", "UPDATE runtime_attachment_transfers SET source_byte_length=0;"},
        {"source only half present", "UPDATE runtime_attachment_transfers SET source_content_identity=NULL;"},
        {"columns in range, invariant broken", "UPDATE runtime_attachment_transfers SET retry_pending=1;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a whole transfer, so one kind of damage cannot hide behind that
        // of an earlier case.
        ASSERT_EQ(execOnStore(store(), "DELETE FROM runtime_attachment_transfers;"), SQLITE_OK);
        ASSERT_TRUE(insertTransfer(store(), outboundTransfer("t", TransferState::Uploading)));
        ASSERT_EQ(execUnchecked(store(), c.sql), SQLITE_OK);

        const AttachmentTransferRead stored = read("t");
        // Corrupt must be distinct from absent: an answer of none would let a caller treat the id
        // as free.
        EXPECT_EQ(stored.code, RecordLoadStatus::failed);
        EXPECT_FALSE(stored.transfer.has_value());

        // The same damage seen through a store entry. The retry has to stop at the failed read,
        // before the model runs, and return no transfer that a caller could take for the current
        // one.
        const AttachmentTransferStoreResult retried = store().retryAttachmentTransfer({"t", kGeneration});
        EXPECT_EQ(retried.status, AttachmentTransferStoreStatus::StorageFailed);
        EXPECT_FALSE(retried.transfer.has_value());
        EXPECT_EQ(retried.reason, "corrupt_attachment_transfer_record");
    }
}

// The other tests in this file rely on operator==, so a field it left out would let them pass with
// wrong data. A field added to AttachmentTransfer needs a row in this table.
TEST_F(AttachmentTransferStoreRows, EqualityComparesEveryField) {
    // An Uploading upload is the base because its optional parts are filled: the changes below
    // dereference the metadata, attachment id, source and chunk 0's storage key.
    const AttachmentTransfer base = outboundTransfer("t", TransferState::Uploading);
    struct Case {
        const char* name;
        std::function<void(AttachmentTransfer&)> change;
    };
    // Each entry changes one field and may leave the transfer invalid, which does not matter since
    // equality checks no invariant. Optional fields are also tested for presence: an empty error
    // code differs from none, and a retry state of 0 differs from an absent one. Flipping a bit
    // with ^= 1 changes a byte whatever it held, and it is done on the last byte so that a
    // comparison of a prefix would be caught.
    const Case cases[] = {
        {"id", [](AttachmentTransfer& t) { t.transferId = "u"; }},
        {"direction", [](AttachmentTransfer& t) { t.direction = kAttachmentInbound; }},
        {"state", [](AttachmentTransfer& t) { t.state = stateNumber(TransferState::Uploaded); }},
        {"generation", [](AttachmentTransfer& t) { t.generation += 1; }},
        {"chunk count", [](AttachmentTransfer& t) { t.chunkCount += 1; }},
        {"retry pending", [](AttachmentTransfer& t) { t.retryPending = true; }},
        {"retry state", [](AttachmentTransfer& t) { t.retryState = 0; }},
        {"error code present", [](AttachmentTransfer& t) { t.lastErrorCode = ""; }},
        {"metadata absent", [](AttachmentTransfer& t) { t.applicationMetadata.reset(); }},
        {"metadata bytes", [](AttachmentTransfer& t) { t.applicationMetadata->back() ^= 1; }},
        {"attachment id", [](AttachmentTransfer& t) { (*t.attachmentId)[15] ^= 1; }},
        {"crypto record", [](AttachmentTransfer& t) {
             // The record is changed by copying its bytes out, flipping one bit and building a new
             // SensitiveBytes from the copy.
             std::vector<std::uint8_t> bytes(t.opaqueCryptoRecord.bytes().begin(), t.opaqueCryptoRecord.bytes().end());
             bytes.back() ^= 1;
             t.opaqueCryptoRecord = SensitiveBytes(std::move(bytes));
         }},
        {"source length", [](AttachmentTransfer& t) { t.source->byteLength += 1; }},
        {"source absent", [](AttachmentTransfer& t) { t.source.reset(); }},
        {"chunk state", [](AttachmentTransfer& t) { t.chunks[1].state = 2; }},
        {"chunk storage key", [](AttachmentTransfer& t) { t.chunks[0].ciphertextStorageKey->push_back('x'); }},
        {"chunk identity absent", [](AttachmentTransfer& t) { t.chunks[0].ciphertextIdentity.reset(); }},
        {"chunk list", [](AttachmentTransfer& t) { t.chunks.pop_back(); }},
    };
    // An operator that always answered false would pass all the cases below, so equality of an
    // unchanged copy is checked first.
    EXPECT_TRUE(base == AttachmentTransfer(base));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps the changes from adding up, so the difference found is
        // the one the case names.
        AttachmentTransfer changed = base;
        c.change(changed);
        EXPECT_FALSE(changed == base);
    }
}

}  // namespace
}  // namespace vesk::runtime::testing
