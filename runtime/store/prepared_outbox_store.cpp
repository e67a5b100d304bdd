// The prepare step of the outbox explicit transaction: the ciphertext sealed on the crypto
// session named by the transaction's label is stored on the queued entry, with the history
// archive contexts of both sides, as the transaction's one state step.
//
// Contract: runs only on the owner thread before any step, takes no lock level of its own and
// never rolls back; false leaves the owner to roll back (a false after a write has written part).
// The history rows are written once and never read back here.
#include "core/enum_number.h"
#include "ports/outbox_entry.h"
#include "ports/outbox_limits.h"
#include "schema/sqlite_statement.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_state.h"

#include <limits>
#include <string_view>

namespace vesk::runtime {
namespace {

// Both public saves run through one function that checks the whole entry before its first write.
// It then moves the queued outbox row to prepared, optionally records the session as established,
// stores the recipient's key and context, then the sender's context, and records the step last.
// The context statements select from the entry's route, so an entry without a route inserts no
// row, and the row count turns that into failure. The bound below keeps the generation
// representable in a signed 64-bit column, so the later cast cannot turn it negative.
constexpr std::uint64_t kMaxPreparedGeneration = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// The WHERE clause acts as a compare-and-set: ids, session key and generation must all match a row
// that is still queued. Preparing the same entry twice therefore fails the second time, because
// the first run left the row prepared.
constexpr char kStoreCiphertextSql[] =
    "UPDATE runtime_outbox SET ciphertext=?5,state=?6,retry_pending=?8,last_error_code=NULL"
    " WHERE outbox_id=?1 AND conversation_id=?2 AND client_message_id=?3 AND session_key=?4 AND generation=?7"
    " AND state=?9;";
constexpr char kEstablishedSql[] = "INSERT INTO runtime_established_outbox_sessions(outbox_id,session_key) VALUES(?1,?2);";
// The first key stored for a device and revision wins. If revision 3 of a device is stored with
// key A and a context brings key B, this insert does nothing and still succeeds; the join in the
// recipient context statement then finds no row, and the save fails there.
constexpr char kRemoteHistoryKeySql[] =
    "INSERT INTO runtime_remote_history_keys(recipient_device_id,history_key_revision,recipient_user_id,"
    "history_public_key,created_at) VALUES(?1,?2,?3,?4,?5)"
    " ON CONFLICT(recipient_device_id,history_key_revision) DO NOTHING;";
// Only through the entry's route to that very device, and only when the stored key of that
// device and revision is the context's key of the same user.
constexpr char kRecipientContextSql[] =
    "INSERT INTO runtime_history_archive_context(outbox_id,recipient_user_id,recipient_device_id,"
    "history_public_key,history_key_revision,ephemeral_public_key,nonce,ciphertext_and_tag,sender_signature_der,"
    "created_at) SELECT r.outbox_id,?2,?3,?4,?5,?6,?7,?8,?9,?10 FROM runtime_outbound_routes AS r"
    " JOIN runtime_remote_history_keys AS k ON k.recipient_device_id=r.recipient_device_id"
    " AND k.history_key_revision=?5 WHERE r.outbox_id=?1 AND r.recipient_device_id=?3"
    " AND k.recipient_user_id=?2 AND k.history_public_key=?4;";
// The route only has to exist here: its device is not compared with the context's, and no stored
// key is joined. The parameter numbers match the recipient statement's, because insertContext
// binds both.
constexpr char kSenderContextSql[] =
    "INSERT INTO runtime_sender_history_archive_context(outbox_id,recipient_user_id,recipient_device_id,"
    "history_public_key,history_key_revision,ephemeral_public_key,nonce,ciphertext_and_tag,sender_signature_der,"
    "created_at) SELECT r.outbox_id,?2,?3,?4,?5,?6,?7,?8,?9,?10 FROM runtime_outbound_routes AS r"
    " WHERE r.outbox_id=?1;";

// Keys and nonce have exact lengths, while the signature has a range because DER encodes its
// integers in varying lengths. Revision 0 is refused.
bool isValidContext(const HistoryArchiveContext& context) {
    return !context.recipientUserId.empty() && !context.recipientDeviceId.empty() &&
           context.historyPublicKey.size() == kHistoryPublicKeyBytes && context.historyKeyRevision != 0 &&
           context.ephemeralPublicKey.size() == kHistoryPublicKeyBytes && context.nonce.size() == kHistoryNonceBytes &&
           context.ciphertextAndTag.size() >= kHistoryCiphertextMinBytes &&
           context.senderSignatureDer.size() >= kHistorySignatureMinBytes &&
           context.senderSignatureDer.size() <= kHistorySignatureMaxBytes && !context.createdAt.empty();
}

// Either context may be absent. A recipient context needs the entry to name that same device.
bool areValidContexts(const PreparedOutboxEntry& entry) {
    if (entry.recipientHistory &&
        (!entry.recipientDeviceId || *entry.recipientDeviceId != entry.recipientHistory->recipientDeviceId ||
         !isValidContext(*entry.recipientHistory))) {
        return false;
    }
    if (entry.senderHistory && !isValidContext(*entry.senderHistory)) {
        return false;
    }
    // Both the user and the device must differ between the two contexts: the same user on two
    // different devices is still refused.
    return !(entry.recipientHistory && entry.senderHistory &&
             (entry.recipientHistory->recipientUserId == entry.senderHistory->recipientUserId ||
              entry.recipientHistory->recipientDeviceId == entry.senderHistory->recipientDeviceId));
}

// Views the key's bytes without copying, so the result must not outlive the vector. The explicit
// size keeps zero bytes inside the key part of the comparison.
std::string_view preparedKeyText(const std::vector<std::uint8_t>& key) {
    return {reinterpret_cast<const char*>(key.data()), key.size()};
}

// Dereferences the session key and casts the generation unchecked, so savePrepared has to validate
// the entry first.
bool storeCiphertext(sqlite3* connection, const PreparedOutboxEntry& entry) {
    sqlite::Statement update(connection, kStoreCiphertextSql);
    update.bindText(1, entry.outboxId);
    update.bindText(2, entry.conversationId);
    update.bindText(3, entry.clientMessageId);
    update.bindBytes(4, *entry.sessionKey);
    update.bindBytes(5, entry.ciphertext);
    update.bindInt32(6, numberOf(OutboxEntryState::kPrepared));
    update.bindInt64(7, static_cast<std::int64_t>(entry.generation));
    update.bindInt32(8, entry.retryPending ? 1 : 0);
    update.bindInt32(9, numberOf(OutboxEntryState::kQueued));
    // An UPDATE that matches nothing also ends in SQLITE_DONE; only the row count reveals that the
    // entry was not queued as described.
    return update.step() == SQLITE_DONE && sqlite::changedExactlyOneRow(connection);
}

bool insertContext(sqlite3* connection, const char* sql, std::string_view outboxId,
                   const HistoryArchiveContext& context) {
    sqlite::Statement insert(connection, sql);
    insert.bindText(1, outboxId);
    insert.bindText(2, context.recipientUserId);
    insert.bindText(3, context.recipientDeviceId);
    insert.bindBytes(4, context.historyPublicKey);
    insert.bindInt64(5, context.historyKeyRevision);
    insert.bindBytes(6, context.ephemeralPublicKey);
    insert.bindBytes(7, context.nonce);
    insert.bindBytes(8, context.ciphertextAndTag);
    insert.bindBytes(9, context.senderSignatureDer);
    insert.bindText(10, context.createdAt);
    // An INSERT from a SELECT without rows succeeds too, so the count is what reports a missing
    // route or a differing key.
    return insert.step() == SQLITE_DONE && sqlite::changedExactlyOneRow(connection);
}

bool insertRemoteHistoryKey(sqlite3* connection, const HistoryArchiveContext& context) {
    sqlite::Statement insert(connection, kRemoteHistoryKeySql);
    insert.bindText(1, context.recipientDeviceId);
    insert.bindInt64(2, context.historyKeyRevision);
    insert.bindText(3, context.recipientUserId);
    insert.bindBytes(4, context.historyPublicKey);
    insert.bindText(5, context.createdAt);
    // No row count is checked, since a key that is already stored legitimately changes nothing.
    return insert.step() == SQLITE_DONE;
}

bool savePrepared(StoreState& state, const PreparedOutboxEntry& entry, bool established) {
    // Refusing here leaves the database untouched. The session key must equal the transaction
    // label byte for byte, which ties the ciphertext to the session this transaction was opened
    // for.
    if (!state.stepAllowed() || entry.state != numberOf(OutboxEntryState::kPrepared) || entry.ciphertext.empty() ||
        entry.outboxId.empty() || entry.conversationId.empty() || entry.clientMessageId.empty() || !entry.sessionKey ||
        entry.sessionKey->empty() || preparedKeyText(*entry.sessionKey) != state.transactionLabel ||
        entry.generation > kMaxPreparedGeneration || !areValidContexts(entry)) {
        return false;
    }
    sqlite3* connection = state.connection;
    // Runs first so that an entry no longer queued stops the save before any session or history
    // row is written.
    if (!storeCiphertext(connection, entry)) {
        return false;
    }
    if (established) {
        sqlite::Statement insert(connection, kEstablishedSql);
        if (!insert.bindText(1, entry.outboxId) || !insert.bindBytes(2, *entry.sessionKey) ||
            insert.step() != SQLITE_DONE) {
            return false;
        }
    }
    // The key goes in before the context, whose statement joins on that very row; in the other
    // order the first message to a new key revision would fail.
    if (entry.recipientHistory && (!insertRemoteHistoryKey(connection, *entry.recipientHistory) ||
                                   !insertContext(connection, kRecipientContextSql, entry.outboxId,
                                                  *entry.recipientHistory))) {
        return false;
    }
    if (entry.senderHistory &&
        !insertContext(connection, kSenderContextSql, entry.outboxId, *entry.senderHistory)) {
        return false;
    }
    // Reached only when every write succeeded, so a partly written save is not recorded as a step.
    return state.recordStep(TransactionStep::outbound);
}

}  // namespace

bool SqliteRuntimeStore::savePreparedOutbox(const PreparedOutboxEntry& entry) {
    return savePrepared(*state_, entry, false);
}

// The established row shares the ciphertext's transaction, so the two commit or roll back
// together.
bool SqliteRuntimeStore::savePreparedOutboxEstablished(const PreparedOutboxEntry& entry) {
    return savePrepared(*state_, entry, true);
}

}  // namespace vesk::runtime
