// The numbered answers of the direct-message scheme's inner steps, one family per step, each
// number written out. The public operations turn them into the numbers of their result records
// (direct_operations.h); nothing else leaves the core as a number.
#pragma once

#include <cstdint>
#include <type_traits>

namespace vesk::crypto {

// The number a named answer stands for, where it crosses into a public result record.
template <typename Enum>
    requires std::is_enum_v<Enum>
constexpr std::int32_t directNumber(Enum value) noexcept {
    return static_cast<std::int32_t>(value);
}

// deriveChainValue, deriveDhStepRoot, deriveEstablishmentSecret.
enum class DirectKdfStatus : std::int32_t {
    kOk = 1,
    kKeyNotCanonical = 2,
    kProviderFailed = 4,
    kOutOfMemory = 5,
};

// ratchetSendStep.
enum class DirectSendStatus : std::int32_t {
    kOk = 1,
    kInvalid = 2,          // state undecodable, chain exhausted, encode failure
    kInactive = 3,
    kKeyInvalid = 4,       // key text not canonical or not decodable
    kProviderFailed = 5,   // provider not ready or failed (an invalid point included), role invalid
    kOutOfMemory = 6,
};

// ratchetReceiveMessageKey.
enum class DirectReceiveKeyStatus : std::int32_t {
    kOk = 1,
    kInvalid = 2,          // state undecodable, receive index exhausted
    kInactive = 3,
    kKeyUnavailable = 4,   // replay, unknown chain, index 4,294,967,295
    kKeyNotCanonical = 5,
    kProviderFailed = 6,
    kOutOfMemory = 7,
    kTooFarAhead = 8,
};

// ratchetReceiveDhStep.
enum class DirectReceiveDhStatus : std::int32_t {
    kOk = 1,
    kInvalid = 2,          // state undecodable, encode failure
    kInactive = 3,
    kRefused = 4,          // same key, key of a closed chain, previous chain length rule
    kKeyInvalid = 5,       // next key pair, undecodable or non-canonical key text
    kProviderFailed = 6,   // an invalid point and an invalid role included
    kOutOfMemory = 7,
};

// generateRatchetKeypair.
enum class DirectKeypairStatus : std::int32_t {
    kOk = 1,
    kProviderFailed = 2,   // not ready, failed or bad material
    kOutOfMemory = 3,
};

// checkRatchetKeypair.
enum class DirectKeypairCheck : std::int32_t {
    kMatches = 0,
    kMismatch = 5,         // malformed or mismatched
    kProviderFailed = 6,
};

// buildFirstSessionState.
enum class DirectFirstStateStatus : std::int32_t {
    kOk = 1,
    kInvalid = 2,          // the state does not validate
    kRoleInvalid = 3,
    kProviderFailed = 4,   // a derivation failed
    kOutOfMemory = 5,
};

// writeDirectEnvelope, directEnvelopeSize.
enum class DirectWriteStatus : std::int32_t {
    kOk = 1,
    kInvalid = 2,
    kTooLarge = 3,
    kOutOfMemory = 4,      // writer only
};

// parseDirectEnvelope, buildDirectAad.
enum class DirectReadStatus : std::int32_t {
    kOk = 1,
    kRejected = 2,
    kOutOfMemory = 3,
};

// directAeadSeal.
enum class DirectAeadSealStatus : std::int32_t {
    kOk = 1,
    kKeyNotCanonical = 2,
    kProviderFailed = 3,
    kOutOfMemory = 4,
};

// directAeadOpen.
enum class DirectAeadOpenStatus : std::int32_t {
    kOk = 1,
    kKeyNotCanonical = 2,
    kSizeInvalid = 3,
    kDecryptFailed = 4,
    kProviderNotReady = 5,
    kOutOfMemory = 6,
};

// The receive path: receiveOnSession, receiveWithRatchetStep, historyDecrypt and their envelope
// forms.
enum class DirectReceiveStatus : std::int32_t {
    kOk = 1,
    kInvalid = 2,              // state undecodable or receive index exhausted
    kInactive = 3,
    kRejected = 4,             // key not available, envelope or sizes or associated data invalid, DH step refused
    kKeyInvalid = 5,
    kAuthenticationFailed = 6,
    kProviderFailed = 7,
    kOutOfMemory = 8,
    kTooFarAhead = 9,
};

// encryptOutboundMessage.
enum class DirectSealStatus : std::int32_t {
    kOk = 1,
    kInvalid = 2,
    kInactive = 3,
    kKeyInvalid = 4,
    kProviderFailed = 5,
    kOutOfMemory = 6,
};

// prepareOutboundEnvelope.
enum class DirectPrepareStatus : std::int32_t {
    kOk = 1,
    kInvalid = 2,          // state undecodable, chain exhausted, invalid header values
    kInactive = 3,
    kKeyInvalid = 4,
    kTooLarge = 5,
    kProviderFailed = 6,
    kOutOfMemory = 7,
};

// checkEstablishmentInputs.
enum class DirectEstablishInputStatus : std::int32_t {
    kAccepted = 1,
    kTypeInvalid = 2,              // type not 1 to 4, or type 2 with another prekey id
    kSignedPrekeyMismatch = 3,
    kPrekeyIdUnexpected = 4,       // a prekey id with type 1 or 3
    kPrekeyIdMissing = 5,          // no prekey id with type 2 or 4
};

// verifySignedPrekey.
enum class DirectSignatureStatus : std::int32_t {
    kValid = 1,
    kInputInvalid = 2,
    kProviderFailed = 4,
    kSignatureInvalid = 6,
};

// deriveResponderSession's derivation answer.
enum class DirectDerivationStatus : std::int32_t {
    kNotRun = 0,           // the input check refused
    kOk = 1,
    kInputInvalid = 2,
    kFailed = 4,           // provider not ready or failed, an invalid point included
    kOutOfMemory = 5,
    kSignatureInvalid = 6,
};

// compareCurrentSession.
enum class DirectSessionConflict : std::int32_t {
    kReplaceable = 1,      // inactive with another session id
    kActive = 2,
    kSameSession = 3,      // inactive with the same session id
    kUndecodable = 4,
};

}  // namespace vesk::crypto
