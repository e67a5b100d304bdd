// The account inbox: every received account copy, stored exactly as received before anything is
// decrypted, on the table account_security_inbox (account_security_schema.h), with the history
// frontier (account_security_history) and the closed envelopes (account_security_closed).
//
// A row holds the copy's blob (account_inbound_envelope.h) beside copies of its envelope id,
// message id, seq, sender user id and client message id; a row whose columns disagree with its
// blob is corrupt. Entry states (AccountInboxState): 1 -> 2 (repeatable, new reason), 1|2 -> 3,
// 1|2 -> 5, 3 -> 4, 5 -> 6; 4 and 6 are final and no row is ever deleted. The reason is empty in
// states 1, 3 and 4, free text in 2 and one of the four rejection reasons in 5 and 6. A blob is
// written once, except that a revoke overwrites the sealed material of the settled copies of its
// message (revoked_message_erasure.h), and a copy settling (1|2 -> 3 or 5) after the revoke is
// overwritten as it settles; such a row still decodes and passes every check here.
//
// The Transaction's inbox slots are these functions on its connection and profile. They answer
// AccountSecurityStatus values and raise a StoreFailure ("inbox blob", "inbox bound", "inbox
// allocation", "inbox corrupt", "inbox reason", "inbox index corrupt", or a "sqlite …" text) on a
// storage failure or corrupt row, which the runner turns into a rollback and status 7.
#pragma once

#include "ports/account_inbound_envelope_v2.h"
#include "ports/account_inbound_record.h"
#include "ports/account_limits.h"
#include "ports/account_security_status.h"

#include "store/account/account_sql.h"

#include <sqlite3.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace vesk::runtime::account_store {

// The columns every inbox read selects, in this order.
inline constexpr std::string_view kInboxColumns =
    "envelope_id,message_id,seq,immutable,state,reason,sender_id,client_id";

// The entry of a row selected as kInboxColumns. Raises when a column has the wrong type or size,
// the blob does not decode to a valid envelope with the row's envelope id, message id and seq
// ("inbox corrupt"), the reason is not one the state allows ("inbox reason"), or the sender and
// client id columns differ from it ("inbox index corrupt").
AccountInboundRecord readInboxRow(const Query& row);

// Whether the message has a revoke tombstone in that conversation.
bool revokedInConversation(sqlite3* db, std::string_view messageId, std::string_view conversationId);

// Stores the copy in state 1 unless any row of the profile already has its envelope id, seq, or
// sender user id and client message id. `out` is reset first. 0 stored, or the identical copy is
// already there (out = the stored entry, nothing written); 2 the copy is invalid or the limit is
// outside 1..1000; 3 the key belongs to different content; 9 `limit` open entries exist. A stored
// copy of a revoked message whose sealed material the revoke erased is identical to a copy equal
// in every member but header, ciphertext and nonce (erased_sealed_copy.h).
AccountSecurityStatus admitInbox(sqlite3* db, std::string_view profile, const AccountInboundEnvelopeV2& envelope,
                                 AccountInboundRecord& out, std::uint64_t limit);

// The entry of the copy's envelope id. `out` is reset first. 0, 1 absent, 2 not a non-nil UUID.
AccountSecurityStatus loadInboxEntry(sqlite3* db, std::string_view profile, std::string_view envelopeId,
                                     AccountInboundRecord& out);

// Up to `limit` (1..100) entries with seq > afterSeq (>= 0) in seq order: states 3 and 5 when
// `settled` (outcome still to confirm to the service), else 1 and 2 (still to process). `out`
// is cleared first: 0 or 2.
AccountSecurityStatus pendingInboxEntries(sqlite3* db, std::string_view profile, bool settled, std::uint64_t limit,
                                          std::vector<AccountInboundRecord>& out, std::int64_t afterSeq);

// State transitions of the entry with the copy's envelope id: 0 done or already so; 1 absent;
// 2 an invalid id, reason or rejection reason; 3 a state the move does not start from, another
// rejection reason, or (for the confirmations) another message id or seq.
AccountSecurityStatus markInboxBlocked(sqlite3* db, std::string_view profile, std::string_view envelopeId,
                                       std::string_view reason);
AccountSecurityStatus markInboxApplied(sqlite3* db, std::string_view profile, std::string_view envelopeId);
// markInboxApplied for the entry `admitted` as read in this transaction in state 1 or 2 and not
// written since: moves it to 3 without reading it again. Always 0.
AccountSecurityStatus markAdmittedInboxApplied(sqlite3* db, std::string_view profile,
                                               const AccountInboundRecord& admitted);
AccountSecurityStatus markInboxRejected(sqlite3* db, std::string_view profile, std::string_view envelopeId,
                                        std::string_view reason);
AccountSecurityStatus markInboxAckConfirmed(sqlite3* db, std::string_view profile, std::string_view envelopeId,
                                            std::string_view messageId, std::int64_t seq);
AccountSecurityStatus markInboxRejectConfirmed(sqlite3* db, std::string_view profile, std::string_view envelopeId,
                                               std::string_view messageId, std::int64_t seq);

// The history frontier: the seq after which the account's history is still to fetch. It only
// grows. 0 when never advanced.
AccountSecurityStatus historyFrontier(sqlite3* db, std::string_view profile, std::int64_t& afterSeq);
// Raises the frontier to `seq` when that is larger; afterSeq = the stored value. 0, or 2 for seq <= 0.
AccountSecurityStatus advanceHistoryFrontier(sqlite3* db, std::string_view profile, std::int64_t seq,
                                             std::int64_t& afterSeq);

// Envelopes whose delivery the service reported closed; independent of the inbox rows. 0, or 2
// for an id that is not a non-nil UUID.
AccountSecurityStatus markEnvelopeClosed(sqlite3* db, std::string_view profile, std::string_view envelopeId);
AccountSecurityStatus isEnvelopeClosed(sqlite3* db, std::string_view profile, std::string_view envelopeId,
                                       bool& closed);

}  // namespace vesk::runtime::account_store
