// One message mutation as the store applies it: a hide for this account, a revoke for everyone,
// or an edit that replaces a text message's body. Plain value; its rules are checked on apply.
#pragma once

#include "core/sensitive_bytes.h"

#include <cstdint>
#include <string>

namespace vesk::runtime {

enum class MessageMutationKind : std::int32_t {
    hide = 0,    // removes the message from this account's view only
    revoke = 1,  // removes it for everyone
    edit = 2,    // replaces the body of a text message
};

// What a recorded mutation came to; stored (runtime_message_mutations.disposition).
enum class MessageMutationDisposition : std::int32_t {
    pending = 0,     // an edit waiting for the revision it expects
    applied = 1,
    superseded = 2,  // recorded with no effect: a revoke or a later revision came first
};

// What a message's tombstone says; stored (runtime_message_tombstones.visibility), where a message
// without a tombstone has no row.
enum class MessageVisibility : std::int32_t {
    shown = 0,    // no tombstone
    hidden = 1,   // removed from this account's view
    revoked = 2,  // removed for everyone
};

struct MessageMutationCommand {
    std::string mutationId;           // 1..1024 bytes
    std::string conversationId;       // non-empty
    std::string messageId;            // non-empty
    std::int32_t kind = 0;            // a MessageMutationKind
    std::int32_t authorDirection = 0; // 0 written by this account, 1 by the other side
    // 0 for hide and revoke; for an edit the revision it replaces, 1..4294967294.
    std::uint32_t expectedRevision = 0;
    // Empty for hide and revoke; 1..5000 bytes of message text for an edit.
    SensitiveBytes replacementPlaintext;
    std::string mutatedAt;            // 1..1024 bytes
    std::int64_t generation = 0;      // at least 0
};

}  // namespace vesk::runtime
