// The durable record of one attachment transfer (an upload or a download), its states and the
// commands that move it. The rules live in attachment/attachment_transfer.h.
#pragma once

#include "ports/attachment_limits.h"

#include "core/sensitive_bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime {

inline constexpr std::uint32_t kAttachmentOutbound = 0;
inline constexpr std::uint32_t kAttachmentInbound = 1;

using AttachmentId = std::array<std::uint8_t, kAttachmentIdBytes>;

// The durable state of a transfer; stored as its number.
enum class AttachmentTransferState : std::uint32_t {
    AwaitingSource = 0,    // out: created with its application metadata, no source yet
    SourceStored = 1,      // out: source stored, no crypto material yet
    MaterialReady = 2,     // out: attachment id and crypto record created, nothing encrypted
    Encrypting = 3,        // out
    Uploading = 4,         // out: every chunk encrypted
    Uploaded = 5,          // out: every chunk uploaded, or the server already holds the object
    DescriptorQueued = 6,  // out
    Sent = 7,              // out: descriptor delivered, local artifacts await clean-up
    AwaitingDownload = 8,  // in: descriptor imported, nothing downloaded
    Downloading = 9,       // in
    Authenticating = 10,   // in: every chunk downloaded
    Assembling = 11,       // in: every chunk authenticated
    Completed = 12,        // both
    RetryPending = 13,     // both: `retryState` holds the state to resume
    TerminalFailed = 14,   // both
    Cancelled = 15,        // both
};

enum class AttachmentChunkState : std::uint32_t {
    Pending = 0,        // nothing stored
    Encrypted = 1,      // out
    Uploaded = 2,       // out; its ciphertext bytes count as sent
    Downloaded = 3,     // in
    Authenticated = 4,  // in
    Assembled = 5,      // in
    Reused = 6,         // out: the server already holds the object; the chunk is not uploaded
};

enum class AttachmentTransferStep : std::int32_t {
    StoreSource = 0,
    CreateMaterial = 1,
    BeginEncryption = 2,
    BeginUpload = 3,
    FinishUpload = 4,
    QueueDescriptor = 5,
    MarkSent = 6,
    CompleteOutbound = 7,
    BeginDownload = 8,
    BeginAuthentication = 9,
    BeginAssembly = 10,
    CompleteInbound = 11,
    AdoptReuse = 12,
};

enum class AttachmentChunkStep : std::int32_t {
    Encrypt = 0,
    Upload = 1,
    Download = 2,
    Authenticate = 3,
    Assemble = 4,
};

enum class AttachmentTransferTransitionStatus : std::uint32_t {
    Applied = 0,             // the transfer was changed
    AlreadyApplied = 1,      // already where the command leads, with the same data
    ChunksNotReady = 2,      // a chunk is below the step's gate
    Conflict = 3,            // already past the command's point, with other data
    InvalidCommand = 4,      // the command is malformed
    InvalidTransfer = 5,     // the transfer itself breaks the invariant
    NotAllowed = 6,          // not in the transfer's state or direction
    TransferMismatch = 7,    // the command names another transfer
    GenerationMismatch = 8,  // the command carries another generation
};

// One stored file of the attachment storage.
struct AttachmentStoredBlob {
    std::string storageKey;       // 1..512 bytes
    std::string contentIdentity;  // the storage's digest text, 1..128 bytes
    std::uint64_t byteLength = 0; // 1..2^31

    bool operator==(const AttachmentStoredBlob&) const = default;
};

struct AttachmentTransferChunk {
    std::uint32_t chunkIndex = 0;
    std::uint32_t state = 0;  // an AttachmentChunkState
    std::optional<std::string> ciphertextIdentity;
    std::optional<std::string> ciphertextStorageKey;  // 1..512 bytes

    bool operator==(const AttachmentTransferChunk&) const = default;
};

struct AttachmentTransfer {
    std::string transferId;
    std::uint32_t direction = kAttachmentOutbound;
    std::uint32_t state = 0;  // an AttachmentTransferState
    std::uint64_t generation = 0;
    std::uint32_t chunkCount = 0;
    std::vector<AttachmentTransferChunk> chunks;  // entry i describes chunk i
    std::optional<AttachmentStoredBlob> source;   // the plaintext source of an upload
    std::optional<std::vector<std::uint8_t>> applicationMetadata;
    std::optional<AttachmentId> attachmentId;     // set together with the crypto record
    SensitiveBytes opaqueCryptoRecord;            // empty means absent
    bool retryPending = false;
    std::optional<std::uint32_t> retryState;
    std::optional<std::string> lastErrorCode;

    // The transfer invariant; see attachment_transfer.cpp for its rules.
    bool isValid() const;

    // Every field equal, optional fields in presence and value, the crypto record byte for byte.
    // The store tells a repeated creation from a conflicting one by it.
    bool operator==(const AttachmentTransfer& other) const;
};

struct AttachmentTransferTarget {
    std::string transferId;
    std::uint64_t generation = 0;
};

// Each command begins with the two fields of AttachmentTransferTarget.
struct AttachmentTransferAdvanceCommand {
    std::string transferId;
    std::uint64_t generation = 0;
    std::int32_t step = 0;  // an AttachmentTransferStep
    std::optional<AttachmentStoredBlob> source;
    std::optional<AttachmentId> attachmentId;
    SensitiveBytes opaqueCryptoRecord;
};

struct AttachmentTransferChunkCommand {
    std::string transferId;
    std::uint64_t generation = 0;
    std::int32_t step = 0;  // an AttachmentChunkStep
    std::uint32_t chunkIndex = 0;
    std::string ciphertextIdentity;
    std::string ciphertextStorageKey;
};

struct AttachmentTransferFailureCommand {
    std::string transferId;
    std::uint64_t generation = 0;
    std::string errorCode;
};

}  // namespace vesk::runtime
