// The rows of one direct outbox entry and the statements every writer of them shares (the draft
// store, the descriptor outbox and the plain entry insert): the runtime_outbox row, its route
// (runtime_outbound_routes to a device, or runtime_pending_direct_outbound_routes while the
// device is unknown), its binding to the conversation's allowed send decision
// (runtime_outbox_relation_bindings) and its outgoing projection "outbox:" + outbox id.
//
// None of these begins, commits or rolls back: the caller holds the store lock and an open
// transaction, and rolls it back when a write answers failure.
#pragma once

#include "ports/message_projection_record.h"
#include "ports/outbox_entry.h"

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {

inline constexpr std::string_view kOutboxProjectionPrefix = "outbox:";

// The route an entry names: none (all three route fields absent), a device (all three present
// and non-empty), or a pending direct route (owner and recipient user numbers present, non-empty
// and different, no device, no session key); anything else is invalid.
enum class OutboxRouteShape { none, device, pendingDirect, invalid };
OutboxRouteShape outboxRouteShape(const OutboxEntry& entry);

// A new queued entry: non-empty ids, state 0, no ciphertext, no retry, no error code, a
// generation that fits a signed 64-bit integer, and a valid route shape.
bool isValidNewOutboxEntry(const OutboxEntry& entry);

// An SQLite failure of a duplicate primary key (1555) or unique value (2067).
bool isKeyConflict(int extendedCode);

// Inserts the queued runtime_outbox row of `entry` (a zero-length ciphertext) under
// `generation`. SQLITE_OK, or the extended code of the failure.
int insertQueuedOutboxRow(sqlite3* connection, const OutboxEntry& entry, std::uint64_t generation);

// The revision of the conversation's allowed send decision: exactly one row with decision code
// 1 and a revision above 0. Nothing when there is none, or the read fails.
std::optional<std::int64_t> allowedRelationRevision(sqlite3* connection, std::string_view conversationId);

bool insertRelationBinding(sqlite3* connection, std::string_view outboxId, std::int64_t revision);
bool insertOutboundRoute(sqlite3* connection, std::string_view outboxId, std::string_view ownerUserNumber,
                         std::string_view recipientUserNumber, std::string_view recipientDeviceId);
bool insertPendingDirectRoute(sqlite3* connection, std::string_view outboxId, std::string_view ownerUserNumber,
                              std::string_view recipientUserNumber);

// Inserts the outgoing, unsent projection of the entry: id "outbox:" + outbox id, no message id,
// the body, the canonical form of `createdAt`, the reply (NULL when absent). SQLITE_OK, or the
// extended code of the failure (SQLITE_MISMATCH for a time that does not parse).
int insertOutgoingProjection(sqlite3* connection, std::string_view outboxId, std::string_view conversationId,
                             std::string_view clientMessageId, const std::vector<std::uint8_t>& body,
                             std::string_view createdAt, std::uint64_t generation,
                             const std::optional<std::string>& replyToMessageId);

}  // namespace vesk::runtime
