/*
 * Turns an opened account copy, text or attachment, into the rows a conversation shows, and
 * settles its inbox entry in the same pass. Both apply functions first check the opened fields
 * against the envelope, then pass the inbox gate, and write only when the gate lets them proceed.
 * The text path compares the copy with a projection already stored for the message, or inserts
 * one; the attachment path adds a transfer, a descriptor and a correlation, then either confirms
 * this device's own message or inserts a projection. The entry as read by the gate travels to the
 * end, where it is marked applied. A failing status can follow a write, so undoing partial work is
 * left to the surrounding transaction.
 */
#include "store/account/account_message_apply.h"

#include "account/account_identifiers.h"
#include "account/account_inbound_envelope.h"
#include "account/account_outbound_rules.h"
#include "core/enum_number.h"
#include "core/text_values.h"
#include "store/account/account_inbox.h"
#include "store/account/account_outbound_projection.h"
#include "store/account/account_outbox.h"
#include "store/account/account_sql.h"
#include "store/account/account_transaction.h"
#include "store/attachment_transfer_rows.h"
#include "store/projection_revision.h"
#include "store/revoked_message_erasure.h"

#include "ports/account_inbound_record.h"
#include "ports/account_outbound_record.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>

namespace vesk::runtime::account_store {
namespace {

// The whole int64 range, given as the bounds in integerColumnEquals so that they rule out no
// stored integer and the comparison alone decides.
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMaxApplyInteger = std::numeric_limits<std::int64_t>::max();

constexpr std::string_view kSelectAppliedProjection =
    "SELECT conversation_id,client_message_id,body,created_at,reply_to_message_id,direction,state,source_outbox_id,"
    "revision FROM runtime_projections WHERE message_id=?1";
// Edits leave revision 1 in place under its own number, so a late copy carrying the original words
// can still be compared after the projection body has changed.
constexpr std::string_view kSelectFirstBody =
    "SELECT body FROM runtime_message_projection_revisions WHERE message_id=?1 AND revision=1";
// Nine values are bound; ?2 is used twice, so the message id also becomes the source history
// message id. Both source columns stay NULL, because the row comes from a copy and not from an
// outbox record on this device.
constexpr std::string_view kInsertTextProjection =
    "INSERT INTO runtime_projections(projection_id,message_id,conversation_id,client_message_id,body,created_at,"
    "direction,state,source_outbox_id,source_envelope_id,generation,source_history_message_id,reply_to_message_id) "
    "VALUES(?1,?2,?3,?4,?5,?6,?7,1,NULL,NULL,?8,?2,?9)";
// Nothing here checks the present state of the row. The caller may run it only after examineRow
// has found the projection pending and recordSentThisCopy has tied the copy to its outbox record.
constexpr std::string_view kConfirmOwnText = "UPDATE runtime_projections SET state=1,created_at=?2 WHERE message_id=?1";
// A revoke of the message in its conversation by the author ?3 (an author direction).
constexpr std::string_view kSelectRevokedByAuthor =
    "SELECT 1 FROM runtime_message_tombstones t JOIN runtime_message_mutations m ON m.mutation_id=t.mutation_id "
    "WHERE t.message_id=?1 AND t.conversation_id=?2 AND t.visibility=2 AND m.author_direction=?3";

// The route row is found through its outbox row, since the message id is matched there; joining on
// profile as well as outbox id keeps the lookup inside one profile.
constexpr std::string_view kSelectOwnRoute =
    "SELECT r.outbox_id FROM account_attachment_routes r JOIN account_security_outbox o ON o.profile=r.profile AND "
    "o.outbox_id=r.outbox_id WHERE r.profile=?1 AND o.message_id=?2";
// The state condition makes the confirmation harmless to repeat: a row already at state 1 keeps
// its time, and an update that matches no row is not treated as an error by the caller.
constexpr std::string_view kConfirmOwnAttachment =
    "UPDATE runtime_projections SET state=1,created_at=?2 WHERE message_id=?1 AND kind=2 AND direction=0 AND "
    "state IN(0,2)";
// One lookup per key on its own index; a single WHERE with OR walks every descriptor of the profile.
constexpr std::string_view kSelectDescriptor =
    "SELECT 1 WHERE EXISTS(SELECT 1 FROM account_inbound_attachment_descriptors WHERE profile=?1 AND "
    "account_envelope_id=?2) OR EXISTS(SELECT 1 FROM account_inbound_attachment_descriptors WHERE profile=?1 AND "
    "message_id=?3) OR EXISTS(SELECT 1 FROM account_inbound_attachment_descriptors WHERE profile=?1 AND "
    "transfer_id=?4)";
constexpr std::string_view kInsertDescriptor =
    "INSERT INTO account_inbound_attachment_descriptors(profile,transfer_id,account_envelope_id,message_id,"
    "conversation_id,client_message_id,sender_user_id,sender_device_id,reply_to_message_id,created_at,generation,"
    "application_metadata) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)";
// The three NULL conditions let a correlation be claimed once. If the row is absent or already
// carries an outbox, client message or message id, nothing changes, and the caller notices through
// the changed row count.
constexpr std::string_view kCorrelate =
    "UPDATE runtime_attachment_message_correlations SET client_message_id=?2,message_id=?3 WHERE transfer_id=?1 AND "
    "outbox_id IS NULL AND client_message_id IS NULL AND message_id IS NULL";
constexpr std::string_view kInsertDownloadHold = "INSERT INTO runtime_attachment_download_holds(transfer_id) VALUES(?1)";
constexpr std::string_view kSelectAnyProjection = "SELECT 1 FROM runtime_projections WHERE message_id=?1";
// The projection id is built inside the statement: message id "m1" gives "account:m1". The body is
// NULL and the transfer id in ?8 links the row to the file instead.
constexpr std::string_view kInsertAttachmentProjection =
    "INSERT INTO runtime_projections(projection_id,message_id,conversation_id,client_message_id,body,created_at,"
    "direction,state,source_outbox_id,source_envelope_id,generation,source_history_message_id,reply_to_message_id,"
    "kind,attachment_transfer_id) VALUES('account:'||?1,?1,?2,?3,NULL,?4,?5,1,NULL,NULL,?6,?1,?7,2,?8)";

// Columns of kSelectAppliedProjection.
enum ProjectionColumn : int {
    // SQLite numbers result columns from 0, so these values must follow the SELECT list exactly,
    // from conversation_id at 0 to revision at 8. A column added in the middle of the list needs
    // its enumerator at the same place, or every later read takes the wrong column.
    kConversationId,
    kClientMessageId,
    kBody,
    kCreatedAt,
    kReplyTo,
    kDirection,
    kState,
    kSourceOutboxId,
    kRevision,
};

constexpr std::int64_t kRevisionMax = 2147483647;

// The fields both opened records share with their envelope.
template <class Opened>
bool matchesEnvelope(const Opened& m, const AccountInboundEnvelopeV2& e) {
    // Some members pair up under different names: conversationId with chatId and copyGeneration
    // with generation. The generation argument of the apply functions is a separate value and is
    // not compared here.
    return m.accountEnvelopeId == e.accountEnvelopeId && m.messageId == e.messageId &&
           m.clientMessageId == e.clientMessageId && m.senderUserId == e.senderUserId &&
           m.senderDeviceId == e.senderDeviceId && m.conversationId == e.chatId && m.seq == e.seq &&
           m.copyGeneration == e.generation && m.createdAt == e.createdAt;
}

bool replyAcceptable(bool hasReply, std::string_view replyTo) {
    // Reply text without the flag is ignored rather than refused, and bindReply then stores NULL
    // for it, so the stray text never reaches a row.
    return !hasReply || isNonNilUuidText(replyTo);
}

void bindReply(Query& query, int index, bool hasReply, std::string_view replyTo) {
    if (hasReply) {
        query.bindText(index, replyTo);
    } else {
        query.bindNull(index);
    }
}

std::int64_t directionOf(const AccountInboundEnvelopeV2& envelope) {
    // Every role other than sender counts as incoming. The same value is written to new
    // projections, compared with stored ones and used as the author direction in the revoke
    // lookup, so the three must keep sharing this function.
    return numberOf(envelope.copyRole == numberOf(AccountCopyRole::sender) ? ProjectionDirection::outgoing
                                                                           : ProjectionDirection::incoming);
}

// The entry must hold exactly this copy, and only an entry still to process (state 1 or 2) lets
// the apply go on; an applied one answers 0 without a write. `stored` is the entry as read: the
// apply writes nothing else to it, so it settles the entry from it (markAdmittedInboxApplied).
struct InboxGate {
    AccountSecurityStatus status = AccountSecurityStatus::ok;
    bool proceed = false;
    AccountInboundRecord stored;
};

// Finds the entry by envelope id, then demands that the whole encoded envelope be equal, so a copy
// that reuses a known id with other content ends in conflict. Statuses of the lookup, such as an
// absent entry, are passed on unchanged.
InboxGate admittedEntry(sqlite3* db, std::string_view profile, const AccountInboundEnvelopeV2& envelope) {
    InboxGate gate;
    if (const AccountSecurityStatus found = loadInboxEntry(db, profile, envelope.accountEnvelopeId, gate.stored);
        found != AccountSecurityStatus::ok) {
        gate.status = found;
        return gate;
    }
    // An invalid given envelope encodes to nothing and so never equals a stored one.
    if (encodeAccountInboundEnvelope(gate.stored.envelope) != encodeAccountInboundEnvelope(envelope)) {
        gate.status = AccountSecurityStatus::conflict;
        return gate;
    }
    switch (gate.stored.state) {
        case AccountInboxState::admitted:
        case AccountInboxState::blocked:
            gate.proceed = true;
            break;
        case AccountInboxState::applied:
        case AccountInboxState::acknowledged:
            break;
        // What remains are the rejected states: a copy once refused cannot be applied later.
        default:
            gate.status = AccountSecurityStatus::conflict;
            break;
    }
    return gate;
}

// The outbox record sealed exactly this sender copy: every identity field and the sealed form.
bool recordSentThisCopy(const AccountOutboundRecord& record, const AccountInboundEnvelopeV2& e) {
    // A record without its prepared part has no sealed form to compare, so it cannot vouch for any
    // copy. The check must come before the optional is dereferenced below. Matching the header,
    // ciphertext and nonce ties the copy to one particular sealing, not merely to the same message
    // id.
    if (!record.prepared) return false;
    const AccountOutboundIntent& intent = record.intent;
    const AccountOutboundPrepared& prepared = *record.prepared;
    return record.messageId == e.messageId && record.clientId == e.clientMessageId && intent.chatId == e.chatId &&
           intent.senderUserId == e.senderUserId && intent.senderSecurityAccountId == e.senderSecurityAccountId &&
           intent.senderDeviceId == e.senderDeviceId &&
           intent.recipientSecurityAccountId == e.logicalRecipientSecurityAccountId &&
           prepared.logicalRecipientUserId == e.logicalRecipientUserId &&
           static_cast<std::int64_t>(prepared.senderSigningGeneration) ==
               static_cast<std::int64_t>(e.senderSigningGeneration) &&
           prepared.senderCopy.generation == e.generation && prepared.senderCopy.header == e.header &&
           prepared.senderCopy.ciphertext == e.ciphertext && prepared.senderCopy.nonce == e.nonce;
}

// The bytes of a column of the given class; a value of another class gives nothing. A non-empty
// value SQLite could not hand out raises "projection allocation".
std::optional<std::span<const std::uint8_t>> columnBytes(const Query& row, int column, int type) {
    // No value means the column has the wrong class, while an empty span means a value of the
    // right class with no bytes; callers rely on the difference. The span borrows the row's
    // memory, so it must be used before the query steps again.
    if (row.columnType(column) != type) return std::nullopt;
    const Query::Bytes bytes = row.bytes(column);
    // The size is tested before the pointer because SQLite returns a null pointer for a
    // zero-length blob, which is a valid value and must not be raised as an allocation failure.
    if (bytes.size == 0) return std::span<const std::uint8_t>();
    if (bytes.data == nullptr) raise("projection allocation");
    return std::span<const std::uint8_t>(bytes.data, bytes.size);
}

bool bytesEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return std::ranges::equal(a, b);
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

bool textColumnEquals(const Query& row, int column, std::string_view expected) {
    const auto bytes = columnBytes(row, column, SQLITE_TEXT);
    return bytes && bytesEqual(*bytes, bytesOf(expected));
}

bool integerColumnEquals(const Query& row, int column, std::int64_t expected) {
    // The class is tested first, since SQLite would otherwise convert on reading and the text '1'
    // could pass for the integer 1.
    return row.columnType(column) == SQLITE_INTEGER && row.integer(column, kInt64Min, kMaxApplyInteger) == expected;
}

// The first body the message had, when the revision table keeps a non-empty one.
bool firstBodyMatches(sqlite3* db, const AccountOpenedMessage& m) {
    // A missing revision row, a value that is not a blob and an empty blob all answer true: with
    // no first body left to compare, the other columns decide. Only a kept, differing body answers
    // false.
    Query first(db, kSelectFirstBody);
    first.bindText(1, m.messageId);
    if (!first.step()) return true;
    const auto body = columnBytes(first, 0, SQLITE_BLOB);
    if (!body || body->empty()) return true;
    return bytesEqual(*body, m.body.bytes());
}

// What the stored projection of the message tells about the copy being applied.
struct StoredTextProjection {
    bool matches = false;
    bool ownPending = false;
    std::optional<std::string> sourceOutboxId;
};

// Judges one stored row against the copy in three cases. A pending own message is compared with
// its current body, whatever its revision. A changed one is compared with its first body: at
// revision 3 the current words may differ from the copy and still match. An unchanged one, at
// revision 1 and shown, must equal the copy directly.
StoredTextProjection examineRow(sqlite3* db, const Query& row, const AccountInboundEnvelopeV2& e,
                                const AccountOpenedMessage& m, std::string_view canonicalCreatedAt) {
    StoredTextProjection stored;
    const auto state = static_cast<ProjectionState>(
        row.integer(kState, numberOf(ProjectionState::unsent), numberOf(ProjectionState::deleted)));
    const std::int64_t revision = row.integer(kRevision, 1, kRevisionMax);
    // This device's own outgoing message, not yet confirmed by the service.
    stored.ownPending = e.copyRole == numberOf(AccountCopyRole::sender) &&
                        (state == ProjectionState::unsent || state == ProjectionState::failed);
    // Edited or deleted since it was first written: the copy shows the first body.
    const bool changed = !stored.ownPending && (revision > 1 || state == ProjectionState::deleted);

    bool bodyMatches = false;
    if (changed) {
        bodyMatches = firstBodyMatches(db, m);
    } else {
        const auto body = columnBytes(row, kBody, SQLITE_BLOB);
        bodyMatches = body && bytesEqual(*body, m.body.bytes());
    }
    if (stored.ownPending) {
        if (const auto source = columnBytes(row, kSourceOutboxId, SQLITE_TEXT)) {
            // Copied into a string because the caller steps the query again and uses the id after
            // the query has gone out of scope. A source column that is not text leaves it unset,
            // which the caller answers with conflict.
            stored.sourceOutboxId.emplace(reinterpret_cast<const char*>(source->data()), source->size());
        }
    }

    // A copy without a reply matches only SQL NULL; an empty text in the column counts as a
    // difference.
    const bool replyMatches = m.hasReply ? textColumnEquals(row, kReplyTo, m.replyToMessageId)
                                         : row.columnType(kReplyTo) == SQLITE_NULL;
    const bool stateAcceptable =
        stored.ownPending || state == ProjectionState::shown || (changed && state == ProjectionState::deleted);
    // The own pending projection still holds the local time, which the confirmation replaces.
    const bool timeMatches = stored.ownPending || textColumnEquals(row, kCreatedAt, canonicalCreatedAt);
    stored.matches = textColumnEquals(row, kConversationId, m.conversationId) &&
                     textColumnEquals(row, kClientMessageId, m.clientMessageId) && bodyMatches && timeMatches &&
                     replyMatches && integerColumnEquals(row, kDirection, directionOf(e)) && stateAcceptable;
    return stored;
}

bool textMessageAcceptable(const AccountInboundEnvelopeV2& e, const AccountOpenedMessage& m, std::int64_t generation) {
    return generation >= 1 && !m.body.empty() && m.body.size() <= kAccountOpenedBodyMaxBytes &&
           matchesEnvelope(m, e) && replyAcceptable(m.hasReply, m.replyToMessageId);
}

bool attachmentMessageAcceptable(const AccountInboundEnvelopeV2& e, const AccountOpenedAttachmentMessage& m,
                                 std::int64_t generation) {
    if (generation < 1 || e.kind != kOutboundKindAttachment || !matchesEnvelope(m, e)) return false;
    const AttachmentTransfer& t = m.transfer;
    // The transfer must be the one derived from this envelope, inbound and still waiting for its
    // download, so an opened message cannot point at some other transfer. The generation is known
    // to be at least 1 here, so the cast to unsigned keeps its value.
    return t.transferId == accountInboundTransferId(e.accountEnvelopeId) && t.direction == kAttachmentInbound &&
           t.state == numberOf(AttachmentTransferState::AwaitingDownload) &&
           t.generation == static_cast<std::uint64_t>(generation) && !t.opaqueCryptoRecord.empty() && t.isValid() &&
           m.applicationMetadata.size() <= kAttachmentMetadataMaxBytes &&
           replyAcceptable(m.hasReply, m.replyToMessageId);
}

// The outbox id of the route this device bound for the message; none when the sender copy was
// sent from another device. A second matching route makes the echo ambiguous.
struct OwnRoute {
    std::optional<std::string> outboxId;
    bool ambiguous = false;
};

OwnRoute ownAttachmentRoute(sqlite3* db, std::string_view profile, std::string_view messageId) {
    OwnRoute route;
    Query query(db, kSelectOwnRoute);
    query.bindText(1, profile);
    query.bindText(2, messageId);
    if (query.step()) {
        // The id is taken before the second step, which moves the query off this row and serves
        // only to learn whether another route exists.
        route.outboxId = query.text(0, kIdMaxBytes);
        route.ambiguous = query.step();
    }
    return route;
}

// Whether the copy's message is revoked by the copy's own author. A revoke of the other author,
// stored before the message, does not apply to it (projection_revision.h).
bool revokedByItsAuthor(sqlite3* db, const AccountInboundEnvelopeV2& envelope, std::string_view conversationId) {
    // The direction of the copy stands for its author. For an incoming copy, a tombstone whose
    // mutation has the outgoing direction finds no row, so the message is still applied.
    Query revoked(db, kSelectRevokedByAuthor);
    revoked.bindText(1, envelope.messageId);
    revoked.bindText(2, conversationId);
    revoked.bindInt(3, directionOf(envelope));
    return revoked.step();
}

}  // namespace

// The same envelope id gives the same transfer id each time, which lets
// attachmentMessageAcceptable recompute it and refuse a transfer made for another envelope.
std::string accountInboundTransferId(std::string_view accountEnvelopeId) {
    std::string id(kAccountInboundTransferIdPrefix);
    id.append(accountEnvelopeId);
    return id;
}

AccountSecurityStatus applyAccountMessage(sqlite3* db, std::string_view profile,
                                          const AccountInboundEnvelopeV2& envelope, const AccountOpenedMessage& m,
                                          std::int64_t generation) {
    if (!textMessageAcceptable(envelope, m, generation)) return AccountSecurityStatus::invalid;
    const InboxGate gate = admittedEntry(db, profile, envelope);
    if (!gate.proceed) return gate.status;

    // Compared only; binding a time parseUtcTimestamp refuses raises "sqlite timeline time".
    const std::string canonicalCreatedAt = parseUtcTimestamp(m.createdAt).value_or(std::string());
    std::optional<StoredTextProjection> stored;
    {
        Query select(db, kSelectAppliedProjection);
        select.bindText(1, m.messageId);
        if (select.step()) {
            stored = examineRow(db, select, envelope, m, canonicalCreatedAt);
            // A second projection for one message id leaves it unclear which row to trust, so the
            // match is withdrawn even if the first row agreed.
            if (select.step()) stored->matches = false;
        }
    }

    if (!stored) {
        Query insert(db, kInsertTextProjection);
        insert.bindText(1, accountProjectionId(m.messageId));
        insert.bindText(2, m.messageId);
        insert.bindText(3, m.conversationId);
        insert.bindText(4, m.clientMessageId);
        insert.bindBlob(5, m.body.bytes());
        insert.bindTimelineTime(6, m.createdAt);
        insert.bindInt(7, directionOf(envelope));
        insert.bindInt(8, generation);
        bindReply(insert, 9, m.hasReply, m.replyToMessageId);
        insert.run();
        // Edits, removals and tombstones that arrived before the message now reach it.
        if (!reconcileMessageProjection(db, m.conversationId, m.messageId, generation)) {
            return AccountSecurityStatus::unavailable;
        }
        return markAdmittedInboxApplied(db, profile, gate.stored);
    }

    if (!stored->matches) {
        // A copy of a message revoked in its conversation is settled whatever it carries: the
        // words it would be compared with are gone, and nothing it holds may be stored again.
        if (revokedInConversation(db, m.messageId, m.conversationId)) {
            return markAdmittedInboxApplied(db, profile, gate.stored);
        }
        return AccountSecurityStatus::conflict;
    }
    if (stored->ownPending) {
        // Only the record that sealed this very copy may be confirmed by it.
        AccountOutboundRecord record;
        if (!stored->sourceOutboxId ||
            findOutboxById(db, profile, *stored->sourceOutboxId, record) != AccountSecurityStatus::ok ||
            !recordSentThisCopy(record, envelope)) {
            return AccountSecurityStatus::conflict;
        }
        Query confirm(db, kConfirmOwnText);
        confirm.bindText(1, m.messageId);
        confirm.bindTimelineTime(2, m.createdAt);
        confirm.run();
    }
    // Reached also when the message was already shown and agrees with the copy: the projection
    // stays untouched and just the inbox entry moves on.
    return markAdmittedInboxApplied(db, profile, gate.stored);
}

AccountSecurityStatus applyAccountAttachmentMessage(sqlite3* db, std::string_view profile,
                                                    const AccountInboundEnvelopeV2& envelope,
                                                    const AccountOpenedAttachmentMessage& m, std::int64_t generation) {
    if (!attachmentMessageAcceptable(envelope, m, generation)) return AccountSecurityStatus::invalid;
    const InboxGate gate = admittedEntry(db, profile, envelope);
    if (!gate.proceed) return gate.status;

    if (revokedByItsAuthor(db, envelope, m.conversationId)) {
        // No descriptor and no transfer: nothing of the revoked file is fetched or kept.
        return markAdmittedInboxApplied(db, profile, gate.stored);
    }
    const std::string& transferId = m.transfer.transferId;
    bool ownEcho = false;
    // A sender copy with no route was sent from another device of the account. It continues like a
    // received file, but its projection gets the outgoing direction.
    if (envelope.copyRole == numberOf(AccountCopyRole::sender)) {
        const OwnRoute route = ownAttachmentRoute(db, profile, m.messageId);
        if (route.outboxId) {
            AccountOutboundRecord record;
            if (route.ambiguous ||
                findOutboxById(db, profile, *route.outboxId, record) != AccountSecurityStatus::ok ||
                record.intent.kind != kOutboundKindAttachment || !recordSentThisCopy(record, envelope)) {
                return AccountSecurityStatus::conflict;
            }
            Query confirm(db, kConfirmOwnAttachment);
            confirm.bindText(1, m.messageId);
            confirm.bindTimelineTime(2, m.createdAt);
            confirm.run();
            ownEcho = true;
        }
    }

    {
        // A repeat of an applied copy has already returned at the gate, so a descriptor sharing
        // the envelope, message or transfer id is a clash. It is looked for before the transfer is
        // inserted.
        Query existing(db, kSelectDescriptor);
        existing.bindText(1, profile);
        existing.bindText(2, m.accountEnvelopeId);
        existing.bindText(3, m.messageId);
        existing.bindText(4, transferId);
        if (existing.step()) return AccountSecurityStatus::conflict;
    }
    if (const AccountSecurityStatus inserted = insertInboundAttachmentTransfer(db, m.transfer);
        inserted != AccountSecurityStatus::ok) {
        return inserted;
    }
    {
        Query descriptor(db, kInsertDescriptor);
        descriptor.bindText(1, profile);
        descriptor.bindText(2, transferId);
        descriptor.bindText(3, m.accountEnvelopeId);
        descriptor.bindText(4, m.messageId);
        descriptor.bindText(5, m.conversationId);
        descriptor.bindText(6, m.clientMessageId);
        descriptor.bindText(7, m.senderUserId);
        descriptor.bindText(8, m.senderDeviceId);
        bindReply(descriptor, 9, m.hasReply, m.replyToMessageId);
        descriptor.bindTimelineTime(10, m.createdAt);
        descriptor.bindInt(11, generation);
        descriptor.bindBlob(12, m.applicationMetadata);
        descriptor.run();
    }
    {
        Query correlate(db, kCorrelate);
        correlate.bindText(1, transferId);
        correlate.bindText(2, m.clientMessageId);
        correlate.bindText(3, m.messageId);
        correlate.run();
        // The count belongs to the latest statement on the connection, so it must be read before
        // anything else runs. Zero means there was no unclaimed correlation for this transfer.
        if (changedRows(db) != 1) return AccountSecurityStatus::unavailable;
    }

    if (ownEcho) {
        // The file is already on this device: the download waits until someone asks for it.
        Query hold(db, kInsertDownloadHold);
        hold.bindText(1, transferId);
        hold.run();
        // Nothing reconciles the message here, so a revoke of it takes what was just written too.
        if (const AccountSecurityStatus settled = markAdmittedInboxApplied(db, profile, gate.stored);
            settled != AccountSecurityStatus::ok) {
            return settled;
        }
        return eraseIfMessageRevoked(db, m.messageId) ? AccountSecurityStatus::ok : AccountSecurityStatus::unavailable;
    }

    {
        // Unlike the text path, nothing is compared here: any projection already stored under the
        // message id is a conflict.
        Query existing(db, kSelectAnyProjection);
        existing.bindText(1, m.messageId);
        if (existing.step()) return AccountSecurityStatus::conflict;
    }
    Query insert(db, kInsertAttachmentProjection);
    insert.bindText(1, m.messageId);
    insert.bindText(2, m.conversationId);
    insert.bindText(3, m.clientMessageId);
    insert.bindTimelineTime(4, m.createdAt);
    insert.bindInt(5, directionOf(envelope));
    insert.bindInt(6, generation);
    bindReply(insert, 7, m.hasReply, m.replyToMessageId);
    insert.bindText(8, transferId);
    insert.run();
    // Runs after the insert because earlier edits, removals or tombstones need a projection to act
    // on, and before settling so that a failure here does not report the copy as applied.
    if (!reconcileMessageProjection(db, m.conversationId, m.messageId, generation)) {
        return AccountSecurityStatus::unavailable;
    }
    return markAdmittedInboxApplied(db, profile, gate.stored);
}

AccountSecurityStatus Transaction::applyAccountMessage(const AccountInboundEnvelopeV2& envelope,
                                                       const AccountOpenedMessage& message, std::int64_t generation) {
    // The namespace qualifier selects the free function; the bare name would find this member
    // instead.
    return account_store::applyAccountMessage(connection_, profile_, envelope, message, generation);
}

AccountSecurityStatus Transaction::applyAccountAttachmentMessage(const AccountInboundEnvelopeV2& envelope,
                                                                 const AccountOpenedAttachmentMessage& message,
                                                                 std::int64_t generation) {
    return account_store::applyAccountAttachmentMessage(connection_, profile_, envelope, message, generation);
}

}  // namespace vesk::runtime::account_store
