/*
 * Builds the rows and transactions the outbox tests start from, so that an entry, its draft, its
 * prepared form and its route agree on ids and generation. The entry comes first: queuedEntry
 * fills it, draftOf and preparedOf copy from it, and prepare takes it through an explicit
 * transaction. Descriptor sends start in uploadedWithRoute, which stores the transfer before
 * binding its route. Tests that need an allowed conversation call decideRelation themselves,
 * because the fixture clears stored decisions before each test. Comparing two snapshots then shows
 * whether a call changed the rows.
 */
#include "outbox_store_support.h"

#include <gtest/gtest.h>

namespace vesk::runtime::testing::outbox {

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// The state is left at its default, which the store accepts as queued. Equal numbers give equal
// ids, so tests use different numbers for entries that must not collide.
OutboxEntry queuedEntry(std::uint64_t number, Route route) {
    OutboxEntry entry;
    entry.outboxId = parties::numberedUuid('a', number);
    entry.conversationId = parties::kChatId;
    entry.clientMessageId = parties::numberedUuid('c', number);
    entry.generation = kGeneration;
    // The routes build on each other: none leaves both user numbers unset, pendingDirect sets
    // them, and device adds the device and session key on top.
    if (route != Route::none) {
        entry.ownerUserNumber = kOwnerNumber;
        entry.recipientUserNumber = kRecipientNumber;
    }
    if (route == Route::device) {
        entry.recipientDeviceId = kRecipientDevice;
        entry.sessionKey = bytesOf(kSessionKey);
    }
    return entry;
}

// The ids and generation come from the entry, so the pair matches by construction. A changed body
// gives a conflicting draft under the same ids.
MessageProjectionRecord draftOf(const OutboxEntry& entry, std::string_view body) {
    MessageProjectionRecord projection;
    projection.conversationId = entry.conversationId;
    projection.clientMessageId = entry.clientMessageId;
    projection.body = bytesOf(body);
    projection.createdAt = kCreatedAt;
    projection.sourceOutboxId = entry.outboxId;
    projection.generation = entry.generation;
    return projection;
}

void decideRelation(SqliteRuntimeStore& store, std::int32_t code, std::int64_t revision,
                    std::string_view conversationId) {
    // The revision fills both of the last two fields, so they cannot disagree in these tests.
    const DirectRelationDecision decision{std::string(conversationId), parties::kRecipientUserId, kRecipientDevice,
                                          code, revision, revision};
    // A failed ASSERT leaves only this helper; the calling test runs on and fails later at
    // whatever needed the decision.
    ASSERT_EQ(store.saveDirectRelationDecision(decision), RelationDecisionSave::stored);
}

PreparedOutboxEntry preparedOf(const OutboxEntry& entry) {
    PreparedOutboxEntry prepared;
    // Copies just the OutboxEntry part. Members that PreparedOutboxEntry adds keep their defaults
    // until a test sets them.
    static_cast<OutboxEntry&>(prepared) = entry;
    prepared.state = numberOf(OutboxEntryState::kPrepared);
    prepared.ciphertext = {0x01, 0x02};
    return prepared;
}

bool prepare(SqliteRuntimeStore& store, const OutboxEntry& entry) {
    if (!store.beginTransaction(kSessionKey)) {
        return false;
    }
    // The order matters: the session is saved before the entry is prepared, and the commit runs
    // only if both succeeded. A failure in any of the three, the commit included, rolls back so
    // that no transaction stays open for the next call.
    if (!saveSession(store, kSessionKey) || !store.savePreparedOutbox(preparedOf(entry)) ||
        !store.commitTransaction()) {
        store.rollbackTransaction();
        return false;
    }
    return true;
}

AttachmentDescriptorRoute descriptorRoute() {
    return {parties::kChatId, kOwnerNumber, kOwnerDevice, kRecipientNumber, kRecipientDevice, kCreatedAt, {0x07}};
}

DescriptorSend uploadedWithRoute(SqliteRuntimeStore& store, const std::string& transferId, std::uint64_t number) {
    // EXPECT is used because ASSERT needs a function returning void. The number is narrowed to one
    // byte, so numbers above 255 would wrap.
    EXPECT_TRUE(insertTransfer(store, outboundTransfer(transferId, AttachmentTransferState::Uploaded,
                                                       static_cast<std::uint8_t>(number))));
    EXPECT_EQ(store.bindAttachmentDescriptorRoute({transferId, kGeneration}, descriptorRoute()),
              AttachmentDescriptorRouteBindStatus::kBound);
    // The projection starts empty and is filled on the next line, since draftOf needs the finished
    // entry.
    DescriptorSend send{{transferId, kGeneration}, queuedEntry(number, Route::device), {}};
    send.projection = draftOf(send.entry, "descriptor");
    return send;
}

void OutboxStoreTest::SetUp() {
    TransferStoreTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so no test starts on leftover
    // rows.
    ASSERT_EQ(execOnStore(store(),
                          "DELETE FROM runtime_outbox; DELETE FROM runtime_outbox_completions;"
                          " DELETE FROM runtime_direct_relation_decisions; DELETE FROM runtime_message_tombstones;"
                          " DELETE FROM runtime_message_mutations; DELETE FROM runtime_message_projection_revisions;"
                          " DELETE FROM runtime_outbound_message_mutations; DELETE FROM runtime_remote_history_keys;"
                          " DELETE FROM crypto_sessions; DELETE FROM runtime_attachment_artifact_cleanup;"),
              SQLITE_OK);
}

std::string OutboxStoreTest::snapshot() {
    // In SQL, joining NULL to text gives NULL and group_concat skips it, so quote() keeps rows
    // with empty columns visible. coalesce does the same for empty tables. Routes, bindings and
    // completions enter only as counts.
    return queryText(connection(),
                     "SELECT (SELECT coalesce(group_concat(outbox_id||conversation_id||client_message_id||"
                     "quote(session_key)||quote(ciphertext)||state||generation||retry_pending||"
                     "quote(last_error_code),';'),'') FROM runtime_outbox)||'|'||"
                     "(SELECT coalesce(group_concat(projection_id||quote(message_id)||quote(body)||state||created_at,';'),'')"
                     " FROM runtime_projections)||'|'||"
                     "(SELECT count(*) FROM runtime_outbound_routes)||(SELECT count(*) FROM"
                     " runtime_pending_direct_outbound_routes)||(SELECT count(*) FROM runtime_outbox_relation_bindings)||"
                     "(SELECT count(*) FROM runtime_outbox_completions)||'|'||"
                     "(SELECT coalesce(group_concat(transfer_id||state,';'),'') FROM runtime_attachment_transfers)||"
                     "(SELECT coalesce(group_concat(transfer_id||chunk_index||state,';'),'') FROM runtime_attachment_chunks)||"
                     "(SELECT coalesce(group_concat(transfer_id||quote(outbox_id)||quote(message_id),';'),'')"
                     " FROM runtime_attachment_message_correlations);")
        .value_or("unreadable");
}

}  // namespace vesk::runtime::testing::outbox
