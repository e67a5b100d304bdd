/*
 * Opens sessions from inbound messages, decrypts on existing sessions and encrypts for them, tying
 * each core operation to the caller's commit port. The three paths share one order: take the
 * remote device's lock, mark the session as in flight, check identity and binding, open the port's
 * transaction, run the core, then commit. Refusals found before the transaction opens just return
 * an answer; after that, each return has either committed or rolled back. Plaintext and ciphertext
 * are handed out only after the commit succeeded.
 */
#include "direct_runtime/direct_session_crypto.h"

#include "core/enum_number.h"
#include "crypto/direct/direct_operations.h"
#include "crypto/wipe.h"
#include "crypto_engine/direct_results.h"

#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace vesk::runtime {
namespace {

using CryptoStatus = DirectSessionCryptoStatus;

// A decrypt that rests on the store's or provider's passing failure; the pipelines retry it.
constexpr std::uint32_t kCryptoTransientBindingStatus = numberOf(SessionIdentityStatus::failed);
// The core's code and decrypt status of a header that does not parse.
constexpr std::int32_t kContextCode = numberOf(crypto::DirectCode::kInvalidInput);
constexpr std::uint32_t kContextOutcome = numberOf(crypto::DirectDecryptStatus::kRejected);

// Pairs an error text of the core with the short reason reported for it in the outcome.
struct EstablishReason {
    const char* coreError;
    const char* reason;
};
// These texts are compared whole by establishReason, so they have to equal the core's messages
// exactly; a message reworded on one side only would yield an empty reason.
constexpr EstablishReason kEstablishReasons[] = {
    {"public direct inbound establish one-time prekey mismatch", "inbound_establish_opk_mismatch"},
    {"public direct inbound establish derivation rejected", "inbound_establish_derivation_rejected"},
    {"public direct inbound establish local keypair mismatch", "inbound_establish_local_keypair_mismatch"},
    {"public direct inbound establish decrypt failed", "inbound_establish_decrypt_rejected"},
    {"public direct inbound establish payload invalid", "inbound_establish_payload_invalid"},
};

// An answer with only its status set; the callers add the codes and outcomes known at their point,
// and the rest keep their defaults.
DirectDecryptOutcome decryptAnswer(CryptoStatus status) {
    DirectDecryptOutcome outcome;
    outcome.status = status;
    return outcome;
}

// Status 2 for the refusals of the identity (missing, changed, revoked, new device), 3 else;
// a failed identity (a store failure) is marked transient.
DirectDecryptOutcome identityRefusal(RemoteIdentityOutcome identity) {
    // An outcome not listed here falls to the validation failure, so a newly added refusal has to
    // be named to count as blocked. For example, `revoked` gives sessionIdentityBlocked and leaves
    // the binding status alone, while `failed` gives sessionIdentityValidationFailed with the
    // transient binding status.
    const bool refused = identity == RemoteIdentityOutcome::missing || identity == RemoteIdentityOutcome::changed ||
                         identity == RemoteIdentityOutcome::revoked ||
                         identity == RemoteIdentityOutcome::newDeviceRequiresVerification;
    DirectDecryptOutcome outcome =
        decryptAnswer(refused ? CryptoStatus::sessionIdentityBlocked : CryptoStatus::sessionIdentityValidationFailed);
    outcome.identityOutcome = numberOf(identity);
    if (identity == RemoteIdentityOutcome::failed) outcome.bindingStatus = kCryptoTransientBindingStatus;
    return outcome;
}

// Only the three listed conflicts and trust refusals block the session. Other statuses, such as
// bindingMissing, invalid or failed, become a validation failure, and so would a status added
// later.
CryptoStatus bindingMapping(SessionIdentityStatus status) {
    switch (status) {
        case SessionIdentityStatus::bound:
            return CryptoStatus::none;
        case SessionIdentityStatus::bindingConflict:
        case SessionIdentityStatus::securityBlocked:
        case SessionIdentityStatus::identityUntrusted:
            return CryptoStatus::sessionIdentityBlocked;
        default:
            return CryptoStatus::sessionIdentityValidationFailed;
    }
}

// The binding's own status is passed on as a number. A `failed` binding therefore carries the same
// value as kCryptoTransientBindingStatus and needs no special case, unlike in identityRefusal.
DirectDecryptOutcome bindingRefusal(const SessionIdentityResult& binding) {
    DirectDecryptOutcome outcome = decryptAnswer(bindingMapping(binding.status));
    outcome.identityOutcome = numberOf(binding.identityOutcome);
    outcome.bindingStatus = numberOf(binding.status);
    return outcome;
}

// The binding status a failed resolveRemote is reported with.
std::uint32_t resolveBindingStatus(SessionRemoteStatus status) {
    // Called once `found` is ruled out. A missing binding and an invalid key keep their own
    // statuses; anything else is reported as `failed`, the value that marks a passing failure.
    switch (status) {
        case SessionRemoteStatus::missing:
            return numberOf(SessionIdentityStatus::bindingMissing);
        case SessionRemoteStatus::sessionKeyInvalid:
            return numberOf(SessionIdentityStatus::invalid);
        default:
            return numberOf(SessionIdentityStatus::failed);
    }
}

// The null test matters to PlaintextCopy, which builds its range from this pointer. A result that
// claims kOk without a plaintext counts as failed, and decryptFailure then maps it to
// cryptoFailed.
bool decryptSucceeded(const crypto::DirectDecryptResult& result) {
    return result.failed == 0 && result.status == numberOf(crypto::DirectDecryptStatus::kOk) &&
           result.plaintext != nullptr;
}

// The decrypt mapping of a failed core result; establishSessionConflict only for an establish.
CryptoStatus decryptFailure(std::int32_t coreStatus, bool establish) {
    using crypto::DirectDecryptStatus;
    // In a live decrypt this same core status is not singled out and ends as cryptoFailed below.
    if (establish && coreStatus == numberOf(DirectDecryptStatus::kInactiveOrConflict)) {
        return CryptoStatus::establishSessionConflict;
    }
    // These three become a rejection of the input; the remaining core statuses are reported as a
    // failure of the crypto step.
    if (coreStatus == numberOf(DirectDecryptStatus::kRejected) ||
        coreStatus == numberOf(DirectDecryptStatus::kKeyMaterial) ||
        coreStatus == numberOf(DirectDecryptStatus::kAuthenticationFailed)) {
        return CryptoStatus::cryptoInputRejected;
    }
    return CryptoStatus::cryptoFailed;
}

// Empty when the core gave no error text or one that is not in the table, so callers cannot take
// an empty reason to mean that no error occurred.
std::string establishReason(const crypto::DirectDecryptResult& result) {
    if (result.hasError == 0 || result.error == nullptr || result.error->message == nullptr) return {};
    for (const EstablishReason& known : kEstablishReasons) {
        if (std::strcmp(result.error->message, known.coreError) == 0) return known.reason;
    }
    return {};
}

std::string sessionTextOf(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Points into the string itself, so the key must stay alive and unchanged during the core call. It
// is passed with an explicit length and needs no terminator.
const std::uint8_t* sessionKeyData(const std::string& sessionKey) {
    return reinterpret_cast<const std::uint8_t*>(sessionKey.data());
}

// The envelope's conversation and client message ids, or nothing when its header does not parse.
std::optional<DirectMessageIds> messageIdsOf(const std::string& envelopeText) {
    DirectMessageContext context;
    context.value = crypto::directMessageContextParse(envelopeText.c_str());
    // Both ids are required, since commitPlaintext is given them with the plaintext; a parse that
    // reports success but lacks one is treated as failed.
    if (context.value.failed != 0 || context.value.conversationId == nullptr ||
        context.value.clientMessageId == nullptr) {
        return std::nullopt;
    }
    return DirectMessageIds{context.value.conversationId, context.value.clientMessageId};
}

// The storage check and the opening of the commit port's transaction.
template <typename Port>
bool beginCommit(const CryptoCoreHandle& handle, Port& port, const std::string& sessionKey) {
    // Both sides compare the address of the most derived object, which dynamic_cast to void yields
    // whatever base the pointer has. The null test comes first so that an unbound handle cannot
    // match a port whose identity is null too. The transaction is opened last, so a mismatch
    // leaves nothing to roll back.
    CryptoStoragePort* bound = handle.boundStorage();
    return bound != nullptr && port.storageIdentity() == dynamic_cast<const void*>(bound) &&
           port.beginTransaction(sessionKey);
}

// The answer for an envelope whose header does not parse.
DirectDecryptOutcome contextRejected(DirectDecryptOutcome failure) {
    // `failure` comes by value with the identity details already gathered, and those are kept.
    // Both callers get here before beginCommit, so no rollback is due.
    failure.status = CryptoStatus::cryptoInputRejected;
    failure.cryptoCode = kContextCode;
    failure.cryptoOutcome = kContextOutcome;
    return failure;
}

// A plaintext copy that is wiped unless it is handed out.
class PlaintextCopy {
public:
    // The result must have passed decryptSucceeded. `bytes_` has to stay declared before `guard_`:
    // the guard is built from its buffer, and members are destroyed in reverse order, so the guard
    // runs while the buffer still exists.
    explicit PlaintextCopy(const crypto::DirectDecryptResult& result)
        : bytes_(result.plaintext, result.plaintext + result.plaintextLength),
          guard_(nullptr, bytes_.data(), bytes_.size()) {}
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> take() {
        // Moving the vector hands over the same buffer, so a guard still armed would wipe the
        // bytes now held by the receiver.
        guard_.release();
        return std::move(bytes_);
    }

private:
    std::vector<std::uint8_t> bytes_;
    crypto::WipeGuard guard_;
};

// Hands the plaintext to the port and commits its transaction (rolled back on failure): the
// decrypted answer with `identityOutcome`, or `failure` with the commit's status.
DirectDecryptOutcome commitDecrypted(LiveCandidateDecryptCommitPort& port, const DirectMessageIds& ids,
                                     PlaintextCopy& plaintext, const crypto::DirectDecryptResult& result,
                                     RemoteIdentityOutcome identityOutcome, DirectDecryptOutcome failure) {
    // The plaintext goes to the port inside the open transaction, so it is kept or dropped
    // together with whatever else that transaction holds.
    const PlaintextCommit committed = port.commitPlaintext(ids, plaintext.bytes());
    // commitTransaction runs only after an accepted plaintext. A refused plaintext gives
    // cryptoProjectionRejected; any other answer, or an accepted one whose commit fails, gives
    // cryptoOutcomeCommitFailed.
    if (committed != PlaintextCommit::accepted || !port.commitTransaction()) {
        port.rollbackTransaction();
        failure.status = committed == PlaintextCommit::refused ? CryptoStatus::cryptoProjectionRejected
                                                               : CryptoStatus::cryptoOutcomeCommitFailed;
        return failure;
    }
    DirectDecryptOutcome outcome = decryptAnswer(CryptoStatus::none);
    // Taken only now: on the failure path above the copy stays in its owner and is wiped there.
    outcome.plaintext = plaintext.take();
    outcome.cryptoCode = result.code;
    outcome.identityOutcome = numberOf(identityOutcome);
    outcome.cryptoOutcome = static_cast<std::uint32_t>(result.status);
    return outcome;
}

}  // namespace

DirectSessionCrypto::DirectSessionCrypto(CryptoCoreHandle& handle, InFlightSessionSet& inFlight,
                                         SessionLockTable& locks, RemoteIdentityAdmission& admission,
                                         SessionIdentityBindings& bindings)
    : handle_(handle), inFlight_(inFlight), locks_(locks), admission_(admission), bindings_(bindings) {}

// The same address that beginCommit compares with the port's storageIdentity(), or null while no
// storage is bound.
const void* DirectSessionCrypto::cryptoStorageIdentity() const {
    CryptoStoragePort* bound = handle_.boundStorage();
    return bound == nullptr ? nullptr : dynamic_cast<const void*>(bound);
}

DirectDecryptOutcome DirectSessionCrypto::establishInbound(const InboundEstablishRequest& request,
                                                           LiveCandidateDecryptCommitPort& port) {
    // The bundle borrows the request's strings, so the request must outlive the call. An empty
    // optional key is passed as null, not as an empty text.
    const crypto::DirectPeerBundle sender{request.senderUserNumber.c_str(),
                                          request.senderDeviceId.c_str(),
                                          request.senderIdentityPublicKey.c_str(),
                                          request.senderSignedPrekeyPublic.c_str(),
                                          request.senderSignedPrekeySignature.c_str(),
                                          request.bundleVersion,
                                          request.optionalKeyFlag,
                                          request.optionalKey.empty() ? nullptr : request.optionalKey.c_str()};
    // The signature check needs only the request, so it runs before the lock is taken, and a
    // refused bundle never reaches the identity store.
    const crypto::SignedPrekeyVerifyResult verified = handle_.withContext(
        [&](crypto::CryptoCoreContext* context) { return crypto::signedPrekeySignatureVerify(context, &sender); });
    if (verified.failed != 0 || verified.status != numberOf(crypto::SignedPrekeyVerifyStatus::kValid)) {
        DirectDecryptOutcome outcome = decryptAnswer(CryptoStatus::sessionIdentityValidationFailed);
        outcome.cryptoCode = verified.code;
        // Only a bundle the check refused is a verdict; a provider or other failure is retried.
        const bool refused = verified.status == numberOf(crypto::SignedPrekeyVerifyStatus::kInputInvalid) ||
                             verified.status == numberOf(crypto::SignedPrekeyVerifyStatus::kSignatureInvalid);
        if (!refused) outcome.bindingStatus = kCryptoTransientBindingStatus;
        return outcome;
    }
    // The lock goes by user and device, not by session key, so different sessions with one device
    // share it. It is held until establishLocked returns, which covers the inspection, the
    // admission and the commit.
    const SessionLockGuard device = locks_.acquire(request.senderUserNumber, request.senderDeviceId);
    // The candidate starts as unverified; the admission decides whether it may be used.
    const RemoteIdentityRecord candidate{request.senderUserNumber, request.senderDeviceId,
                                         request.senderIdentityPublicKey, RemoteIdentityTrustState::unverified, 1};
    return establishLocked(request, port, candidate);
}

// The caller must hold the sender device's lock and have verified the bundle's signature. Until
// the message has decrypted, identity and binding are only inspected; their writes wait for the
// transaction below.
DirectDecryptOutcome DirectSessionCrypto::establishLocked(const InboundEstablishRequest& request,
                                                          LiveCandidateDecryptCommitPort& port,
                                                          const RemoteIdentityRecord& candidate) {
    const RemoteIdentityAdmissionResult identity = admission_.inspectRemoteIdentity(candidate);
    if (!identity.usable()) return identityRefusal(identity.outcome);
    // The mark lasts to the end of the method. If the session key is already marked, the answer is
    // sessionBusy with the identity outcome found so far, and nothing has been opened.
    const InFlightSessionGuard mark(inFlight_, request.sessionKey);
    if (!mark.inserted()) {
        DirectDecryptOutcome outcome = decryptAnswer(CryptoStatus::sessionBusy);
        outcome.identityOutcome = numberOf(identity.outcome);
        return outcome;
    }
    // A stored identity is read again; a first contact has nothing stored to read yet.
    RemoteIdentityAdmissionResult rechecked = identity;
    if (!identity.admissionPending) {
        rechecked = admission_.recheckRemoteIdentity(identity.identity);
        if (!rechecked.usable()) return identityRefusal(rechecked.outcome);
    }
    // `bound` can also stand for a binding that is still to be written; insertPending tells the
    // two apart and is acted on after the decryption.
    const SessionIdentityResult binding = bindings_.inspectBind(request.sessionKey, rechecked.identity);
    if (binding.status != SessionIdentityStatus::bound) return bindingRefusal(binding);

    // The answers from here on carry the re-check's outcome and the binding's status.
    DirectDecryptOutcome failure = decryptAnswer(CryptoStatus::cryptoOutcomeCommitFailed);
    failure.identityOutcome = numberOf(rechecked.outcome);
    failure.bindingStatus = numberOf(binding.status);
    const std::string envelopeText = sessionTextOf(request.envelope);
    const std::optional<DirectMessageIds> ids = messageIdsOf(envelopeText);
    // The header is parsed before the transaction opens, so this refusal needs no rollback.
    if (!ids) return contextRejected(failure);
    if (!beginCommit(handle_, port, request.sessionKey)) return failure;

    // The request struct only borrows pointers, from `request` and from envelopeText; both have to
    // live until the core call returns.
    crypto::DirectInboundEstablishRequest establish{};
    establish.sessionKey = sessionKeyData(request.sessionKey);
    establish.sessionKeyLength = request.sessionKey.size();
    establish.localOwnerId = request.localUserNumber.c_str();
    establish.localDeviceId = request.localDeviceId.c_str();
    establish.localIdentityPublic = request.localIdentityPublicKey.c_str();
    establish.localSignedPrekeyPublic = request.localSignedPrekeyPublicKey.c_str();
    establish.localIdentityPrivate = request.localIdentityPrivateKey.c_str();
    establish.localSignedPrekeyPrivate = request.localSignedPrekeyPrivateKey.c_str();
    establish.expectedOneTimePrekeyId = request.localOneTimePrekeyId;
    establish.oneTimePrekeyPrivate = request.localOneTimePrekeyPrivateKey.c_str();
    // The same bundle whose signature establishInbound checked. Filling it from another source
    // would establish a session with keys that check did not cover.
    establish.peer = {request.senderUserNumber.c_str(),
                      request.senderDeviceId.c_str(),
                      request.senderIdentityPublicKey.c_str(),
                      request.senderSignedPrekeyPublic.c_str(),
                      request.senderSignedPrekeySignature.c_str(),
                      request.bundleVersion,
                      request.optionalKeyFlag,
                      request.optionalKey.empty() ? nullptr : request.optionalKey.c_str()};
    establish.createdMark = request.receivedAt.c_str();
    establish.envelope = envelopeText.c_str();
    DirectDecryptResult result;
    result.value = handle_.withContext(
        [&](crypto::CryptoCoreContext* context) { return crypto::directInboundEstablish(context, &establish); });
    if (!decryptSucceeded(result.value)) {
        // Ends the transaction opened by beginCommit before the core's status is turned into an
        // answer; the admission, the binding and the prekey have not been touched yet.
        port.rollbackTransaction();
        DirectDecryptOutcome outcome = decryptAnswer(decryptFailure(result.value.status, true));
        outcome.cryptoCode = result.value.code;
        outcome.identityOutcome = numberOf(identity.outcome);
        outcome.bindingStatus = numberOf(binding.status);
        outcome.cryptoOutcome = static_cast<std::uint32_t>(result.value.status);
        outcome.reason = establishReason(result.value);
        return outcome;
    }
    PlaintextCopy plaintext(result.value);

    // The message decrypted: the first contact's admission and the binding join its transaction.
    if (identity.admissionPending) {
        // Admitted only after the decryption, so a sender whose first message does not decrypt is
        // not recorded as a known device.
        const RemoteIdentityAdmissionResult admitted = admission_.admitInTransaction(identity.identity);
        if (!admitted.usable()) {
            port.rollbackTransaction();
            if (admitted.outcome != RemoteIdentityOutcome::newDeviceRequiresVerification) {
                return identityRefusal(admitted.outcome);
            }
            // Another device of this user was admitted meanwhile: this one waits for verification.
            const RemoteIdentityAdmissionResult further = admission_.loadRemoteIdentity(candidate);
            // The identity is read again after the rollback to report its present state. If it now
            // looks usable, that contradicts the refusal just received, so `failed` is reported
            // and identityRefusal marks it transient.
            return identityRefusal(further.usable() ? RemoteIdentityOutcome::failed : further.outcome);
        }
    }
    if (binding.insertPending) {
        // A refusal here rolls back the admission above as well, so no admitted identity is left
        // over from an establish that did not complete.
        const SessionIdentityResult bound = bindings_.bindInTransaction(binding.binding);
        if (bound.status != SessionIdentityStatus::bound) {
            port.rollbackTransaction();
            return bindingRefusal(bound);
        }
    }
    // The prekey is consumed in the same transaction as the plaintext: if the commit fails, its
    // consumption is rolled back with the rest. A false answer returns `failure` with its preset
    // cryptoOutcomeCommitFailed.
    if (!port.consumeOneTimePrekey(request.localOneTimePrekeyId)) {
        port.rollbackTransaction();
        return failure;
    }
    return commitDecrypted(port, *ids, plaintext, result.value, identity.outcome, failure);
}

DirectDecryptOutcome DirectSessionCrypto::decryptLive(const LiveDecryptRequest& request,
                                                      LiveCandidateDecryptCommitPort& port) {
    // The request names only the session, while the lock needs the user and device, so the binding
    // is resolved first, without a lock.
    const SessionRemoteResult remote = bindings_.resolveRemote(request.sessionKey);
    if (remote.status != SessionRemoteStatus::found) {
        DirectDecryptOutcome outcome = decryptAnswer(CryptoStatus::sessionIdentityValidationFailed);
        outcome.bindingStatus = resolveBindingStatus(remote.status);
        return outcome;
    }
    const SessionLockGuard device = locks_.acquire(remote.remoteUserNumber, remote.remoteDeviceId);
    const InFlightSessionGuard mark(inFlight_, request.sessionKey);
    if (!mark.inserted()) return decryptAnswer(CryptoStatus::sessionBusy);
    // The resolved remote was read before the lock was held, so the binding is authorized now,
    // under lock and mark; the earlier answer served only to choose the lock.
    const SessionIdentityResult authorized = bindings_.authorize(request.sessionKey);
    if (authorized.status != SessionIdentityStatus::bound) return bindingRefusal(authorized);

    // The next ratchet pair is made before the transaction opens, so a failed generation returns
    // without a rollback. `next` must outlive the decrypt call, which borrows both key pointers.
    DirectRatchetKeypair next;
    next.value = handle_.withContext(
        [](crypto::CryptoCoreContext* context) { return crypto::directRatchetKeypairGenerate(context); });
    if (next.value.failed != 0 || next.value.publicKey == nullptr || next.value.privateKey == nullptr) {
        DirectDecryptOutcome outcome = decryptAnswer(CryptoStatus::cryptoFailed);
        outcome.cryptoCode = next.value.code;
        return outcome;
    }
    DirectDecryptOutcome failure = decryptAnswer(CryptoStatus::cryptoOutcomeCommitFailed);
    // Later refusals reuse this answer and replace its status as needed, while the identity
    // outcome stays.
    failure.identityOutcome = numberOf(authorized.identityOutcome);
    const std::string envelopeText = sessionTextOf(request.envelope);
    const std::optional<DirectMessageIds> ids = messageIdsOf(envelopeText);
    if (!ids) return contextRejected(failure);
    if (!beginCommit(handle_, port, request.sessionKey)) return failure;

    crypto::DirectResolvedDecryptRequest decrypt{};
    decrypt.kind = numberOf(crypto::DirectDecryptKind::kLive);
    decrypt.sessionKey = sessionKeyData(request.sessionKey);
    decrypt.sessionKeyLength = request.sessionKey.size();
    decrypt.touchMark = request.receivedAt.c_str();
    decrypt.envelope = envelopeText.c_str();
    decrypt.nextRatchetPublic = next.value.publicKey;
    decrypt.nextRatchetPrivate = next.value.privateKey;
    DirectDecryptResult result;
    result.value = handle_.withContext(
        [&](crypto::CryptoCoreContext* context) { return crypto::directResolvedDecrypt(context, &decrypt); });
    // The establish flag is false here, so a conflict status comes out as cryptoFailed and not as
    // establishSessionConflict.
    if (!decryptSucceeded(result.value)) {
        port.rollbackTransaction();
        failure.status = decryptFailure(result.value.status, false);
        failure.cryptoCode = result.value.code;
        failure.cryptoOutcome = static_cast<std::uint32_t>(result.value.status);
        return failure;
    }
    PlaintextCopy plaintext(result.value);
    return commitDecrypted(port, *ids, plaintext, result.value, authorized.identityOutcome, failure);
}

DirectEncryptOutcome DirectSessionCrypto::encryptOutbound(const OutboundEncryptRequest& request,
                                                          ExistingSessionSendCommitPort& port) {
    // Passes the same gates as decryptLive, in the same order: resolve, lock, mark, authorize.
    DirectEncryptOutcome outcome;
    const SessionRemoteResult remote = bindings_.resolveRemote(request.sessionKey);
    if (remote.status != SessionRemoteStatus::found) {
        outcome.status = CryptoStatus::sessionIdentityValidationFailed;
        outcome.bindingStatus = resolveBindingStatus(remote.status);
        return outcome;
    }
    const SessionLockGuard device = locks_.acquire(remote.remoteUserNumber, remote.remoteDeviceId);
    const InFlightSessionGuard mark(inFlight_, request.sessionKey);
    if (!mark.inserted()) {
        outcome.status = CryptoStatus::sessionBusy;
        return outcome;
    }
    const SessionIdentityResult authorized = bindings_.authorize(request.sessionKey);
    if (authorized.status != SessionIdentityStatus::bound) {
        outcome.status = bindingMapping(authorized.status);
        outcome.bindingStatus = numberOf(authorized.status);
        return outcome;
    }
    // Set in advance for the returns below that change nothing: a transaction that does not open,
    // a ciphertext the port refuses and a commit that fails.
    outcome.status = CryptoStatus::cryptoOutcomeCommitFailed;
    if (!beginCommit(handle_, port, request.sessionKey)) return outcome;

    crypto::DirectOutboundPrepareRequest prepare{};
    prepare.sessionKey = sessionKeyData(request.sessionKey);
    prepare.sessionKeyLength = request.sessionKey.size();
    prepare.conversationId = request.conversationId.c_str();
    prepare.clientMessageId = request.clientMessageId.c_str();
    prepare.touchMark = request.contextText.c_str();
    prepare.plaintext = request.plaintext.data();
    prepare.plaintextLength = request.plaintext.size();
    DirectOutboundPrepared prepared;
    prepared.value = handle_.withContext(
        [&](crypto::CryptoCoreContext* context) { return crypto::directOutboundPrepare(context, &prepare); });
    // Recorded before the result is judged, so the code is present on success and failure alike.
    outcome.cryptoCode = static_cast<std::uint32_t>(prepared.value.code);
    // An empty envelope counts as a failure; otherwise an empty ciphertext would be committed as a
    // sent message.
    if (prepared.value.failed != 0 || prepared.value.envelope == nullptr || prepared.value.envelope[0] == '\0') {
        port.rollbackTransaction();
        outcome.status = CryptoStatus::cryptoFailed;
        return outcome;
    }
    const char* envelope = prepared.value.envelope;
    // The copy leaves out the terminating NUL: an envelope of 300 characters gives 300 bytes.
    std::vector<std::uint8_t> ciphertext(envelope, envelope + std::strlen(envelope));
    // The port gets the ciphertext before the commit, the caller only after it. Handing it out
    // earlier could let a message leave whose transaction was then rolled back.
    if (!port.commitEncrypted(ciphertext) || !port.commitTransaction()) {
        port.rollbackTransaction();
        return outcome;
    }
    outcome.status = CryptoStatus::none;
    outcome.ciphertext = std::move(ciphertext);
    return outcome;
}

}  // namespace vesk::runtime
