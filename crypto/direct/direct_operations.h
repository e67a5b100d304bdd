// The public entry points of "vesk-direct-v1": envelope context parsing, signed-prekey
// verification, responder establishment, live and history decryption, outbound preparation and
// ratchet key pair generation.
//
// Each takes a request record of borrowed pointers and returns a result record by value whose
// owned members the caller releases with the matching free function (which accepts null, wipes
// keys, plaintexts and states first, never frees the shared out-of-memory error, and leaves a
// failed, empty record). Session states are loaded and saved only through the context's
// state-store callbacks; every loaded buffer is wiped and given back. A decryption whose
// successor state cannot be saved returns no plaintext. Nothing here locks: the caller
// serialises operations per session key (and snapshot key).
#pragma once

#include "crypto/core.h"
#include "crypto/direct/direct_status.h"
#include "crypto/direct/session_state.h"

#include <cstddef>
#include <cstdint>

namespace vesk::crypto {

// The `code` of a public direct result; 0 on success, otherwise the error's code.
enum class DirectCode : std::int32_t {
    kSuccess = 0,
    kFailed = 1,           // state, store or cryptographic failure
    kInvalidInput = 2,
    kProvider = 3,         // provider not ready or failed
    kNoStateStore = 4,
    kInternalRefused = 7,  // an internal step refused its input
};

// The `status` of a DirectDecryptResult: the receive statuses (9 published as 11) and the
// operations' own answers beside them.
enum class DirectDecryptStatus : std::int32_t {
    kNone = 0,                  // a refused request
    kOk = 1,
    kStateUnusable = 2,         // not found or undecodable, receive index exhausted
    kInactiveOrConflict = 3,    // session inactive; establishment over a current session
    kRejected = 4,
    kKeyMaterial = 5,
    kAuthenticationFailed = 6,
    kProvider = 7,
    kOutOfMemory = 8,
    kStore = 9,                 // state store missing, load or save failed
    kSignatureInvalid = 10,
    kTooFarAhead = 11,
};

// The `status` of a DirectOutboundPrepared: the prepare statuses and the operation's own answers.
enum class DirectOutboundStatus : std::int32_t {
    kNone = 0,
    kOk = 1,
    kInvalid = 2,
    kInactive = 3,
    kKeyMaterial = 4,
    kTooLarge = 5,
    kProvider = 6,
    kOutOfMemory = 7,
    kStore = 8,
    kStateNotFound = 10,
};

// The `status` of a DirectRatchetKeypair.
enum class DirectKeypairResultStatus : std::int32_t {
    kNone = 0,
    kOk = 1,
    kProvider = 2,
    kOutOfMemory = 3,
    kMaterialInvalid = 4,
};

enum class DirectDecryptKind : std::int32_t {
    kLive = 1,
    kHistory = 2,
};

struct DirectMessageContext {
    std::int32_t failed;
    std::int32_t code;
    char* conversationId;
    char* clientMessageId;
    CryptoCoreError* error;
    std::int32_t hasError;
};

enum class SignedPrekeyVerifyStatus : std::int32_t {
    kOther = 0,  // no context or bundle
    kValid = 1,
    kInputInvalid = 2,
    kSignatureInvalid = 3,
    kProvider = 4,  // provider not ready or failed, an invalid public key point included
};

struct SignedPrekeyVerifyResult {
    std::int32_t failed;
    std::int32_t code;
    std::int32_t status;  // SignedPrekeyVerifyStatus
};

struct DirectResolvedDecryptRequest {
    std::int32_t kind;  // DirectDecryptKind
    const std::uint8_t* sessionKey;
    std::size_t sessionKeyLength;
    const std::uint8_t* snapshotKey;
    std::size_t snapshotKeyLength;
    const char* touchMark;
    const char* envelope;
    const char* nextRatchetPublic;   // optional, with nextRatchetPrivate
    const char* nextRatchetPrivate;  // optional, with nextRatchetPublic
};

struct DirectDecryptResult {
    std::int32_t failed;
    std::int32_t code;
    std::int32_t status;
    std::uint8_t* plaintext;
    std::size_t plaintextLength;
    CryptoCoreError* error;
    std::int32_t hasError;
};

struct DirectInboundEstablishRequest {
    const std::uint8_t* sessionKey;
    std::size_t sessionKeyLength;
    const char* localOwnerId;
    const char* localDeviceId;
    const char* localIdentityPublic;
    const char* localSignedPrekeyPublic;
    const char* localIdentityPrivate;
    const char* localSignedPrekeyPrivate;
    std::uint32_t expectedOneTimePrekeyId;
    const char* oneTimePrekeyPrivate;
    DirectPeerBundle peer;
    const char* createdMark;
    const char* envelope;
};

struct DirectOutboundPrepareRequest {
    const std::uint8_t* sessionKey;
    std::size_t sessionKeyLength;
    const std::uint8_t* snapshotKey;  // optional
    std::size_t snapshotKeyLength;
    const char* conversationId;
    const char* clientMessageId;
    const char* touchMark;
    const std::uint8_t* plaintext;
    std::size_t plaintextLength;
};

struct DirectOutboundPrepared {
    std::int32_t failed;
    std::int32_t code;
    std::int32_t status;
    char* envelope;
    char* nonceText;
    std::uint32_t cryptoVersion;
    CryptoCoreError* error;
    std::int32_t hasError;
};

struct DirectRatchetKeypair {
    std::int32_t failed;
    std::int32_t code;
    std::int32_t status;
    char* publicKey;
    char* privateKey;
    CryptoCoreError* error;
    std::int32_t hasError;
};

DirectMessageContext directMessageContextParse(const char* envelope);
SignedPrekeyVerifyResult signedPrekeySignatureVerify(CryptoCoreContext* ctx, const DirectPeerBundle* bundle);
DirectDecryptResult directResolvedDecrypt(CryptoCoreContext* ctx, const DirectResolvedDecryptRequest* request);
DirectDecryptResult directInboundEstablish(CryptoCoreContext* ctx, const DirectInboundEstablishRequest* request);
DirectOutboundPrepared directOutboundPrepare(CryptoCoreContext* ctx, const DirectOutboundPrepareRequest* request);
DirectRatchetKeypair directRatchetKeypairGenerate(CryptoCoreContext* ctx);

void directMessageContextFree(DirectMessageContext* result);
void directDecryptResultFree(DirectDecryptResult* result);
void directOutboundPrepareFree(DirectOutboundPrepared* result);
void directRatchetKeypairFree(DirectRatchetKeypair* result);

}  // namespace vesk::crypto
