// What the person asked to send in account mode: a message, an attachment, an edit or a revoke.
#pragma once

#include "core/sensitive_bytes.h"

#include <cstdint>
#include <string>

namespace vesk::runtime {

struct AccountOutboundIntent {
    std::string submissionId;                // non-nil UUID; repeats of one request share it
    std::string chatId;                      // non-nil UUID
    std::string senderUserId;                // non-nil UUID
    std::string senderSecurityAccountId;     // decimal id
    std::string senderDeviceId;              // non-nil UUID
    std::string recipientUserId;             // empty or non-nil UUID
    std::string recipientSecurityAccountId;  // decimal id
    SensitiveBytes body;                     // message text, or an edit's replacement text
    std::string replyToMessageId;            // empty or non-nil UUID
    std::uint64_t relationRevision = 0;      // 0 when not given
    std::string kind = "text";               // "text", "attachment", "edit" or "revoke"
    SensitiveBytes attachmentDescriptor;     // for kind "attachment"; carries the file's keys
    std::string targetMessageId;             // empty or non-nil UUID
    std::int32_t expectedRevision = 0;       // the target revision an edit replaces
};

}  // namespace vesk::runtime
