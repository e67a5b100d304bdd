// The service's acceptance of a sent direct message: recorded once, refused when it contradicts
// what is stored, and leaving the database as it was on every other answer.
#include "outbox_store_support.h"

#include <string>

namespace vesk::runtime::testing::outbox {
namespace {

using Result = OutboxCompletionStoreResult;

class OutboxCompletions : public OutboxStoreTest {
protected:
    // Entry `number` saved as a draft with a device route and prepared.
    static OutboxEntry preparedEntry(std::uint64_t number) {
        // The draft has to be saved first, since it creates the outbox row that the prepare step
        // works on. The checks are EXPECT because the function returns the entry.
        const OutboxEntry entry = queuedEntry(number, Route::device);
        EXPECT_EQ(store().saveSendMessageDraft(entry, draftOf(entry)), SendMessageDraftStatus::kSaved);
        EXPECT_TRUE(prepare(store(), entry));
        return entry;
    }
    // The client's half of the acceptance is copied from the entry, while both server ids are
    // derived from the given number. Passing another number for the same entry therefore yields an
    // acceptance that differs in the server's ids alone.
    static OutboxCompletion acceptanceOf(const OutboxEntry& entry, std::uint64_t serverNumber) {
        return {entry.outboxId, entry.conversationId, entry.clientMessageId, parties::numberedUuid('7', serverNumber),
                parties::numberedUuid('e', serverNumber), static_cast<std::int64_t>(entry.generation)};
    }
    void SetUp() override {
        OutboxStoreTest::SetUp();
        decideRelation(store(), 1, 5);
    }
};

TEST_F(OutboxCompletions, AnAcceptanceIsRecordedOnce) {
    const OutboxEntry entry = preparedEntry(1);
    const OutboxCompletion acceptance = acceptanceOf(entry, 1);
    ASSERT_EQ(store().completeOutboxEntry(acceptance), Result::completed);
    // The projection takes over the server's message id and stands at state 1, which the query
    // appends as the final digit.
    EXPECT_EQ(queryText(connection(), "SELECT message_id||state FROM runtime_projections;"), acceptance.serverMessageId + "1");
    // Completion deletes the outbox row and its route. The repeated acceptance below must
    // therefore be recognised without them, from what stays behind.
    EXPECT_EQ(count("SELECT count(*) FROM runtime_outbox;"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM runtime_outbound_routes;"), 0);
    const std::string after = snapshot();

    EXPECT_EQ(store().completeOutboxEntry(acceptance), Result::alreadyCompleted);
    OutboxCompletion otherServerId = acceptance;
    otherServerId.serverMessageId = parties::numberedUuid('7', 2);
    EXPECT_EQ(store().completeOutboxEntry(otherServerId), Result::completionConflict);
    // Copied from otherServerId, so both the server id and the generation are wrong. The answer
    // generationMismatch shows that the generation is judged before the ids are compared.
    OutboxCompletion otherGeneration = otherServerId;
    otherGeneration.generation = acceptance.generation + 1;
    EXPECT_EQ(store().completeOutboxEntry(otherGeneration), Result::generationMismatch);
    EXPECT_EQ(snapshot(), after);
    // The completion by outbox id alone is not this store's: it still answers false.
    EXPECT_FALSE(store().completeOutboxEntryById(entry.outboxId));
}

TEST_F(OutboxCompletions, RefusalsWriteNothing) {
    // Completing the first message makes its server envelope id taken, which the first case in the
    // table needs in order to collide.
    ASSERT_EQ(store().completeOutboxEntry(acceptanceOf(preparedEntry(1), 1)), Result::completed);
    const OutboxEntry second = preparedEntry(2);
    const OutboxEntry failed = preparedEntry(3);
    const OutboxEntry terminal = preparedEntry(4);
    // The two failed states are written directly, on entries that were prepared normally, so the
    // state is the one thing that separates them from an entry that could complete.
    ASSERT_EQ(execOnStore(store(), "UPDATE runtime_outbox SET state=7 WHERE outbox_id='" + failed.outboxId +
                                       "'; UPDATE runtime_outbox SET state=9 WHERE outbox_id='" + terminal.outboxId + "';"),
              SQLITE_OK);
    const OutboxEntry queued = queuedEntry(5, Route::device);
    ASSERT_EQ(store().saveSendMessageDraft(queued, draftOf(queued)), SendMessageDraftStatus::kSaved);

    OutboxCompletion heldEnvelope = acceptanceOf(second, 2);
    heldEnvelope.serverEnvelopeId = acceptanceOf(second, 1).serverEnvelopeId;  // the first message's
    OutboxCompletion otherConversation = acceptanceOf(second, 2);
    otherConversation.conversationId = "another-chat";
    // This entry is built but not saved, so the acceptance finds no outbox row and no earlier
    // completion either.
    OutboxCompletion noEntry = acceptanceOf(queuedEntry(6), 6);
    OutboxCompletion negative = acceptanceOf(second, 2);
    negative.generation = -1;
    struct Case {
        const char* name;
        OutboxCompletion completion;
        Result result;
    };
    const Case cases[] = {
        {"server envelope id held by another message", heldEnvelope, Result::completionConflict},
        {"another conversation", otherConversation, Result::completionConflict},
        {"failed before sealing", acceptanceOf(failed, 3), Result::invalidCompletion},
        {"failed for good", acceptanceOf(terminal, 4), Result::invalidCompletion},
        {"still queued", acceptanceOf(queued, 5), Result::invalidCompletion},
        {"no outbox row", noEntry, Result::outboxEntryMissing},
        {"negative generation", negative, Result::invalidCompletion},
    };
    // Taken after the set-up and before the first case. Comparing once after the loop is enough to
    // show that none of the seven refusals wrote anything.
    const std::string before = snapshot();
    for (const Case& c : cases) {
        EXPECT_EQ(store().completeOutboxEntry(c.completion), c.result) << c.name;
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_F(OutboxCompletions, AnAttachmentMessageCompletesOnlyFromItsQueuedDescriptor) {
    const DescriptorSend send = uploadedWithRoute(store(), "t1", 1);
    ASSERT_EQ(store().enqueueAttachmentDescriptor(send.target, descriptorRoute(), send.entry, send.projection),
              AttachmentDescriptorEnqueueStatus::kEnqueued);
    ASSERT_TRUE(prepare(store(), send.entry));
    const OutboxCompletion acceptance = acceptanceOf(send.entry, 1);

    // Puts the transfer into a state that does not fit a queued descriptor. The completion must
    // fail as a whole: the unchanged snapshot shows that the message was not completed without its
    // attachment.
    ASSERT_EQ(execOnStore(store(), "UPDATE runtime_attachment_transfers SET state=5;"), SQLITE_OK);
    const std::string before = snapshot();
    EXPECT_EQ(store().completeOutboxEntry(acceptance), Result::storageFailed);
    EXPECT_EQ(snapshot(), before);

    // With state 6 the identical acceptance goes through, so the earlier failure came from the
    // transfer and left the entry fit to be completed.
    ASSERT_EQ(execOnStore(store(), "UPDATE runtime_attachment_transfers SET state=6;"), SQLITE_OK);
    ASSERT_EQ(store().completeOutboxEntry(acceptance), Result::completed);
    // One completion also moves the transfer to Sent, links it to the server's message id and
    // leaves a cleanup row for its artifacts.
    EXPECT_EQ(count("SELECT state FROM runtime_attachment_transfers;"), stateNumber(AttachmentTransferState::Sent));
    EXPECT_EQ(queryText(connection(), "SELECT message_id FROM runtime_attachment_message_correlations;"),
              acceptance.serverMessageId);
    EXPECT_EQ(count("SELECT terminal_state FROM runtime_attachment_artifact_cleanup;"), 7);
    // The same descriptor enqueued again is recognised as sent.
    EXPECT_EQ(store().enqueueAttachmentDescriptor(send.target, descriptorRoute(), send.entry, send.projection),
              AttachmentDescriptorEnqueueStatus::kAlreadyEnqueued);
}

TEST_F(OutboxCompletions, AnEditStoredBeforeTheAcceptanceAppliesWithIt) {
    const OutboxEntry entry = preparedEntry(1);
    const OutboxCompletion acceptance = acceptanceOf(entry, 1);
    MessageMutationCommand edit;
    edit.mutationId = "edit-1";
    edit.conversationId = entry.conversationId;
    // The edit names the server's message id, which no projection has before the acceptance. The
    // store keeps it as pending instead of refusing it for want of a target.
    edit.messageId = acceptance.serverMessageId;
    edit.kind = numberOf(MessageMutationKind::edit);
    edit.expectedRevision = 1;
    edit.replacementPlaintext = SensitiveBytes(bytesOf("edited"));
    edit.mutatedAt = "2024-05-01T10:05:00.000000Z";
    edit.generation = acceptance.generation;
    ASSERT_EQ(store().applyMessageMutation(edit).status, MessageMutationApplyStatus::pending);

    // The acceptance gives the message the id that the edit was waiting for. The edit expecting
    // revision 1 then applies within the same call, so the body reads "edited" and the revision 2.
    ASSERT_EQ(store().completeOutboxEntry(acceptance), Result::completed);
    EXPECT_EQ(queryText(connection(), "SELECT CAST(body AS TEXT)||revision FROM runtime_projections;"), "edited2");
}

}  // namespace
}  // namespace vesk::runtime::testing::outbox
