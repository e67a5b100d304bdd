// The records one attachment transfer step carries between the runtime facade and the service:
// the chunk to download, the chunk to upload, the reuse question, and what the service answered
// for each. The facade builds the input records from the runtime's answers (and refuses one that
// breaks these rules); the transfers check them again before anything is sent.
//
// Invariants of a valid record (checked by the is*Valid functions, pure and thread-safe):
// - transfer ids hold 1..256 UTF-8 bytes; attachment ids exactly 32 lower-case hexadecimal
//   characters; digests and reuse identities exactly 64; device ids a lower-case UUID;
// - a chunk index lies below the chunk count (below 8192 for a download); generations and the
//   upload attempt are not 0;
// - plaintextSize is 1..2147483648, protocolVersion 1 and chunkCount the plaintext size divided by
//   262144, rounded up; an upload's bytes number exactly min(size - index * 262144, 262144) + 29
//   and their lower-case hexadecimal SHA-256 is ciphertextSha256.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

// One chunk to download.
struct AttachmentDownloadChunk {
    QString transferId;
    QString attachmentId;  // also the runtime's download attempt id
    QString deviceId;
    std::uint64_t transferGeneration = 0;
    std::uint32_t chunkIndex = 0;

    bool operator==(const AttachmentDownloadChunk&) const = default;
};

// One encrypted chunk to upload.
struct AttachmentUploadChunk {
    QString transferId;
    QString attachmentId;  // also the runtime's upload attempt id
    QString ciphertextSha256;
    QString storageKey;  // 1..512 bytes, handed back with the result
    QString deviceId;
    std::uint64_t uploadAttempt = 0;      // the runtime's upload token, handed back
    std::uint64_t attemptGeneration = 0;  // the transfer's generation, handed back
    std::uint64_t plaintextSize = 0;
    std::uint32_t protocolVersion = 0;
    std::uint32_t chunkCount = 0;
    std::uint32_t chunkIndex = 0;
    QByteArray bytes;

    bool operator==(const AttachmentUploadChunk&) const = default;
};

// Whether the service already holds an attachment's ciphertext for this account; also the
// material of a cached media item.
struct AttachmentReuseRequest {
    QString reuseIdentity;
    QString attachmentId;
    std::uint32_t protocolVersion = 0;
    std::uint32_t chunkCount = 0;
    std::uint64_t plaintextSize = 0;

    bool operator==(const AttachmentReuseRequest&) const = default;
};

// A transfer waiting for the service's reuse answer.
struct AttachmentReuseDecision {
    QString transferId;
    std::uint64_t transferGeneration = 0;
    AttachmentReuseRequest request;

    bool operator==(const AttachmentReuseDecision&) const = default;
};

struct ChunkDownloadResult {
    enum class Kind : std::int32_t {
        Downloaded = 1,
        RetryLater = 2,
        Failed = 3,
        Invalid = 4,
    };

    Kind kind = Kind::Invalid;
    QByteArray bytes;  // the chunk's ciphertext with Downloaded only
    QString code;      // empty with Downloaded
};

struct ChunkUploadResult {
    enum class Kind : std::int32_t {
        Stored = 1,
        AlreadyStored = 2,
        RetryLater = 3,
        Failed = 4,
        Conflict = 5,
        Invalid = 6,
    };

    Kind kind = Kind::Invalid;
    QString ciphertextIdentity;  // from the receipt, Stored and AlreadyStored only
    QString code;                // empty for Stored and AlreadyStored
    std::int64_t byteLength = 0; // from the receipt, else 0
};

enum class ReuseInitOutcome : std::int32_t {
    ReuseAvailable = 0,
    UploadRequired = 1,
    RetryLater = 2,
    Unauthorized = 3,
    Refused = 4,
    Invalid = 5,
};

// The codes of the results.
inline constexpr char kDownloadUnanswered[] = "download_unanswered";
inline constexpr char kDownloadHttpFailed[] = "download_http_failed";
inline constexpr char kDownloadTokenInvalid[] = "download_token_invalid";
inline constexpr char kDownloadReceiptInvalid[] = "download_receipt_invalid";
inline constexpr char kUploadUnanswered[] = "upload_unanswered";
inline constexpr char kUploadHttpFailed[] = "upload_http_failed";
inline constexpr char kUploadConflict[] = "upload_conflict";
inline constexpr char kUploadTokenInvalid[] = "upload_token_invalid";
inline constexpr char kUploadReceiptInvalid[] = "upload_receipt_invalid";

// Exactly `length` characters, each 0-9 or a-f.
bool isLowerHexText(const QString& text, qsizetype length);
bool isLowerHexBytes(const QByteArray& text, qsizetype length);
// The lower-case hexadecimal SHA-256 of the bytes (64 characters).
QByteArray lowerHexSha256(const QByteArray& bytes);

// The chunk count of a plaintext size (rounded up), or none outside 1..2147483648.
std::optional<std::uint32_t> attachmentChunkCount(std::uint64_t plaintextSize);
// The encrypted length of chunk `index` of a valid size (0 for an index past the end).
std::uint64_t encryptedChunkLength(std::uint64_t plaintextSize, std::uint32_t index);

bool isValidDownloadChunk(const AttachmentDownloadChunk& chunk);
// Every rule but the digest of the bytes (which costs a SHA-256).
bool hasValidUploadFields(const AttachmentUploadChunk& chunk);
// The fields and the digest of the bytes.
bool isValidUploadChunk(const AttachmentUploadChunk& chunk);
bool isValidReuseRequest(const AttachmentReuseRequest& request);
bool isValidReuseDecision(const AttachmentReuseDecision& decision);

}  // namespace vesk::kit
