// Direct outbox entries: queuing, send drafts with their replay check, the prepare step of the
// explicit transaction, send failures and failures before sealing.
#include "outbox_store_support.h"

#include <string>

namespace vesk::runtime::testing::outbox {
namespace {

using DraftStatus = SendMessageDraftStatus;

class OutboxEntries : public OutboxStoreTest {};

TEST_F(OutboxEntries, InsertAnswersByEntryAndStoredIds) {
    // This is the only row the test stores. The later calls either reuse one of its ids or are
    // refused, so the count at the end stays 1.
    ASSERT_EQ(store().insertOutboxEntry(queuedEntry(1)), OutboxInsertStatus::kInserted);
    // Each colliding entry borrows a single id from entry 1 and keeps its other id fresh, so a
    // kAlreadyUsed answer can come only from that id.
    OutboxEntry sameClientId = queuedEntry(2);
    sameClientId.clientMessageId = queuedEntry(1).clientMessageId;
    OutboxEntry sameOutboxId = queuedEntry(3);
    sameOutboxId.outboxId = queuedEntry(1).outboxId;
    OutboxEntry prepared = queuedEntry(4);
    prepared.state = numberOf(OutboxEntryState::kPrepared);
    struct Case {
        const char* name;
        OutboxEntry entry;
        OutboxInsertStatus status;
    };
    // The last two rows use unused ids, which separates kRefused from kAlreadyUsed: one carries
    // user numbers from its route, the other is already in the prepared state.
    const Case cases[] = {
        {"client message id taken", sameClientId, OutboxInsertStatus::kAlreadyUsed},
        {"outbox id taken", sameOutboxId, OutboxInsertStatus::kAlreadyUsed},
        {"with an owner", queuedEntry(5, Route::pendingDirect), OutboxInsertStatus::kRefused},
        {"not queued", prepared, OutboxInsertStatus::kRefused},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store().insertOutboxEntry(c.entry), c.status) << c.name;
    }
    // Entry 6 would be accepted on its own; the open transaction alone gets it refused. The
    // rollback closes that transaction before the rows are counted.
    ASSERT_TRUE(store().beginTransaction(kSessionKey));
    EXPECT_EQ(store().insertOutboxEntry(queuedEntry(6)), OutboxInsertStatus::kRefused);
    store().rollbackTransaction();
    EXPECT_EQ(count("SELECT count(*) FROM runtime_outbox;"), 1);
}

TEST_F(OutboxEntries, RepeatedDraftIsRecognisedAndChangesNothing) {
    const OutboxEntry entry = queuedEntry(1);
    ASSERT_EQ(store().saveSendMessageDraft(entry, draftOf(entry)), DraftStatus::kSaved);
    // kCreatedAt has no fraction, yet the stored text has six digits. The store normalises the
    // time, so a replay check on the raw text would miss a true repeat.
    EXPECT_EQ(queryText(connection(), "SELECT created_at FROM runtime_projections;"), "2024-05-01T10:00:00.000000Z");
    const std::string before = snapshot();
    // The same instant written with three fraction digits must still count as a repeat, while a
    // changed body under the same ids must be refused rather than overwrite the first draft.
    MessageProjectionRecord sameInstant = draftOf(entry);
    sameInstant.createdAt = "2024-05-01T10:00:00.000Z";
    EXPECT_EQ(store().saveSendMessageDraft(entry, sameInstant), DraftStatus::kAlreadySaved);
    EXPECT_EQ(store().saveSendMessageDraft(entry, draftOf(entry, "hullo")), DraftStatus::kRefused);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(OutboxEntries, DirectDraftsNeedTheAllowedDecisionAndKeepTheirRoute) {
    const OutboxEntry pending = queuedEntry(1, Route::pendingDirect);
    EXPECT_EQ(store().saveSendMessageDraft(pending, draftOf(pending)), DraftStatus::kRefused);  // no decision
    // Code 2 at revision 4 shows that a stored decision is not enough: it has to be the allowing
    // one. The next decision raises the revision to 5 and replaces it.
    decideRelation(store(), 2, 4);
    EXPECT_EQ(store().saveSendMessageDraft(pending, draftOf(pending)), DraftStatus::kRefused);  // not allowed
    decideRelation(store(), 1, 5);
    ASSERT_EQ(store().saveSendMessageDraft(pending, draftOf(pending)), DraftStatus::kSaved);
    // The binding records the revision of the decision that let the draft through, 5 here, and
    // nothing of the refused attempt under revision 4.
    EXPECT_EQ(count("SELECT relation_revision FROM runtime_outbox_relation_bindings;"), 5);
    EXPECT_EQ(count("SELECT count(*) FROM runtime_pending_direct_outbound_routes;"), 1);

    // Resolved to a device of the same owner and recipient and sealed since: still the same draft.
    ASSERT_EQ(execOnStore(store(), "DELETE FROM runtime_pending_direct_outbound_routes;"
                                   " INSERT INTO runtime_outbound_routes SELECT outbox_id,'1001','2002','device-x'"
                                   " FROM runtime_outbox; UPDATE runtime_outbox SET session_key=X'0102';"),
              SQLITE_OK);
    // The replay still passes the original pending entry, without device or session key, although
    // the stored row now has both. The check must therefore accept a route that has moved on for
    // the same two users.
    EXPECT_EQ(store().saveSendMessageDraft(pending, draftOf(pending)), DraftStatus::kAlreadySaved);

    // No new decision is needed here: the one at revision 5 still allows the conversation. A
    // device entry gets its full route at once instead of a pending one.
    const OutboxEntry device = queuedEntry(2, Route::device);
    ASSERT_EQ(store().saveSendMessageDraft(device, draftOf(device)), DraftStatus::kSaved);
    EXPECT_EQ(queryText(connection(), "SELECT recipient_device_id FROM runtime_outbound_routes WHERE outbox_id='" +
                                          device.outboxId + "';"),
              kRecipientDevice);

    // A session key belongs to a known device, so a pending route that already carries one
    // contradicts itself and is refused even though sending is allowed.
    OutboxEntry pendingWithKey = queuedEntry(3, Route::pendingDirect);
    pendingWithKey.sessionKey = bytesOf(kSessionKey);
    EXPECT_EQ(store().saveSendMessageDraft(pendingWithKey, draftOf(pendingWithKey)), DraftStatus::kRefused);
}

// Reply targets are message ids as the service gives them; visible 7…1, revoked 7…2, removed 7…3.
TEST_F(OutboxEntries, ReplyNeedsAVisibleMessageOfTheConversation) {
    const std::string chat = parties::kChatId;
    const std::string visible = parties::numberedUuid('7', 1);
    const std::string revoked = parties::numberedUuid('7', 2);
    const std::string removed = parties::numberedUuid('7', 3);
    // Builds one VALUES tuple in the column order of the insert below. The id serves as message id
    // and as source history id, and with an "h" in front as projection id.
    const auto history = [&](const std::string& id, int state) {
        return "('h" + id + "','" + id + "','" + chat + "',X'01','t',1," + std::to_string(state) + ",'" + id + "',7)";
    };
    // The two unusable targets fail for different reasons: the revoked one keeps state 1 and is
    // ruled out only by its tombstone of visibility 2, while the removed one has state 3 and no
    // tombstone.
    ASSERT_EQ(execOnStore(store(), "INSERT INTO runtime_projections(projection_id,message_id,conversation_id,body,"
                                   "created_at,direction,state,source_history_message_id,generation) VALUES" +
                                       history(visible, 1) + "," + history(revoked, 1) + "," + history(removed, 3) +
                                       "; INSERT INTO runtime_message_mutations VALUES('x','" + chat + "','" +
                                       revoked + "',1,1,0,NULL,'t',7,1); INSERT INTO runtime_message_tombstones("
                                       "message_id,conversation_id,visibility,mutation_id,generation) VALUES('" +
                                       revoked + "','" + chat + "',2,'x',7);"),
              SQLITE_OK);
    struct Case {
        std::string replyTo;
        DraftStatus status;
    };
    // The third target, 7…4, was never inserted, so an unknown message is refused like a withdrawn
    // one.
    const Case cases[] = {{revoked, DraftStatus::kRefused},
                          {removed, DraftStatus::kRefused},
                          {parties::numberedUuid('7', 4), DraftStatus::kRefused},
                          {visible, DraftStatus::kSaved}};
    // A new number for each draft keeps the ids apart, so a refusal can come only from the reply
    // target. The visible target runs last, as entry 4.
    std::uint64_t number = 1;
    for (const Case& c : cases) {
        const OutboxEntry entry = queuedEntry(number++);
        MessageProjectionRecord draft = draftOf(entry);
        draft.replyToMessageId = c.replyTo;
        EXPECT_EQ(store().saveSendMessageDraft(entry, draft), c.status) << c.replyTo;
    }
    // The one row belongs to the visible target; the three refused drafts left no outbox entry
    // behind.
    EXPECT_EQ(count("SELECT count(*) FROM runtime_outbox;"), 1);
}

TEST_F(OutboxEntries, DraftMeetingAnOrphanedProjectionIsSavedOnlyWhenEqual) {
    const OutboxEntry entry = queuedEntry(1);
    ASSERT_EQ(store().saveSendMessageDraft(entry, draftOf(entry)), DraftStatus::kSaved);
    // Deleting the outbox row directly leaves the projection without its entry, a state the
    // repeated save has to recognise from the projection alone.
    ASSERT_EQ(execOnStore(store(), "DELETE FROM runtime_outbox;"), SQLITE_OK);
    // Taken with the outbox already empty, so the final comparison also proves that kAlreadySaved
    // does not put the missing entry back.
    const std::string before = snapshot();
    EXPECT_EQ(store().saveSendMessageDraft(entry, draftOf(entry, "other")), DraftStatus::kRefused);
    EXPECT_EQ(store().saveSendMessageDraft(entry, draftOf(entry)), DraftStatus::kAlreadySaved);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(OutboxEntries, PrepareWritesOnlyInsideTheTransactionOfTheEntrysSession) {
    decideRelation(store(), 1, 5);
    const OutboxEntry entry = queuedEntry(1, Route::device);
    ASSERT_EQ(store().saveSendMessageDraft(entry, draftOf(entry)), DraftStatus::kSaved);
    const std::string before = snapshot();
    EXPECT_FALSE(store().savePreparedOutbox(preparedOf(entry)));  // no transaction

    // A transaction is open this time, but under a different label from the session key in the
    // entry, and that alone must stop the write.
    ASSERT_TRUE(store().beginTransaction("another-session"));
    EXPECT_FALSE(store().savePreparedOutbox(preparedOf(entry)));
    store().rollbackTransaction();
    EXPECT_EQ(snapshot(), before);

    // The 2 after the first key is the history key revision, read back from the archive table
    // after the commit.
    HistoryArchiveContext history{parties::kRecipientUserId, kRecipientDevice, std::vector<std::uint8_t>(65, 0x04), 2,
                                  std::vector<std::uint8_t>(65, 0x05), std::vector<std::uint8_t>(12, 0x06),
                                  std::vector<std::uint8_t>(16, 0x07), std::vector<std::uint8_t>(8, 0x30), kCreatedAt};
    // Only the history's device differs from the entry's route here, so the refusal below is down
    // to that mismatch.
    PreparedOutboxEntry otherDevice = preparedOf(entry);
    otherDevice.recipientHistory = history;
    otherDevice.recipientHistory->recipientDeviceId = "another-device";
    PreparedOutboxEntry withHistory = preparedOf(entry);
    withHistory.recipientHistory = history;

    ASSERT_TRUE(store().beginTransaction(kSessionKey));
    // The session is saved in the same transaction as the prepared entry, so the commit makes both
    // durable together and a rollback drops both.
    ASSERT_TRUE(saveSession(store(), kSessionKey));
    // A refused attempt does not use up the transaction's single prepare step: the valid entry on
    // the next line still succeeds.
    EXPECT_FALSE(store().savePreparedOutboxEstablished(otherDevice));
    ASSERT_TRUE(store().savePreparedOutboxEstablished(withHistory));
    EXPECT_FALSE(store().savePreparedOutbox(preparedOf(entry)));  // one step per transaction
    ASSERT_TRUE(store().commitTransaction());
    // State 3 is how a prepared entry is stored; the retry test below finds the same digit at the
    // front of its text.
    EXPECT_EQ(count("SELECT state FROM runtime_outbox;"), 3);
    EXPECT_EQ(count("SELECT count(*) FROM runtime_established_outbox_sessions;"), 1);
    EXPECT_EQ(count("SELECT history_key_revision FROM runtime_history_archive_context;"), 2);
    // The helper opens its own transaction, saves the session, is refused at the prepare step and
    // rolls back, which it reports as false.
    EXPECT_FALSE(prepare(store(), entry));  // no longer queued
}

TEST_F(OutboxEntries, TerminalSendFailureFailsEntryProjectionAndAttachment) {
    decideRelation(store(), 1, 5);
    // The upload and its route must exist before the descriptor can be queued, and the entry must
    // be prepared before a send failure can be recorded for it.
    const DescriptorSend send = uploadedWithRoute(store(), "t1", 1);
    ASSERT_EQ(store().enqueueAttachmentDescriptor(send.target, descriptorRoute(), send.entry, send.projection),
              AttachmentDescriptorEnqueueStatus::kEnqueued);
    ASSERT_TRUE(prepare(store(), send.entry));

    // Starts from the prepared form so that the ids and session match the stored row; only the
    // state and the error code describe the failure.
    OutboxEntry failure = preparedOf(send.entry);
    failure.state = numberOf(OutboxEntryState::kFailedTerminally);
    failure.lastErrorCode = "recipient_gone";
    // Tried before the real failure, so the stored entry is still prepared and the mismatch in
    // generation is the only reason for the answer.
    OutboxEntry otherGeneration = failure;
    otherGeneration.generation = kGeneration + 1;
    EXPECT_EQ(store().recordOutboxSendFailure(otherGeneration), OutboxSendFailureStatus::kGenerationMismatch);
    ASSERT_EQ(store().recordOutboxSendFailure(failure), OutboxSendFailureStatus::kRecorded);
    // One call moves three rows: the entry to state 9, its projection to 2 and the transfer to its
    // terminal state. Leaving one behind would show a message as still on its way.
    EXPECT_EQ(count("SELECT state FROM runtime_outbox;"), 9);
    EXPECT_EQ(count("SELECT state FROM runtime_projections;"), 2);
    EXPECT_EQ(count("SELECT state FROM runtime_attachment_transfers;"), stateNumber(AttachmentTransferState::TerminalFailed));
    const std::string after = snapshot();
    EXPECT_EQ(store().recordOutboxSendFailure(failure), OutboxSendFailureStatus::kAlreadyRecorded);
    // After a terminal failure the same code counts as a repeat, but a different one is turned
    // away, so the first reason stands.
    failure.lastErrorCode = "another";
    EXPECT_EQ(store().recordOutboxSendFailure(failure), OutboxSendFailureStatus::kNotAllowed);  // failed for good
    EXPECT_EQ(snapshot(), after);
}

TEST_F(OutboxEntries, RetryableSendFailureKeepsTheEntryPrepared) {
    decideRelation(store(), 1, 5);
    const OutboxEntry entry = queuedEntry(1, Route::device);
    ASSERT_EQ(store().saveSendMessageDraft(entry, draftOf(entry)), DraftStatus::kSaved);
    OutboxEntry retry = preparedOf(entry);
    // The state stays kPrepared and only the flag marks the retry, which is why the entry has to
    // be prepared before this report is accepted.
    retry.retryPending = true;
    retry.lastErrorCode = "timeout";
    EXPECT_EQ(store().recordOutboxSendFailure(retry), OutboxSendFailureStatus::kNotAllowed);  // still queued
    ASSERT_TRUE(prepare(store(), entry));
    EXPECT_EQ(store().recordOutboxSendFailure(retry), OutboxSendFailureStatus::kRecorded);
    EXPECT_EQ(store().recordOutboxSendFailure(retry), OutboxSendFailureStatus::kAlreadyRecorded);
    // Unlike a terminal failure, a retryable one may be replaced: a new code is recorded over
    // "timeout".
    retry.lastErrorCode = "busy";
    EXPECT_EQ(store().recordOutboxSendFailure(retry), OutboxSendFailureStatus::kRecorded);
    // The text joins state 3, retry flag 1 and the code "busy". The projection stays at 0, since a
    // pending retry has not failed the message.
    EXPECT_EQ(queryText(connection(), "SELECT state||retry_pending||last_error_code FROM runtime_outbox;"), "31busy");
    EXPECT_EQ(count("SELECT state FROM runtime_projections;"), 0);
}

TEST_F(OutboxEntries, FailingAQueuedEntryRepeatsOnlyWithTheSameCode) {
    decideRelation(store(), 1, 5);
    const OutboxEntry entry = queuedEntry(1, Route::device);
    ASSERT_EQ(store().saveSendMessageDraft(entry, draftOf(entry)), DraftStatus::kSaved);
    // Copied from the queued entry and never prepared: this call covers failures before sealing,
    // whereas recordOutboxSendFailure refuses an entry that is still queued.
    OutboxEntry failure = entry;
    failure.state = numberOf(OutboxEntryState::kFailed);
    failure.lastErrorCode = "no_session";
    EXPECT_TRUE(store().failOutboxEntry(failure));
    EXPECT_TRUE(store().failOutboxEntry(failure));
    // State 7 followed by the code. The second identical call returned true, so a caller may
    // repeat it after losing the answer; a different code returns false.
    EXPECT_EQ(queryText(connection(), "SELECT state||last_error_code FROM runtime_outbox;"), "7no_session");
    failure.lastErrorCode = "other";
    EXPECT_FALSE(store().failOutboxEntry(failure));
}

}  // namespace
}  // namespace vesk::runtime::testing::outbox
