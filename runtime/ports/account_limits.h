// Every size limit and fixed size of the account road: the keys of other accounts, the sealed
// copies sent and received, the notification copy and box, the outbound rules and the outbox
// record, trust snapshots, attachment routes, the account-security store and the account
// services. The headers of the records, rules, stores and services that use them include this
// one, so each name is defined only here. Where the crypto core or a table's CHECK holds the
// same number (neither may include this header), the reason names it. Stored rows and peers
// depend on these numbers: a fixed size never changes, a limit only with a new format.
#pragma once

#include "ports/attachment_limits.h"
#include "ports/message_limits.h"

#include <cstddef>
#include <cstdint>

namespace vesk::runtime {

// Identifiers of accounts, messages and envelopes.
inline constexpr std::size_t kAccountUuidTextBytes = 36;       // a lower-case UUID text
inline constexpr std::size_t kAccountSecurityIdMaxBytes = 19;  // a canonical decimal id: the digits of a positive int64

// Keys of accounts.
inline constexpr std::size_t kAccountPublicKeyBytes = 65;             // an uncompressed P-256 point: 0x04 | x | y
inline constexpr std::uint32_t kAccountKeyGenerationMax = 2147483647; // a key generation: int32's maximum, the key columns' CHECK
inline constexpr std::uint32_t kOutboundGenerationMax = kAccountKeyGenerationMax;  // the generation a copy is sealed under

// Sealed copies, as sent (artifact) and as received (inbound envelope): one format, one set of limits.
inline constexpr std::size_t kArtifactHeaderMax = 512;           // the sender header JSON (crypto::kSenderHeaderTextMax)
inline constexpr std::size_t kArtifactCiphertextMinChars = 24;   // padded Base64 of the shortest ciphertext
inline constexpr std::size_t kArtifactCiphertextMinBytes = 16;   // the shortest ciphertext: the GCM tag alone
inline constexpr std::size_t kArtifactNonceChars = 16;           // padded Base64 of the nonce
inline constexpr std::size_t kArtifactNonceBytes = 12;           // the GCM nonce
inline constexpr std::size_t kAccountInboundHeaderMax = kArtifactHeaderMax;                    // the same sender header
inline constexpr std::size_t kAccountInboundCiphertextMinChars = kArtifactCiphertextMinChars;  // the same ciphertext
inline constexpr std::size_t kAccountInboundCiphertextMinBytes = kArtifactCiphertextMinBytes;  // the same ciphertext
inline constexpr std::size_t kAccountInboundNonceChars = kArtifactNonceChars;                  // the same nonce
inline constexpr std::size_t kAccountInboundNonceBytes = kArtifactNonceBytes;                  // the same nonce

// The service's createdAt text: at most 64 printable bytes on the wire, wherever it is kept.
inline constexpr std::size_t kAccountInboundCreatedAtMax = 64;                              // a received copy's
inline constexpr std::size_t kAcceptanceCreatedAtMax = kAccountInboundCreatedAtMax;         // an acceptance's
inline constexpr std::size_t kAttachmentRouteCreatedAtMaxBytes = kAccountInboundCreatedAtMax;  // a route's

// Inbox blob of a received copy: the inbox's `immutable` column CHECK (1..32768).
inline constexpr std::size_t kAccountInboundBlobMax = 32768;

// Opened text copies carry a message body: the same 5000-byte text rule.
inline constexpr std::size_t kAccountOpenedBodyMaxBytes = kMessageBodyMaxBytes;

// Notification copy and box.
inline constexpr std::size_t kNotificationCopyMax = 2400;        // the notification seal's plaintext (crypto::kNotificationPlaintextMax)
inline constexpr std::size_t kNotificationBoxKeyBytes = kAccountPublicKeyBytes;  // the ephemeral key: an uncompressed P-256 point
inline constexpr std::size_t kNotificationBoxNonceBytes = kArtifactNonceBytes;   // the GCM nonce
inline constexpr std::size_t kNotificationBoxHeaderBytes = 102;  // magic(16) | version(1) | generation(4) | key(65) | nonce(12) | n(4)
inline constexpr std::size_t kNotificationBoxCiphertextMin = 17; // the GCM tag and at least one byte of copy
inline constexpr std::size_t kNotificationBoxCiphertextMax = 2416;  // the largest copy and its 16-byte tag
inline constexpr std::size_t kNotificationBoxMax = kNotificationBoxHeaderBytes + kNotificationBoxCiphertextMax;
static_assert(kNotificationBoxMax == 2518);
static_assert(kNotificationBoxHeaderBytes == 16 + 1 + 4 + kNotificationBoxKeyBytes + kNotificationBoxNonceBytes + 4);
// Padded Base64 of a notification box, from the shortest text to the largest box (2518 bytes).
inline constexpr std::size_t kNotificationEnvelopeMinChars = 4;
inline constexpr std::size_t kNotificationEnvelopeMaxChars = 3360;
static_assert(kNotificationEnvelopeMaxChars == (kNotificationBoxMax + 2) / 3 * 4);

// Outbound intents, records and acceptances.
// Body of a "text" intent: 1..4868 bytes, so the container with a reply id stays within the
// 5000-byte text limit; the same limit as a reply's body.
inline constexpr std::size_t kOutboundTextBodyMax = kReplyBodyMaxBytes;
inline constexpr std::size_t kOutboundEditBodyMax = 4765;     // an edit's text: the mutation container's (crypto::kMutationContainerTextMax)
inline constexpr std::size_t kOutboundDescriptorMax = 16455;  // an attachment descriptor (crypto::kAttachmentDescriptorMax)
// An edit replaces revision 1..2147483646, so the accepted revision (+1) still fits 32 bits.
inline constexpr std::int32_t kOutboundEditRevisionMax = 2147483646;
inline constexpr std::size_t kOutboundFailureCodeMax = 128;   // the failure code a record keeps
// Submission JSON of a "text" record, and of every other kind.
inline constexpr std::size_t kSubmissionJsonTextMax = 32768;
inline constexpr std::size_t kSubmissionJsonMax = 49152;
// A record can no longer take a counted failure once this many were recorded.
inline constexpr std::uint64_t kOutboundFailureLimit = 50;

// Outbox record: the outbox's `record` column CHECK (1..131072) bounds every record.
inline constexpr std::size_t kOutboxRecordMax = 131072;
// Records of every kind other than "attachment", and any record of versions 1 and 2.
inline constexpr std::size_t kOutboxRecordCompactMax = 49152;

// Trust snapshots of other accounts.
inline constexpr std::size_t kTrustMaxActiveKeys = 64;  // active key generations one trust record holds
// Trust records one profile may hold.
inline constexpr std::int64_t kTrustMaxRecords = 1024;
// The high water and every key generation: the same key generation limit as a sealed copy's.
inline constexpr std::int64_t kTrustMaxGeneration = kOutboundGenerationMax;

// Attachment routes: their own fields; their ids are bounded by the intent rules.
inline constexpr std::size_t kAttachmentRouteTransferIdMaxBytes = 128;  // the transfer id a route binds
// A route keeps the attachment's application metadata: the transfer's own limit.
inline constexpr std::size_t kAttachmentRouteMetadataMaxBytes = kAttachmentMetadataMaxBytes;

// Account-security store.
inline constexpr std::size_t kAccountProfileMaxBytes = 128;  // longest profile name; the scope's `profile` CHECK

namespace account_store {

// Longest texts read back, in bytes.
inline constexpr std::size_t kIdMaxBytes = kAccountUuidTextBytes;
inline constexpr std::size_t kSecurityIdMaxBytes = kAccountSecurityIdMaxBytes;
inline constexpr std::size_t kReasonMaxBytes = 128;     // an inbox reason; the inbox's `reason` CHECK
inline constexpr std::size_t kCreatedAtMaxBytes = 128;  // a stored creation time
// Open entries (states 1, 2, 3 and 5) the inbox holds at most, and the largest page.
inline constexpr std::uint64_t kInboxPendingLimitMax = 1000;
inline constexpr std::uint64_t kInboxPageMax = 100;
// Live outbox rows (states 1..3) one profile may hold, and the largest page.
inline constexpr std::int64_t kOutboxMaxUnfinished = 1000;
inline constexpr std::uint64_t kOutboxPageMax = 100;
// Unbound routes whose transfers are still live (not 12, 14 or 15) one profile may hold, and the
// largest page.
inline constexpr std::int64_t kAttachmentRoutesMaxUnbound = 1000;
inline constexpr std::uint64_t kAttachmentRoutePageMax = 100;

}  // namespace account_store

}  // namespace vesk::runtime
