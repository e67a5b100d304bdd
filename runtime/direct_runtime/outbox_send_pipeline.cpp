/*
 * Drives one entry through encryption while two versions of it exist. encryptEntry changes the
 * caller's entry, and PreparedOutboxCommit holds a copy that receives the ciphertext inside the
 * crypto's transaction and is what the store saves. On success send overwrites the caller's entry
 * with the stored copy; on failure the caller's entry carries the new state and error code. A
 * passing failure is not written to the store, while a lasting one goes through recordFailedEntry.
 * An entry that arrives already failed skips encryption and goes straight to that step.
 */
#include "direct_runtime/outbox_send_pipeline.h"

#include "core/enum_number.h"
#include "core/sensitive_bytes.h"

#include <string>
#include <string_view>
#include <utility>

namespace vesk::runtime {
namespace {

using CryptoStatus = DirectSessionCryptoStatus;

// What encrypting the entry came to, before the failure is recorded.
enum class EncryptAnswer : std::uint32_t {
    prepared = 0,
    // Leaves the entry waiting for retry just as passingFailure does, but stays separate so that
    // send can report commitFailed instead of retryLater.
    commitFailed = 1,
    passingFailure = 2,
    terminalFailure = 3,
    notSendable = 4,
};

// The one binding status that makes a failed identity validation worth retrying; with any other,
// encryptEntry fails the entry for good.
constexpr std::uint32_t kSendTransientBindingStatus = numberOf(SessionIdentityStatus::failed);

bool sendEntryInState(const OutboxEntry& entry, OutboxEntryState state) { return entry.state == numberOf(state); }

// The reason name of a crypto status as an outbox error code.
std::string sendStatusReason(CryptoStatus status) {
    switch (status) {
        case CryptoStatus::none:
            return "none";
        case CryptoStatus::sessionBusy:
            return "session_busy";
        case CryptoStatus::sessionIdentityBlocked:
            return "session_identity_blocked";
        case CryptoStatus::sessionIdentityValidationFailed:
            return "session_identity_validation_failed";
        case CryptoStatus::establishSessionConflict:
            return "establish_session_conflict";
        case CryptoStatus::cryptoInputRejected:
            return "crypto_input_rejected";
        case CryptoStatus::cryptoProjectionRejected:
            return "crypto_projection_rejected";
        case CryptoStatus::cryptoOutcomeCommitFailed:
            return "crypto_outcome_commit_failed";
        case CryptoStatus::cryptoFailed:
            break;
    }
    // Also reached by a status value outside the listed cases, so the error code is never empty.
    return "crypto_failed";
}

void waitForRetry(OutboxEntry& entry, std::string code) {
    entry.state = numberOf(OutboxEntryState::kRetryWaiting);
    entry.retryPending = true;
    entry.lastErrorCode = std::move(code);
}

// Leaves the exact shape recordFailedEntry demands: failed state, no ciphertext, no pending retry
// and an error code. A change to one of the two needs the same change in the other.
void failForGood(OutboxEntry& entry, std::string code) {
    entry.state = numberOf(OutboxEntryState::kFailed);
    entry.retryPending = false;
    entry.ciphertext.clear();
    entry.lastErrorCode = std::move(code);
}

// Runs twice in a successful send: on the commit port's copy before it is stored, and on the
// caller's entry once encryptOutbound has returned.
void takeCiphertext(OutboxEntry& entry, std::vector<std::uint8_t> ciphertext) {
    entry.ciphertext = std::move(ciphertext);
    entry.state = numberOf(OutboxEntryState::kPrepared);
    entry.retryPending = false;
    entry.lastErrorCode.reset();
}

// The commit port of one send: a copy of the caller's entry takes the ciphertext and is stored as
// the transaction's one step.
class PreparedOutboxCommit final : public ExistingSessionSendCommitPort {
public:
    PreparedOutboxCommit(const PreparedOutboxEntry& entry, OutboxPreparedStorePort& store)
        : entry_(entry), store_(store) {}

    const void* storageIdentity() const override { return store_.storageIdentity(); }
    bool beginTransaction(std::string_view sessionKey) override { return store_.beginTransaction(sessionKey); }
    bool commitEncrypted(std::span<const std::uint8_t> ciphertext) override {
        // The order matters: take fills the copy first, and an empty ciphertext makes it return
        // false before the store is called.
        return take(ciphertext) && store_.savePreparedOutbox(entry_);
    }
    bool commitEncryptedEstablished(std::span<const std::uint8_t> ciphertext) override {
        return take(ciphertext) && store_.savePreparedOutboxEstablished(entry_);
    }
    bool commitTransaction() override { return store_.commitTransaction(); }
    void rollbackTransaction() override { store_.rollbackTransaction(); }

    // Matches the stored entry only after a successful encryptOutbound. Before a commit step it is
    // the entry as it came in, and after a rollback it can hold a prepared state that was not
    // kept.
    const PreparedOutboxEntry& entry() const { return entry_; }

private:
    bool take(std::span<const std::uint8_t> ciphertext) {
        takeCiphertext(entry_, std::vector<std::uint8_t>(ciphertext.begin(), ciphertext.end()));
        return sendEntryInState(entry_, OutboxEntryState::kPrepared) && !entry_.ciphertext.empty();
    }

    PreparedOutboxEntry entry_;
    OutboxPreparedStorePort& store_;
};

EncryptAnswer encryptEntry(DirectSessionCrypto& crypto, PreparedOutboxEntry& entry, const OutboxSendRequest& request,
                           PreparedOutboxCommit& commit) {
    // All of this is tested before the first change, which is why notSendable leaves the entry
    // untouched. Empty ids are refused separately, because an empty request id would otherwise
    // match an empty id in the entry.
    if ((!sendEntryInState(entry, OutboxEntryState::kQueued) &&
         !sendEntryInState(entry, OutboxEntryState::kRetryWaiting)) ||
        request.conversationId.empty() || request.clientMessageId.empty() ||
        request.conversationId != entry.conversationId || request.clientMessageId != entry.clientMessageId) {
        return EncryptAnswer::notSendable;
    }
    // An in-memory state only: each return below replaces it with prepared, waiting for retry or
    // failed. The old ciphertext goes too, so a failed attempt cannot leave bytes from an earlier
    // one behind.
    entry.state = numberOf(OutboxEntryState::kEncrypting);
    entry.ciphertext.clear();
    if (!entry.sessionKey) {
        waitForRetry(entry, "missing_session_key");
        return EncryptAnswer::passingFailure;
    }
    OutboundEncryptRequest encrypt{std::string(entry.sessionKey->begin(), entry.sessionKey->end()),
                                   request.conversationId, request.clientMessageId, request.contextText,
                                   request.plaintext};
    DirectEncryptOutcome outcome = crypto.encryptOutbound(encrypt, commit);
    // Has to follow encryptOutbound, because the move takes the plaintext out of the request that
    // call reads.
    const SensitiveBytes plaintextCopy(std::move(encrypt.plaintext));  // wiped as the attempt ends

    // Two outcomes are final: a blocked identity, and a failed validation whose binding status is
    // not the transient one. For example, sessionIdentityValidationFailed with bindingStatus equal
    // to SessionIdentityStatus::failed skips this branch and waits for retry, while the same
    // status with another binding status ends in kFailed; both store
    // "session_identity_validation_failed" as the error code.
    const bool refusedIdentity = outcome.status == CryptoStatus::sessionIdentityBlocked ||
                                 (outcome.status == CryptoStatus::sessionIdentityValidationFailed &&
                                  outcome.bindingStatus != kSendTransientBindingStatus);
    if (refusedIdentity) {
        failForGood(entry, sendStatusReason(outcome.status));
        return EncryptAnswer::terminalFailure;
    }
    if (outcome.status == CryptoStatus::cryptoOutcomeCommitFailed) {
        waitForRetry(entry, sendStatusReason(outcome.status));
        return EncryptAnswer::commitFailed;
    }
    // A status of none without ciphertext is not a success; it falls through to the retry below.
    if (outcome.status == CryptoStatus::none && !outcome.ciphertext.empty()) {
        takeCiphertext(entry, std::move(outcome.ciphertext));
        return EncryptAnswer::prepared;
    }
    waitForRetry(entry, sendStatusReason(outcome.status));
    return EncryptAnswer::passingFailure;
}

// Stores an entry that failed for good: 0 when stored, 1 when it is not such an entry, 2 when
// the store refused.
OutboxSendResult recordFailedEntry(OutboxPreparedStorePort& store, const OutboxEntry& entry) {
    // The store is asked only when all four conditions hold. An entry of another shape and a
    // refusal by the store both come back as failedUnrecorded.
    const bool failedForGood = sendEntryInState(entry, OutboxEntryState::kFailed) && entry.ciphertext.empty() &&
                               !entry.retryPending && entry.lastErrorCode.has_value();
    if (failedForGood && store.failOutboxEntry(entry)) {
        return OutboxSendResult::failedRecorded;
    }
    return OutboxSendResult::failedUnrecorded;
}

}  // namespace

OutboxSendResult OutboxSendPipeline::send(PreparedOutboxEntry& entry, const OutboxSendRequest& request) {
    // Lets a caller repeat a failure write that did not succeed: the entry is still kFailed after
    // failedUnrecorded, so sending it again retries just the store step.
    if (sendEntryInState(entry, OutboxEntryState::kFailed)) {
        return recordFailedEntry(store_, entry);
    }
    PreparedOutboxCommit commit(entry, store_);
    switch (encryptEntry(crypto_, entry, request, commit)) {
        case EncryptAnswer::prepared:
            entry = commit.entry();
            return OutboxSendResult::prepared;
        case EncryptAnswer::passingFailure:
            return OutboxSendResult::retryLater;
        case EncryptAnswer::terminalFailure:
            return recordFailedEntry(store_, entry);
        case EncryptAnswer::notSendable:
            return OutboxSendResult::notSendable;
        case EncryptAnswer::commitFailed:
            // The commit port's copy is dropped with its ciphertext, and the caller's entry is
            // already waiting for retry, so a later send encrypts afresh.
            break;
    }
    return OutboxSendResult::commitFailed;
}

}  // namespace vesk::runtime
