// The ratchet state of one direct-message session of this device with one peer device, and its
// binary record: the one opaque byte string the runtime stores per session key.
//
// Texts are NUL-terminated and never empty; null means absent. A decoded state borrows its texts
// from the record bytes (each text's terminating zero is part of the record), so the record must
// outlive the view. States built by the ratchet point at the caller's buffers the same way.
//
// Record layout (integers unsigned big-endian): a 32-byte head (format 1, stateRevision,
// peer cryptoVersion, sendIndex, receiveIndex, previousChainLength, flags, role,
// establishmentType, sessionStatus, inactiveReason, the three list counts); the twenty texts in
// field order, each a 16-bit length L = text length + 1 followed by the text and its zero (L = 0
// for absent); the one-time prekey id only when flag bit 1 is set; oneTimePrekeyPublic; then the
// closed sending chains, closed receiving chains and skipped keys. The record ends exactly after
// the last entry. Invariants are checked on every decode and before every encode.
#pragma once

#include "crypto/limits.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesk::crypto {

inline constexpr std::string_view kDirectScheme = "vesk-direct-v1";
inline constexpr std::uint32_t kDirectCryptoVersion = 1;

enum class DirectRole : std::uint8_t {
    kInitiator = 1,
    kResponder = 2,
};

enum class DirectEstablishmentType : std::uint8_t {
    kSignedPrekeyV1 = 1,
    kSignedPrekeyOneTimeV1 = 2,
    kSignedPrekeyV2 = 3,
    kSignedPrekeyV3 = 4,
};

enum class DirectSessionStatus : std::uint8_t {
    kActive = 1,
    kInactive = 2,
};

inline constexpr std::uint8_t kDirectInactiveReasonMax = 3;

// The establishment type's wire name, or an empty view for a byte outside 1..4.
std::string_view directEstablishmentTypeName(DirectEstablishmentType type);

// The peer device's published bundle as used at establishment.
struct DirectPeerBundle {
    const char* peerOwnerId;
    const char* peerDeviceId;               // written as "recipientDeviceId"
    const char* peerIdentityPublic;         // Base64 of the 65-byte point
    const char* peerSignedPrekeyPublic;     // Base64 of the 65-byte point
    const char* peerSignedPrekeySignature;  // Base64 of DER ECDSA, 1..72 bytes
    std::uint32_t cryptoVersion;            // non-zero; 1 on the wire
    std::uint32_t oneTimePrekeyId;          // 0 = none
    const char* oneTimePrekeyPublic;        // present exactly when oneTimePrekeyId is non-zero
};

// A closed chain: chainKey derives message lastIndex + 1 of that chain.
struct DirectChainRecord {
    const char* ratchetPublicKey;
    const char* chainKey;
    std::uint32_t lastIndex;
};

struct SkippedMessageKey {
    const char* ratchetPublicKey;
    std::uint32_t messageIndex;
    const char* messageKey;
};

struct DirectSessionState {
    std::uint32_t stateRevision;  // always 8
    const char* localOwnerId;
    const char* localDeviceId;
    const char* localIdentityPublic;
    const char* localSignedPrekeyPublic;
    const char* sessionId;
    const char* rootKey;
    const char* ownRatchetPublic;
    const char* ownRatchetPrivate;
    const char* peerRatchetPublic;
    const char* sendChainKey;     // derives message sendIndex
    const char* receiveChainKey;  // derives message receiveIndex of the peer's current chain
    std::uint32_t sendIndex;
    std::uint32_t receiveIndex;
    std::uint32_t previousChainLength;
    bool dhStepPending;
    DirectRole role;
    std::size_t previousSendChainCount;
    DirectChainRecord previousSendChains[kDirectSendChainsMax];
    std::size_t previousReceiveChainCount;
    DirectChainRecord previousReceiveChains[kDirectReceiveChainsMax];
    std::size_t skippedKeyCount;
    SkippedMessageKey skippedKeys[kDirectSkippedKeysMax];
    const char* scheme;  // always "vesk-direct-v1"
    DirectEstablishmentType establishmentType;
    DirectSessionStatus sessionStatus;
    std::uint8_t inactiveReason;  // 0 while active, 1..3 when inactive
    const char* inactiveNote;     // absent while active, required when inactive
    const char* createdMark;
    const char* touchedMark;
    DirectPeerBundle peer;
};

// Entry capacities of a decode; every caller in the core passes the full ones.
struct DirectStateCapacities {
    std::size_t previousSendChains;
    std::size_t previousReceiveChains;
    std::size_t skippedKeys;
};
inline constexpr DirectStateCapacities kDirectFullCapacities{kDirectSendChainsMax, kDirectReceiveChainsMax,
                                                            kDirectSkippedKeysMax};

// True when every text is present where required, and within 65,534 bytes.
bool directTextPresent(const char* text);

// The peer bundle's own rules: five texts present, version non-zero, one-time prekey public key
// present exactly with a non-zero id.
bool checkPeerBundle(const DirectPeerBundle& bundle);

// False at the first violation; `out` is then zeroed.
bool decodeSessionState(const std::uint8_t* record, std::size_t length, DirectStateCapacities capacities,
                        DirectSessionState* out);
bool validateSessionState(const DirectSessionState& state);
// 0 when the state is invalid.
std::size_t encodedSessionStateSize(const DirectSessionState& state);
// `length` must equal encodedSessionStateSize exactly.
bool encodeSessionState(const DirectSessionState& state, std::uint8_t* out, std::size_t length);
// A copy whose touchedMark is `touchMark`; both must validate.
bool copySessionStateTouched(const DirectSessionState& state, const char* touchMark, DirectSessionState* out);

}  // namespace vesk::crypto
