// Applying an opened account copy to its conversation: the account transaction's slots
// applyAccountMessage and applyAccountAttachmentMessage.
//
// An admitted inbox entry (account_inbox.h) in state 1 or 2 whose copy has been opened becomes
// the message's row of runtime_projections (projection id "account:" + message id, the message
// id as its history source), and for an attachment also an inbound transfer named
// "account-envelope:" + envelope id (attachment_transfer_rows.h) with its row of
// account_inbound_attachment_descriptors; then the entry moves to state 3. A copy of the
// profile's own message that this device sent (copy role 1, matched to its outbox record by the
// sealed sender copy) only confirms the local outgoing projection: state 1 with the service's
// time; an own attachment also gets a download hold, as the file is already here.
//
// Both operations are idempotent: an entry already in state 3 or 4 answers 0 and writes nothing.
// 1 and 2, and 3 found on the inbox entry, come before any write. A later 3 (the projection or
// descriptor already exists and disagrees, the outbox record differs) or 7 may follow writes of
// the same call: the caller must not commit after a non-zero status. Storage failures and
// corrupt rows raise a StoreFailure (account_sql.h), which the runner turns into status 7.
#pragma once

#include "ports/account_inbound_envelope_v2.h"
#include "ports/account_opened_attachment_message.h"
#include "ports/account_opened_message.h"
#include "ports/account_security_status.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::runtime::account_store {

// "account-envelope:" followed by the account envelope id: the only id an account copy's
// inbound transfer may have.
std::string accountInboundTransferId(std::string_view accountEnvelopeId);

// 0 applied or already applied; 1 no inbox entry; 2 invalid input (generation below 1, a body
// outside 1..5000 bytes, an opened field that differs from the envelope's, a reply id that is
// not a non-nil UUID); 3 the stored entry holds another copy, was rejected, or the stored
// projection disagrees; 7 reconciling the new projection with earlier mutations failed.
AccountSecurityStatus applyAccountMessage(sqlite3* db, std::string_view profile,
                                          const AccountInboundEnvelopeV2& envelope,
                                          const AccountOpenedMessage& message, std::int64_t generation);

// As applyAccountMessage, for a copy of kind "attachment" whose transfer is a fresh download of
// the call's generation; also 3 or 7 from inserting the transfer, and 7 when the transfer's
// correlation row is not exactly one.
AccountSecurityStatus applyAccountAttachmentMessage(sqlite3* db, std::string_view profile,
                                                    const AccountInboundEnvelopeV2& envelope,
                                                    const AccountOpenedAttachmentMessage& message,
                                                    std::int64_t generation);

}  // namespace vesk::runtime::account_store
