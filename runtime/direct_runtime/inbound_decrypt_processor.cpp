/*
 * Drives one envelope from its stored record to a single answer. process serialises the calls,
 * processLocked reloads the record, compares it with the request and branches on its state, and
 * decrypt runs the crypto step. During that step the crypto code calls back into
 * InboundProjectionCommit, which turns the plaintext into a store record inside the open
 * transaction and notes what it recorded. Afterwards decrypt maps the outcome: close and fail make
 * a refusal permanent, other errors leave the stored record alone, and success goes on to
 * acknowledge. The order commit, prekey successor, acknowledgement matters, because a call that
 * stops between two of them is resumed from the processed state.
 */
#include "direct_runtime/inbound_decrypt_processor.h"

#include "core/enum_number.h"
#include "core/sensitive_bytes.h"
#include "core/text_values.h"
#include "crypto/direct/direct_operations.h"
#include "message/message_content.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::runtime {
namespace {

using DecryptStatus = InboundDecryptStatus;
using CryptoStatus = DirectSessionCryptoStatus;
using Transition = InboundDeliveryTransition;

// The crypto outcome carries binding and core results as plain numbers, so the enum values
// compared against them are converted once here.
constexpr std::uint32_t kDecryptTransientBindingStatus = numberOf(SessionIdentityStatus::failed);
constexpr std::uint32_t kMissingSessionOutcome = numberOf(crypto::DirectDecryptStatus::kStateUnusable);
constexpr std::uint32_t kAuthenticationOutcome = numberOf(crypto::DirectDecryptStatus::kAuthenticationFailed);
constexpr std::uint32_t kTooFarAheadOutcome = numberOf(crypto::DirectDecryptStatus::kTooFarAhead);

InboundDecryptResult inboundDecryptAnswer(DecryptStatus status, std::string reason = {}, std::int32_t cryptoCode = 0) {
    InboundDecryptResult result;
    result.status = status;
    result.reason = std::move(reason);
    result.cryptoCode = cryptoCode;
    return result;
}

// The sign is tested before the cast: -1 would otherwise become 18446744073709551615 and could
// equal a huge expected value.
bool generationIs(std::int64_t generation, std::uint64_t expected) {
    return generation >= 0 && static_cast<std::uint64_t>(generation) == expected;
}

// Callers pass the stored record, not the request's copy, because the two generations may differ
// when acceptOtherGeneration is set.
std::uint64_t generationOf(const InboundEnvelopeRecord& envelope) {
    return static_cast<std::uint64_t>(envelope.generation);
}

// Compares the parsed times rather than the text, so a mere difference in spelling is not taken
// for another envelope.
bool sameReceivedAt(std::string_view a, std::string_view b) { return parseUtcTimestamp(a) == parseUtcTimestamp(b); }

// Two absent contexts match; one present and one absent do not, so neither optional is
// dereferenced while empty.
bool sameCryptoContext(const std::optional<InboundCryptoContext>& a, const std::optional<InboundCryptoContext>& b) {
    if (!a || !b) return !a && !b;
    return a->senderUserNumber == b->senderUserNumber && a->senderIdentityPublicKey == b->senderIdentityPublicKey &&
           a->senderSignedPrekeyPublic == b->senderSignedPrekeyPublic &&
           a->senderSignedPrekeySignature == b->senderSignedPrekeySignature &&
           a->senderCryptoVersion == b->senderCryptoVersion;
}

// Identity, addressing, ciphertext, session key, crypto context and route must agree in every
// case. A single difference makes the caller answer requestMismatch without changing the store.
bool matchesStored(const InboundDecryptRequest& request, const InboundEnvelopeRecord& stored) {
    const InboundEnvelopeRecord& seen = request.envelope;
    const bool same = seen.envelopeId == stored.envelopeId && seen.conversationId == stored.conversationId &&
                      seen.senderUserId == stored.senderUserId && seen.senderDeviceId == stored.senderDeviceId &&
                      seen.recipientUserId == stored.recipientUserId &&
                      seen.recipientDeviceId == stored.recipientDeviceId && seen.ciphertext == stored.ciphertext &&
                      seen.ciphertextFormat == stored.ciphertextFormat &&
                      sameReceivedAt(seen.receivedAt, stored.receivedAt) && seen.sessionKey == stored.sessionKey &&
                      seen.messageId == stored.messageId && sameCryptoContext(seen.cryptoContext, stored.cryptoContext) &&
                      seen.route == stored.route;
    if (!same) return false;
    // acceptOtherGeneration waives only the resume cursor and the generation. For example, a
    // request seen at generation 3 still matches a record now at 4, provided all fields above are
    // equal.
    return request.acceptOtherGeneration ||
           (seen.resumeCursor == stored.resumeCursor && seen.generation == stored.generation);
}

// Whether an establish context can only be meant for this envelope.
bool establishContextFits(const InboundEstablishContext& context, const InboundEnvelopeRecord& stored) {
    // Only the two device ids are compared with the envelope. The keys and the signature are
    // checked for presence alone, and a bundle version or one-time prekey id of 0 counts as not
    // set.
    return parseDecimalInt64(context.localUserNumber) && context.localDeviceId == stored.recipientDeviceId &&
           context.senderDeviceId == stored.senderDeviceId && !context.localIdentityPublicKey.empty() &&
           !context.localSignedPrekeyPublicKey.empty() && !context.localIdentityPrivateKey.empty() &&
           !context.localSignedPrekeyPrivateKey.empty() && !context.localOneTimePrekeyPrivateKey.empty() &&
           !context.senderUserNumber.empty() && !context.senderIdentityPublicKey.empty() &&
           !context.senderSignedPrekeyPublic.empty() && !context.senderSignedPrekeySignature.empty() &&
           context.bundleVersion != 0 && context.localOneTimePrekeyId != 0;
}

std::string decryptTextOf(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The establish request of the stored envelope; its private key copies are wiped with it.
struct EstablishCall {
    InboundEstablishRequest request;
    // Runs when the establish branch of decrypt is left, by exception as well. It wipes this copy
    // only; the caller's context is const here and keeps its own key texts.
    ~EstablishCall() {
        wipeText(request.localIdentityPrivateKey);
        wipeText(request.localSignedPrekeyPrivateKey);
        wipeText(request.localOneTimePrekeyPrivateKey);
    }
};

void fillEstablish(InboundEstablishRequest& request, const InboundEstablishContext& context,
                   const InboundEnvelopeRecord& stored) {
    // Assigns through the base type, so every context field is copied in one step and the fields
    // the request adds are set from the stored envelope below.
    static_cast<InboundEstablishContext&>(request) = context;
    // Dereferencing is allowed because processLocked enters decrypt only when the stored session
    // key is present.
    request.sessionKey = decryptTextOf(*stored.sessionKey);
    request.receivedAt = stored.receivedAt;
    request.envelope = stored.ciphertext;
}

// Keeps a refusal by the store apart from a failure: refused ends as a terminal fail, failed
// leaves the envelope for another attempt. Any other status, conflict included, counts as failed.
PlaintextCommit plaintextCommitOf(InboundOutcomeStatus status) {
    switch (status) {
        case InboundOutcomeStatus::committed:
            return PlaintextCommit::accepted;
        case InboundOutcomeStatus::rejected:
            return PlaintextCommit::refused;
        default:
            return PlaintextCommit::failed;
    }
}

// The commit port of one decryption: the plaintext becomes an attachment descriptor, a message
// projection or an unsupported content record of the envelope, as the transaction's one step.
class InboundProjectionCommit final : public LiveCandidateDecryptCommitPort {
public:
    // The importer may be null, in which case commitPlaintext goes straight to decoding message
    // content.
    InboundProjectionCommit(std::string envelopeId, std::uint64_t generation, InboundDeliveryStorePort& store,
                            AuthenticatedAttachmentDescriptorImporterPort* importer)
        : envelopeId_(std::move(envelopeId)), generation_(generation), store_(store), importer_(importer) {}

    // Passed through from the store so that it can be compared with the storage the crypto handle
    // is bound to; both must be the same object for one transaction to cover both writes.
    const void* storageIdentity() const override { return store_.storageIdentity(); }
    bool beginTransaction(std::string_view sessionKey) override { return store_.beginTransaction(sessionKey); }
    PlaintextCommit commitPlaintext(const DirectMessageIds& ids, std::span<const std::uint8_t> plaintext) override;
    // Files the consumption under the envelope id, the same key decrypt and processLocked later
    // hand to planOneTimePrekeySuccessor.
    bool consumeOneTimePrekey(std::uint32_t prekeyId) override {
        return store_.recordOneTimePrekeyConsumption(envelopeId_, prekeyId);
    }
    bool commitTransaction() override { return store_.commitTransaction(); }
    void rollbackTransaction() override { store_.rollbackTransaction(); }

    bool descriptorRecorded() const { return descriptorRecorded_; }
    bool messageRecorded() const { return messageRecorded_; }

private:
    // Keeps the raw plaintext with a code saying why it could not be projected. A committed record
    // counts as a recorded message, so decrypt reports projectionCommitted and does not hand the
    // plaintext out.
    InboundOutcomeStatus recordUnsupported(std::span<const std::uint8_t> plaintext, std::string_view code) {
        const InboundOutcomeStatus status = store_.recordUnsupportedMessageContent(envelopeId_, plaintext, code);
        messageRecorded_ = status == InboundOutcomeStatus::committed;
        return status;
    }

    std::string envelopeId_;
    std::uint64_t generation_;
    InboundDeliveryStorePort& store_;
    AuthenticatedAttachmentDescriptorImporterPort* importer_;
    // Both flags are set while the transaction is still open and are not reset by a rollback. They
    // mean something only once the crypto outcome is none, which is when decrypt reads them.
    bool descriptorRecorded_ = false;
    bool messageRecorded_ = false;
};

// Offers the plaintext to the importer first. Only kNotDescriptor falls through to message
// decoding, so one plaintext yields either a descriptor or a message record, never both.
PlaintextCommit InboundProjectionCommit::commitPlaintext(const DirectMessageIds& ids,
                                                         std::span<const std::uint8_t> plaintext) {
    if (importer_ != nullptr) {
        const std::string_view body(reinterpret_cast<const char*>(plaintext.data()), plaintext.size());
        AttachmentDescriptorImportResult imported = importer_->importDescriptor(envelopeId_, generation_, body);
        const SensitiveBytes metadata(std::move(imported.applicationMetadata));  // wiped as it goes
        switch (imported.status) {
            case AttachmentDescriptorImportStatus::kImported: {
                // An import reported as done but carrying no transfer leaves nothing to record, so
                // it counts as a failure and not as a refusal of the content.
                if (!imported.transfer) return PlaintextCommit::failed;
                const InboundOutcomeStatus status =
                    store_.recordInboundAttachmentDescriptor(envelopeId_, ids, *imported.transfer, metadata.bytes());
                descriptorRecorded_ = status == InboundOutcomeStatus::committed;
                return plaintextCommitOf(status);
            }
            // A malformed descriptor is refused outright. Falling through here would let its raw
            // text be decoded and stored as an ordinary message.
            case AttachmentDescriptorImportStatus::kInvalid:
                return PlaintextCommit::refused;
            case AttachmentDescriptorImportStatus::kNotDescriptor:
                break;
            default:
                return PlaintextCommit::failed;
        }
    }
    MessageContentDecodeResult decoded = decodeMessageContent(ids.conversationId, ids.clientMessageId, plaintext);
    // Starts as failed, so decoded content that is missing and a failed decode both end there
    // without a branch of their own. The cases below break instead of returning, because the wipe
    // after the switch must run for each of them.
    PlaintextCommit inboundDecryptAnswer = PlaintextCommit::failed;
    switch (decoded.status) {
        case MessageContentDecodeStatus::container:
        case MessageContentDecodeStatus::plainBody: {
            if (!decoded.content) break;
            InboundOutcomeStatus status = store_.commitInboundProjection(envelopeId_, ids, *decoded.content);
            // The projection clashes with what the store holds, so the plaintext is kept as an
            // unsupported record in the same transaction. If that is committed the result is
            // accepted, and the advanced session state is not lost to the conflict.
            if (status == InboundOutcomeStatus::conflict) {
                status = recordUnsupported(plaintext, "message_projection_conflict");
            }
            messageRecorded_ = status == InboundOutcomeStatus::committed;
            inboundDecryptAnswer = plaintextCommitOf(status);
            break;
        }
        // Content the decoder rejects was still authenticated, so it is recorded with its reason
        // and the step can succeed. The envelope then becomes processed and is acknowledged rather
        // than failed.
        case MessageContentDecodeStatus::rejected:
            inboundDecryptAnswer = plaintextCommitOf(recordUnsupported(
                plaintext, decoded.reason.empty() ? std::string_view("message_content_rejected") : decoded.reason));
            break;
        // The ids do not form a usable context for the content, so no record is written and the
        // whole step is refused.
        case MessageContentDecodeStatus::invalidContext:
            inboundDecryptAnswer = PlaintextCommit::refused;
            break;
        case MessageContentDecodeStatus::failed:
            break;
    }
    // Comes after the store calls above, which still read the body.
    if (decoded.content) wipeText(decoded.content->body);
    return inboundDecryptAnswer;
}

}  // namespace

// Holding the mutex through the acknowledgement means a second call for the same envelope loads
// what the first one left behind, for instance a processed record, and does not decrypt it again.
InboundDecryptResult InboundDecryptProcessor::process(const InboundDecryptRequest& request) {
    const std::lock_guard lock(mutex_);
    return processLocked(request);
}

InboundDecryptResult InboundDecryptProcessor::processLocked(const InboundDecryptRequest& request) {
    if (!request.acceptOtherGeneration && !generationIs(request.envelope.generation, request.expectedGeneration)) {
        return inboundDecryptAnswer(DecryptStatus::staleGeneration, "stale_generation");
    }
    InboundEnvelopeLoadResult load = store_.loadInboundEnvelope(request.envelope.envelopeId);
    if (load.status == RecordLoadStatus::none) {
        return inboundDecryptAnswer(DecryptStatus::requestMismatch, "inbound_envelope_not_found");
    }
    // A found status without a record is treated like a failed load, so the dereference below
    // always has an envelope.
    if (load.status != RecordLoadStatus::found || !load.envelope) {
        return inboundDecryptAnswer(DecryptStatus::loadFailed,
                                    load.reason.empty() ? std::string("inbound_state_load_failed") : load.reason);
    }
    const InboundEnvelopeRecord& stored = *load.envelope;
    // From here on the stored record supplies the ciphertext, ids and generation; the request adds
    // only its route, establish context and acknowledgement context.
    if (!matchesStored(request, stored)) {
        return inboundDecryptAnswer(DecryptStatus::requestMismatch, "inbound_envelope_identity_mismatch");
    }
    if (!request.acceptOtherGeneration && !generationIs(stored.generation, request.expectedGeneration)) {
        return inboundDecryptAnswer(DecryptStatus::staleGeneration, "stale_generation");
    }
    // Closed and failed are final: the answer repeats the recorded error code, or a general one
    // when none was kept, and nothing is written or sent.
    switch (stored.state) {
        case InboundEnvelopeState::closed:
            return inboundDecryptAnswer(DecryptStatus::closed, isPresentNonEmpty(stored.lastErrorCode)
                                                                   ? *stored.lastErrorCode
                                                                   : "session_identity_blocked");
        case InboundEnvelopeState::failed:
            return inboundDecryptAnswer(DecryptStatus::failed, isPresentNonEmpty(stored.lastErrorCode)
                                                                   ? *stored.lastErrorCode
                                                                   : "invalid_inbound_payload");
        case InboundEnvelopeState::processed: {
            if (!stored.deliveryAckPending) return inboundDecryptAnswer(DecryptStatus::alreadyAcknowledged);
            if (lifecycle_ != nullptr) {
                // An earlier call may have committed the envelope and then stopped at the
                // successor, so the plan is asked for again. The acknowledgement is withheld until
                // it is done.
                const OneTimePrekeySuccessorResult plan = lifecycle_->planOneTimePrekeySuccessor(stored.envelopeId);
                if (plan.status != OneTimePrekeySuccessorStatus::done) {
                    return inboundDecryptAnswer(DecryptStatus::successorFailed, plan.reason);
                }
            }
            return acknowledge(request, stored, true, inboundDecryptAnswer(DecryptStatus::acknowledgedNow));
        }
        case InboundEnvelopeState::received:
            // decrypt relies on both values. A received record lacking either one, like an unknown
            // state, falls out of the switch and is answered as a mismatch with the store
            // unchanged.
            if (stored.sessionKey && !stored.ciphertext.empty()) return decrypt(request, stored);
            break;
    }
    return inboundDecryptAnswer(DecryptStatus::requestMismatch, "invalid_envelope_state");
}

InboundDecryptResult InboundDecryptProcessor::decrypt(const InboundDecryptRequest& request,
                                                      const InboundEnvelopeRecord& stored) {
    // The route must agree with the presence of an establish context. A disagreement ends the
    // envelope through fail, before any crypto call, while an unknown route is only answered and
    // leaves the record as it is.
    switch (request.route) {
        case InboundEnvelopeRoute::live:
            if (request.establishContext) return fail(stored, "inbound_live_route_mismatch", 0);
            break;
        case InboundEnvelopeRoute::establish:
            if (!request.establishContext || !establishContextFits(*request.establishContext, stored)) {
                return fail(stored, "inbound_establish_route_mismatch", 0);
            }
            break;
        default:
            return inboundDecryptAnswer(DecryptStatus::requestMismatch, "unknown_inbound_crypto_route");
    }
    const bool establish = request.route == InboundEnvelopeRoute::establish;
    InboundProjectionCommit commit(stored.envelopeId, generationOf(stored), store_, importer_);
    DirectDecryptOutcome outcome;
    if (establish) {
        // The narrow scope matters: the private key copies are wiped as soon as the crypto call
        // returns, before any store write or network send below.
        EstablishCall call;
        fillEstablish(call.request, *request.establishContext, stored);
        outcome = crypto_.establishInbound(call.request, commit);
    } else {
        // An envelope without a message id of its own is decrypted under its envelope id.
        outcome = crypto_.decryptLive({decryptTextOf(*stored.sessionKey),
                                       stored.messageId.value_or(stored.envelopeId), stored.receivedAt,
                                       stored.ciphertext},
                                      commit);
    }
    SensitiveBytes plaintext(std::move(outcome.plaintext));  // wiped unless handed out
    const std::int32_t code = outcome.cryptoCode;
    // Cases that return are decided here. Those that break, including success, go on to the two
    // checks after the switch, which look at the core's own result.
    switch (outcome.status) {
        case CryptoStatus::sessionBusy:
            return inboundDecryptAnswer(DecryptStatus::busy, "crypto_busy", code);
        case CryptoStatus::sessionIdentityBlocked:
            return close(stored, "session_identity_blocked", code);
        case CryptoStatus::sessionIdentityValidationFailed:
            // Only the failed binding status is passing and falls through to a retryable answer.
            // Any other value is a real refusal and closes the envelope for good.
            if (outcome.bindingStatus != kDecryptTransientBindingStatus) {
                return close(stored, "session_identity_blocked", code);
            }
            break;
        case CryptoStatus::establishSessionConflict:
            return close(stored, "establish_session_conflict", code);
        case CryptoStatus::cryptoInputRejected:
            // A reason given by the crypto step wins. Without one, the core's number decides:
            // kAuthenticationFailed gives inbound_authentication_rejected, everything else
            // invalid_or_replayed_inbound_payload.
            if (!outcome.reason.empty()) return fail(stored, outcome.reason, code);
            return fail(stored,
                        outcome.cryptoOutcome == kAuthenticationOutcome ? "inbound_authentication_rejected"
                                                                        : "invalid_or_replayed_inbound_payload",
                        code);
        case CryptoStatus::cryptoProjectionRejected:
            return fail(stored, "authenticated_projection_rejected", code);
        // No state is written here, unlike the refusals above: the envelope can be decrypted again
        // once the store accepts the commit.
        case CryptoStatus::cryptoOutcomeCommitFailed:
            return inboundDecryptAnswer(DecryptStatus::commitFailed, "crypto_projection_commit_failed", code);
        default:
            break;
    }
    // Must come before the general check below, which would answer retryable. On the live route an
    // unusable session is terminal; on an establish the same core result stays retryable.
    if (!establish && outcome.cryptoOutcome == kMissingSessionOutcome) {
        return fail(stored, "missing_live_session", code);
    }
    if (outcome.status != CryptoStatus::none) {
        // Both reasons leave the envelope received. A message too far ahead gets its own reason,
        // since it may succeed after the ones before it have been processed.
        return inboundDecryptAnswer(
            DecryptStatus::decryptRetryable,
            outcome.cryptoOutcome == kTooFarAheadOutcome ? "retryable_out_of_order" : "crypto_failed", code);
    }

    // Past this point the plaintext's record and the session state are committed, so later
    // failures must not suggest that the message was lost; each one carries projectionCommitted
    // along.
    InboundDecryptResult done = inboundDecryptAnswer(DecryptStatus::processed, {}, code);
    done.projectionCommitted = commit.messageRecorded();
    // A copy is handed out only if neither kind of record was written; otherwise the plaintext
    // ends with this call.
    if (!commit.descriptorRecorded() && !commit.messageRecorded()) {
        done.plaintext.assign(plaintext.bytes().begin(), plaintext.bytes().end());
    }
    if (establish) {
        // The envelope is already processed at this point, but without a lifecycle its consumed
        // prekey cannot be followed up, so the call stops before acknowledging.
        if (lifecycle_ == nullptr) {
            InboundDecryptResult failure =
                inboundDecryptAnswer(DecryptStatus::successorFailed, "one_time_prekey_lifecycle_unavailable");
            failure.projectionCommitted = done.projectionCommitted;
            return failure;
        }
        const OneTimePrekeySuccessorResult plan = lifecycle_->planOneTimePrekeySuccessor(stored.envelopeId);
        // Returning here leaves the acknowledgement owed. The next call finds the envelope
        // processed and takes up the plan again without decrypting.
        if (plan.status != OneTimePrekeySuccessorStatus::done) {
            InboundDecryptResult failure = inboundDecryptAnswer(DecryptStatus::successorFailed, plan.reason);
            failure.projectionCommitted = done.projectionCommitted;
            return failure;
        }
        done.successorReplaced = plan.replaced;
    }
    // The record still shows the state loaded before decryption. That is enough, because
    // acknowledge reads only its ids and generation.
    return acknowledge(request, stored, false, std::move(done));
}

// Takes the answer prepared for success and returns it only when the transport accepted the
// acknowledgement and the store cleared the pending mark. Otherwise a new answer is built that
// keeps nothing of it but projectionCommitted.
InboundDecryptResult InboundDecryptProcessor::acknowledge(const InboundDecryptRequest& request,
                                                          const InboundEnvelopeRecord& stored, bool repeated,
                                                          InboundDecryptResult done) {
    // repeated is true when the envelope was already processed before this call, and false
    // straight after a decryption.
    const DeliveryAckRequest ack{stored.envelopeId, stored.conversationId, stored.recipientUserId,
                                 stored.recipientDeviceId, repeated, stored.messageId, request.ackContext};
    const DeliveryAckResult sent = transport_.sendDeliveryAck(ack);
    DecryptStatus failure = DecryptStatus::ackFailed;
    switch (sent.status) {
        case DeliveryAckStatus::delivered:
        // An acknowledgement that got through earlier counts as delivered. This settles the case
        // where a former call sent it but could not record that.
        case DeliveryAckStatus::deliveredBefore: {
            const Transition cleared = store_.clearDeliveryAckPending(stored.envelopeId, generationOf(stored));
            // alreadyApplied is as good as applied: the mark is gone either way.
            if (cleared == Transition::applied || cleared == Transition::alreadyApplied) return done;
            InboundDecryptResult unrecorded =
                inboundDecryptAnswer(DecryptStatus::ackRecordFailed, "delivery_ack_state_persist_failed");
            unrecorded.projectionCommitted = done.projectionCommitted;
            return unrecorded;
        }
        // The two failures differ only in the answer. Neither touches the store, so the
        // acknowledgement stays owed.
        case DeliveryAckStatus::retryable:
            failure = DecryptStatus::ackRetryable;
            break;
        default:
            break;
    }
    InboundDecryptResult failed =
        inboundDecryptAnswer(failure, isPresentNonEmpty(sent.reason) ? *sent.reason : "ack_failed");
    failed.projectionCommitted = done.projectionCommitted;
    return failed;
}

// Answers closed only when the store holds that state; if the write fails, closeFailed tells the
// caller that the block was not recorded. The code goes to the store first and is moved into the
// answer afterwards.
InboundDecryptResult InboundDecryptProcessor::close(const InboundEnvelopeRecord& stored, std::string code,
                                                    std::int32_t cryptoCode) {
    const Transition closed = store_.closeInboundEnvelope(stored.envelopeId, generationOf(stored), code);
    if (closed == Transition::applied || closed == Transition::alreadyApplied) {
        return inboundDecryptAnswer(DecryptStatus::closed, std::move(code), cryptoCode);
    }
    return inboundDecryptAnswer(DecryptStatus::closeFailed, "security_block_state_persist_failed", cryptoCode);
}

// Follows the same rule as close for input that can never succeed: failed is answered only after
// the terminal state is stored, otherwise failRecordFailed, with the crypto code kept in both.
InboundDecryptResult InboundDecryptProcessor::fail(const InboundEnvelopeRecord& stored, std::string code,
                                                   std::int32_t cryptoCode) {
    const Transition failed = store_.failInboundEnvelopeTerminal(stored.envelopeId, generationOf(stored), code);
    if (failed == Transition::applied || failed == Transition::alreadyApplied) {
        return inboundDecryptAnswer(DecryptStatus::failed, std::move(code), cryptoCode);
    }
    return inboundDecryptAnswer(DecryptStatus::failRecordFailed, "terminal_inbound_state_persist_failed", cryptoCode);
}

}  // namespace vesk::runtime
