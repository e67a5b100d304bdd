// The cryptographic core's context, provider table and shared result conventions.
//
// Every operation of the core reaches primitives only through the seventeen slots of a
// CryptoProviderOps table held by a CryptoCoreContext. Nothing above the table names
// OpenSSL. A context has no lock: one thread at a time.
#pragma once

#include "crypto/limits.h"

#include <cstddef>
#include <cstdint>

namespace vesk::crypto {

// Read-only bytes. data may be null only when length is 0.
struct CryptoByteSpan {
    const std::uint8_t* data;
    std::size_t length;
};

// Writable bytes. Where an output has a fixed size the length must equal it exactly,
// otherwise the length is the capacity.
struct CryptoOutSpan {
    std::uint8_t* data;
    std::size_t length;
};

// Encoding 0 is the only one: private keys are DER (PKCS#8 or SEC1 in, PKCS#8 out), public
// keys the 65-byte uncompressed P-256 point, signatures DER.
inline constexpr std::uint32_t kKeyEncodingDefault = 0;

struct CryptoKeySpan {
    std::uint32_t encoding;
    const std::uint8_t* data;
    std::size_t length;
};

// Output key: length is the capacity on entry and the written length on return.
struct CryptoKeyOutSpan {
    std::uint32_t encoding;
    std::uint8_t* data;
    std::size_t length;
};

struct ScryptParams {
    std::uint64_t n;
    std::uint32_t r;
    std::uint32_t p;
    std::uint64_t maxMemoryBytes;
};

// Provider return values.
enum CryptoProviderResult : int {
    kProviderOk = 0,
    kProviderFailed = 1,
    kProviderUnsupportedEncoding = 2,
    kProviderInvalidPoint = 3,   // slot 14 only
    kProviderAuthFailed = 4,     // slot 15 only
};

// Raw Ed25519 public keys and signatures (RFC 8032), slot 16.
inline constexpr std::size_t kEd25519PublicKeyLength = 32;
inline constexpr std::size_t kEd25519SignatureLength = 64;

// How long a private key handed to slots 7 and 10 is kept by its owner. The slots cannot tell one
// key from another (every key arrives in the same DER form), so each call says it: only a
// long-term key (an account key, the device identity key) may stay parsed in the provider's key
// cache; any other (a ratchet key, a prekey) is looked up there but never enters, so nothing of it
// is left once its owner wipes it.
enum class CryptoKeyLifetime : std::uint32_t {
    kEphemeral = 0,
    kLongTerm = 1,
};

// The provider state is one heap int.
using CryptoProviderState = int;
inline constexpr CryptoProviderState kProviderStateReady = 1;

struct CryptoProviderOps {
    int (*initialize)(CryptoProviderState* state);                                    // 0
    void (*releaseState)(CryptoProviderState* state);                                 // 1
    int (*randomBytes)(CryptoProviderState* state, CryptoOutSpan out);                // 2
    int (*hkdfSha256)(CryptoProviderState* state, CryptoByteSpan key, CryptoByteSpan salt,
                      CryptoByteSpan info, CryptoOutSpan out);                         // 3
    int (*aesGcmEncrypt)(CryptoProviderState* state, CryptoByteSpan key, CryptoByteSpan nonce,
                         CryptoByteSpan aad, CryptoByteSpan plaintext, CryptoOutSpan out);  // 4
    int (*aesGcmDecrypt)(CryptoProviderState* state, CryptoByteSpan key, CryptoByteSpan nonce,
                         CryptoByteSpan aad, CryptoByteSpan input, CryptoOutSpan out);      // 5
    int (*p256Generate)(CryptoProviderState* state, CryptoKeyOutSpan* privateOut,
                        CryptoKeyOutSpan* publicOut);                                   // 6
    int (*p256PublicFromPrivate)(CryptoProviderState* state, CryptoKeySpan privateKey,
                                 CryptoKeyOutSpan* publicOut, CryptoKeyLifetime lifetime);  // 7
    int (*p256Ecdh)(CryptoProviderState* state, CryptoKeySpan privateKey, CryptoKeySpan peer,
                    CryptoOutSpan out);                                                 // 8
    int (*ecdsaVerify)(CryptoProviderState* state, CryptoKeySpan publicKey,
                       CryptoByteSpan message, CryptoKeySpan signature, int* invalid);  // 9
    int (*ecdsaSign)(CryptoProviderState* state, CryptoKeySpan privateKey,
                     CryptoByteSpan message, CryptoKeyOutSpan* signatureOut,
                     CryptoKeyLifetime lifetime);                                       // 10
    int (*constantTimeEquals)(CryptoProviderState* state, CryptoByteSpan a, CryptoByteSpan b,
                              int* equal);                                              // 11
    int (*scrypt)(CryptoProviderState* state, CryptoByteSpan password, CryptoByteSpan salt,
                  ScryptParams params, CryptoOutSpan out);                              // 12
    void (*wipe)(CryptoProviderState* state, CryptoOutSpan bytes);                      // 13
    int (*p256OnCurve)(CryptoProviderState* state, CryptoKeySpan publicKey);            // 14
    int (*aesGcmDecryptAuth)(CryptoProviderState* state, CryptoByteSpan key,
                             CryptoByteSpan nonce, CryptoByteSpan aad, CryptoByteSpan input,
                             CryptoOutSpan out);                                        // 15
    // Pure Ed25519 (no pre-hash) over the whole message with a raw 32-byte public key and a
    // 64-byte signature. kProviderOk with *invalid 0 only for a signature that verifies; a key or
    // signature of another length, or one that does not decode, is *invalid 1.
    int (*ed25519Verify)(CryptoProviderState* state, CryptoByteSpan publicKey,
                         CryptoByteSpan message, CryptoByteSpan signature, int* invalid); // 16
};

// The OpenSSL table. Installing it allocates the state int (= 1) into *stateOut; on
// allocation failure both outputs stay null.
void openSslCryptoProvider(const CryptoProviderOps** opsOut, CryptoProviderState** stateOut);

// A buffer filled by the state-store side and owned by it until handed back via freeBuffer.
struct CryptoStateBuffer {
    std::uint8_t* data;
    std::size_t length;
};

// Answers of the session-state callbacks and of the core's adapter over them. A callback may
// answer any other number for a failure; the adapter answers only these three.
enum CryptoStateStoreAnswer : int {
    kStateStoreOk = 0,
    kStateStoreNotFound = 1,
    kStateStoreFailed = 2,
};

// Session-state callbacks, answering CryptoStateStoreAnswer numbers.
struct CryptoStateStoreOps {
    void* userData;                                                                        // 0
    void (*release)(void* userData);                                                       // 1
    int (*extraLoad)(void* userData, CryptoStateBuffer* out);                              // 2
    int (*extraLoadKeyed)(void* userData, CryptoByteSpan key, CryptoStateBuffer* out);     // 3
    int (*load)(void* userData, CryptoByteSpan key, CryptoStateBuffer* out);               // 4
    int (*save)(void* userData, CryptoByteSpan key, CryptoByteSpan value);                 // 5
    int (*extraLoadKeyed2)(void* userData, CryptoByteSpan key, CryptoStateBuffer* out);    // 6
    int (*extraKeyed)(void* userData, CryptoByteSpan key);                                 // 7
    int (*extraSave)(void* userData, CryptoByteSpan key, CryptoByteSpan value);            // 8
    void (*freeBuffer)(void* userData, CryptoStateBuffer* buffer);                         // 9
};

// The core's own fixed adapter over an installed CryptoStateStoreOps copy. Load adapters hand
// a non-empty buffer to the caller (kStateStoreOk), or give any buffer back and answer
// kStateStoreNotFound or kStateStoreFailed; save adapters keep ok and not found and turn any
// other answer into kStateStoreFailed.
struct CryptoStateStoreAdapter {
    int (*present)(const CryptoStateStoreOps* store);                                       // 0
    void (*release)(CryptoStateStoreOps* store);                                             // 1
    int (*extraLoad)(const CryptoStateStoreOps* store, CryptoStateBuffer* out);              // 2
    int (*extraLoadKeyed)(const CryptoStateStoreOps* store, CryptoByteSpan key,
                          CryptoStateBuffer* out);                                           // 3
    int (*load)(const CryptoStateStoreOps* store, CryptoByteSpan key,
                CryptoStateBuffer* out);                                                     // 4
    int (*save)(const CryptoStateStoreOps* store, CryptoByteSpan key, CryptoByteSpan value); // 5
    int (*extraLoadKeyed2)(const CryptoStateStoreOps* store, CryptoByteSpan key,
                           CryptoStateBuffer* out);                                          // 6
    int (*extraKeyed)(const CryptoStateStoreOps* store, CryptoByteSpan key);                 // 7
    int (*extraSave)(const CryptoStateStoreOps* store, CryptoByteSpan key,
                     CryptoByteSpan value);                                                  // 8
    void (*freeBuffer)(const CryptoStateStoreOps* store, CryptoStateBuffer* buffer);         // 9
};

struct CryptoCoreContext {
    const CryptoProviderOps* providerOps;
    CryptoProviderState* providerState;
    const CryptoStateStoreAdapter* stateStoreAdapter;
    CryptoStateStoreOps* stateStore;  // the context's heap copy of the caller's table
};

// Status of the account-key, escrow, recovery and sealing operations.
enum CryptoCoreStatus : int {
    kCryptoOk = 1,
    kCryptoInvalidInput = 2,
    kCryptoMismatch = 3,
    kCryptoSignatureRejected = 4,
    kCryptoAuthenticationFailed = 5,
    kCryptoProviderFailed = 6,
    kCryptoOutOfMemory = 7,
    kCryptoInternalLimit = 8,
};

// Heap error object of the public operations.
struct CryptoCoreError {
    std::int32_t code;
    const char* message;
};

enum CryptoCoreErrorCode : std::int32_t {
    kErrorOperationFailed = 1,
    kErrorInvalidInput = 2,
    kErrorProvider = 3,
    kErrorNoStateStore = 4,
    kErrorMaterialInvalid = 7,
};

CryptoCoreContext* cryptoCoreCreate();
void cryptoCoreDestroy(CryptoCoreContext* ctx);
// True on success; false and no change when ctx or ops is null, a callback is missing, or the
// copy cannot be allocated. Replacing a table releases the previous one exactly once.
bool cryptoCoreSetStateStore(CryptoCoreContext* ctx, const CryptoStateStoreOps* ops);

// Slots 1..13 present.
bool cryptoProviderReady(const CryptoCoreContext* ctx);
// Slots 1..15 present.
bool cryptoProviderReadyFull(const CryptoCoreContext* ctx);

// cryptoRandomBytes.
enum CryptoRandomStatus : int {
    kRandomOk = 1,
    kRandomInvalidArgument = 2,  // null or empty argument
    kRandomProviderFailed = 3,   // provider not ready or failed
};

CryptoRandomStatus cryptoRandomBytes(CryptoCoreContext* ctx, std::uint8_t* buffer, std::size_t length);

int directInboundStatusPublic(int status);
int directOutboundStatusPublic(int status);

// A fresh zero-filled error object, or the shared static one when allocation fails.
CryptoCoreError* cryptoCoreErrorCreate(std::int32_t code, const char* message);
// Frees an error object; null and the shared static object are ignored.
void cryptoCoreErrorFree(CryptoCoreError* error);
bool cryptoCoreErrorIsShared(const CryptoCoreError* error);

// Overwrites bytes with zeros in a way the compiler may not drop. Null is ignored.
void secureWipe(void* data, std::size_t length);

// Wipes through the context's provider when one is there, else with secureWipe.
void cryptoWipe(const CryptoCoreContext* ctx, void* data, std::size_t length);

inline CryptoByteSpan byteSpan(const void* data, std::size_t length) {
    return CryptoByteSpan{static_cast<const std::uint8_t*>(data), length};
}
inline CryptoOutSpan outSpan(void* data, std::size_t length) {
    return CryptoOutSpan{static_cast<std::uint8_t*>(data), length};
}
inline CryptoKeySpan keySpan(const void* data, std::size_t length) {
    return CryptoKeySpan{kKeyEncodingDefault, static_cast<const std::uint8_t*>(data), length};
}

}  // namespace vesk::crypto
