/*
 * Turns an initiator's bundle and establishment header into the responder's first encoded session
 * state. deriveResponderSession drives the work: it checks the inputs, verifies the signed prekey,
 * computes the ECDH texts that ecdhPairs lists, generates a ratchet key pair, derives the secret
 * and has the state built. Each stage runs only if the one before it succeeded. A false return
 * means the call itself was unusable, while a refused or failed establishment returns true and is
 * reported through the status outputs. compareCurrentSession stands apart and classifies an
 * already stored state against a session id.
 */
#include "crypto/direct/establishment.h"

#include "crypto/base64.h"
#include "crypto/labels.h"

#include <cstring>
#include <string_view>

namespace vesk::crypto {
namespace {

// Null and empty text count alike as missing, so callers need no separate null test.
bool textGiven(const char* text) { return text != nullptr && text[0] != '\0'; }

// The value count sits beside the labels so that deriveEstablishmentSecret can refuse a list that
// does not fit the type. It must equal what ecdhPairs returns for the same type.
struct TypeLabels {
    std::size_t values;
    std::string_view salt;
    std::string_view info;
};

// Returns false, with *out untouched, for a number outside the enum. checkEstablishmentInputs uses
// that result as its test for a known type.
bool labelsOf(DirectEstablishmentType type, TypeLabels* out) {
    switch (type) {
        case DirectEstablishmentType::kSignedPrekeyV1:
            *out = {2, labels::kDirectEstablishSaltType1, labels::kDirectEstablishInfoType1};
            return true;
        case DirectEstablishmentType::kSignedPrekeyOneTimeV1:
            *out = {3, labels::kDirectEstablishSaltType2, labels::kDirectEstablishInfoType2};
            return true;
        case DirectEstablishmentType::kSignedPrekeyV2:
            *out = {3, labels::kDirectEstablishSaltType3, labels::kDirectEstablishInfoType3};
            return true;
        case DirectEstablishmentType::kSignedPrekeyV3:
            *out = {4, labels::kDirectEstablishSaltType4, labels::kDirectEstablishInfoType4};
            return true;
    }
    return false;
}

// The (private, public) pairs of the table above.
std::size_t ecdhPairs(const DirectEstablishInputs& in, const char* pairs[kDirectEcdhValuesMax][2]) {
    // The order of the pairs is part of the key agreement, because the values are later
    // concatenated in this order. Swapping two entries gives another secret than the one the
    // initiator derived. A type outside the enum gives 0 pairs, which no entry of labelsOf accepts
    // as a count.
    const char* ek = in.establishPublicKey;
    switch (in.establishmentType) {
        case DirectEstablishmentType::kSignedPrekeyV1:
            pairs[0][0] = in.localSignedPrekeyPrivate, pairs[0][1] = ek;
            pairs[1][0] = in.localIdentityPrivate, pairs[1][1] = ek;
            return 2;
        case DirectEstablishmentType::kSignedPrekeyOneTimeV1:
            pairs[0][0] = in.oneTimePrekeyPrivate, pairs[0][1] = ek;
            pairs[1][0] = in.localSignedPrekeyPrivate, pairs[1][1] = ek;
            pairs[2][0] = in.localIdentityPrivate, pairs[2][1] = ek;
            return 3;
        case DirectEstablishmentType::kSignedPrekeyV2:
        case DirectEstablishmentType::kSignedPrekeyV3:
            pairs[0][0] = in.localSignedPrekeyPrivate, pairs[0][1] = in.peer.peerIdentityPublic;
            pairs[1][0] = in.localIdentityPrivate, pairs[1][1] = ek;
            pairs[2][0] = in.localSignedPrekeyPrivate, pairs[2][1] = ek;
            // Both types share the first three pairs. Type V2 stops here with 3, and V3 goes on to
            // add the one-time prekey as its fourth.
            if (in.establishmentType == DirectEstablishmentType::kSignedPrekeyV2) return 3;
            pairs[3][0] = in.oneTimePrekeyPrivate, pairs[3][1] = ek;
            return 4;
    }
    return 0;
}

// A key text that does not decode is blamed on the input, while a provider error becomes the
// general kFailed.
DirectDerivationStatus fromKdf(DirectKdfStatus s) {
    switch (s) {
        case DirectKdfStatus::kOk: return DirectDerivationStatus::kOk;
        case DirectKdfStatus::kKeyNotCanonical: return DirectDerivationStatus::kInputInvalid;
        case DirectKdfStatus::kOutOfMemory: return DirectDerivationStatus::kOutOfMemory;
        case DirectKdfStatus::kProviderFailed: return DirectDerivationStatus::kFailed;
    }
    // Reached only for a value outside the enum, which is treated as a failure rather than as
    // success.
    return DirectDerivationStatus::kFailed;
}

}  // namespace

// Inverts directEstablishmentTypeName by trying each type in turn, so the names are kept in one
// place. A new type has to be added to this list to be recognised. *type is written only on a
// match.
bool directEstablishmentTypeOf(const char* name, DirectEstablishmentType* type) {
    if (name == nullptr || type == nullptr) return false;
    for (const DirectEstablishmentType t :
         {DirectEstablishmentType::kSignedPrekeyV1, DirectEstablishmentType::kSignedPrekeyOneTimeV1,
          DirectEstablishmentType::kSignedPrekeyV2, DirectEstablishmentType::kSignedPrekeyV3}) {
        if (directEstablishmentTypeName(t) == name) {
            *type = t;
            return true;
        }
    }
    return false;
}

// Separates calls that cannot be judged, which return false and leave *status alone, from
// well-formed headers that are judged through *status. It compares texts and ids only and does no
// cryptography, so deriveResponderSession can run it cheaply before anything else.
bool checkEstablishmentInputs(const DirectPeerBundle& bundle, const char* ek, DirectEstablishmentType type,
                              const char* sessionId, const char* senderSignedPrekeyPublic,
                              const char* senderRatchetPublicKey, std::uint32_t prekeyId,
                              DirectEstablishInputStatus* status) {
    if (status == nullptr || !checkPeerBundle(bundle) || !textGiven(ek) || !textGiven(sessionId) ||
        !textGiven(senderSignedPrekeyPublic) || !textGiven(senderRatchetPublicKey)) {
        return false;
    }
    TypeLabels typeLabels{};
    // The first failing test decides the status. For example, type kSignedPrekeyOneTimeV1 with
    // prekeyId 0 gives kPrekeyIdMissing, and with prekeyId 7 against a bundle id of 9 it gives
    // kTypeInvalid. For kSignedPrekeyV3 the id only has to be nonzero and is not compared with the
    // bundle. The signed prekeys are compared as text, so two different encodings of one key would
    // count as a mismatch.
    if (!labelsOf(type, &typeLabels)) {
        *status = DirectEstablishInputStatus::kTypeInvalid;
    } else if (std::strcmp(senderSignedPrekeyPublic, bundle.peerSignedPrekeyPublic) != 0) {
        *status = DirectEstablishInputStatus::kSignedPrekeyMismatch;
    } else if ((type == DirectEstablishmentType::kSignedPrekeyV1 || type == DirectEstablishmentType::kSignedPrekeyV2) &&
               prekeyId != 0) {
        *status = DirectEstablishInputStatus::kPrekeyIdUnexpected;
    } else if ((type == DirectEstablishmentType::kSignedPrekeyOneTimeV1 ||
                type == DirectEstablishmentType::kSignedPrekeyV3) &&
               prekeyId == 0) {
        *status = DirectEstablishInputStatus::kPrekeyIdMissing;
    } else if (type == DirectEstablishmentType::kSignedPrekeyOneTimeV1 && prekeyId != bundle.oneTimePrekeyId) {
        *status = DirectEstablishInputStatus::kTypeInvalid;
    } else {
        *status = DirectEstablishInputStatus::kAccepted;
    }
    return true;
}

// Decodes the three bundle texts into fixed stack buffers and passes them to the provider. Bad
// encoding or length, a provider error and a wrong signature are kept apart in the result.
DirectSignatureStatus verifySignedPrekey(CryptoCoreContext* ctx, const DirectPeerBundle& bundle) {
    std::uint8_t identity[kP256PublicKeyLength];
    std::uint8_t signedPrekey[kP256PublicKeyLength];
    std::uint8_t signature[kDirectSignatureMax];
    std::size_t identityLength = 0;
    std::size_t prekeyLength = 0;
    std::size_t signatureLength = 0;
    // Each decoded length is checked before its decode, since base64DecodeInto writes into a fixed
    // array. The keys must fill their arrays exactly, while the signature may have any length from
    // 1 up to kDirectSignatureMax.
    if (!base64DecodedLength(bundle.peerIdentityPublic, &identityLength) || identityLength != sizeof identity ||
        !base64DecodedLength(bundle.peerSignedPrekeyPublic, &prekeyLength) || prekeyLength != sizeof signedPrekey ||
        !base64DecodedLength(bundle.peerSignedPrekeySignature, &signatureLength) || signatureLength == 0 ||
        signatureLength > sizeof signature || !base64DecodeInto(bundle.peerIdentityPublic, identity, identityLength) ||
        !base64DecodeInto(bundle.peerSignedPrekeyPublic, signedPrekey, prekeyLength) ||
        !base64DecodeInto(bundle.peerSignedPrekeySignature, signature, signatureLength)) {
        return DirectSignatureStatus::kInputInvalid;
    }
    if (!cryptoProviderReady(ctx)) return DirectSignatureStatus::kProviderFailed;
    // Starts as invalid, so a provider that reports kProviderOk without writing the flag does not
    // make the signature pass.
    int invalid = 1;
    if (ctx->providerOps->ecdsaVerify(ctx->providerState, keySpan(identity, sizeof identity),
                                      byteSpan(signedPrekey, sizeof signedPrekey), keySpan(signature, signatureLength),
                                      &invalid) != kProviderOk) {
        return DirectSignatureStatus::kProviderFailed;
    }
    return invalid == 0 ? DirectSignatureStatus::kValid : DirectSignatureStatus::kSignatureInvalid;
}

// Decodes the values back to back into one buffer, runs HKDF over it and writes the result as key
// text. secret is written only when *status becomes kOk.
bool deriveEstablishmentSecret(CryptoCoreContext* ctx, const char* const* values, std::size_t count,
                               DirectEstablishmentType type, DirectKdfStatus* status, DirectKeyText secret) {
    TypeLabels typeLabels{};
    // Because the count must equal the type's own, it also stays within the capacity of material
    // below.
    if (status == nullptr || values == nullptr || secret == nullptr || !labelsOf(type, &typeLabels) ||
        count != typeLabels.values) {
        return false;
    }
    std::uint8_t material[kDirectEcdhValuesMax * kDirectKeyLength];
    std::uint8_t derived[kDirectKeyLength];
    const WipeGuard wipeMaterial(ctx, material);
    const WipeGuard wipeDerived(ctx, derived);
    // Value i lands at offset i * kDirectKeyLength. With three values the KDF reads three key
    // lengths, and the unused fourth slot stays out of the input.
    for (std::size_t i = 0; i < count; ++i) {
        if (!decodeKey32(values[i], material + i * kDirectKeyLength)) {
            *status = DirectKdfStatus::kKeyNotCanonical;
            return true;
        }
    }
    if (!cryptoProviderReady(ctx) ||
        ctx->providerOps->hkdfSha256(ctx->providerState, byteSpan(material, count * kDirectKeyLength),
                                     byteSpan(typeLabels.salt.data(), typeLabels.salt.size()),
                                     byteSpan(typeLabels.info.data(), typeLabels.info.size()),
                                     outSpan(derived, sizeof derived)) != kProviderOk) {
        *status = DirectKdfStatus::kProviderFailed;
        return true;
    }
    encodeKey32(derived, secret);
    *status = DirectKdfStatus::kOk;
    return true;
}

// *input tells whether the header was acceptable and *derivation how far the key work got, so a
// caller has to read both after a true return.
bool deriveResponderSession(CryptoCoreContext* ctx, const DirectEstablishInputs& in,
                            DirectEstablishInputStatus* input, DirectDerivationStatus* derivation,
                            WipedBuffer& state) {
    // The old content is dropped before any check, so no early return can leave an earlier state
    // looking like a new result.
    state.reset();
    if (input == nullptr || derivation == nullptr) return false;
    *derivation = DirectDerivationStatus::kNotRun;
    const auto checkInputs = [&] {
        return checkEstablishmentInputs(in.peer, in.establishPublicKey, in.establishmentType, in.sessionId,
                                        in.senderSignedPrekeyPublic, in.senderRatchetPublicKey, in.prekeyId, input);
    };
    if (!checkInputs()) return false;
    if (*input != DirectEstablishInputStatus::kAccepted) return true;
    // The signature is verified before any local private key is used with the initiator's keys.
    switch (verifySignedPrekey(ctx, in.peer)) {
        case DirectSignatureStatus::kValid: break;
        case DirectSignatureStatus::kInputInvalid: *derivation = DirectDerivationStatus::kInputInvalid; return true;
        case DirectSignatureStatus::kProviderFailed: *derivation = DirectDerivationStatus::kFailed; return true;
        case DirectSignatureStatus::kSignatureInvalid:
            *derivation = DirectDerivationStatus::kSignatureInvalid;
            return true;
    }
    const char* pairs[kDirectEcdhValuesMax][2] = {};
    const std::size_t count = ecdhPairs(in, pairs);
    DirectKeyText values[kDirectEcdhValuesMax];
    // The guard is set up before the loop so that an early return in the middle also wipes the
    // values already computed.
    const WipeGuard wipeValues(ctx, values);
    // deriveEstablishmentSecret takes an array of pointers, so each finished key text gets its
    // pointer here.
    const char* valueTexts[kDirectEcdhValuesMax] = {};
    for (std::size_t i = 0; i < count; ++i) {
        switch (directEcdhKeyText(ctx, pairs[i][0], pairs[i][1], values[i])) {
            case DirectEcdhStatus::kOk: break;
            case DirectEcdhStatus::kUndecodable: *derivation = DirectDerivationStatus::kInputInvalid; return true;
            case DirectEcdhStatus::kProviderFailed: *derivation = DirectDerivationStatus::kFailed; return true;
            case DirectEcdhStatus::kOutOfMemory: *derivation = DirectDerivationStatus::kOutOfMemory; return true;
        }
        valueTexts[i] = values[i];
    }
    DirectRatchetKeyTexts own;
    const WipeGuard wipeOwn(ctx, own);
    switch (generateRatchetKeypair(ctx, &own)) {
        case DirectKeypairStatus::kOk: break;
        case DirectKeypairStatus::kOutOfMemory: *derivation = DirectDerivationStatus::kOutOfMemory; return true;
        case DirectKeypairStatus::kProviderFailed: *derivation = DirectDerivationStatus::kFailed; return true;
    }
    // The check runs once more and overwrites *input. The secret is derived only if the answer is
    // still kAccepted.
    if (!checkInputs() || *input != DirectEstablishInputStatus::kAccepted) {
        *derivation = DirectDerivationStatus::kNotRun;
        return true;
    }
    DirectKeyText secret;
    const WipeGuard wipeSecret(ctx, secret);
    DirectKdfStatus kdf = DirectKdfStatus::kProviderFailed;
    // False here means that count and type disagree, which happens if ecdhPairs and labelsOf are
    // not changed together.
    if (!deriveEstablishmentSecret(ctx, valueTexts, count, in.establishmentType, &kdf, secret)) return false;
    if (kdf != DirectKdfStatus::kOk) {
        *derivation = fromKdf(kdf);
        return true;
    }
    // Fields not assigned below keep their zero values. own and secret are declared earlier and
    // therefore outlive base.
    DirectSessionState base{};
    const WipeGuard wipeBase(ctx, base);
    base.stateRevision = kDirectStateRevision;
    base.localOwnerId = in.localOwnerId;
    base.localDeviceId = in.localDeviceId;
    base.localIdentityPublic = in.localIdentityPublic;
    base.localSignedPrekeyPublic = in.localSignedPrekeyPublic;
    base.sessionId = in.sessionId;
    base.ownRatchetPublic = own.publicKey;
    base.ownRatchetPrivate = own.privateKey;
    base.peerRatchetPublic = in.senderRatchetPublicKey;
    // The responder's first send has to take a DH step, so its first chain does not start from the
    // establishment secret alone.
    base.dhStepPending = true;
    base.role = DirectRole::kResponder;
    base.establishmentType = in.establishmentType;
    base.createdMark = in.createdMark;
    base.peer = in.peer;
    switch (buildFirstSessionState(ctx, base, secret, state)) {
        case DirectFirstStateStatus::kOk: *derivation = DirectDerivationStatus::kOk; break;
        case DirectFirstStateStatus::kInvalid: *derivation = DirectDerivationStatus::kInputInvalid; break;
        case DirectFirstStateStatus::kOutOfMemory: *derivation = DirectDerivationStatus::kOutOfMemory; break;
        case DirectFirstStateStatus::kRoleInvalid:
        case DirectFirstStateStatus::kProviderFailed: *derivation = DirectDerivationStatus::kFailed; break;
    }
    return true;
}

// Only a state that decodes and is not active can give kSameSession or kReplaceable.
DirectSessionConflict compareCurrentSession(CryptoByteSpan stored, const char* sessionId) {
    DirectSessionState state;
    const WipeGuard wipeState(state);
    if (stored.data == nullptr || !decodeSessionState(stored.data, stored.length, kDirectFullCapacities, &state)) {
        return DirectSessionConflict::kUndecodable;
    }
    // Activity is tested before the id, so an active state with the same session id gives kActive.
    // For an inactive state, a null sessionId matches nothing and gives kReplaceable.
    if (state.sessionStatus == DirectSessionStatus::kActive) return DirectSessionConflict::kActive;
    return sessionId != nullptr && std::strcmp(state.sessionId, sessionId) == 0 ? DirectSessionConflict::kSameSession
                                                                                : DirectSessionConflict::kReplaceable;
}

}  // namespace vesk::crypto
