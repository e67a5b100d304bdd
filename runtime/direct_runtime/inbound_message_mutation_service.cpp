#include "direct_runtime/inbound_message_mutation_service.h"

#include "core/enum_number.h"
#include "core/sensitive_bytes.h"
#include "crypto/mutation_record.h"
#include "ports/runtime_read_model_records.h"

#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vesk::runtime {
namespace {

using MutationStatus = InboundMutationStatus;
using ApplyStatus = MessageMutationApplyStatus;
using CryptoStatus = DirectSessionCryptoStatus;

InboundMutationResult mutationAnswer(MutationStatus status, std::string reason = {}) {
    InboundMutationResult result;
    result.status = status;
    result.reason = std::move(reason);
    return result;
}

bool commandTextHasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The record kind a command expects: 1 revoke, 2 edit, 0 (which no record carries) otherwise.
std::int32_t expectedRecordKind(std::int32_t kind) {
    if (kind == numberOf(MessageMutationKind::revoke)) return crypto::kMutationRevoke;
    if (kind == numberOf(MessageMutationKind::edit)) return crypto::kMutationEdit;
    return 0;
}

// The decoded record, released (its body wiped) on every way out.
class DecodedRecord {
public:
    explicit DecodedRecord(const crypto::MutationRecordDecodeRequest& request)
        : value_(crypto::mutationRecordDecode(&request)) {}
    ~DecodedRecord() { crypto::mutationRecordDecodedFree(&value_); }
    DecodedRecord(const DecodedRecord&) = delete;
    DecodedRecord& operator=(const DecodedRecord&) = delete;

    const crypto::MutationRecordDecoded& value() const { return value_; }

private:
    crypto::MutationRecordDecoded value_;
};

// The commit port of one decryptAndApply: checks the decrypted record against the command and
// applies it with the cursor advance as the decrypt transaction's one step.
class MutationCommit final : public LiveCandidateDecryptCommitPort {
public:
    MutationCommit(const MessageMutationCommand& command, const MutationResumePosition& position,
                   AuthenticatedMessageMutationStorePort& store)
        : command_(command), position_(position), store_(store) {}

    const void* storageIdentity() const override { return store_.storageIdentity(); }
    bool beginTransaction(std::string_view sessionKey) override { return store_.beginTransaction(sessionKey); }
    PlaintextCommit commitPlaintext(const DirectMessageIds& ids, std::span<const std::uint8_t> plaintext) override;
    bool consumeOneTimePrekey(std::uint32_t) override { return false; }
    bool commitTransaction() override { return store_.commitTransaction(); }
    void rollbackTransaction() override { store_.rollbackTransaction(); }

    const std::optional<InboundMutationResult>& recorded() const { return recorded_; }
    const std::string& reason() const { return reason_; }

private:
    PlaintextCommit refuse(std::string reason, PlaintextCommit mutationAnswer = PlaintextCommit::refused) {
        reason_ = std::move(reason);
        return mutationAnswer;
    }

    MessageMutationCommand command_;
    MutationResumePosition position_;
    AuthenticatedMessageMutationStorePort& store_;
    std::optional<InboundMutationResult> recorded_;
    std::string reason_;
};

PlaintextCommit MutationCommit::commitPlaintext(const DirectMessageIds& ids, std::span<const std::uint8_t> plaintext) {
    if (ids.conversationId != command_.conversationId || ids.clientMessageId != command_.mutationId ||
        plaintext.empty()) {
        return refuse("message_mutation_context_mismatch");
    }
    // The decoder takes NUL-terminated ids and a signed revision: anything those cannot carry
    // exactly is a record that cannot match.
    if (commandTextHasNul(command_.conversationId) || commandTextHasNul(command_.messageId) ||
        commandTextHasNul(command_.mutationId) ||
        command_.expectedRevision > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        return refuse("message_mutation_plaintext_rejected");
    }
    const crypto::MutationRecordDecodeRequest request{plaintext.data(),
                                                      plaintext.size(),
                                                      expectedRecordKind(command_.kind),
                                                      command_.conversationId.c_str(),
                                                      command_.messageId.c_str(),
                                                      command_.mutationId.c_str(),
                                                      static_cast<std::int32_t>(command_.expectedRevision)};
    MessageMutationCommand decoded = command_;
    {
        const DecodedRecord record(request);
        if (record.value().status != crypto::kMutationRecordOk) {
            return record.value().status == crypto::kMutationRecordOutOfMemory
                       ? refuse("message_mutation_plaintext_allocation_failed", PlaintextCommit::failed)
                       : refuse("message_mutation_plaintext_rejected");
        }
        if (record.value().bodyLength > 0) {
            const std::uint8_t* body = record.value().body;
            decoded.replacementPlaintext.replace(std::vector<std::uint8_t>(body, body + record.value().bodyLength));
        }
    }
    const MessageMutationApplyResult stored = store_.advanceMutationResumeCursor(decoded, position_);
    recorded_ = inboundMutationResultOf(stored);
    switch (stored.status) {
        case ApplyStatus::storageFailure:
            return refuse(stored.reason, PlaintextCommit::failed);
        case ApplyStatus::staleGeneration:
        case ApplyStatus::invalid:
        case ApplyStatus::conflict:
            return refuse(stored.reason);
        case ApplyStatus::applied:
        case ApplyStatus::pending:
        case ApplyStatus::duplicate:
        case ApplyStatus::superseded:
            break;
    }
    return PlaintextCommit::accepted;
}

// The service's status for a decrypt that did not end in a recorded result.
MutationStatus failedDecryptStatus(CryptoStatus status) {
    switch (status) {
        case CryptoStatus::cryptoInputRejected:
        case CryptoStatus::cryptoProjectionRejected:
            return MutationStatus::refused;
        case CryptoStatus::sessionIdentityBlocked:
            return MutationStatus::identityBlocked;
        case CryptoStatus::cryptoOutcomeCommitFailed:
            return MutationStatus::storageFailure;
        default:
            return MutationStatus::decryptFailed;
    }
}

}  // namespace

InboundMutationResult inboundMutationResultOf(const MessageMutationApplyResult& stored) {
    InboundMutationResult result;
    switch (stored.status) {
        case ApplyStatus::applied:
            result.status = MutationStatus::applied;
            break;
        case ApplyStatus::pending:
            result.status = MutationStatus::pending;
            break;
        case ApplyStatus::duplicate:
            result.status = MutationStatus::duplicate;
            break;
        case ApplyStatus::superseded:
            result.status = MutationStatus::superseded;
            break;
        case ApplyStatus::staleGeneration:
            result.status = MutationStatus::staleGeneration;
            break;
        case ApplyStatus::invalid:
            result.status = MutationStatus::invalid;
            break;
        case ApplyStatus::conflict:
            result.status = MutationStatus::conflict;
            break;
        default:
            result.status = MutationStatus::storageFailure;
            break;
    }
    result.revision = stored.revision;
    result.targetShown = stored.targetShown;
    result.reason = stored.reason;
    return result;
}

InboundMutationResult InboundMessageMutationService::hideLocalMessage(const MessageMutationCommand& command,
                                                                      const MutationResumePosition& position) {
    // A hide carries no signature or encryption: only the person's own action, synced from another
    // of their devices, may remove a message from their view.
    if (command.kind == numberOf(MessageMutationKind::hide) &&
        command.authorDirection != numberOf(ProjectionDirection::outgoing)) {
        return mutationAnswer(MutationStatus::refused, "message_hide_actor_rejected");
    }
    return inboundMutationResultOf(store_.hideLocalMessage(command, position));
}

InboundMutationResult InboundMessageMutationService::decryptAndApply(const AuthenticatedMutationRequest& request) {
    if (request.command.kind == numberOf(MessageMutationKind::hide) || request.sessionKey.empty() ||
        request.envelope.empty() || request.position.recipientUserId.empty() ||
        request.position.recipientDeviceId.empty() || request.position.resumeCursor.empty()) {
        return mutationAnswer(MutationStatus::invalid, "invalid_authenticated_message_mutation");
    }
    // The author is the session's, never the record's word: the session that carries a revoke or
    // an edit is named by the sender's device and this one, and decryptLive takes the record only
    // when that session's binding to the peer's device holds. Sessions are made with the peer's
    // devices alone, so such a record is the peer's; a service naming the person as its actor
    // must not revoke or edit the person's own messages with it.
    MessageMutationCommand command = request.command;
    command.authorDirection = numberOf(ProjectionDirection::incoming);
    switch (store_.loadMessageMutationReplay(command, request.position)) {
        case MessageMutationReplayStatus::covered:
            return mutationAnswer(MutationStatus::duplicate);
        case MessageMutationReplayStatus::conflict:
            return mutationAnswer(MutationStatus::conflict, "message_mutation_replay_conflict");
        case MessageMutationReplayStatus::failed:
            return mutationAnswer(MutationStatus::storageFailure, "message_mutation_replay_read_failed");
        case MessageMutationReplayStatus::notCovered:
            break;
    }
    MutationCommit commit(command, request.position, store_);
    DirectDecryptOutcome outcome =
        crypto_.decryptLive({request.sessionKey, command.mutationId, command.mutatedAt, request.envelope}, commit);
    const SensitiveBytes plaintext(std::move(outcome.plaintext));  // wiped as the call ends

    if (outcome.status != CryptoStatus::none || !commit.recorded()) {
        InboundMutationResult failure = mutationAnswer(
            outcome.status == CryptoStatus::none ? MutationStatus::decryptFailed : failedDecryptStatus(outcome.status),
            commit.reason().empty() ? std::string("message_mutation_crypto_failed") : commit.reason());
        failure.cryptoCode = outcome.cryptoCode;
        return failure;
    }
    InboundMutationResult result = *commit.recorded();
    result.cryptoCode = outcome.cryptoCode;
    return result;
}

}  // namespace vesk::runtime
