/*
 * Runs the direct-message operations against session states that the caller's state store keeps
 * under caller-chosen keys. A decrypt or an outbound prepare checks its request, the provider and
 * the store, loads the state, lets an envelope helper compute the result and the next state, and
 * saves that state before handing anything out. Establishing an inbound session derives the first
 * state instead and looks at the stored one only after the envelope has opened. History decrypts
 * read a snapshot and save nothing. Results own heap memory and go back through the matching free
 * function, which also releases the error object.
 */
#include "crypto/direct/direct_operations.h"

#include "crypto/direct/direct_status.h"
#include "crypto/direct/envelope.h"
#include "crypto/direct/establishment.h"
#include "crypto/direct/message_seal.h"
#include "crypto/keypair.h"
#include "crypto/wipe.h"

#include <cstdlib>
#include <cstring>

namespace vesk::crypto {
namespace {

constexpr std::int32_t kDirectFailedNo = 0;
constexpr std::int32_t kDirectFailedYes = 1;
// Used where no step produced a status of its own, such as a null context, a malformed request or
// a helper that refused its input. The code and the message then carry the reason.
constexpr std::int32_t kStatusNone = 0;

// The messages of one decrypt operation.
struct DecryptTexts {
    const char* ctxInvalid;
    const char* requestInvalid;
    const char* providerNotReady;
    const char* stateBoundary;
    const char* notFound;
    const char* loadFailed;
    const char* helperInvalid;
    const char* decryptFailed;
    const char* payloadInvalid;
    const char* persistFailed;
};

constexpr DecryptTexts kLiveTexts{
    "public direct inbound ctx invalid",           "public direct inbound request invalid",
    "public direct inbound provider not ready",    "public direct inbound state boundary not ready",
    "public direct inbound session state not found", "public direct inbound session state load failed",
    "public direct inbound helper input invalid",  "public direct inbound decrypt failed",
    "public direct inbound decrypted payload invalid", "public direct inbound next session persist failed"};
constexpr DecryptTexts kRatchetTexts{
    "public direct inbound ratchet ctx invalid",
    "public direct inbound ratchet request invalid",
    "public direct inbound ratchet provider not ready",
    "public direct inbound ratchet state boundary not ready",
    "public direct inbound ratchet session state not found",
    "public direct inbound ratchet session state load failed",
    "public direct inbound ratchet helper input invalid",
    "public direct inbound ratchet decrypt failed",
    "public direct inbound ratchet decrypted payload invalid",
    "public direct inbound ratchet next session persist failed"};
// The last text is null because the history route returns before the save that would report it.
constexpr DecryptTexts kHistoryTexts{
    "public direct history ctx invalid",           "public direct history request invalid",
    "public direct history provider not ready",    "public direct history state boundary not ready",
    "public direct history snapshot state not found", "public direct history snapshot state load failed",
    "public direct history helper input invalid",  "public direct history decrypt failed",
    "public direct history plaintext invalid",     nullptr};

// Shares its number with kEstablishConflictUndecodable below. A missing state and an undecodable
// current session therefore look the same by status, and only the message tells them apart.
constexpr std::int32_t kDecryptStateNotFound = directNumber(DirectDecryptStatus::kStateUnusable);
constexpr std::int32_t kDecryptRefused = directNumber(DirectDecryptStatus::kRejected);
constexpr std::int32_t kDecryptKeyMaterial = directNumber(DirectDecryptStatus::kKeyMaterial);
constexpr std::int32_t kDecryptProvider = directNumber(DirectDecryptStatus::kProvider);
constexpr std::int32_t kDecryptStore = directNumber(DirectDecryptStatus::kStore);
constexpr std::int32_t kDecryptSignature = directNumber(DirectDecryptStatus::kSignatureInvalid);
constexpr std::int32_t kEstablishConflictUndecodable = directNumber(DirectDecryptStatus::kStateUnusable);
constexpr std::int32_t kEstablishConflict = directNumber(DirectDecryptStatus::kInactiveOrConflict);
constexpr std::int32_t kOutboundProvider = directNumber(DirectOutboundStatus::kProvider);
constexpr std::int32_t kOutboundStore = directNumber(DirectOutboundStatus::kStore);
constexpr std::int32_t kOutboundNotFound = directNumber(DirectOutboundStatus::kStateNotFound);
constexpr std::int32_t kKeypairProvider = directNumber(DirectKeypairResultStatus::kProvider);
constexpr std::int32_t kKeypairMemory = directNumber(DirectKeypairResultStatus::kOutOfMemory);
constexpr std::int32_t kKeypairMaterial = directNumber(DirectKeypairResultStatus::kMaterialInvalid);

// Works for any result type with the fields failed, code, status, error and hasError. The rest of
// the result is zeroed, so its pointers are null and the matching free function can take it.
template <typename Result>
Result failure(DirectCode code, std::int32_t status, const char* message) {
    Result result{};
    result.failed = kDirectFailedYes;
    result.code = directNumber(code);
    result.status = status;
    result.error = cryptoCoreErrorCreate(directNumber(code), message);
    result.hasError = 1;
    return result;
}

bool keyPresent(const std::uint8_t* key, std::size_t length) { return key != nullptr && length > 0; }
// Not the opposite of keyPresent: a null pointer with length 5, or a valid pointer with length 0,
// is neither present nor absent. Callers use that gap to refuse half-filled keys.
bool keyAbsent(const std::uint8_t* key, std::size_t length) { return key == nullptr && length == 0; }
// Null and the empty string both count as missing. Any other text must be null-terminated, as
// later steps read it as a C string.
bool present(const char* text) { return text != nullptr && text[0] != '\0'; }

// Expects a non-null ctx. The adapter answers kStateStoreOk, which is 0, for an installed store,
// so its result must not be read as a boolean.
bool storeInstalled(const CryptoCoreContext* ctx) {
    return ctx->stateStoreAdapter != nullptr && ctx->stateStore != nullptr &&
           ctx->stateStoreAdapter->present(ctx->stateStore) == kStateStoreOk;
}

// One loaded state, given back (wiped) through the adapter when it ends.
class LoadedState {
public:
    // Call only after storeInstalled has accepted the context, since the adapter is used unchecked
    // here. The member initialisers have already emptied buffer_ when the load receives its
    // address.
    LoadedState(const CryptoCoreContext* ctx, CryptoByteSpan key) : ctx_(ctx) {
        answer_ = ctx->stateStoreAdapter->load(ctx->stateStore, key, &buffer_);
    }
    ~LoadedState() { giveBack(); }
    LoadedState(const LoadedState&) = delete;
    LoadedState& operator=(const LoadedState&) = delete;

    int answer() const { return answer_; }
    // A view into the loaded buffer, valid only until giveBack or the destructor runs.
    CryptoByteSpan bytes() const { return byteSpan(buffer_.data, buffer_.length); }
    // Resetting the buffer makes a second call do nothing, so the destructor can follow an
    // explicit call without freeing twice.
    void giveBack() {
        if (buffer_.data != nullptr) ctx_->stateStoreAdapter->freeBuffer(ctx_->stateStore, &buffer_);
        buffer_ = CryptoStateBuffer{nullptr, 0};
    }

private:
    const CryptoCoreContext* ctx_;
    CryptoStateBuffer buffer_{nullptr, 0};
    int answer_ = kStateStoreFailed;
};

// The adapter may also answer kStateStoreNotFound to a save. That counts as a failure here,
// because the new state was not confirmed as stored.
bool save(const CryptoCoreContext* ctx, CryptoByteSpan key, const WipedBuffer& value) {
    return ctx->stateStoreAdapter->save(ctx->stateStore, key, byteSpan(value.data(), value.size())) == kStateStoreOk;
}

// Takes the public status numbers, not those of DirectReceiveStatus. A refused envelope and a bad
// signature are blamed on the input, a provider failure on the provider, and everything else
// becomes kFailed.
DirectCode receiveCode(std::int32_t status) {
    if (status == kDecryptRefused || status == kDecryptSignature) return DirectCode::kInvalidInput;
    if (status == kDecryptProvider) return DirectCode::kProvider;
    return DirectCode::kFailed;
}

// The status is translated first because receiveCode compares against the public numbers; passing
// the internal one could select the wrong code.
DirectDecryptResult decryptFailure(const char* message, DirectReceiveStatus status) {
    const std::int32_t publicStatus = directInboundStatusPublic(directNumber(status));
    return failure<DirectDecryptResult>(receiveCode(publicStatus), publicStatus, message);
}

// Hands the plaintext over into a decrypt result.
DirectDecryptResult decryptSuccess(WipedBuffer& plaintext, std::size_t length) {
    DirectDecryptResult result{};
    result.failed = kDirectFailedNo;
    result.code = directNumber(DirectCode::kSuccess);
    result.status = directNumber(DirectReceiveStatus::kOk);
    // The length was read by the caller before this function ran, so it still holds once release()
    // gives the bytes away on the next line.
    result.plaintextLength = length;
    result.plaintext = plaintext.release();
    return result;
}

// An ok status from a helper is not taken as proof of a full result. Without this check an empty
// next state could be saved over a working session.
bool openedComplete(const DirectOpened& opened, bool withState) {
    return (!withState || !opened.nextState.empty()) && !opened.plaintext.empty() &&
           !opened.conversationId.empty() && !opened.clientMessageId.empty();
}

enum class DecryptRoute { kLive, kRatchet, kHistory };

// Shared body of the three decrypt routes. The caller has already checked the shape of the
// request; this function checks context, provider and store, in that order, because each later
// check uses what the earlier one established. The route selects the message table, the key to
// load and the helper to call.
DirectDecryptResult runDecrypt(CryptoCoreContext* ctx, const DirectResolvedDecryptRequest& r, DecryptRoute route) {
    const DecryptTexts& t = route == DecryptRoute::kLive      ? kLiveTexts
                            : route == DecryptRoute::kRatchet ? kRatchetTexts
                                                              : kHistoryTexts;
    if (ctx == nullptr) return failure<DirectDecryptResult>(DirectCode::kInvalidInput, kStatusNone, t.ctxInvalid);
    if (!cryptoProviderReady(ctx)) {
        return failure<DirectDecryptResult>(DirectCode::kProvider, kDecryptProvider, t.providerNotReady);
    }
    if (!storeInstalled(ctx)) {
        return failure<DirectDecryptResult>(DirectCode::kNoStateStore, kDecryptStore, t.stateBoundary);
    }
    // The replacement pair is checked before any state is loaded, so a bad pair leaves the store
    // untouched. The shape test comes first and keeps malformed texts from the matching step,
    // which needs the provider. The pair is a ratchet key and so must not enter the provider's key
    // cache.
    if (route == DecryptRoute::kRatchet &&
        (!keypairBase64ShapeValid(r.nextRatchetPublic, r.nextRatchetPrivate) ||
         !keypairMatchesBase64(ctx, r.nextRatchetPublic, r.nextRatchetPrivate, CryptoKeyLifetime::kEphemeral))) {
        return failure<DirectDecryptResult>(DirectCode::kInvalidInput, kDecryptKeyMaterial,
                                            "public direct inbound ratchet next keypair format invalid");
    }
    const bool history = route == DecryptRoute::kHistory;
    // The live and ratchet routes save the next state under this same key, so it must keep
    // pointing at the caller's bytes until the end.
    const CryptoByteSpan key = history ? byteSpan(r.snapshotKey, r.snapshotKeyLength)
                                       : byteSpan(r.sessionKey, r.sessionKeyLength);
    // Declared outside the block below because the opened message has to outlive the loaded state.
    DirectOpened opened(ctx);
    DirectReceiveStatus status = DirectReceiveStatus::kInvalid;
    bool called = false;
    {
        // The block ends the loaded state's life right after the helper call. The old state is
        // given back before the next one is saved, and the early returns inside give it back as
        // well.
        LoadedState loaded(ctx, key);
        if (loaded.answer() == kStateStoreNotFound) {
            return failure<DirectDecryptResult>(DirectCode::kFailed, kDecryptStateNotFound, t.notFound);
        }
        if (loaded.answer() != kStateStoreOk) {
            return failure<DirectDecryptResult>(DirectCode::kFailed, kDecryptStore, t.loadFailed);
        }
        // Each helper reports in two ways: its return value says whether it accepted the call, and
        // status says how the decryption went.
        switch (route) {
            case DecryptRoute::kLive:
                called = liveDecryptEnvelope(ctx, loaded.bytes(), r.envelope, r.touchMark, &status, &opened);
                break;
            case DecryptRoute::kRatchet:
                called = ratchetDecryptEnvelope(ctx, loaded.bytes(), r.envelope, r.nextRatchetPublic,
                                                r.nextRatchetPrivate, r.touchMark, &status, &opened);
                break;
            case DecryptRoute::kHistory:
                called = historyDecryptEnvelope(ctx, loaded.bytes(), r.envelope, &status, &opened);
                break;
        }
    }
    // Checked before status: after a refused call, status may still hold its starting value
    // kInvalid, which would be reported as a decrypt failure.
    if (!called) return failure<DirectDecryptResult>(DirectCode::kInternalRefused, kStatusNone, t.helperInvalid);
    if (status != DirectReceiveStatus::kOk) return decryptFailure(t.decryptFailed, status);
    // History stops here, without a save, so the snapshot in the store stays as it was loaded.
    // Only the plaintext is required to be non-empty on this route.
    if (history) {
        if (opened.plaintext.empty()) {
            return failure<DirectDecryptResult>(DirectCode::kFailed, kStatusNone, t.payloadInvalid);
        }
        return decryptSuccess(opened.plaintext, opened.plaintext.size());
    }
    if (!openedComplete(opened, true)) {
        return failure<DirectDecryptResult>(DirectCode::kInternalRefused, kStatusNone, t.payloadInvalid);
    }
    // The plaintext is released only after the store has confirmed the next state. Handing it out
    // despite a failed save would give the caller a message that the stored session knows nothing
    // about.
    if (!save(ctx, key, opened.nextState)) {
        return failure<DirectDecryptResult>(DirectCode::kFailed, kDecryptStore, t.persistFailed);
    }
    return decryptSuccess(opened.plaintext, opened.plaintext.size());
}

// The one-time prekey in play is the local one, so its private text and a non-zero id are
// required, while the peer bundle must carry none: id 0 and a null public key. Ruling out 0 as the
// expected id also matters later, where an envelope without an id is counted as 0.
bool establishRequestValid(const DirectInboundEstablishRequest& r) {
    return keyPresent(r.sessionKey, r.sessionKeyLength) && present(r.localOwnerId) && present(r.localDeviceId) &&
           present(r.localIdentityPublic) && present(r.localSignedPrekeyPublic) && present(r.localIdentityPrivate) &&
           present(r.localSignedPrekeyPrivate) && r.expectedOneTimePrekeyId != 0 && present(r.oneTimePrekeyPrivate) &&
           present(r.peer.peerOwnerId) && present(r.peer.peerDeviceId) && present(r.peer.peerIdentityPublic) &&
           present(r.peer.peerSignedPrekeyPublic) && present(r.peer.peerSignedPrekeySignature) &&
           r.peer.cryptoVersion == kDirectCryptoVersion && r.peer.oneTimePrekeyId == 0 &&
           r.peer.oneTimePrekeyPublic == nullptr && present(r.createdMark) && present(r.envelope);
}

// The derivation status counts only when the inputs were accepted. Invalid key material and a bad
// signature then get statuses of their own; any other combination, including a derivation that did
// not run, ends as kDecryptRefused with code kFailed.
DirectDecryptResult derivationFailure(DirectEstablishInputStatus input, DirectDerivationStatus derivation) {
    constexpr const char* kMessage = "public direct inbound establish derivation rejected";
    if (input == DirectEstablishInputStatus::kAccepted && derivation == DirectDerivationStatus::kInputInvalid) {
        return failure<DirectDecryptResult>(DirectCode::kInvalidInput, kDecryptKeyMaterial, kMessage);
    }
    if (input == DirectEstablishInputStatus::kAccepted && derivation == DirectDerivationStatus::kSignatureInvalid) {
        return failure<DirectDecryptResult>(DirectCode::kInvalidInput, kDecryptSignature, kMessage);
    }
    return failure<DirectDecryptResult>(DirectCode::kFailed, kDecryptRefused, kMessage);
}

// text must not be null. The copy includes the terminator, so "abc" takes 4 bytes, and null means
// the allocation failed.
char* copyText(const char* text) {
    const std::size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return copy;
}

// Leaves status alone, so the free functions clear it themselves where they need to. The record
// ends as failed with a null error, which lets this step run again without harm.
template <typename Result>
void releaseError(Result* result) {
    if (result->error != nullptr) cryptoCoreErrorFree(result->error);
    result->error = nullptr;
    result->hasError = 0;
    result->failed = kDirectFailedYes;
    result->code = 0;
}

}  // namespace

// Needs no context, as it only parses the envelope and copies two ids out of its header. The
// copies are needed because the parsed envelope ends with this function.
DirectMessageContext directMessageContextParse(const char* text) {
    HeldDirectEnvelope envelope;
    DirectMessageContext result{};
    if (text != nullptr && parseDirectEnvelope(text, &envelope.value) == DirectReadStatus::kOk) {
        result.conversationId = copyText(envelope.value.header.conversationId);
        result.clientMessageId = copyText(envelope.value.header.clientMessageId);
        // Both ids or neither: if one copy fails, the other is freed and the call fails. That
        // allocation failure is reported with the same code and message as a rejected payload.
        if (result.conversationId != nullptr && result.clientMessageId != nullptr) return result;
        freeWipedText(result.conversationId);
        freeWipedText(result.clientMessageId);
    }
    result.failed = kDirectFailedYes;
    result.code = directNumber(DirectCode::kInvalidInput);
    result.error = cryptoCoreErrorCreate(result.code, "public direct message context parse rejected payload");
    result.hasError = 1;
    return result;
}

SignedPrekeyVerifyResult signedPrekeySignatureVerify(CryptoCoreContext* ctx, const DirectPeerBundle* bundle) {
    using S = SignedPrekeyVerifyStatus;
    // Derives failed from the code, so the two cannot disagree.
    const auto answer = [](DirectCode code, S status) {
        return SignedPrekeyVerifyResult{code == DirectCode::kSuccess ? kDirectFailedNo : kDirectFailedYes,
                                        directNumber(code), directNumber(status)};
    };
    if (ctx == nullptr || bundle == nullptr) return answer(DirectCode::kInvalidInput, S::kOther);
    // Invalid input and an invalid signature share the code kInvalidInput, so a caller that must
    // tell them apart has to read the status.
    switch (verifySignedPrekey(ctx, *bundle)) {
        case DirectSignatureStatus::kValid: return answer(DirectCode::kSuccess, S::kValid);
        case DirectSignatureStatus::kInputInvalid: return answer(DirectCode::kInvalidInput, S::kInputInvalid);
        case DirectSignatureStatus::kSignatureInvalid: return answer(DirectCode::kInvalidInput, S::kSignatureInvalid);
        case DirectSignatureStatus::kProviderFailed: return answer(DirectCode::kProvider, S::kProvider);
    }
    // Reached only if the check answers a value outside the four cases, which is then treated as a
    // failure.
    return answer(DirectCode::kInvalidInput, S::kOther);
}

// Sorts a request into one of the three routes by its kind and by which fields are filled. The
// shape is judged before the context is looked at, so a malformed request with a null ctx is
// reported as a malformed request.
DirectDecryptResult directResolvedDecrypt(CryptoCoreContext* ctx, const DirectResolvedDecryptRequest* request) {
    if (request == nullptr) {
        return failure<DirectDecryptResult>(DirectCode::kInvalidInput, kStatusNone,
                                            "public direct resolved decrypt request invalid");
    }
    const DirectResolvedDecryptRequest& r = *request;
    const bool sessionKey = keyPresent(r.sessionKey, r.sessionKeyLength);
    const bool snapshotKey = keyPresent(r.snapshotKey, r.snapshotKeyLength);
    const bool nextPair = r.nextRatchetPublic != nullptr && r.nextRatchetPrivate != nullptr;
    // Refuses half-filled pairs whatever the kind: a key pointer without a length, a length
    // without a pointer, or one half of the next ratchet pair. After this check, a key that is not
    // present is fully absent.
    if ((!sessionKey && !keyAbsent(r.sessionKey, r.sessionKeyLength)) ||
        (!snapshotKey && !keyAbsent(r.snapshotKey, r.snapshotKeyLength)) ||
        ((r.nextRatchetPublic == nullptr) != (r.nextRatchetPrivate == nullptr))) {
        return failure<DirectDecryptResult>(DirectCode::kInvalidInput, kStatusNone,
                                            "public direct resolved decrypt mixed input invalid");
    }
    if (r.kind == directNumber(DirectDecryptKind::kLive)) {
        if (!sessionKey || snapshotKey || !present(r.touchMark) || !present(r.envelope)) {
            return failure<DirectDecryptResult>(DirectCode::kInvalidInput, kStatusNone,
                                                "public direct resolved live decrypt request invalid");
        }
        // A live request that brings the next ratchet pair takes the ratchet route; there is no
        // separate kind for it.
        return runDecrypt(ctx, r, nextPair ? DecryptRoute::kRatchet : DecryptRoute::kLive);
    }
    if (r.kind == directNumber(DirectDecryptKind::kHistory)) {
        // A history request must leave touchMark null; an empty string is refused too. It has no
        // use for a mark or a next pair, since it writes no new state.
        if (!snapshotKey || sessionKey || r.touchMark != nullptr || nextPair || !present(r.envelope)) {
            return failure<DirectDecryptResult>(DirectCode::kInvalidInput, kStatusNone,
                                                "public direct resolved history decrypt request invalid");
        }
        return runDecrypt(ctx, r, DecryptRoute::kHistory);
    }
    return failure<DirectDecryptResult>(DirectCode::kInvalidInput, kStatusNone,
                                        "public direct resolved decrypt candidate invalid");
}

// Derives the responder session in memory, opens the envelope with it, and only then consults the
// store. An envelope that fails at any earlier step therefore cannot disturb a session already
// stored under the key.
DirectDecryptResult directInboundEstablish(CryptoCoreContext* ctx, const DirectInboundEstablishRequest* request) {
    using R = DirectDecryptResult;
    if (ctx == nullptr) {
        return failure<R>(DirectCode::kInvalidInput, kStatusNone, "public direct inbound establish ctx invalid");
    }
    if (request == nullptr || !establishRequestValid(*request)) {
        return failure<R>(DirectCode::kInvalidInput, kStatusNone, "public direct inbound establish request invalid");
    }
    if (!cryptoProviderReady(ctx)) {
        return failure<R>(DirectCode::kProvider, kDecryptProvider, "public direct inbound establish provider not ready");
    }
    if (!storeInstalled(ctx)) {
        return failure<R>(DirectCode::kNoStateStore, kDecryptStore,
                          "public direct inbound establish state boundary not ready");
    }
    const DirectInboundEstablishRequest& r = *request;
    HeldDirectEnvelope envelope;
    DirectEstablishmentType type = DirectEstablishmentType::kSignedPrekeyV3;
    // The order of the conditions matters: the header fields are read only after a successful
    // parse, and the type is converted only when it is not null. The starting value of type is a
    // placeholder that the conversion has to replace.
    if (parseDirectEnvelope(r.envelope, &envelope.value) != DirectReadStatus::kOk ||
        envelope.value.header.establishmentType == nullptr || envelope.value.header.establishPublicKey == nullptr ||
        !directEstablishmentTypeOf(envelope.value.header.establishmentType, &type)) {
        return failure<R>(DirectCode::kInvalidInput, kDecryptRefused, "public direct inbound establish payload invalid");
    }
    // The signed prekey is replaced and then discarded, so it is no long-term key.
    if (!keypairMatchesBase64(ctx, r.localIdentityPublic, r.localIdentityPrivate, CryptoKeyLifetime::kLongTerm) ||
        !keypairMatchesBase64(ctx, r.localSignedPrekeyPublic, r.localSignedPrekeyPrivate,
                              CryptoKeyLifetime::kEphemeral)) {
        return failure<R>(DirectCode::kInvalidInput, kDecryptKeyMaterial,
                          "public direct inbound establish local keypair mismatch");
    }
    // Refers into envelope, which must stay alive until the comparison with the current session
    // below has used the session id.
    const DirectEnvelopeHeader& h = envelope.value.header;
    // A missing id counts as 0, and the request check has already ruled out 0 as the expected
    // value. With 7 expected, an envelope without an id gives 0 and is refused, as is one that
    // names 8.
    if ((h.hasPrekeyId ? h.prekeyId : 0) != r.expectedOneTimePrekeyId) {
        return failure<R>(DirectCode::kInvalidInput, kDecryptRefused,
                          "public direct inbound establish one-time prekey mismatch");
    }
    // Filled by position, and many neighbouring values are texts, so two swapped entries would
    // still compile. Keep the order in step with the declaration.
    const DirectEstablishInputs inputs{r.localOwnerId,
                                       r.localDeviceId,
                                       r.localIdentityPublic,
                                       r.localSignedPrekeyPublic,
                                       r.localIdentityPrivate,
                                       r.localSignedPrekeyPrivate,
                                       r.oneTimePrekeyPrivate,
                                       r.peer,
                                       h.establishPublicKey,
                                       type,
                                       h.sessionId,
                                       h.senderSignedPrekeyPublic,
                                       h.senderRatchetPublicKey,
                                       h.hasPrekeyId ? h.prekeyId : 0,
                                       r.createdMark};
    WipedBuffer first(ctx);
    // Both start at values that do not mean success. If the derivation returns false without
    // setting them, derivationFailure still reports a plain rejection.
    DirectEstablishInputStatus input = DirectEstablishInputStatus::kTypeInvalid;
    DirectDerivationStatus derivation = DirectDerivationStatus::kNotRun;
    if (!deriveResponderSession(ctx, inputs, &input, &derivation, first) ||
        input != DirectEstablishInputStatus::kAccepted || derivation != DirectDerivationStatus::kOk) {
        return derivationFailure(input, derivation);
    }
    DirectOpened opened(ctx);
    DirectReceiveStatus status = DirectReceiveStatus::kInvalid;
    // Opens the same envelope on the session just derived, with createdMark in the place of a
    // touch mark. The derived state itself is not saved; what goes to the store is the state that
    // follows this first message.
    if (!receiveOnSession(ctx, byteSpan(first.data(), first.size()), envelope.value, r.createdMark, &status,
                          &opened)) {
        return failure<R>(DirectCode::kInternalRefused, kStatusNone,
                          "public direct inbound establish decrypt helper input invalid");
    }
    if (status != DirectReceiveStatus::kOk) return decryptFailure("public direct inbound establish decrypt failed", status);
    if (!openedComplete(opened, true)) {
        return failure<R>(DirectCode::kInternalRefused, kStatusNone,
                          "public direct inbound establish decrypted payload invalid");
    }
    const CryptoByteSpan key = byteSpan(r.sessionKey, r.sessionKeyLength);
    {
        // Looks for a session already stored under the key. None found is the ordinary case and
        // falls through to the save. A load failure stops the call, because an unreadable store
        // cannot show that nothing would be overwritten.
        LoadedState current(ctx, key);
        if (current.answer() == kStateStoreOk) {
            switch (compareCurrentSession(current.bytes(), h.sessionId)) {
                // The only outcome that lets a stored session be overwritten.
                case DirectSessionConflict::kReplaceable: break;
                case DirectSessionConflict::kUndecodable:
                    return failure<R>(DirectCode::kFailed, kEstablishConflictUndecodable,
                                      "public direct inbound establish conflicts with current session");
                // An active session and one with the same session id are both kept, under one
                // shared status.
                case DirectSessionConflict::kActive:
                case DirectSessionConflict::kSameSession:
                    return failure<R>(DirectCode::kFailed, kEstablishConflict,
                                      "public direct inbound establish conflicts with current session");
            }
        } else if (current.answer() != kStateStoreNotFound) {
            return failure<R>(DirectCode::kFailed, kDecryptStore,
                              "public direct inbound establish current session load failed");
        }
    }
    // The current state has been given back by now, as the block above has ended. As in the
    // decrypt routes, a failed save withholds the plaintext.
    if (!save(ctx, key, opened.nextState)) {
        return failure<R>(DirectCode::kFailed, kDecryptStore, "public direct inbound establish next session persist failed");
    }
    return decryptSuccess(opened.plaintext, opened.plaintext.size());
}

// Encrypts one message on the stored session and can also keep the state from before the message
// under a second key. Both states are written before the envelope is handed over.
DirectOutboundPrepared directOutboundPrepare(CryptoCoreContext* ctx, const DirectOutboundPrepareRequest* request) {
    using R = DirectOutboundPrepared;
    if (ctx == nullptr) return failure<R>(DirectCode::kInvalidInput, kStatusNone, "public direct outbound ctx invalid");
    // The snapshot key is optional, but its pointer and length must agree. Empty plaintext passes
    // this check, even with a null pointer, as long as its length is 0.
    if (request == nullptr || !keyPresent(request->sessionKey, request->sessionKeyLength) ||
        (request->snapshotKey == nullptr) != (request->snapshotKeyLength == 0) || !present(request->conversationId) ||
        !present(request->clientMessageId) || !present(request->touchMark) ||
        (request->plaintext == nullptr && request->plaintextLength != 0)) {
        return failure<R>(DirectCode::kInvalidInput, kStatusNone, "public direct outbound request invalid");
    }
    const DirectOutboundPrepareRequest& r = *request;
    const bool snapshot = r.snapshotKey != nullptr;
    // With equal keys the second save would overwrite the snapshot with the next state. The
    // lengths are compared first so that memcmp stays inside both keys: two 32-byte keys are
    // compared, one of 32 and one of 33 bytes are not.
    if (snapshot && r.snapshotKeyLength == r.sessionKeyLength &&
        std::memcmp(r.snapshotKey, r.sessionKey, r.sessionKeyLength) == 0) {
        return failure<R>(DirectCode::kInvalidInput, kStatusNone,
                          "public direct outbound snapshot key conflicts with session key");
    }
    if (!cryptoProviderReady(ctx)) {
        return failure<R>(DirectCode::kProvider, kOutboundProvider, "public direct outbound provider not ready");
    }
    if (!storeInstalled(ctx)) {
        return failure<R>(DirectCode::kNoStateStore, kOutboundStore, "public direct outbound state boundary not ready");
    }
    const CryptoByteSpan key = byteSpan(r.sessionKey, r.sessionKeyLength);
    DirectOutboundEnvelope prepared(ctx);
    DirectPrepareStatus status = DirectPrepareStatus::kInvalid;
    bool called = false;
    {
        LoadedState loaded(ctx, key);
        if (loaded.answer() == kStateStoreNotFound) {
            return failure<R>(DirectCode::kFailed, kOutboundNotFound, "public direct outbound session state not found");
        }
        if (loaded.answer() != kStateStoreOk) {
            return failure<R>(DirectCode::kFailed, kOutboundStore, "public direct outbound session state load failed");
        }
        called = prepareOutboundEnvelope(ctx, loaded.bytes(), r.conversationId, r.clientMessageId, r.touchMark,
                                         byteSpan(r.plaintext, r.plaintextLength), &status, &prepared);
    }
    if (!called) {
        return failure<R>(DirectCode::kInternalRefused, kStatusNone, "public direct outbound helper input invalid");
    }
    // Only an oversized message is blamed on the caller's input. A provider failure keeps its own
    // code, and the remaining statuses become kFailed, with the translated status giving the
    // detail.
    if (status != DirectPrepareStatus::kOk) {
        const std::int32_t publicStatus = directOutboundStatusPublic(directNumber(status));
        const DirectCode code = status == DirectPrepareStatus::kTooLarge        ? DirectCode::kInvalidInput
                                : status == DirectPrepareStatus::kProviderFailed ? DirectCode::kProvider
                                                                                 : DirectCode::kFailed;
        return failure<R>(code, publicStatus, "public direct outbound prepare failed");
    }
    // The state from before the message is required only when a snapshot was asked for. An empty
    // next state must not get through, as it would replace the session.
    if (prepared.nextState.empty() || (snapshot && prepared.preMessageState.empty()) ||
        prepared.written.envelope == nullptr || prepared.written.nonceText[0] == '\0' ||
        prepared.written.cryptoVersion == 0) {
        return failure<R>(DirectCode::kInternalRefused, kStatusNone, "public direct outbound prepared payload invalid");
    }
    // The snapshot goes first: if this save fails, the call ends with the session entry not yet
    // written. In the reverse order the session could move on while its snapshot is missing.
    if (snapshot && !save(ctx, byteSpan(r.snapshotKey, r.snapshotKeyLength), prepared.preMessageState)) {
        return failure<R>(DirectCode::kFailed, kOutboundStore, "public direct outbound snapshot session persist failed");
    }
    // The envelope is withheld when this save fails, because the stored session would still be at
    // the point before the message. A snapshot saved just above is not taken back.
    if (!save(ctx, key, prepared.nextState)) {
        return failure<R>(DirectCode::kFailed, kOutboundStore, "public direct outbound next session persist failed");
    }
    R result{};
    // Copied because the text lives inside prepared, which ends with this function. It is also the
    // last step that can fail, so the envelope is moved out only after it.
    result.nonceText = copyText(prepared.written.nonceText);
    if (result.nonceText == nullptr) {
        // The states are saved; only the hand-over failed, as an allocation failure.
        return failure<R>(DirectCode::kFailed, directNumber(DirectPrepareStatus::kOutOfMemory),
                          "public direct outbound prepare failed");
    }
    result.failed = kDirectFailedNo;
    result.code = directNumber(DirectCode::kSuccess);
    result.status = directNumber(DirectPrepareStatus::kOk);
    result.envelope = prepared.written.envelope;
    // The result owns the envelope text now; clearing the old pointer leaves it with a single
    // owner.
    prepared.written.envelope = nullptr;
    result.cryptoVersion = prepared.written.cryptoVersion;
    return result;
}

// Generates into local texts, checks them, then gives the caller heap copies. The device key
// bundle draws both its identity pair and its signed prekey from here.
DirectRatchetKeypair directRatchetKeypairGenerate(CryptoCoreContext* ctx) {
    using R = DirectRatchetKeypair;
    if (ctx == nullptr) return failure<R>(DirectCode::kInvalidInput, kStatusNone, "public direct ratchet keypair ctx invalid");
    if (!cryptoProviderReady(ctx)) {
        return failure<R>(DirectCode::kProvider, kKeypairProvider, "public direct ratchet keypair provider not ready");
    }
    DirectRatchetKeyTexts pair;
    // Set up before generation, so the local key texts are wiped on success as well as on each
    // failure; the caller keeps only the copies.
    const WipeGuard wipePair(ctx, pair);
    switch (generateRatchetKeypair(ctx, &pair)) {
        case DirectKeypairStatus::kOk: break;
        case DirectKeypairStatus::kProviderFailed:
            return failure<R>(DirectCode::kProvider, kKeypairProvider, "public direct ratchet keypair generate failed");
        case DirectKeypairStatus::kOutOfMemory:
            return failure<R>(DirectCode::kFailed, kKeypairMemory, "public direct ratchet keypair generate failed");
    }
    // Even a fresh pair has to prove that its halves belong together before it leaves. A mismatch
    // is reported as kInternalRefused, since no input of the caller caused it. The ephemeral
    // lifetime keeps this check from placing the private key in the provider's cache.
    if (!keypairBase64ShapeValid(pair.publicKey, pair.privateKey) ||
        !keypairMatchesBase64(ctx, pair.publicKey, pair.privateKey, CryptoKeyLifetime::kEphemeral)) {
        return failure<R>(DirectCode::kInternalRefused, kKeypairMaterial,
                          "public direct ratchet keypair generated material invalid");
    }
    R result{};
    result.publicKey = copyText(pair.publicKey);
    result.privateKey = copyText(pair.privateKey);
    // One failed copy spoils the pair: the other is wiped and freed, so a caller does not receive
    // half a key pair.
    if (result.publicKey == nullptr || result.privateKey == nullptr) {
        freeWipedText(result.publicKey);
        freeWipedText(result.privateKey);
        return failure<R>(DirectCode::kFailed, kKeypairMemory, "public direct ratchet keypair generate failed");
    }
    result.failed = kDirectFailedNo;
    result.code = directNumber(DirectCode::kSuccess);
    result.status = directNumber(DirectKeypairStatus::kOk);
    return result;
}

void directMessageContextFree(DirectMessageContext* result) {
    if (result == nullptr) return;
    freeWipedText(result->conversationId);
    freeWipedText(result->clientMessageId);
    releaseError(result);
}

void directDecryptResultFree(DirectDecryptResult* result) {
    if (result == nullptr) return;
    // The stored length decides how many bytes are wiped, so callers must leave plaintextLength
    // unchanged until this call. A buffer with length 0 is passed on as 1 byte, so the length
    // handed over is at least 1.
    if (result->plaintext != nullptr) freeWiped(result->plaintext, result->plaintextLength == 0 ? 1 : result->plaintextLength);
    result->plaintext = nullptr;
    result->plaintextLength = 0;
    result->status = 0;
    releaseError(result);
}

// The envelope and the nonce text are separate allocations, one moved and one copied by
// directOutboundPrepare, so each is released on its own.
void directOutboundPrepareFree(DirectOutboundPrepared* result) {
    if (result == nullptr) return;
    freeWipedText(result->envelope);
    freeWipedText(result->nonceText);
    result->cryptoVersion = 0;
    result->status = 0;
    releaseError(result);
}

// Also run by the device key bundle on pairs whose texts it has already taken. Those pointers are
// null by then, so the texts now in the bundle are not touched.
void directRatchetKeypairFree(DirectRatchetKeypair* result) {
    if (result == nullptr) return;
    freeWipedText(result->publicKey);
    freeWipedText(result->privateKey);
    result->status = 0;
    releaseError(result);
}

}  // namespace vesk::crypto
