/*
 * Builds transfers in a requested state by sending the transfer model its own commands instead of
 * setting fields, and stores them through the store's row code. outboundTransfer and
 * inboundTransfer each create a fresh transfer and walk a fixed path, one state per round, until
 * the state matches. Where a phase works on chunks, the chunk commands run before the step that
 * closes it. A refused command throws std::logic_error, so a fixture never hands out a half-walked
 * transfer. Only insertTransfer touches the database.
 */
#include "transfer_store_support.h"

#include "attachment/attachment_transfer.h"

#include "store/attachment_transfer_rows.h"
#include "store/store_transaction_forms.h"
#include "store/store_state.h"

#include <functional>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using TransferState = AttachmentTransferState;
using TransitionStatus = AttachmentTransferTransitionStatus;

// AlreadyApplied throws as well: a step that changed nothing would mean the walk is out of order.
void require(TransitionStatus status, const char* what) {
    if (status != TransitionStatus::Applied) {
        throw std::logic_error(std::string("transfer fixture step refused: ") + what);
    }
}

// Id and generation come from the transfer itself, so the command targets it by construction.
// Steps that carry a payload add their fields to the returned command before applying it.
AttachmentTransferAdvanceCommand advanceCommand(const AttachmentTransfer& transfer, AttachmentTransferStep step) {
    AttachmentTransferAdvanceCommand command;
    command.transferId = transfer.transferId;
    command.generation = transfer.generation;
    command.step = static_cast<std::int32_t>(step);
    return command;
}

void step(AttachmentTransfer& transfer, AttachmentTransferStep advance) {
    require(advanceTransfer(transfer, advanceCommand(transfer, advance)), "advance");
}

// The ciphertext identity depends on the index alone, so chunk 1 is "cipher-1" in every step. The
// storage key also ends in the step's number, as in "chunks/t/1." followed by that number.
void everyChunk(AttachmentTransfer& transfer, AttachmentChunkStep chunkStep) {
    for (std::uint32_t i = 0; i < transfer.chunkCount; ++i) {
        AttachmentTransferChunkCommand command;
        command.transferId = transfer.transferId;
        command.generation = transfer.generation;
        command.step = static_cast<std::int32_t>(chunkStep);
        command.chunkIndex = i;
        command.ciphertextIdentity = "cipher-" + std::to_string(i);
        command.ciphertextStorageKey = "chunks/" + transfer.transferId + "/" + std::to_string(i) + "." +
                                       std::to_string(static_cast<int>(chunkStep));
        require(applyTransferChunk(transfer, command), "chunk");
    }
}

AttachmentTransferFailureCommand failureCommand(const AttachmentTransfer& transfer, std::string code) {
    return AttachmentTransferFailureCommand{transfer.transferId, transfer.generation, std::move(code)};
}

}  // namespace

// The digit is not checked; pass 0-9 or a-f to keep the result in the hexadecimal form described
// in the header.
std::string contentIdentity(char digit) {
    return std::string(64, digit);
}

AttachmentId attachmentIdFilled(std::uint8_t fill) {
    AttachmentId id{};
    id.fill(fill);
    return id;
}

// idFill takes effect only from MaterialReady onwards, because earlier states are returned before
// the attachment id is set.
AttachmentTransfer outboundTransfer(const std::string& transferId, TransferState state, std::uint8_t idFill) {
    AttachmentTransfer transfer = *createOutboundTransfer(transferId, kGeneration, kChunks, {0x01, 0x02});
    // These three states are reached by a single command on the new transfer, so they return
    // before the walk and carry no source or material.
    switch (state) {
    case TransferState::Cancelled:
        require(cancelTransfer(transfer, {transferId, kGeneration}), "cancel");
        return transfer;
    case TransferState::TerminalFailed:
        require(failTransferTerminal(transfer, failureCommand(transfer, "source_unreadable")), "fail");
        return transfer;
    case TransferState::RetryPending:
        require(failTransferRetryable(transfer, failureCommand(transfer, "storage_busy")), "fail");
        return transfer;
    default:
        break;
    }
    const TransferState path[] = {TransferState::SourceStored, TransferState::MaterialReady,
                                  TransferState::Encrypting,   TransferState::Uploading,
                                  TransferState::Uploaded,     TransferState::DescriptorQueued,
                                  TransferState::Sent,         TransferState::Completed};
    for (const TransferState next : path) {
        // Checked before each step: AwaitingSource takes none, MaterialReady takes two, and
        // Completed runs through all eight entries and ends the loop by itself.
        if (transfer.state == stateNumber(state)) {
            break;
        }
        switch (next) {
        case TransferState::SourceStored: {
            auto command = advanceCommand(transfer, AttachmentTransferStep::StoreSource);
            command.source = AttachmentStoredBlob{"sources/" + transferId, contentIdentity('a'), 300000};
            require(advanceTransfer(transfer, command), "source");
            break;
        }
        case TransferState::MaterialReady: {
            auto command = advanceCommand(transfer, AttachmentTransferStep::CreateMaterial);
            command.attachmentId = attachmentIdFilled(idFill);
            command.opaqueCryptoRecord = SensitiveBytes(std::vector<std::uint8_t>(48, 0x5C));
            require(advanceTransfer(transfer, command), "material");
            break;
        }
        case TransferState::Encrypting:
            step(transfer, AttachmentTransferStep::BeginEncryption);
            break;
        case TransferState::Uploading:
            // Both chunks are encrypted before the upload begins, so an Uploading transfer has
            // ciphertext for each of them but no uploads yet.
            everyChunk(transfer, AttachmentChunkStep::Encrypt);
            step(transfer, AttachmentTransferStep::BeginUpload);
            break;
        case TransferState::Uploaded:
            everyChunk(transfer, AttachmentChunkStep::Upload);
            step(transfer, AttachmentTransferStep::FinishUpload);
            break;
        case TransferState::DescriptorQueued:
            step(transfer, AttachmentTransferStep::QueueDescriptor);
            break;
        case TransferState::Sent:
            step(transfer, AttachmentTransferStep::MarkSent);
            break;
        // Completed is the one path entry without its own case.
        default:
            step(transfer, AttachmentTransferStep::CompleteOutbound);
            break;
        }
    }
    // A state off the path, such as Downloading, never matches in the loop; the walk runs on to
    // Completed and is rejected here.
    if (transfer.state != stateNumber(state)) {
        throw std::logic_error("no outbound fixture for that state");
    }
    return transfer;
}

// Unlike an upload, a download gets its attachment id and crypto record at creation, so no step on
// the path supplies them.
AttachmentTransfer inboundTransfer(const std::string& transferId, TransferState state) {
    AttachmentTransfer transfer = *createInboundTransfer(transferId, kGeneration, kChunks, attachmentIdFilled(0x1B),
                                                         SensitiveBytes(std::vector<std::uint8_t>(40, 0x3D)));
    // The lambdas capture the transfer by reference, so every entry advances the same object that
    // is returned at the end.
    const std::pair<TransferState, std::function<void()>> path[] = {
        {TransferState::Downloading, [&] { step(transfer, AttachmentTransferStep::BeginDownload); }},
        {TransferState::Authenticating,
         [&] {
             everyChunk(transfer, AttachmentChunkStep::Download);
             step(transfer, AttachmentTransferStep::BeginAuthentication);
         }},
        {TransferState::Assembling,
         [&] {
             everyChunk(transfer, AttachmentChunkStep::Authenticate);
             step(transfer, AttachmentTransferStep::BeginAssembly);
         }},
        {TransferState::Completed,
         [&] {
             everyChunk(transfer, AttachmentChunkStep::Assemble);
             step(transfer, AttachmentTransferStep::CompleteInbound);
         }},
    };
    for (const auto& [next, walk] : path) {
        // For Authenticating, two entries run: BeginDownload, then the chunk downloads with
        // BeginAuthentication. The third check stops the walk.
        if (transfer.state == stateNumber(state)) {
            break;
        }
        walk();
    }
    // Cancelled, failed and retry states have no route here and end in this exception.
    if (transfer.state != stateNumber(state)) {
        throw std::logic_error("no inbound fixture for that state");
    }
    return transfer;
}

bool insertTransfer(SqliteRuntimeStore& store, const AttachmentTransfer& transfer) {
    StoreState& state = store.state();
    // Held until return, so begin, write and commit or rollback are one unit for everyone who
    // takes this lock.
    std::lock_guard lock(state.storeLock);
    if (!executeFixed(state.connection, kBeginImmediateSql)) {
        return false;
    }
    // The commit is tried only if the row was written. Either failure rolls back, because SQLite
    // refuses a new BEGIN while a transaction is still open on the connection.
    if (!writeAttachmentTransferRow(state.connection, transfer, true) || !executeFixed(state.connection, kCommitSql)) {
        executeFixed(state.connection, kRollbackSql);
        return false;
    }
    return true;
}

}  // namespace vesk::runtime::testing
