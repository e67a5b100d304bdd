// How one outbound message mutation lives in runtime_outbound_message_mutations, and the decoder
// every whole-row read of it goes through.
//
// A whole-row read selects, in this order: mutation_id, conversation_id, message_id, kind,
// expected_revision, replacement_plaintext, recipient_user_number, sender_device_id,
// recipient_device_id, session_key, used_at, generation, state, retry_pending, last_error_code,
// authenticated_artifact, server_revision, server_edited_at (kOutboundMutationColumns). A row
// breaking the rules below never decodes, not even in part.
#pragma once

#include "ports/outbound_message_mutation.h"
#include "schema/sqlite_statement.h"

#include <cstdint>
#include <optional>
#include <string>

// The column list of a whole-row read, to open a SELECT with.
#define HALVO_OUTBOUND_MUTATION_COLUMNS                                                                  \
    "SELECT mutation_id,conversation_id,message_id,kind,expected_revision,replacement_plaintext,"        \
    "recipient_user_number,sender_device_id,recipient_device_id,session_key,used_at,generation,state,"   \
    "retry_pending,last_error_code,authenticated_artifact,server_revision,server_edited_at"

namespace vesk::runtime {

inline constexpr int kOutboundMutationServerRevisionColumn = 16;
inline constexpr int kOutboundMutationServerEditedAtColumn = 17;

// Decodes the current row. Rules: the ids and used_at are non-empty texts; kind 0..2; expected
// revision 0..4294967294; generation above 0; state 0..3; retry_pending 0 with no error code
// (unless failed, state 3) or 1 with a non-empty code; a hide has no revision, replacement, route,
// key or artifact; a revoke or edit is bound (both devices and the key, non-empty) or waits for a
// session (a recipient user number only, state 0); only an edit has a replacement, of 1..5000
// bytes, and an expected revision above 0; state 0 has no artifact, state 1 one unless a hide.
// The command's authorDirection is 0 and its mutatedAt is used_at.
std::optional<OutboundMessageMutation> readOutboundMessageMutationRow(const sqlite::Statement& row);

}  // namespace vesk::runtime
