#include "attachment/attachment_transfer.h"

#include "core/enum_number.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace vesk::runtime {
namespace {

using State = AttachmentTransferState;
using ChunkState = AttachmentChunkState;
using Status = AttachmentTransferTransitionStatus;

constexpr std::uint32_t value(State state) { return static_cast<std::uint32_t>(state); }
constexpr std::uint32_t value(ChunkState state) { return static_cast<std::uint32_t>(state); }

constexpr int kNoGate = -2;  // below every level, so every chunk passes

// What an advance command must carry besides its target.
enum class Payload { Nothing, Source, Material };

struct TransferStepRule {
    std::uint32_t direction;
    State from;
    State to;
    int gateLevel;
    Payload payload;
};

// The rules of steps 0..11; AdoptReuse (12) has its own algorithm.
std::optional<TransferStepRule> transferStepRule(std::int32_t step) {
    constexpr std::uint32_t out = kAttachmentOutbound;
    constexpr std::uint32_t in = kAttachmentInbound;
    switch (static_cast<AttachmentTransferStep>(step)) {
    case AttachmentTransferStep::StoreSource:
        return TransferStepRule{out, State::AwaitingSource, State::SourceStored, kNoGate, Payload::Source};
    case AttachmentTransferStep::CreateMaterial:
        return TransferStepRule{out, State::SourceStored, State::MaterialReady, kNoGate, Payload::Material};
    case AttachmentTransferStep::BeginEncryption:
        return TransferStepRule{out, State::MaterialReady, State::Encrypting, kNoGate, Payload::Nothing};
    case AttachmentTransferStep::BeginUpload:
        return TransferStepRule{out, State::Encrypting, State::Uploading, chunkStateLevel(value(ChunkState::Encrypted)),
                                Payload::Nothing};
    case AttachmentTransferStep::FinishUpload:
        return TransferStepRule{out, State::Uploading, State::Uploaded, chunkStateLevel(value(ChunkState::Uploaded)),
                                Payload::Nothing};
    case AttachmentTransferStep::QueueDescriptor:
        return TransferStepRule{out, State::Uploaded, State::DescriptorQueued, kNoGate, Payload::Nothing};
    case AttachmentTransferStep::MarkSent:
        return TransferStepRule{out, State::DescriptorQueued, State::Sent, kNoGate, Payload::Nothing};
    case AttachmentTransferStep::CompleteOutbound:
        return TransferStepRule{out, State::Sent, State::Completed, kNoGate, Payload::Nothing};
    case AttachmentTransferStep::BeginDownload:
        return TransferStepRule{in, State::AwaitingDownload, State::Downloading, kNoGate, Payload::Nothing};
    case AttachmentTransferStep::BeginAuthentication:
        return TransferStepRule{in, State::Downloading, State::Authenticating,
                                chunkStateLevel(value(ChunkState::Downloaded)), Payload::Nothing};
    case AttachmentTransferStep::BeginAssembly:
        return TransferStepRule{in, State::Authenticating, State::Assembling,
                                chunkStateLevel(value(ChunkState::Authenticated)), Payload::Nothing};
    case AttachmentTransferStep::CompleteInbound:
        return TransferStepRule{in, State::Assembling, State::Completed, chunkStateLevel(value(ChunkState::Assembled)),
                                Payload::Nothing};
    default:
        return std::nullopt;
    }
}

struct ChunkStepRule {
    std::uint32_t direction;
    State transferState;
    ChunkState from;
    ChunkState to;
};

std::optional<ChunkStepRule> chunkStepRule(std::int32_t step) {
    switch (static_cast<AttachmentChunkStep>(step)) {
    case AttachmentChunkStep::Encrypt:
        return ChunkStepRule{kAttachmentOutbound, State::Encrypting, ChunkState::Pending, ChunkState::Encrypted};
    case AttachmentChunkStep::Upload:
        return ChunkStepRule{kAttachmentOutbound, State::Uploading, ChunkState::Encrypted, ChunkState::Uploaded};
    case AttachmentChunkStep::Download:
        return ChunkStepRule{kAttachmentInbound, State::Downloading, ChunkState::Pending, ChunkState::Downloaded};
    case AttachmentChunkStep::Authenticate:
        return ChunkStepRule{kAttachmentInbound, State::Authenticating, ChunkState::Downloaded,
                             ChunkState::Authenticated};
    case AttachmentChunkStep::Assemble:
        return ChunkStepRule{kAttachmentInbound, State::Assembling, ChunkState::Authenticated, ChunkState::Assembled};
    default:
        return std::nullopt;
    }
}

bool inRange(std::size_t size, std::size_t minimum, std::size_t maximum) {
    return size >= minimum && size <= maximum;
}

bool isWorkingState(std::uint32_t direction, std::uint32_t state) {
    if (direction == kAttachmentOutbound) return state <= value(State::Sent);
    return state >= value(State::AwaitingDownload) && state <= value(State::Assembling);
}

bool stateFitsDirection(std::uint32_t direction, std::uint32_t state) {
    if (direction != kAttachmentOutbound && direction != kAttachmentInbound) return false;
    return isWorkingState(direction, state) || (state >= value(State::Completed) && state <= value(State::Cancelled));
}

bool failureFieldsValid(const AttachmentTransfer& t) {
    const bool retrying = t.state == value(State::RetryPending);
    if (t.retryPending != retrying || t.retryState.has_value() != t.retryPending) return false;
    const bool hasErrorCode = t.lastErrorCode.has_value() && !t.lastErrorCode->empty();
    if (retrying) return hasErrorCode && isWorkingState(t.direction, *t.retryState);
    if (t.state == value(State::TerminalFailed)) return hasErrorCode;
    return !t.lastErrorCode.has_value();
}

bool inboundContentValid(const AttachmentTransfer& t) {
    if (t.source.has_value() || t.applicationMetadata.has_value()) return false;
    if (t.state == value(State::TerminalFailed) || t.state == value(State::Cancelled)) return true;
    return t.attachmentId.has_value() && !t.opaqueCryptoRecord.empty();
}

bool outboundContentValid(const AttachmentTransfer& t) {
    const bool hasRecord = !t.opaqueCryptoRecord.empty();
    if (t.attachmentId.has_value() != hasRecord) return false;
    if (hasRecord && !t.source.has_value()) return false;
    const std::uint32_t effective = t.state == value(State::RetryPending) ? *t.retryState : t.state;
    if (effective == value(State::AwaitingSource)) {
        return !t.source.has_value() && t.applicationMetadata.has_value() && !hasRecord;
    }
    if (effective == value(State::SourceStored)) {
        return t.source.has_value() && t.applicationMetadata.has_value() && !hasRecord;
    }
    if (effective <= value(State::Sent) || effective == value(State::Completed)) {
        return t.source.has_value() && hasRecord;
    }
    return !t.applicationMetadata.has_value();  // TerminalFailed and Cancelled
}

bool chunkValid(std::uint32_t direction, const AttachmentTransferChunk& chunk) {
    const bool empty = chunk.state == value(ChunkState::Pending) ||
                       (direction == kAttachmentOutbound && chunk.state == value(ChunkState::Reused));
    if (empty) return !chunk.ciphertextIdentity.has_value() && !chunk.ciphertextStorageKey.has_value();
    if (!chunk.ciphertextIdentity.has_value() || chunk.ciphertextIdentity->empty()) return false;
    if (!chunk.ciphertextStorageKey.has_value() ||
        !inRange(chunk.ciphertextStorageKey->size(), 1, kAttachmentStorageKeyMaxBytes)) {
        return false;
    }
    if (direction == kAttachmentOutbound) {
        return chunk.state == value(ChunkState::Encrypted) || chunk.state == value(ChunkState::Uploaded);
    }
    return chunk.state >= value(ChunkState::Downloaded) && chunk.state <= value(ChunkState::Assembled);
}

// The first step of every transition.
std::optional<Status> checkTransferTarget(const AttachmentTransfer& transfer, const std::string& transferId,
                                          std::uint64_t generation) {
    if (transferId.empty() || generation == 0) return Status::InvalidCommand;
    if (!transfer.isValid()) return Status::InvalidTransfer;
    if (transfer.transferId != transferId) return Status::TransferMismatch;
    if (transfer.generation != generation) return Status::GenerationMismatch;
    return std::nullopt;
}

bool sameBytes(const SensitiveBytes& a, const SensitiveBytes& b) {
    return std::ranges::equal(a.bytes(), b.bytes());
}

bool carriesNothing(const AttachmentTransferAdvanceCommand& command) {
    return !command.source.has_value() && !command.attachmentId.has_value() && command.opaqueCryptoRecord.empty();
}

bool payloadFits(Payload payload, const AttachmentTransferAdvanceCommand& command) {
    switch (payload) {
    case Payload::Source:
        return command.source.has_value() && isValidStoredBlob(*command.source) && !command.attachmentId.has_value() &&
               command.opaqueCryptoRecord.empty();
    case Payload::Material:
        return !command.source.has_value() && command.attachmentId.has_value() &&
               inRange(command.opaqueCryptoRecord.size(), 1, kAttachmentCryptoRecordMaxBytes);
    case Payload::Nothing:
        return carriesNothing(command);
    }
    return false;
}

bool everyChunkIn(const AttachmentTransfer& transfer, ChunkState state) {
    return std::ranges::all_of(transfer.chunks,
                               [&](const AttachmentTransferChunk& chunk) { return chunk.state == value(state); });
}

Status adoptReuse(AttachmentTransfer& transfer, const AttachmentTransferAdvanceCommand& command) {
    if (!carriesNothing(command)) return Status::InvalidCommand;
    if (transfer.direction != kAttachmentOutbound) return Status::NotAllowed;
    if (transfer.state == value(State::Uploaded)) {
        return everyChunkIn(transfer, ChunkState::Reused) ? Status::AlreadyApplied : Status::Conflict;
    }
    if (transfer.state != value(State::MaterialReady)) return Status::NotAllowed;
    if (!everyChunkIn(transfer, ChunkState::Pending)) return Status::NotAllowed;
    for (AttachmentTransferChunk& chunk : transfer.chunks) chunk.state = value(ChunkState::Reused);
    transfer.state = value(State::Uploaded);
    return Status::Applied;
}

}  // namespace

bool isValidStoredBlob(const AttachmentStoredBlob& blob) {
    return inRange(blob.storageKey.size(), 1, kAttachmentStorageKeyMaxBytes) &&
           inRange(blob.contentIdentity.size(), 1, kAttachmentIdentityMaxBytes) && blob.byteLength >= 1 &&
           blob.byteLength <= kAttachmentSourceMaxBytes;
}

int chunkStateLevel(std::uint32_t chunkState) {
    switch (static_cast<ChunkState>(chunkState)) {
    case ChunkState::Pending:
        return 0;
    case ChunkState::Encrypted:
    case ChunkState::Downloaded:
        return 1;
    case ChunkState::Uploaded:
    case ChunkState::Authenticated:
        return 2;
    case ChunkState::Assembled:
        return 3;
    default:
        return -1;
    }
}

// The invariant:
// 1. transferId non-empty, generation non-zero, chunkCount in 1..8192, exactly chunkCount chunks.
// 2. State fits the direction: outbound 0..7 or 12..15, inbound 8..15.
// 3. retryPending exactly in state 13, retryState present exactly when retryPending.
// 4. State 13: a non-empty error code and a retry state that is a working state of the direction
//    (outbound 0..7, inbound 8..11). State 14: a non-empty error code. Otherwise no error code.
// 5. A present source is a valid stored blob; metadata at most 16384 bytes; crypto record at most
//    16457 bytes.
// 6. Inbound: no source, no metadata; unless in 14 or 15, an attachment id and a crypto record.
// 7. Outbound: attachment id exactly with a crypto record, and either needs a source. By the
//    effective state (the retry state in 13): 0 metadata only; 1 source and metadata, no record;
//    2..7 and 12 source and record; 14 and 15 no metadata.
// 8. Chunk i has index i. Pending (and outbound Reused) chunks carry neither identity nor key;
//    every other chunk has a non-empty identity, a key of 1..512 bytes and a state of its
//    direction (outbound 1..2, inbound 3..5).
bool AttachmentTransfer::isValid() const {
    if (transferId.empty() || generation == 0) return false;
    if (chunkCount < 1 || chunkCount > kAttachmentMaxChunkCount || chunks.size() != chunkCount) return false;
    if (!stateFitsDirection(direction, state)) return false;
    if (!failureFieldsValid(*this)) return false;
    if (source.has_value() && !isValidStoredBlob(*source)) return false;
    if (applicationMetadata.has_value() && applicationMetadata->size() > kAttachmentMetadataMaxBytes) return false;
    if (opaqueCryptoRecord.size() > kAttachmentCryptoRecordMaxBytes) return false;
    if (!(direction == kAttachmentInbound ? inboundContentValid(*this) : outboundContentValid(*this))) return false;
    for (std::uint32_t i = 0; i < chunkCount; ++i) {
        if (chunks[i].chunkIndex != i || !chunkValid(direction, chunks[i])) return false;
    }
    return true;
}

bool AttachmentTransfer::operator==(const AttachmentTransfer& other) const {
    return transferId == other.transferId && direction == other.direction && state == other.state &&
           generation == other.generation && chunkCount == other.chunkCount && retryPending == other.retryPending &&
           retryState == other.retryState && lastErrorCode == other.lastErrorCode &&
           applicationMetadata == other.applicationMetadata && attachmentId == other.attachmentId &&
           sameBytes(opaqueCryptoRecord, other.opaqueCryptoRecord) && source == other.source && chunks == other.chunks;
}

std::optional<AttachmentTransfer> createTransfer(std::string transferId, std::uint64_t generation,
                                                 std::uint32_t chunkCount, std::uint32_t direction,
                                                 std::uint32_t initialState) {
    if (transferId.empty() || generation == 0 || chunkCount < 1 || chunkCount > kAttachmentMaxChunkCount) {
        return std::nullopt;
    }
    AttachmentTransfer transfer;
    transfer.transferId = std::move(transferId);
    transfer.direction = direction;
    transfer.state = initialState;
    transfer.generation = generation;
    transfer.chunkCount = chunkCount;
    transfer.chunks.resize(chunkCount);
    for (std::uint32_t i = 0; i < chunkCount; ++i) transfer.chunks[i].chunkIndex = i;
    return transfer;
}

std::optional<AttachmentTransfer> createOutboundTransfer(std::string transferId, std::uint64_t generation,
                                                         std::uint32_t chunkCount,
                                                         std::vector<std::uint8_t> applicationMetadata) {
    if (applicationMetadata.size() > kAttachmentMetadataMaxBytes) return std::nullopt;
    auto transfer = createTransfer(std::move(transferId), generation, chunkCount, kAttachmentOutbound,
                                   value(State::AwaitingSource));
    if (transfer) transfer->applicationMetadata = std::move(applicationMetadata);
    return transfer;
}

std::optional<AttachmentTransfer> createInboundTransfer(std::string transferId, std::uint64_t generation,
                                                        std::uint32_t chunkCount, const AttachmentId& attachmentId,
                                                        SensitiveBytes opaqueCryptoRecord) {
    if (opaqueCryptoRecord.empty() || opaqueCryptoRecord.size() > kAttachmentCryptoRecordMaxBytes) {
        return std::nullopt;
    }
    auto transfer = createTransfer(std::move(transferId), generation, chunkCount, kAttachmentInbound,
                                   value(State::AwaitingDownload));
    if (transfer) {
        transfer->attachmentId = attachmentId;
        transfer->opaqueCryptoRecord = std::move(opaqueCryptoRecord);
    }
    return transfer;
}

AttachmentTransferTransitionStatus advanceTransfer(AttachmentTransfer& transfer,
                                                   const AttachmentTransferAdvanceCommand& command) {
    if (auto refused = checkTransferTarget(transfer, command.transferId, command.generation)) return *refused;
    if (command.step == numberOf(AttachmentTransferStep::AdoptReuse)) {
        return adoptReuse(transfer, command);
    }
    const auto rule = transferStepRule(command.step);
    if (!rule || rule->direction != transfer.direction) return Status::NotAllowed;
    if (!payloadFits(rule->payload, command)) return Status::InvalidCommand;

    if (transfer.state == value(rule->to)) {
        switch (rule->payload) {
        case Payload::Source:
            return transfer.source == command.source ? Status::AlreadyApplied : Status::Conflict;
        case Payload::Material:
            return transfer.attachmentId == command.attachmentId &&
                           sameBytes(transfer.opaqueCryptoRecord, command.opaqueCryptoRecord)
                       ? Status::AlreadyApplied
                       : Status::Conflict;
        case Payload::Nothing:
            return Status::AlreadyApplied;
        }
    }
    if (transfer.state != value(rule->from)) return Status::NotAllowed;
    const bool belowGate = std::ranges::any_of(transfer.chunks, [&](const AttachmentTransferChunk& chunk) {
        return chunkStateLevel(chunk.state) < rule->gateLevel;
    });
    if (belowGate) return Status::ChunksNotReady;

    // The copies that may fail come first, so a failed allocation changes nothing.
    if (rule->payload == Payload::Source) {
        transfer.source = command.source;
    } else if (rule->payload == Payload::Material) {
        transfer.opaqueCryptoRecord = command.opaqueCryptoRecord;
        transfer.attachmentId = command.attachmentId;
    }
    transfer.state = value(rule->to);
    return Status::Applied;
}

AttachmentTransferTransitionStatus applyTransferChunk(AttachmentTransfer& transfer,
                                                      const AttachmentTransferChunkCommand& command) {
    if (auto refused = checkTransferTarget(transfer, command.transferId, command.generation)) return *refused;
    if (!inRange(command.ciphertextIdentity.size(), 1, kAttachmentIdentityMaxBytes) ||
        !inRange(command.ciphertextStorageKey.size(), 1, kAttachmentStorageKeyMaxBytes) ||
        command.chunkIndex >= transfer.chunkCount) {
        return Status::InvalidCommand;
    }
    const auto rule = chunkStepRule(command.step);
    if (!rule || rule->direction != transfer.direction) return Status::NotAllowed;

    AttachmentTransferChunk& chunk = transfer.chunks[command.chunkIndex];
    if (chunkStateLevel(chunk.state) >= chunkStateLevel(value(rule->to))) {
        const bool same = chunk.ciphertextIdentity == command.ciphertextIdentity &&
                          chunk.ciphertextStorageKey == command.ciphertextStorageKey;
        return same ? Status::AlreadyApplied : Status::Conflict;
    }
    if (transfer.state != value(rule->transferState) || chunk.state != value(rule->from)) return Status::NotAllowed;
    // Authentication and assembly work on the ciphertext that was downloaded, never another.
    if (chunk.ciphertextIdentity.has_value() && *chunk.ciphertextIdentity != command.ciphertextIdentity) {
        return Status::Conflict;
    }
    std::string identity = command.ciphertextIdentity;
    std::string storageKey = command.ciphertextStorageKey;
    chunk.ciphertextIdentity = std::move(identity);
    chunk.ciphertextStorageKey = std::move(storageKey);
    chunk.state = value(rule->to);
    return Status::Applied;
}

AttachmentTransferTransitionStatus failTransferRetryable(AttachmentTransfer& transfer,
                                                         const AttachmentTransferFailureCommand& command) {
    if (auto refused = checkTransferTarget(transfer, command.transferId, command.generation)) return *refused;
    if (command.errorCode.empty()) return Status::InvalidCommand;
    if (transfer.state == value(State::RetryPending)) {
        return transfer.lastErrorCode == command.errorCode ? Status::AlreadyApplied : Status::Conflict;
    }
    if (transfer.state == value(State::Completed) || transfer.state == value(State::TerminalFailed) ||
        transfer.state == value(State::Cancelled)) {
        return Status::NotAllowed;
    }
    transfer.lastErrorCode = command.errorCode;
    transfer.retryState = transfer.state;
    transfer.retryPending = true;
    transfer.state = value(State::RetryPending);
    return Status::Applied;
}

AttachmentTransferTransitionStatus failTransferTerminal(AttachmentTransfer& transfer,
                                                        const AttachmentTransferFailureCommand& command) {
    if (auto refused = checkTransferTarget(transfer, command.transferId, command.generation)) return *refused;
    if (command.errorCode.empty()) return Status::InvalidCommand;
    if (transfer.state == value(State::TerminalFailed)) {
        return transfer.lastErrorCode == command.errorCode ? Status::AlreadyApplied : Status::Conflict;
    }
    // A transfer waiting for its retry may still fail for good.
    if (transfer.state == value(State::Completed) || transfer.state == value(State::Cancelled)) {
        return Status::NotAllowed;
    }
    transfer.lastErrorCode = command.errorCode;
    transfer.state = value(State::TerminalFailed);
    transfer.retryPending = false;
    transfer.retryState.reset();
    transfer.applicationMetadata.reset();
    return Status::Applied;
}

AttachmentTransferTransitionStatus retryTransfer(AttachmentTransfer& transfer, const AttachmentTransferTarget& target) {
    if (auto refused = checkTransferTarget(transfer, target.transferId, target.generation)) return *refused;
    if (transfer.state != value(State::RetryPending) || !transfer.retryPending || !transfer.retryState.has_value()) {
        return Status::NotAllowed;
    }
    transfer.state = *transfer.retryState;
    transfer.retryState.reset();
    transfer.retryPending = false;
    transfer.lastErrorCode.reset();
    return Status::Applied;
}

AttachmentTransferTransitionStatus cancelTransfer(AttachmentTransfer& transfer, const AttachmentTransferTarget& target) {
    if (auto refused = checkTransferTarget(transfer, target.transferId, target.generation)) return *refused;
    switch (static_cast<State>(transfer.state)) {
    case State::Cancelled:
        return Status::AlreadyApplied;
    case State::DescriptorQueued:
    case State::Sent:
    case State::AwaitingDownload:
    case State::Completed:
    case State::TerminalFailed:
        return Status::NotAllowed;
    default:
        break;
    }
    // The source, the attachment id and the crypto record stay with the record.
    transfer.state = value(State::Cancelled);
    transfer.retryPending = false;
    transfer.retryState.reset();
    transfer.lastErrorCode.reset();
    transfer.applicationMetadata.reset();
    return Status::Applied;
}

}  // namespace vesk::runtime
