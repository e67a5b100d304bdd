// The versioned binary form of an AccountOutboundRecord kept in the `record` column of the
// account outbox. The column is the authoritative copy of the row.
//
// u64 = unsigned 64-bit big-endian; bytes = u64 length + bytes; raw65 = 65 bytes. The record
// starts with its format version V (1..15); the layout is L = V for V 1..9, L = V - 6 for V 10..15:
//   V | 13 bytes: submissionId chatId senderUserId senderSecurityAccountId senderDeviceId
//       recipientUserId recipientSecurityAccountId body replyToMessageId outboxId messageId
//       clientId failureCode
//     | [L 3,5,8: attachmentDescriptor (kind "attachment")]
//     | [L 6,9: kind ("edit"/"revoke"), targetMessageId, u64 expectedRevision]
//     | [L >= 4: u64 relationRevision] | u64 revision, attempt, attemptGeneration | u64 state
//     | u64 prepared flag | [prepared part] | u64 acceptance flag | [7 bytes of the acceptance]
//     | [acceptance and L 6,9: u64 acceptance revision] | [V >= 10: u64 failureCount, not 0]
// Prepared part: u64 senderSigningGeneration | 2 x (u64 generation, bytes header, ciphertext,
//   nonce) | 2 x (u64 generation, u64 state, raw65 encryption, raw65 signing) | u64
//   peerTrustRevision | bytes submissionJson | [L >= 2: bytes logicalRecipientUserId]
//   | [L >= 7: bytes notificationEnvelope]
// Layouts 1, 2, 4 and 7 are "text" records.
//
// Written versions: 4 text, 5 attachment, 6 edit and revoke; +3 with a notification envelope;
// +6 with a non-zero failureCount. Versions 1..3 (no relation revision; version 1 without the
// logical recipient) are read, never written. A layout with the envelope (7, 8, 9) is read only
// with a prepared part whose envelope is not empty, so each record written has one byte string;
// edits and revokes carry no envelope, so versions 9 and 15 hold no record.
#pragma once

#include "ports/account_limits.h"
#include "ports/account_outbound_record.h"

#include "core/sensitive_bytes.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace vesk::runtime {

inline constexpr std::uint64_t kOutboxRecordVersionMax = 15;

// The record bytes, or empty when the record fails isValidOutboundRecord or its encoding would
// exceed the bound of its kind. The bytes hold the body and the descriptor's file key, so they
// travel in a wiping buffer.
SensitiveBytes encodeOutboxRecord(const AccountOutboundRecord& record);

// `out` is reset to the default record first and receives the decoded record only when the
// bytes are one complete record of a known version that isValidOutboundRecord accepts.
bool decodeOutboxRecord(std::span<const std::uint8_t> bytes, AccountOutboundRecord& out);

}  // namespace vesk::runtime
