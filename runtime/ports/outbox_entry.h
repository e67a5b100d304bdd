// The direct outbox entry as the outbox services hand it around: the stored row with its route,
// and the prepared form that also carries the history archive contexts of both sides.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime {

struct HistoryArchiveContext {
    std::string recipientUserId;
    std::string recipientDeviceId;
    std::vector<std::uint8_t> historyPublicKey;  // 65 bytes
    std::int64_t historyKeyRevision = 0;         // not 0
    std::vector<std::uint8_t> ephemeralPublicKey;  // 65 bytes
    std::vector<std::uint8_t> nonce;               // 12 bytes
    std::vector<std::uint8_t> ciphertextAndTag;    // at least 16 bytes
    std::vector<std::uint8_t> senderSignatureDer;  // 8 to 128 bytes
    std::string createdAt;
};

// Outbox states (runtime_outbox.state) the outbox operations write or require. 2, 6 and 8 are
// set by the send pipeline and the completion processor on the caller's entry; storing them is
// the caller's business.
enum class OutboxEntryState : std::uint32_t {
    kQueued = 0,           // no ciphertext yet
    kEncrypting = 2,       // an encryption attempt is under way
    kPrepared = 3,         // ciphertext stored; retryPending marks a send to retry
    kSendable = 5,         // prepared and handed on; a completion accepts it as it accepts 3
    kRetryWaiting = 6,     // retryPending true and lastErrorCode set; sent again from here
    kFailed = 7,           // failed before a ciphertext was stored
    kAccepted = 8,         // the server accepted it
    kFailedTerminally = 9, // failed for good after it was prepared
};

struct OutboxEntry {
    std::string outboxId;
    std::string conversationId;
    std::string clientMessageId;
    std::optional<std::vector<std::uint8_t>> sessionKey;
    std::vector<std::uint8_t> ciphertext;  // empty while queued
    std::uint32_t state = 0;               // an OutboxEntryState, 0 queued
    std::uint64_t generation = 0;
    bool retryPending = false;
    std::optional<std::string> lastErrorCode;
    std::optional<std::string> ownerUserNumber;
    std::optional<std::string> recipientUserNumber;
    std::optional<std::string> recipientDeviceId;
};

struct PreparedOutboxEntry : OutboxEntry {
    std::optional<HistoryArchiveContext> recipientHistory;
    std::optional<HistoryArchiveContext> senderHistory;
};

}  // namespace vesk::runtime
