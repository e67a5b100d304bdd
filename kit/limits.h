// Limits of the client layer's values, named as the documents name them; one home per limit.
#pragma once

#include <QtGlobal>

#include <cstdint>

namespace vesk::kit {

// Short texts (names, e-mail addresses) stay below this many UTF-8 bytes.
inline constexpr qsizetype kShortTextBytes = 256;
// A canonical decimal (a user number) has at most this many digits.
inline constexpr qsizetype kMaxDecimalDigits = 19;
// An opaque token (bearer, attempt token) has 1 to this many UTF-16 code units.
inline constexpr qsizetype kMaxOpaqueTokenUnits = 8192;
// The largest avatar revision: 2^53 - 1, exact in every JSON reader.
inline constexpr std::int64_t kMaxAvatarRevision = 9007199254740991;
// The default bound of an answer body.
inline constexpr std::int64_t kDefaultResponseBound = 65536;
// The bound of a list answer (chats, contacts, contact requests, blocked people).
inline constexpr std::int64_t kListResponseBound = 1048576;

// Update feed: the feed document and the stored manifest are read up to this many bytes.
inline constexpr std::int64_t kMaxUpdateManifestBytes = 16384;
// The feed key and signature sizes (raw Ed25519).
inline constexpr qsizetype kUpdatePublicKeyBytes = 32;
inline constexpr qsizetype kUpdateSignatureBytes = 64;
// The described build and installer size: 1 to these.
inline constexpr std::int64_t kMaxUpdateBuild = 2147483647;
inline constexpr std::int64_t kMaxInstallerBytes = 536870912;
// The largest whole number a manifest number may hold (2^53 - 1).
inline constexpr std::int64_t kMaxManifestInteger = 9007199254740991;
// The installer is hashed in pieces of at most this many bytes.
inline constexpr std::int64_t kInstallerHashPieceBytes = 1048576;
// Attempts to append one received installer chunk.
inline constexpr int kInstallerAppendAttempts = 5;

// Sign-in: the trimmed login holds 1 to this many UTF-8 bytes.
inline constexpr qsizetype kMaxLoginBytes = 255;
// A password (sign-in, a new password) holds 1 to this many UTF-8 bytes.
inline constexpr qsizetype kMaxPasswordBytes = 4096;
// A registration password holds this many UTF-8 bytes, inclusive.
inline constexpr qsizetype kMinRegistrationPasswordBytes = 8;
inline constexpr qsizetype kMaxRegistrationPasswordBytes = 72;
// A recovery proof signature kept in a sign-in entry: this many bytes, inclusive.
inline constexpr qsizetype kMinProofSignatureBytes = 8;
inline constexpr qsizetype kMaxProofSignatureBytes = 72;

// Runtime facade: the owner-lock wait an open may ask for, in milliseconds (0 tries once).
inline constexpr std::uint32_t kMaxOwnerLockWaitMs = 60000;
// The client label of bindProfile holds 1 to this many UTF-8 bytes.
inline constexpr qsizetype kMaxClientLabelBytes = 256;

// Attachment application metadata: the record is at most this many bytes; its file name and
// content type at most 255 UTF-8 bytes each; a photo's thumbnail at most 8000 decoded bytes.
inline constexpr qsizetype kMaxAttachmentMetadataBytes = 16384;
inline constexpr qsizetype kMaxMetadataFileNameBytes = 255;
inline constexpr qsizetype kMaxMetadataContentTypeBytes = 255;
inline constexpr qsizetype kMaxThumbnailBytes = 8000;

// WebSocket commands: the payload bound of "message.send" and of every other command type, in
// bytes; at most this many commands wait for their replies at once.
inline constexpr qsizetype kMaxSendCommandPayloadBytes = 49152;
inline constexpr qsizetype kMaxCommandPayloadBytes = 32768;
inline constexpr qsizetype kMaxWaitingCommands = 64;
// The service admits at most this many message commands within any window of this many
// milliseconds; the client paces itself to stay inside (a protocol limit, not a tunable delay).
inline constexpr qsizetype kCommandRateLimit = 20;
inline constexpr std::int64_t kCommandRateWindowMs = 1250;
// An "error" reply's code holds 1 to this many characters of 0-9, A-Z and "_".
inline constexpr qsizetype kMaxErrorCodeChars = 128;
// The log lines of the frame handling quote at most this many characters of a frame type.
inline constexpr qsizetype kLoggedFrameTypeChars = 64;

// WebSocket: the socket's bound of one incoming message and frame, and the frame handler's bound
// of one server message, in bytes.
inline constexpr qint64 kMaxSocketMessageBytes = 1048576;
inline constexpr qsizetype kMaxServerFrameBytes = 524288;

// Catalogue cache files are read whole up to this many bytes (16 MiB).
inline constexpr std::uint64_t kMaxCatalogCacheFileBytes = 16777216;

// Attachments: plaintext bytes per chunk, bytes an encrypted chunk adds, the largest encrypted
// chunk, the most chunks and the largest plaintext of one attachment, the one protocol version.
inline constexpr std::uint64_t kAttachmentChunkPlaintextBytes = 262144;
inline constexpr std::uint64_t kAttachmentChunkOverheadBytes = 29;
inline constexpr std::uint64_t kAttachmentEncryptedChunkBytes = 262173;
inline constexpr std::uint32_t kAttachmentMaxChunkCount = 8192;
inline constexpr std::uint64_t kAttachmentMaxPlaintextBytes = 2147483648;
inline constexpr std::uint32_t kAttachmentProtocolVersion = 1;
// Texts of the attachment records, in UTF-8 bytes or characters.
inline constexpr qsizetype kAttachmentTransferIdMaxBytes = 256;
inline constexpr qsizetype kAttachmentRouteTransferIdMaxBytes = 128;
inline constexpr qsizetype kAttachmentStorageKeyMaxBytes = 512;
inline constexpr qsizetype kAttachmentIdChars = 32;
inline constexpr qsizetype kAttachmentDigestChars = 64;
// The facade: routes examined by one accountAttachment call, cleanups run by clearMediaCache, the
// largest generated photo publishPhoto stores.
inline constexpr int kAccountAttachmentRoutesPerCall = 16;
inline constexpr int kMediaCacheCleanupPasses = 512;
inline constexpr qsizetype kMaxGeneratedPhotoBytes = 245760;
// Sending attachments: the largest picked file (100 MiB), the largest base name of a picked file in
// UTF-8 bytes, and the largest photo readFile keeps in memory (4 MiB). A sent photo and its
// thumbnail keep kMaxGeneratedPhotoBytes and kMaxThumbnailBytes.
inline constexpr std::int64_t kMaxSendFileBytes = 104857600;
inline constexpr qsizetype kMaxSendFileNameBytes = 512;
inline constexpr std::int64_t kMaxReadPhotoBytes = 4194304;
// Consecutive unanswered reuse questions for one decision, after which the attachment is uploaded.
inline constexpr int kReuseAttemptsBeforeUpload = 3;


// Account recovery: the typed key holds 1 to this many UTF-8 bytes, and parses to a secret of
// exactly this many bytes (the runtime writes it into a buffer of the output size).
inline constexpr qsizetype kMaxRecoveryKeyBytes = 64;
inline constexpr qsizetype kRecoverySecretBytes = 10;
inline constexpr qsizetype kRecoveryKeyOutputBytes = 16;
// The escrowed material: key, nonce, blob and salt sizes, the one key-derivation version and the
// capability bundle's length in UTF-16 units.
inline constexpr qsizetype kRecoveryPublicKeyBytes = 65;
inline constexpr qsizetype kRecoveryNonceBytes = 12;
inline constexpr qsizetype kRecoveryBlobBytes = 48;
inline constexpr qsizetype kRecoverySaltBytes = 16;
inline constexpr std::int32_t kRecoveryKdfVersion = 2;
inline constexpr qsizetype kMaxCapabilityBundleUnits = 2048;
// A recovery challenge's bytes, and the largest account key generation.
inline constexpr qsizetype kRecoveryChallengeBytes = 32;
inline constexpr std::int64_t kMaxAccountGeneration = 2147483647;
// Proofs the service may reject in one recovery attempt before it ends with RetryLater.
inline constexpr int kMaxRecoveryProofAttempts = 3;

// Password change: the new password holds this many UTF-8 bytes, inclusive; the mailed code is
// this many decimal digits.
inline constexpr qsizetype kMinNewPasswordBytes = 8;
inline constexpr qsizetype kMaxNewPasswordBytes = 72;
inline constexpr qsizetype kPasswordCodeDigits = 6;

// People's pictures: a downloaded or cached picture holds at most this many bytes (the download's
// answer bound too); the signed-in person's own upload at most the second.
inline constexpr qsizetype kAvatarBytesLimit = 524288;
inline constexpr qsizetype kOwnAvatarUploadLimit = 5242880;

// The account sync's sending half: the public key of an own key generation decodes to this many
// bytes (an uncompressed P-256 point); the chat capability answer's bound; the outbox's and the
// hide pass's reply frames hold at most this many bytes; a pass visits at most this many hides;
// a settled hide's error code keeps at most this many characters (the runtime stores 64 bytes,
// and codes are ASCII).
inline constexpr qsizetype kAccountKeyPublicKeyBytes = 65;
inline constexpr std::int64_t kChatCapabilityResponseBound = 16384;
inline constexpr std::uint64_t kMaxAccountReplyFrameBytes = 2304;
inline constexpr int kMaxOutboxRowsPerRound = 32;
inline constexpr int kMaxHidesPerPass = 64;
inline constexpr qsizetype kMaxHideErrorCodeChars = 64;

// The account sync's receiving half: envelopes asked for per inbox page (the "limit" of
// "account.fetch" and "account.history"), the bound of an inbox page's reply frame, the bound of
// an answer's reply frame ("account.acknowledged", "account.rejected").
inline constexpr int kAccountInboxPageLimit = 32;
inline constexpr std::uint64_t kMaxAccountInboxPageFrameBytes = 524288;
inline constexpr std::uint64_t kMaxAccountInboxAnswerFrameBytes = 1280;
// One inbox drain reads at most this many fetch pages in all (131,072 envelopes), however many of
// them its page bound leaves uncounted (pages with nothing new to take), so that a service that
// lists without end cannot hold a drain open for ever; the next drain fetches on from where it
// stopped.
inline constexpr int kMaxAccountInboxFetchPagesPerDrain = 4096;

// ---- Network work of the application session (session/) ----
// Reconnect back-off: quick retries (after a failed-over attempt that had completed its handshake)
// are allowed this many times and double this many times at most; slow retries double this many
// times at most, and continue from this step once the quick retries are used up.
inline constexpr std::int32_t kQuickRetryLimit = 5;
inline constexpr std::int32_t kQuickRetryDoublings = 2;
inline constexpr std::int32_t kSlowRetryDoublings = 5;
inline constexpr std::int32_t kSlowStepAfterQuickRetries = 3;
// The account sync: the outbox pass runs this many rounds of this many rows; the inbox drain reads
// this many pages and answer rounds of this many answers. (A hide pass that reports
// kMaxHidesPerPass hides may have left more.)
inline constexpr int kSyncOutboxRounds = 64;
inline constexpr int kSyncOutboxRowsPerRound = 32;
inline constexpr int kSyncInboxMaxPages = 64;
inline constexpr int kSyncInboxMaxAnswerRounds = 64;
inline constexpr int kSyncInboxAnswerBatch = 32;
// ---- end network work ----

// ---- Delivery wait of the application session (session/) ----
// A delivery wait pauses at most this many times for a delivery round (900 pauses of 50 ms are
// about 45 s), then reads its record's own row.
inline constexpr int kDeliveryWaitPolls = 900;
// ---- end delivery wait ----

}  // namespace vesk::kit
