// The account outbox operations: the durable queue of outgoing account messages and mutations
// of one profile, on the table account_security_outbox (account_outbox_schema.h).
//
// Each row holds one record in its binary form (account_outbox_record_codec.h) beside copies of
// its identifying fields; a row whose columns disagree with its record is corrupt. A row is
// inserted in state 1 at revision 1, is never deleted here, and changes only by compare-and-set
// on its revision, by exactly one per update; the one exception is a revoke, which takes the
// words and sealed copies out of a final record of the revoked message (or of an edit or the
// revoke of it) in place (revoked_message_erasure.h), also out of one that becomes final after
// the revoke. State 5 is final; state 4 (given up) is kept but is no longer live. At most 1000
// live rows (states 1..3) exist per profile.
//
// The account transaction passes its connection and profile straight to these functions. They
// answer AccountSecurityStatus values (0 ok, 1 not found, 2 invalid input, 3 conflict, 9 capacity)
// and raise a StoreFailure with a fixed "outbound …" text on any storage failure or corrupt row,
// which the runner turns into a rollback and status 7.
#pragma once

#include "ports/account_limits.h"
#include "ports/account_outbound_record.h"
#include "ports/account_security_status.h"

#include "store/account/account_sql.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vesk::runtime::account_store {

// The record of a row selected as outbox_id, submission_id, message_id, client_id, revision,
// state, profile, record (in this order). Raises on a column of the wrong type or size and when
// the blob does not decode, the profile is empty or a column differs from the decoded record.
AccountOutboundRecord decodeOutboxRow(const Query& row);

// A new record (revision 1, attempt 0, state 1, no failure code) whose outbox, submission,
// message and client ids no row of the profile holds, finished or not: 0, 2, 3 or 9.
AccountSecurityStatus insertOutbox(sqlite3* db, std::string_view profile, const AccountOutboundRecord& record);

// `out` is reset to the default record first. 0 found, 1 not found, 2 an id that is not a
// non-nil UUID text.
AccountSecurityStatus findOutboxById(sqlite3* db, std::string_view profile, std::string_view outboxId,
                                     AccountOutboundRecord& out);
AccountSecurityStatus findOutboxBySubmission(sqlite3* db, std::string_view profile, std::string_view submissionId,
                                             AccountOutboundRecord& out);

// Up to `limit` (1..100) live records (states 1..3) in outbox id order after `cursor` (empty: from
// the start; else the last outbox id of the previous page). `out` is cleared first: 0 or 2.
AccountSecurityStatus pendingOutbox(sqlite3* db, std::string_view profile, std::uint64_t limit,
                                    std::string_view cursor, std::vector<AccountOutboundRecord>& out);

// Whether the profile's outbox holds a revoke record of the message `messageId` of
// `conversationId` in states 1 to 4, or the message has a revoke tombstone (every accepted revoke
// leaves one, so the accepted records, nearly all of the table, are never read). Given-up rows
// are found by their decoded records; one that does not decode is passed over, as the revoke's
// erasure passes over it. 0, or 2 for an id that is not a non-nil UUID text.
AccountSecurityStatus knowsRevokeOf(sqlite3* db, std::string_view profile, std::string_view conversationId,
                                    std::string_view messageId, bool& known);

// Replaces the stored record by `record` when `expectedRevision` is the stored revision and the
// record is its successor: revision + 1, the same submission, message and client ids, a stored
// prepared part kept, an allowed state move, and a dispatch (attempt + 1 with a generation) only
// from state 3 to 3. 0, 1 (no such row), 2 or 3. Refreshing the projection is the caller's.
AccountSecurityStatus updateOutbox(sqlite3* db, std::string_view profile, const AccountOutboundRecord& record,
                                   std::int64_t expectedRevision);

}  // namespace vesk::runtime::account_store
