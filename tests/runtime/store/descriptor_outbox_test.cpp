// The device-road descriptor outbox: finding the next uploaded transfer whose descriptor waits,
// and queuing the descriptor as an outbox row with its outgoing message.
#include "outbox_store_support.h"

#include <string>

namespace vesk::runtime::testing::outbox {
namespace {

using EnqueueStatus = AttachmentDescriptorEnqueueStatus;
using State = AttachmentTransferState;

// Each test drives the store through the helper below and then compares table contents, so an
// answer is checked together with what it wrote.
class DescriptorOutbox : public OutboxStoreTest {
protected:
    // The route argument is the same for every send. Cases therefore differ only in the target,
    // outbox entry and projection that a DescriptorSend carries, or in the stored rows.
    static EnqueueStatus enqueue(const DescriptorSend& send) {
        return store().enqueueAttachmentDescriptor(send.target, descriptorRoute(), send.entry, send.projection);
    }
};

TEST_F(DescriptorOutbox, EnqueueWritesTheOutboxRowAndStepsTheUploadOnce) {
    // The 5 given here is the relation revision that the outbox binding must carry further down.
    decideRelation(store(), 1, 5);
    const DescriptorSend send = uploadedWithRoute(store(), "t1", 1);
    ASSERT_EQ(enqueue(send), EnqueueStatus::kEnqueued);
    EXPECT_EQ(count("SELECT state FROM runtime_attachment_transfers;"), stateNumber(State::DescriptorQueued));
    EXPECT_EQ(queryText(connection(), "SELECT outbox_id||client_message_id FROM runtime_attachment_message_correlations;"),
              send.entry.outboxId + send.entry.clientMessageId);
    EXPECT_EQ(count("SELECT relation_revision FROM runtime_outbox_relation_bindings;"), 5);
    EXPECT_EQ(queryText(connection(), "SELECT created_at FROM runtime_projections;"), "2024-05-01T10:00:00.000000Z");
    const std::string after = snapshot();

    // The client message id is changed in both the entry and the projection, so the two still
    // agree with each other and differ only from what is already queued.
    DescriptorSend otherClient = send;
    otherClient.entry.clientMessageId = parties::numberedUuid('c', 9);
    otherClient.projection.clientMessageId = otherClient.entry.clientMessageId;
    // Repeating the identical send is harmless and is told apart from a send with a different
    // message for the same transfer. The snapshot shows that neither one writes.
    EXPECT_EQ(enqueue(send), EnqueueStatus::kAlreadyEnqueued);
    EXPECT_EQ(enqueue(otherClient), EnqueueStatus::kConflict);
    EXPECT_EQ(snapshot(), after);
}

TEST_F(DescriptorOutbox, EnqueueAnswersByTransferRouteAndDecision) {
    decideRelation(store(), 1, 5);
    DescriptorSend uploading = uploadedWithRoute(store(), "uploading", 1);
    // The state is set back by hand while the route stays, so the refusal is due to the state and
    // not to a lacking route.
    ASSERT_EQ(execOnStore(store(), "UPDATE runtime_attachment_transfers SET state=4 WHERE transfer_id='uploading';"),
              SQLITE_OK);
    DescriptorSend noRoute = uploadedWithRoute(store(), "no-route", 2);
    ASSERT_EQ(execOnStore(store(), "DELETE FROM runtime_attachment_descriptor_routes WHERE transfer_id='no-route';"),
              SQLITE_OK);
    DescriptorSend otherGeneration = uploadedWithRoute(store(), "other-generation", 3);
    // The generation is raised in all three parts, so they agree among themselves and the mismatch
    // is with the stored transfer.
    otherGeneration.target.generation = kGeneration + 1;
    otherGeneration.entry.generation = kGeneration + 1;
    otherGeneration.projection.generation = kGeneration + 1;
    DescriptorSend missing = uploadedWithRoute(store(), "missing", 4);
    missing.target.transferId = "nowhere";
    DescriptorSend otherTime = uploadedWithRoute(store(), "other-time", 5);
    // This time is written with one fraction digit. The projection must repeat the route's text
    // exactly, so a different spelling of a time is refused even when it parses.
    otherTime.projection.createdAt = "2024-05-01T10:00:00.0Z";
    struct Case {
        const char* name;
        // The case holds a reference, so the sends are named locals that outlive the table.
        const DescriptorSend& send;
        EnqueueStatus status;
    };
    // Taken after all the set-up, so the comparison below covers the refused calls and nothing
    // else.
    const std::string before = snapshot();
    const Case cases[] = {
        {"uploading", uploading, EnqueueStatus::kInvalid},
        {"no route", noRoute, EnqueueStatus::kConflict},
        {"another generation", otherGeneration, EnqueueStatus::kGenerationMismatch},
        {"no transfer", missing, EnqueueStatus::kTransferNotFound},
        {"projection time not the route's text", otherTime, EnqueueStatus::kInvalid},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(enqueue(c.send), c.status) << c.name;
    }
    EXPECT_EQ(snapshot(), before);

    // The decision is changed after the table has run, because those cases need one that permits
    // sending. The next upload is otherwise ready, which leaves the decision as the cause of
    // kInvalid.
    ASSERT_EQ(execOnStore(store(), "UPDATE runtime_direct_relation_decisions SET decision_code=3;"), SQLITE_OK);
    EXPECT_EQ(enqueue(uploadedWithRoute(store(), "blocked", 6)), EnqueueStatus::kInvalid);
    // Prepared before the transaction opens, so that only the enqueue itself runs inside it.
    const DescriptorSend inTransaction = uploadedWithRoute(store(), "in-transaction", 7);
    ASSERT_TRUE(store().beginTransaction(kSessionKey));
    EXPECT_EQ(enqueue(inTransaction), EnqueueStatus::kFailed);
    store().rollbackTransaction();
    EXPECT_EQ(count("SELECT count(*) FROM runtime_outbox;"), 0);
}

TEST_F(DescriptorOutbox, NextOffersOnlyUploadsWhoseDescriptorWaits) {
    decideRelation(store(), 1, 5);
    const DescriptorSend first = uploadedWithRoute(store(), "t1", 1);
    uploadedWithRoute(store(), "t2", 2);
    // t3 has not finished uploading and t1 is queued below, so t2 and t4 are the ones left to
    // offer.
    ASSERT_TRUE(insertTransfer(store(), outboundTransfer("t3", State::Uploading, 3)));
    uploadedWithRoute(store(), "t4", 4);
    ASSERT_EQ(enqueue(first), EnqueueStatus::kEnqueued);

    std::vector<std::string> offered;
    std::optional<std::string> cursor;
    // Each answer becomes the next cursor, and the search resumes after it: no cursor gives t2, t2
    // gives t4, and t4 gives none. A failed read ends the loop as well, but is reported with its
    // reason.
    for (;;) {
        const AttachmentDescriptorDeliveryResult next = store().nextAttachmentDescriptorToSend(cursor);
        if (next.status != RecordLoadStatus::found) {
            EXPECT_EQ(next.status, RecordLoadStatus::none) << next.reason;
            break;
        }
        ASSERT_TRUE(next.delivery.has_value());
        EXPECT_EQ(next.delivery->transfer.state, stateNumber(State::Uploaded));
        EXPECT_EQ(next.delivery->route.recipientDeviceId, kRecipientDevice);
        offered.push_back(next.delivery->transfer.transferId);
        cursor = offered.back();
    }
    EXPECT_EQ(offered, (std::vector<std::string>{"t2", "t4"}));
    // An empty string is not the same as no cursor: the first is refused, the second starts from
    // the beginning.
    EXPECT_EQ(store().nextAttachmentDescriptorToSend(std::string()).reason, "invalid_attachment_descriptor_cursor");
    // A cursor that names no transfer yields nothing, although t2 and t4 still wait and both sort
    // after "deleted".
    EXPECT_EQ(store().nextAttachmentDescriptorToSend(std::string("deleted")).status, RecordLoadStatus::none);
}

}  // namespace
}  // namespace vesk::runtime::testing::outbox
