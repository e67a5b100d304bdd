// The edit history of message projections and the reconciliation that keeps a projection in line
// with the tombstone and mutations stored for its message (reconcileMessageProjection). Every write that touches a message runs the reconciliation inside
// its own transaction; a false answer fails that write as a whole.
//
// Invariants it maintains:
// - runtime_message_projection_revisions holds the projection's current revision with the same
//   conversation, body and generation as the projection; revision rows are never changed, except
//   that a revoke replaces every body of the message, and the projection's, by the one marker
//   (revoked_message_erasure.h), so the two still agree.
// - A pending edit applies only to the revision it expects and only when its author direction is
//   the message's; edits apply one revision at a time in the order (expected revision, mutation
//   time, mutation id). An edit that can no longer apply is superseded for good.
// - A hidden message keeps receiving edits and keeps its words; a revoked one supersedes every
//   pending edit and is erased (its words, or an attachment message's files), also when the
//   revoke arrived before the message. An attachment message is never edited.
// - A revoke that arrived before its message applies once the message is stored only when its
//   author is the message's (the rule decideMessageMutation applies to a revoke of a stored
//   message); otherwise it is dropped as invalid: recorded superseded, its tombstone gone (or that
//   of the hide it replaced restored), and the message shows with its edits.
#pragma once

#include "core/enum_number.h"
#include "ports/runtime_read_model_records.h"

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

namespace vesk::runtime {

// Projection state of a message removed by a tombstone.
inline constexpr std::int32_t kProjectionStateRemoved = numberOf(ProjectionState::deleted);

// Brings the projection of `messageId` (in that conversation and generation) in line with its
// stored tombstone and mutations, inside the caller's open transaction or savepoint on
// `connection`. True when there is no such projection or it is consistent now; false when a
// statement failed or a stored row is out of shape, and the caller must then roll back.
bool reconcileMessageProjection(sqlite3* connection, std::string_view conversationId, std::string_view messageId,
                                std::int64_t generation);

// The attachment-message form of the reconciliation: a tombstone of the message (any visibility)
// marks the projection removed, every pending edit of the message is superseded, and a revoke
// erases the message. True when every statement completed.
bool applyTombstoneToAttachmentProjection(sqlite3* connection, std::string_view conversationId,
                                          std::string_view messageId, std::int64_t generation);

}  // namespace vesk::runtime
