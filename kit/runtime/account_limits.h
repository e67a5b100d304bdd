// Limits of the facade's account-security and live-event values, one home for them. Where the C
// header names a bound, the facade uses its number; the rest are the facade's own.
#pragma once

#include <vesk/runtime.h>

#include <cstdint>

namespace vesk::kit {

// Envelope texts, in UTF-8 bytes (isValidAccountEnvelope).
inline constexpr std::int64_t kMaxAccountIdBytes = VESK_RUNTIME_ACCOUNT_ID_MAX;                                // 36
inline constexpr std::int64_t kMaxSecurityAccountIdBytes = VESK_RUNTIME_ACCOUNT_SECURITY_ID_MAX;               // 19
inline constexpr std::int64_t kMaxEnvelopeKindBytes = VESK_RUNTIME_ACCOUNT_KIND_MAX;                           // 32
inline constexpr std::int64_t kMaxEnvelopeHeaderBytes = VESK_RUNTIME_ACCOUNT_HEADER_MAX;                       // 512
inline constexpr std::int64_t kMaxEnvelopeCiphertextBytes = VESK_RUNTIME_ACCOUNT_CIPHERTEXT_MAX;               // 6688
inline constexpr std::int64_t kMaxAttachmentCiphertextBytes = VESK_RUNTIME_ACCOUNT_ATTACHMENT_CIPHERTEXT_MAX;  // 22140
inline constexpr std::int64_t kMaxEnvelopeNonceBytes = VESK_RUNTIME_ACCOUNT_NONCE_MAX;                         // 16
inline constexpr std::int64_t kMaxCreatedAtBytes = VESK_RUNTIME_ACCOUNT_CREATED_AT_MAX;                        // 64
// The only account crypto version an envelope may carry.
inline constexpr std::uint32_t kAccountCryptoVersion = 2;

// Copies pass: at most this many iterations per call.
inline constexpr std::int64_t kMaxCopiesPassLimit = 32;

// Trust: a peer's number is shorter than this many characters; its published key material holds
// at most this many UTF-8 bytes; a key generation lies in 1..kMaxTrustKeyGeneration.
inline constexpr std::int64_t kTrustNumberCharactersBelow = 20;
inline constexpr std::int64_t kMaxTrustKeyMaterialBytes = VESK_RUNTIME_ACCOUNT_BUNDLE_MAX;  // 2048
inline constexpr std::int64_t kMaxTrustKeyGeneration = 2147483647;
// The C kind of a trust command is the facade's command plus this.
inline constexpr std::uint32_t kTrustCommandKindOffset = VESK_RUNTIME_TRUST_BIND_SERVER;  // 7

// Report disclosure: one or two copies, each with a key of this many bytes.
inline constexpr std::uint32_t kMaxDisclosureEntries = 2;
inline constexpr std::int64_t kDisclosureKeyBytes = VESK_RUNTIME_ACCOUNT_DISCLOSURE_KEY_LENGTH;  // 32

// Outbound rows: the dispatched payload holds at most kMaxTextPayloadBytes for a text row and
// kMaxSubmissionPayloadBytes for attachment, edit and revoke rows (the WebSocket command bound).
inline constexpr std::int64_t kMaxTextPayloadBytes = 32768;
inline constexpr std::int64_t kMaxSubmissionPayloadBytes = VESK_RUNTIME_ACCOUNT_SUBMISSION_MAX;  // 49152
// The prepared material's texts hold at most this many UTF-8 bytes each.
inline constexpr std::int64_t kMaxPreparedMaterialBytes = VESK_RUNTIME_ACCOUNT_BUNDLE_MAX;  // 2048
// Intent texts: a message, and an edit's replacement text, in UTF-8 bytes.
inline constexpr std::int64_t kMaxMessageTextBytes = VESK_RUNTIME_ACCOUNT_TEXT_MAX;    // 4868
inline constexpr std::int64_t kMaxEditTextBytes = VESK_RUNTIME_ACCOUNT_EDIT_TEXT_MAX;  // 4765
// An edit's expected revision lies in 1..kMaxExpectedRevision.
inline constexpr std::int64_t kMaxExpectedRevision = 2147483646;
// A send failure code lies in 1..kMaxSendFailureCode.
inline constexpr std::int32_t kMaxSendFailureCode = 7;
// pendingAccountOutbound looks at no more than this many rows.
inline constexpr int kMaxPendingOutboundWalk = 1024;

// Critical application events.
inline constexpr std::uint64_t kMaxEventPayloadBytes = VESK_RUNTIME_EVENT_PAYLOAD_MAX;      // 65536
inline constexpr std::uint32_t kMaxResumeCursorBytes = VESK_RUNTIME_EVENT_CURSOR_CAPACITY;  // 1024
inline constexpr std::uint32_t kMaxEventTypeBytes = VESK_RUNTIME_EVENT_TYPE_CAPACITY;       // 128

}  // namespace vesk::kit
