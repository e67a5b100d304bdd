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

struct SignedPrekeyVerifyResult {
    std::int32_t failed;
    std::int32_t code;
    std::int32_t status;  // 1 valid, 2 input invalid, 3 signature invalid, 4 provider, 0 other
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
