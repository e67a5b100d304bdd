// The account attachment routes of one profile (table account_attachment_routes,
// account_attachment_route_schema.h): the link between an outbound attachment transfer and the
// account message of kind "attachment" that announces it.
//
// A route is admitted unbound (outbox_id NULL) while its transfer uploads (state <= 5), together
// with the outgoing message it will send (a runtime_projections row of kind 2, direction 0,
// state 0); the route keeps the application metadata from then on. It is pending while its
// transfer is at state 5 and it is unbound. Binding sets outbox_id once, moves the transfer
// 5 -> 6 and fills the transfer's correlation row with the outbox record's ids; the record's
// acceptance then moves the transfer 6 -> 7 and the message to sent, its failure marks the
// message failed. Routes are never deleted here. A transfer is routed either by account or by
// device, never both (the two exclusivity triggers, checked here first).
//
// The operations themselves are members of the account transaction (account_transaction.h).
// Storage failures and route rows of the wrong shape raise a StoreFailure with a fixed
// "attachment …" text, which the runner turns into a rollback and status 7.
#pragma once

#include "ports/account_attachment_route.h"
#include "ports/account_limits.h"
#include "ports/account_security_status.h"

#include "store/account/account_sql.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::runtime::account_store {

// The correlation item id of a transfer: "attachment:" followed by the transfer id.
std::string attachmentItemId(std::string_view transferId);

// The route of a row selected as transfer_id, generation, submission_id, chat_id, sender_id,
// sender_security, sender_device, recipient_id, recipient_security, reply_id, created_at,
// metadata, outbox_id (in this order), with kind "attachment". Raises on a column of the wrong
// class or size and on a route that AccountAttachmentRoute::isValid refuses.
AccountAttachmentRoute decodeAttachmentRoute(const Query& row);

// The profile's route of `transferId`: ok with `out` set, or notFound (`out` untouched).
AccountSecurityStatus findAttachmentRoute(sqlite3* db, std::string_view profile, std::string_view transferId,
                                          AccountAttachmentRoute& out);

}  // namespace vesk::runtime::account_store
