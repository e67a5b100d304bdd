/*
 * Holds the state machine of an attachment transfer as pure changes to a record in memory; it does
 * no storage or network work itself. A record starts in one of the two create functions, then
 * moves through transfer steps and chunk steps, where some transfer steps wait until the chunks
 * have come far enough. Each transition first checks the ids, the generation and the whole
 * invariant, and a refused one leaves the record as it was. Repeated commands are recognised where
 * the record still shows their effect and are answered AlreadyApplied, or Conflict if their data
 * differs. Failure parks the current state so that a retry can return to it.
 */
#include "attachment/attachment_transfer.h"

#include "core/enum_number.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace vesk::runtime {
namespace {

using TransferState = AttachmentTransferState;
using ChunkState = AttachmentChunkState;
using TransitionStatus = AttachmentTransferTransitionStatus;

// The record keeps its states as plain numbers, which may lie outside the enum, so comparisons are
// made on numbers and isValid has to reject unknown ones.
constexpr std::uint32_t value(TransferState state) { return static_cast<std::uint32_t>(state); }
constexpr std::uint32_t value(ChunkState state) { return static_cast<std::uint32_t>(state); }

// It must also lie below -1, the level chunkStateLevel gives to Reused chunks. With a gate of 0, a
// transfer whose chunks were reused could not get past Uploaded.
constexpr int kNoGate = -2;  // below every level, so every chunk passes

// What an advance command must carry besides its target.
enum class Payload { Nothing, Source, Material };

// One row of the step table: the step moves a transfer of this direction between the two states
// once no chunk is below gateLevel.
struct TransferStepRule {
    std::uint32_t direction;
    TransferState from;
    TransferState to;
    int gateLevel;
    Payload payload;
};

// The rules of steps 0..11; AdoptReuse (12) has its own algorithm.
std::optional<TransferStepRule> transferStepRule(std::int32_t step) {
    constexpr std::uint32_t out = kAttachmentOutbound;
    constexpr std::uint32_t in = kAttachmentInbound;
    switch (static_cast<AttachmentTransferStep>(step)) {
    case AttachmentTransferStep::StoreSource:
        return TransferStepRule{out, TransferState::AwaitingSource, TransferState::SourceStored, kNoGate,
                                Payload::Source};
    // Needs the stored source first, because the invariant allows an outbound crypto record only
    // together with a source.
    case AttachmentTransferStep::CreateMaterial:
        return TransferStepRule{out, TransferState::SourceStored, TransferState::MaterialReady, kNoGate,
                                Payload::Material};
    case AttachmentTransferStep::BeginEncryption:
        return TransferStepRule{out, TransferState::MaterialReady, TransferState::Encrypting, kNoGate,
                                Payload::Nothing};
    case AttachmentTransferStep::BeginUpload:
        // The gate is level 1, so a single Pending chunk, at level 0, holds the whole upload back.
        return TransferStepRule{out, TransferState::Encrypting, TransferState::Uploading,
                                chunkStateLevel(value(ChunkState::Encrypted)), Payload::Nothing};
    case AttachmentTransferStep::FinishUpload:
        return TransferStepRule{out, TransferState::Uploading, TransferState::Uploaded,
                                chunkStateLevel(value(ChunkState::Uploaded)), Payload::Nothing};
    // Has no gate because Uploaded is reached in two ways: through FinishUpload, which has already
    // checked the chunks, or through adoptReuse, whose Reused chunks have level -1 and would fail
    // a gate of 2.
    case AttachmentTransferStep::QueueDescriptor:
        return TransferStepRule{out, TransferState::Uploaded, TransferState::DescriptorQueued, kNoGate,
                                Payload::Nothing};
    case AttachmentTransferStep::MarkSent:
        return TransferStepRule{out, TransferState::DescriptorQueued, TransferState::Sent, kNoGate, Payload::Nothing};
    case AttachmentTransferStep::CompleteOutbound:
        return TransferStepRule{out, TransferState::Sent, TransferState::Completed, kNoGate, Payload::Nothing};
    case AttachmentTransferStep::BeginDownload:
        return TransferStepRule{in, TransferState::AwaitingDownload, TransferState::Downloading, kNoGate,
                                Payload::Nothing};
    case AttachmentTransferStep::BeginAuthentication:
        return TransferStepRule{in, TransferState::Downloading, TransferState::Authenticating,
                                chunkStateLevel(value(ChunkState::Downloaded)), Payload::Nothing};
    case AttachmentTransferStep::BeginAssembly:
        return TransferStepRule{in, TransferState::Authenticating, TransferState::Assembling,
                                chunkStateLevel(value(ChunkState::Authenticated)), Payload::Nothing};
    case AttachmentTransferStep::CompleteInbound:
        return TransferStepRule{in, TransferState::Assembling, TransferState::Completed,
                                chunkStateLevel(value(ChunkState::Assembled)), Payload::Nothing};
    // Unknown step numbers end here and become NotAllowed in advanceTransfer.
    default:
        return std::nullopt;
    }
}

// A chunk moves only while its transfer is in transferState, so the transfer step that opens that
// state has to be applied before the chunk steps.
struct ChunkStepRule {
    std::uint32_t direction;
    TransferState transferState;
    ChunkState from;
    ChunkState to;
};

// No row leads to Reused; adoptReuse alone sets that state, and for all chunks at once.
std::optional<ChunkStepRule> chunkStepRule(std::int32_t step) {
    switch (static_cast<AttachmentChunkStep>(step)) {
    case AttachmentChunkStep::Encrypt:
        return ChunkStepRule{kAttachmentOutbound, TransferState::Encrypting, ChunkState::Pending,
                             ChunkState::Encrypted};
    case AttachmentChunkStep::Upload:
        return ChunkStepRule{kAttachmentOutbound, TransferState::Uploading, ChunkState::Encrypted,
                             ChunkState::Uploaded};
    case AttachmentChunkStep::Download:
        return ChunkStepRule{kAttachmentInbound, TransferState::Downloading, ChunkState::Pending,
                             ChunkState::Downloaded};
    case AttachmentChunkStep::Authenticate:
        return ChunkStepRule{kAttachmentInbound, TransferState::Authenticating, ChunkState::Downloaded,
                             ChunkState::Authenticated};
    case AttachmentChunkStep::Assemble:
        return ChunkStepRule{kAttachmentInbound, TransferState::Assembling, ChunkState::Authenticated,
                             ChunkState::Assembled};
    default:
        return std::nullopt;
    }
}

// Both bounds are inclusive.
bool inRange(std::size_t size, std::size_t minimum, std::size_t maximum) {
    return size >= minimum && size <= maximum;
}

// Working states are those a failure may interrupt and a retry may restore: 0..7 outbound and
// 8..11 inbound. Any direction but outbound is taken as inbound, so the direction must have been
// checked before.
bool isWorkingState(std::uint32_t direction, std::uint32_t state) {
    if (direction == kAttachmentOutbound) return state <= value(TransferState::Sent);
    return state >= value(TransferState::AwaitingDownload) && state <= value(TransferState::Assembling);
}

// States 12..15 are shared by both directions, the rest belong to one: 9 fits an inbound transfer
// and is refused for an outbound one.
bool stateFitsDirection(std::uint32_t direction, std::uint32_t state) {
    if (direction != kAttachmentOutbound && direction != kAttachmentInbound) return false;
    return isWorkingState(direction, state) ||
           (state >= value(TransferState::Completed) && state <= value(TransferState::Cancelled));
}

// The first test makes retryState present in RetryPending, which is what permits the dereference
// further down. A retry state must be a working state, so RetryPending can never point to itself
// or to a finished state. Outside the two failure states even an empty error code is refused,
// since presence alone counts.
bool failureFieldsValid(const AttachmentTransfer& t) {
    const bool retrying = t.state == value(TransferState::RetryPending);
    if (t.retryPending != retrying || t.retryState.has_value() != t.retryPending) return false;
    const bool hasErrorCode = t.lastErrorCode.has_value() && !t.lastErrorCode->empty();
    if (retrying) return hasErrorCode && isWorkingState(t.direction, *t.retryState);
    if (t.state == value(TransferState::TerminalFailed)) return hasErrorCode;
    return !t.lastErrorCode.has_value();
}

// After a terminal failure or a cancel the id and the crypto record may be there or not; in the
// other states both are required.
bool inboundContentValid(const AttachmentTransfer& t) {
    if (t.source.has_value() || t.applicationMetadata.has_value()) return false;
    if (t.state == value(TransferState::TerminalFailed) || t.state == value(TransferState::Cancelled)) return true;
    return t.attachmentId.has_value() && !t.opaqueCryptoRecord.empty();
}

// Must run after failureFieldsValid, as it dereferences retryState in RetryPending. A waiting
// transfer is judged by the state it will return to: state 13 with retry state 1 still needs its
// source and metadata and must have no crypto record.
bool outboundContentValid(const AttachmentTransfer& t) {
    const bool hasRecord = !t.opaqueCryptoRecord.empty();
    if (t.attachmentId.has_value() != hasRecord) return false;
    if (hasRecord && !t.source.has_value()) return false;
    const std::uint32_t effective = t.state == value(TransferState::RetryPending) ? *t.retryState : t.state;
    if (effective == value(TransferState::AwaitingSource)) {
        return !t.source.has_value() && t.applicationMetadata.has_value() && !hasRecord;
    }
    if (effective == value(TransferState::SourceStored)) {
        return t.source.has_value() && t.applicationMetadata.has_value() && !hasRecord;
    }
    // States 0 and 1 have returned already, so this covers 2..7 and 12. Metadata is optional here.
    if (effective <= value(TransferState::Sent) || effective == value(TransferState::Completed)) {
        return t.source.has_value() && hasRecord;
    }
    return !t.applicationMetadata.has_value();  // TerminalFailed and Cancelled
}

// Reused counts as empty for outbound only. An inbound chunk in that state is expected to carry an
// identity and a key, and even with both it fails the range check at the end.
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
std::optional<TransitionStatus> checkTransferTarget(const AttachmentTransfer& transfer, const std::string& transferId,
                                                    std::uint64_t generation) {
    // An empty result means go on. The order decides the answer when several things are wrong: a
    // malformed command comes before a broken record, and that before a wrong id or generation.
    // The isValid call walks over the chunks, so later code may rely on the invariant, including a
    // chunk list that matches chunkCount.
    if (transferId.empty() || generation == 0) return TransitionStatus::InvalidCommand;
    if (!transfer.isValid()) return TransitionStatus::InvalidTransfer;
    if (transfer.transferId != transferId) return TransitionStatus::TransferMismatch;
    if (transfer.generation != generation) return TransitionStatus::GenerationMismatch;
    return std::nullopt;
}

// Contents of different length compare as unequal.
bool sameRecordBytes(const SensitiveBytes& a, const SensitiveBytes& b) {
    return std::ranges::equal(a.bytes(), b.bytes());
}

bool carriesNothing(const AttachmentTransferAdvanceCommand& command) {
    return !command.source.has_value() && !command.attachmentId.has_value() && command.opaqueCryptoRecord.empty();
}

// Surplus data is refused as well as missing data: a StoreSource command that also brings an
// attachment id is an InvalidCommand, so nothing a caller sends is silently dropped.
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

// Would be true for an empty list, but callers have passed isValid, which requires at least one
// chunk.
bool everyChunkIn(const AttachmentTransfer& transfer, ChunkState state) {
    return std::ranges::all_of(transfer.chunks,
                               [&](const AttachmentTransferChunk& chunk) { return chunk.state == value(state); });
}

// Takes an outbound transfer from MaterialReady straight to Uploaded, skipping Encrypting and
// Uploading, because no chunk needs to be produced. It applies to the whole transfer; a mix of
// reused and uploaded chunks cannot come out of it.
TransitionStatus adoptReuse(AttachmentTransfer& transfer, const AttachmentTransferAdvanceCommand& command) {
    if (!carriesNothing(command)) return TransitionStatus::InvalidCommand;
    if (transfer.direction != kAttachmentOutbound) return TransitionStatus::NotAllowed;
    if (transfer.state == value(TransferState::Uploaded)) {
        // Uploaded can also be reached by real uploads. The chunk states tell the two apart: all
        // Reused means this command was applied before, anything else is a Conflict.
        return everyChunkIn(transfer, ChunkState::Reused) ? TransitionStatus::AlreadyApplied
                                                          : TransitionStatus::Conflict;
    }
    if (transfer.state != value(TransferState::MaterialReady)) return TransitionStatus::NotAllowed;
    // The invariant does not tie chunk states to the transfer state, so it has to be checked here.
    // Pending chunks carry neither identity nor key, which is also what a Reused chunk must look
    // like, so changing the state alone keeps the record valid.
    if (!everyChunkIn(transfer, ChunkState::Pending)) return TransitionStatus::NotAllowed;
    for (AttachmentTransferChunk& chunk : transfer.chunks) chunk.state = value(ChunkState::Reused);
    transfer.state = value(TransferState::Uploaded);
    return TransitionStatus::Applied;
}

}  // namespace

// An empty blob is not valid: the key, the identity and the byte length must each be at least 1.
bool isValidStoredBlob(const AttachmentStoredBlob& blob) {
    return inRange(blob.storageKey.size(), 1, kAttachmentStorageKeyMaxBytes) &&
           inRange(blob.contentIdentity.size(), 1, kAttachmentIdentityMaxBytes) && blob.byteLength >= 1 &&
           blob.byteLength <= kAttachmentSourceMaxBytes;
}

// Puts the chunk states of both directions on one scale of progress, so gates and replay checks
// can compare with a plain less-than. Encrypted and Downloaded are both 1, although their state
// numbers differ. Reused and unknown states give -1, below Pending.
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
    // The size comparison is what lets the loop at the end, and applyTransferChunk, index chunks
    // by chunkCount.
    if (chunkCount < 1 || chunkCount > kAttachmentMaxChunkCount || chunks.size() != chunkCount) return false;
    if (!stateFitsDirection(direction, state)) return false;
    // Has to stay before the content check, which reads retryState without testing it.
    if (!failureFieldsValid(*this)) return false;
    if (source.has_value() && !isValidStoredBlob(*source)) return false;
    if (applicationMetadata.has_value() && applicationMetadata->size() > kAttachmentMetadataMaxBytes) return false;
    if (opaqueCryptoRecord.size() > kAttachmentCryptoRecordMaxBytes) return false;
    // The direction is known to be one of the two by now, so not inbound means outbound.
    if (!(direction == kAttachmentInbound ? inboundContentValid(*this) : outboundContentValid(*this))) return false;
    for (std::uint32_t i = 0; i < chunkCount; ++i) {
        if (chunks[i].chunkIndex != i || !chunkValid(direction, chunks[i])) return false;
    }
    return true;
}

// Lists the fields by hand, with the crypto record compared by its bytes. A field added to the
// record must be added here too, or two records that differ only in it would count as equal.
bool AttachmentTransfer::operator==(const AttachmentTransfer& other) const {
    return transferId == other.transferId && direction == other.direction && state == other.state &&
           generation == other.generation && chunkCount == other.chunkCount && retryPending == other.retryPending &&
           retryState == other.retryState && lastErrorCode == other.lastErrorCode &&
           applicationMetadata == other.applicationMetadata && attachmentId == other.attachmentId &&
           sameRecordBytes(opaqueCryptoRecord, other.opaqueCryptoRecord) && source == other.source &&
           chunks == other.chunks;
}

// Builds only the part common to both directions. The result does not yet satisfy the invariant:
// the callers still have to add the metadata, or the attachment id and crypto record. Direction
// and initial state are taken unchecked from them.
std::optional<AttachmentTransfer> createTransfer(std::string transferId, std::uint64_t generation,
                                                 std::uint32_t chunkCount, std::uint32_t direction,
                                                 std::uint32_t initialState) {
    // Checked before the resize, so an excessive count is refused without allocating any chunks.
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
                                   value(TransferState::AwaitingSource));
    // Set even when the vector is empty, because AwaitingSource requires metadata to be present,
    // not to have content.
    if (transfer) transfer->applicationMetadata = std::move(applicationMetadata);
    return transfer;
}

// An inbound transfer starts with its id and crypto record in place, as the invariant demands them
// from the first state on; there is no later step that could supply them.
std::optional<AttachmentTransfer> createInboundTransfer(std::string transferId, std::uint64_t generation,
                                                        std::uint32_t chunkCount, const AttachmentId& attachmentId,
                                                        SensitiveBytes opaqueCryptoRecord) {
    if (opaqueCryptoRecord.empty() || opaqueCryptoRecord.size() > kAttachmentCryptoRecordMaxBytes) {
        return std::nullopt;
    }
    auto transfer = createTransfer(std::move(transferId), generation, chunkCount, kAttachmentInbound,
                                   value(TransferState::AwaitingDownload));
    if (transfer) {
        transfer->attachmentId = attachmentId;
        transfer->opaqueCryptoRecord = std::move(opaqueCryptoRecord);
    }
    return transfer;
}

// Looks up the rule of the step, then checks in turn the direction, the payload, a possible
// replay, the starting state and the chunk gate, and changes the record only after all of these.
AttachmentTransferTransitionStatus advanceTransfer(AttachmentTransfer& transfer,
                                                   const AttachmentTransferAdvanceCommand& command) {
    if (auto refused = checkTransferTarget(transfer, command.transferId, command.generation)) return *refused;
    // Handled before the table lookup, which has no row for this step and would answer NotAllowed.
    if (command.step == numberOf(AttachmentTransferStep::AdoptReuse)) {
        return adoptReuse(transfer, command);
    }
    const auto rule = transferStepRule(command.step);
    if (!rule || rule->direction != transfer.direction) return TransitionStatus::NotAllowed;
    // Comes before the state checks, so a malformed command is InvalidCommand whatever state the
    // transfer is in.
    if (!payloadFits(rule->payload, command)) return TransitionStatus::InvalidCommand;

    // A transfer already in the target state points to a repeated command. StoreSource sent twice
    // with the same blob gives AlreadyApplied, with another blob Conflict. This works only until
    // the next step: once the transfer is in MaterialReady, the same StoreSource is NotAllowed.
    if (transfer.state == value(rule->to)) {
        switch (rule->payload) {
        case Payload::Source:
            return transfer.source == command.source ? TransitionStatus::AlreadyApplied : TransitionStatus::Conflict;
        case Payload::Material:
            return transfer.attachmentId == command.attachmentId &&
                           sameRecordBytes(transfer.opaqueCryptoRecord, command.opaqueCryptoRecord)
                       ? TransitionStatus::AlreadyApplied
                       : TransitionStatus::Conflict;
        case Payload::Nothing:
            // With no payload there is nothing to compare, so FinishUpload gets this answer also
            // when adoptReuse brought the transfer to Uploaded.
            return TransitionStatus::AlreadyApplied;
        }
    }
    // RetryPending is the starting state of no rule, so a failed transfer has to go through
    // retryTransfer before it can advance.
    if (transfer.state != value(rule->from)) return TransitionStatus::NotAllowed;
    // One lagging chunk is enough: levels 1, 1 and 0 against a gate of 1 give ChunksNotReady.
    const bool belowGate = std::ranges::any_of(transfer.chunks, [&](const AttachmentTransferChunk& chunk) {
        return chunkStateLevel(chunk.state) < rule->gateLevel;
    });
    if (belowGate) return TransitionStatus::ChunksNotReady;

    // The copies that may fail come first, so a failed allocation changes nothing.
    if (rule->payload == Payload::Source) {
        transfer.source = command.source;
    } else if (rule->payload == Payload::Material) {
        transfer.opaqueCryptoRecord = command.opaqueCryptoRecord;
        transfer.attachmentId = command.attachmentId;
    }
    transfer.state = value(rule->to);
    return TransitionStatus::Applied;
}

// Moves one chunk by one step. Unlike advanceTransfer it recognises a repeat even after the chunk
// has moved on, because it compares levels and not the exact target state.
AttachmentTransferTransitionStatus applyTransferChunk(AttachmentTransfer& transfer,
                                                      const AttachmentTransferChunkCommand& command) {
    if (auto refused = checkTransferTarget(transfer, command.transferId, command.generation)) return *refused;
    // The index is checked against chunkCount, which isValid has matched with the size of the
    // list, so the access below stays in bounds.
    if (!inRange(command.ciphertextIdentity.size(), 1, kAttachmentIdentityMaxBytes) ||
        !inRange(command.ciphertextStorageKey.size(), 1, kAttachmentStorageKeyMaxBytes) ||
        command.chunkIndex >= transfer.chunkCount) {
        return TransitionStatus::InvalidCommand;
    }
    const auto rule = chunkStepRule(command.step);
    if (!rule || rule->direction != transfer.direction) return TransitionStatus::NotAllowed;

    AttachmentTransferChunk& chunk = transfer.chunks[command.chunkIndex];
    // A Download repeated for a chunk already Authenticated compares level 2 with level 1 and is
    // treated as a replay. This stands before the transfer state check, so a late duplicate is
    // answered even when the transfer has moved on. Reused chunks, at level -1, pass by and are
    // refused below.
    if (chunkStateLevel(chunk.state) >= chunkStateLevel(value(rule->to))) {
        const bool same = chunk.ciphertextIdentity == command.ciphertextIdentity &&
                          chunk.ciphertextStorageKey == command.ciphertextStorageKey;
        return same ? TransitionStatus::AlreadyApplied : TransitionStatus::Conflict;
    }
    // Both states must match: an Upload for a chunk that is still Pending is refused even while
    // the transfer is Uploading.
    if (transfer.state != value(rule->transferState) || chunk.state != value(rule->from)) {
        return TransitionStatus::NotAllowed;
    }
    // Authentication and assembly work on the ciphertext that was downloaded, never another.
    if (chunk.ciphertextIdentity.has_value() && *chunk.ciphertextIdentity != command.ciphertextIdentity) {
        // A Pending chunk has no identity yet, so the first step sets it and later steps must
        // repeat it. The storage key is not held to the earlier value and is replaced below.
        return TransitionStatus::Conflict;
    }
    // Copying may throw, moving a string does not. With both copies made first, a failed
    // allocation cannot leave the chunk with a new identity and an old key.
    std::string identity = command.ciphertextIdentity;
    std::string storageKey = command.ciphertextStorageKey;
    chunk.ciphertextIdentity = std::move(identity);
    chunk.ciphertextStorageKey = std::move(storageKey);
    chunk.state = value(rule->to);
    return TransitionStatus::Applied;
}

// Parks the transfer in RetryPending. The chunks are not touched, so the progress they made is
// still there after the retry.
AttachmentTransferTransitionStatus failTransferRetryable(AttachmentTransfer& transfer,
                                                         const AttachmentTransferFailureCommand& command) {
    if (auto refused = checkTransferTarget(transfer, command.transferId, command.generation)) return *refused;
    if (command.errorCode.empty()) return TransitionStatus::InvalidCommand;
    // The first failure stands: the same code again is AlreadyApplied, another code is a Conflict
    // and does not overwrite it.
    if (transfer.state == value(TransferState::RetryPending)) {
        return transfer.lastErrorCode == command.errorCode ? TransitionStatus::AlreadyApplied
                                                           : TransitionStatus::Conflict;
    }
    if (transfer.state == value(TransferState::Completed) || transfer.state == value(TransferState::TerminalFailed) ||
        transfer.state == value(TransferState::Cancelled)) {
        return TransitionStatus::NotAllowed;
    }
    // The string copy can throw and therefore comes first. The current state must be saved before
    // it is overwritten: a failure in Uploading (4) leaves state 13 with retry state 4.
    transfer.lastErrorCode = command.errorCode;
    transfer.retryState = transfer.state;
    transfer.retryPending = true;
    transfer.state = value(TransferState::RetryPending);
    return TransitionStatus::Applied;
}

AttachmentTransferTransitionStatus failTransferTerminal(AttachmentTransfer& transfer,
                                                        const AttachmentTransferFailureCommand& command) {
    if (auto refused = checkTransferTarget(transfer, command.transferId, command.generation)) return *refused;
    if (command.errorCode.empty()) return TransitionStatus::InvalidCommand;
    if (transfer.state == value(TransferState::TerminalFailed)) {
        return transfer.lastErrorCode == command.errorCode ? TransitionStatus::AlreadyApplied
                                                           : TransitionStatus::Conflict;
    }
    // A transfer waiting for its retry may still fail for good.
    if (transfer.state == value(TransferState::Completed) || transfer.state == value(TransferState::Cancelled)) {
        return TransitionStatus::NotAllowed;
    }
    // Replaces the code of an earlier retryable failure, if there was one.
    transfer.lastErrorCode = command.errorCode;
    transfer.state = value(TransferState::TerminalFailed);
    // The retry fields may be set only in RetryPending, and an outbound transfer in TerminalFailed
    // must have no metadata. Leaving any of them would make isValid fail, and each later
    // transition would then answer InvalidTransfer.
    transfer.retryPending = false;
    transfer.retryState.reset();
    transfer.applicationMetadata.reset();
    return TransitionStatus::Applied;
}

// Not repeatable like the other transitions: success erases the trace of the failure, so a second
// call finds a working state and answers NotAllowed.
AttachmentTransferTransitionStatus retryTransfer(AttachmentTransfer& transfer, const AttachmentTransferTarget& target) {
    if (auto refused = checkTransferTarget(transfer, target.transferId, target.generation)) return *refused;
    if (transfer.state != value(TransferState::RetryPending) || !transfer.retryPending ||
        !transfer.retryState.has_value()) {
        return TransitionStatus::NotAllowed;
    }
    // Reads the saved state before clearing it. The error code has to go as well, because a
    // working state must not carry one.
    transfer.state = *transfer.retryState;
    transfer.retryState.reset();
    transfer.retryPending = false;
    transfer.lastErrorCode.reset();
    return TransitionStatus::Applied;
}

AttachmentTransferTransitionStatus cancelTransfer(AttachmentTransfer& transfer, const AttachmentTransferTarget& target) {
    if (auto refused = checkTransferTarget(transfer, target.transferId, target.generation)) return *refused;
    // RetryPending falls to the default branch and can be cancelled, as can the working states not
    // listed here. A repeated cancel is AlreadyApplied.
    switch (static_cast<TransferState>(transfer.state)) {
    case TransferState::Cancelled:
        return TransitionStatus::AlreadyApplied;
    case TransferState::DescriptorQueued:
    case TransferState::Sent:
    case TransferState::AwaitingDownload:
    case TransferState::Completed:
    case TransferState::TerminalFailed:
        return TransitionStatus::NotAllowed;
    default:
        break;
    }
    // The source, the attachment id and the crypto record stay with the record.
    transfer.state = value(TransferState::Cancelled);
    // Clears what the invariant forbids in Cancelled: the retry fields, the error code and, for
    // outbound transfers, the metadata.
    transfer.retryPending = false;
    transfer.retryState.reset();
    transfer.lastErrorCode.reset();
    transfer.applicationMetadata.reset();
    return TransitionStatus::Applied;
}

}  // namespace vesk::runtime
