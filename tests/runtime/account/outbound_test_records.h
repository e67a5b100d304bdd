// Valid outbound intents and records for the outbound tests, built from fixed values that the
// golden fixtures in fixtures/ were written from: the message of the two test parties.
#pragma once

#include "runtime/support/test_parties.h"

#include "ports/account_outbound_record.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime::testing::outbound {

using parties::kChatId;
using parties::kRecipientSecurityId;
using parties::kRecipientUserId;
using parties::kSenderDeviceId;
using parties::kSenderHeader;
using parties::kSenderSecurityId;
using parties::kSenderUserId;
using parties::numberedUuid;

inline constexpr const char* kSubmissionId = "10000000-0000-4000-8000-000000000001";
inline constexpr const char* kOutboxId = "60000000-0000-4000-8000-000000000006";
inline constexpr const char* kMessageId = "70000000-0000-4000-8000-000000000007";
inline constexpr const char* kClientId = "80000000-0000-4000-8000-000000000008";
inline constexpr const char* kTargetMessageId = "90000000-0000-4000-8000-000000000009";
inline constexpr const char* kReplyToId = "a0000000-0000-4000-8000-00000000000a";

// Padded Base64 of a 119-byte notification box (generation 5, ciphertext of 17 bytes).
extern const char* const kNotificationEnvelope;

std::vector<std::uint8_t> bytesOf(std::string_view text);
SensitiveBytes sensitive(std::string_view text);
SensitiveBytes filled(std::size_t size, std::uint8_t value);

// A "VAD1" descriptor with `metadataBytes` bytes of metadata (71 + metadataBytes in all).
SensitiveBytes attachmentDescriptor(std::size_t metadataBytes);

AccountOutboundIntent textIntent();
AccountOutboundIntent attachmentIntent();
// An edit of revision 3 with the replacement text "edited".
AccountOutboundIntent editIntent();
AccountOutboundIntent revokeIntent();

// A created record (state 1, revision 1) of the intent with the fixed outbox, message and client ids.
AccountOutboundRecord createdRecord(AccountOutboundIntent intent);

// The fixed sealed part: sender copy generation 3, recipient copy generation 5, keys of those
// generations, peer trust revision 4, no notification envelope and no submission JSON yet.
AccountOutboundPrepared preparedPart();

// Adds the prepared part (with `envelope`), moves to state 3 and writes the submission JSON.
void prepare(AccountOutboundRecord& record, std::string_view envelope = {});
// A dispatch: attempt + 1 at `generation`.
void dispatch(AccountOutboundRecord& record, std::int64_t generation);
// The matching acceptance, state 5.
void accept(AccountOutboundRecord& record);
// Rewrites the stored submission JSON after a change of the record.
void rewriteSubmission(AccountOutboundRecord& record);

}  // namespace vesk::runtime::testing::outbound
