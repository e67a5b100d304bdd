// What a revoke ("delete for everyone") leaves of a message on this device: its ids, its times,
// its tombstone and its deleted state, and in place of every stored copy of its words one fixed
// marker. The schema's CHECKs forbid an empty body, so the marker stands where the words were:
// the projection's body, every revision of its history, the replacement text of every edit
// recorded for it (received and sent), the body of every final account outbox record that carried
// it or an edit of it. The sealed forms go too, each overwritten in a shape its reader still
// accepts (erased_sealed_copy.h): every processed account inbox copy (states 3..6) of the message,
// its edits and its revoke keeps its header with a zero ciphertext and nonce; a final account
// outbox record (states 4 and 5) of the message, an edit or the revoke keeps zeroed artifacts,
// loses its notification box and has its submission text written again; an edit this device sent that will never be sent again loses its
// artifact (failed) or keeps 16 zero bytes (completed). An attachment message loses its stored files instead: a completed download
// of it is evicted behind a download hold, one not yet started is held, one under way is
// cancelled, and an upload not yet announced is cancelled, so the clean-up queue names each
// transfer whose files must go (an announced upload is queued when it is sent); a media cache
// entry that only its upload needed is dropped, and the host removes the file no entry names.
// Its file name and thumbnail leave every record that carries them, each rewritten in the form its
// reader still accepts (attachment/erased_attachment_material.h): the crypto record of each of its
// transfers, the metadata of its account route and account descriptor, and the descriptor of its
// final outbox record, whose file key goes too. Its reuse material is deleted once no upload of
// another message that is not revoked has the same content.
//
// Invariants:
// - The erasure runs only for a message with a revoke tombstone (visibility 2) and only inside the
//   caller's open transaction on `connection`; it takes no lock and never rolls back itself.
// - Before the message itself is stored, a revoke erases only what its own author wrote (edits and
//   copies of that author; what this device sent counts as this account's): the message may yet
//   show the revoke invalid (projection_revision.h).
// - A record that settles after the revoke is erased when it settles: an inbox copy applied or
//   rejected, an outbound edit resolved, an account outbox record that became final. Only that
//   record is erased then: whatever the settle wrote besides (a projection, a mutation) was
//   reconciled, and so erased, before it; every other record was erased when the revoke applied
//   or when it settled itself. A settle that writes records of the message without reconciling it
//   runs the whole erasure again (eraseIfMessageRevoked). A settle of a message that is not
//   revoked costs one lookup on the tombstones' primary key. Copies still waiting (inbox states 1
//   and 2) are never touched, nor is an account outbox record that may still be sent (states 1 to
//   3), nor the artifact of an edit this device sent that awaits a retry or is still prepared (it
//   is sent as it is). An account edit still waiting when the revoke of its message is accepted
//   does not stay so: the revoke's completion gives it up in the same transaction
//   (account_outbound_runtime.h), and it is erased here as a record that became final.
// - The final account outbox records are found by the message's id, by the id of an edit or revoke
//   recorded for it, and, for an edit given up (state 4) with no recorded mutation (refused for
//   good, or at the limit of its failures), by its decoded record: each run in full reads every
//   given-up record, through the outbox's partial index of unfinished rows, and never an accepted
//   one (an edit records its mutation when it is accepted). A given-up row that does not decode is
//   left as it is (no read of the outbox accepts it): the revoke never fails on it. Its submission
//   written again, an erased given-up record's last attempt no longer matches: a late acceptance
//   of it is refused as a conflict and the record stays given up.
// - It is idempotent: a second run over an erased message changes nothing.
// - After it, a copy of the message that arrives late (the sender's own copy, a repeat of an edit)
//   counts as already settled: the rules that compare a copy with what is stored accept the marker
//   for a revoked message in place of the words it replaced.
// - When it wrote anything, the write-ahead log is checkpointed and truncated once the caller's
//   transaction commits (sqlite_wal_truncation.h), so the old page images leave the -wal file too.
#pragma once

#include "ports/account_inbound_envelope_v2.h"
#include "ports/account_outbound_record.h"
#include "ports/message_mutation_command.h"

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vesk::runtime {

// The one body a revoked message keeps. Stored data depends on it: never changed.
inline constexpr std::string_view kRevokedMessageMarker = "(deleted)";

// True when `bytes` are the marker.
bool isRevokedMessageMarker(std::span<const std::uint8_t> bytes) noexcept;

// Whether the message has a revoke tombstone (any conversation, any generation); nothing when the
// read failed.
std::optional<bool> isMessageRevoked(sqlite3* connection, std::string_view messageId);

// Whether `transferId` belongs to a message with a revoke tombstone. The hold release and the
// eviction of a download (the two download requests) refuse such a transfer through this; its
// files are queued for removal here as
// the message's erasure queues them (a completed download evicted behind a hold, one not started
// held, one under way cancelled), so a request that raced the revoke leaves nothing behind.
// Nothing when a statement failed or the stored transfer does not decode: the caller rolls back.
std::optional<bool> refuseRevokedTransfer(sqlite3* connection, std::string_view transferId);

// Replaces the words of the revoked message `messageId` (in that conversation and generation) by
// the marker, overwrites its sealed copies and queues its attachment files for removal, as told
// above. True when every statement completed; false when one failed or a stored record does not
// decode, and the caller must then roll back.
bool eraseRevokedMessage(sqlite3* connection, std::string_view conversationId, std::string_view messageId,
                         std::int64_t generation);

// eraseRevokedMessage in the conversation and generation of the message's revoke tombstone, for a
// settle that wrote records of the message without reconciling it; true at once when the message
// is not revoked.
bool eraseIfMessageRevoked(sqlite3* connection, std::string_view messageId);

// For the inbox copy of `profile` that has just settled (state 3 or 5), as stored: when its message
// is revoked in the copy's conversation, overwrites its sealed material as eraseRevokedMessage
// overwrites the settled copies it finds. True when nothing was to do or the copy is rewritten;
// false when a statement failed.
bool eraseSettledCopyIfRevoked(sqlite3* connection, std::string_view profile, const AccountInboundEnvelopeV2& settled);

// For the outbound mutation this device sent that has just been resolved (failed or completed):
// when it is an edit of a revoked message, takes its words and its artifact as eraseRevokedMessage
// takes them from the edits it finds. True when nothing was to do or the row is rewritten; false
// when a statement failed.
bool eraseResolvedMutationIfRevoked(sqlite3* connection, const MessageMutationCommand& mutation);

// For the account outbox record of `profile` that has just become final (state 4 or 5), as just
// written: when the message it carries or edits is revoked in its conversation, takes the stored
// record's words and sealed copies as eraseRevokedMessage takes them from the final records it
// finds. True when nothing was to do or the record is rewritten; false when a statement failed or
// the record does not decode.
bool eraseFinalOutboxRecordIfRevoked(sqlite3* connection, std::string_view profile,
                                     const AccountOutboundRecord& record);

}  // namespace vesk::runtime
