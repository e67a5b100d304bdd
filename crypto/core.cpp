/*
 * Manages the context that the rest of the core works with, and the helpers around it: wiping,
 * random bytes, status mapping and error objects. A context is created with a complete crypto
 * provider or not at all; a state store is optional and is attached later with
 * cryptoCoreSetStateStore. Store calls go through a table of adapter functions, which check for
 * missing callbacks, reduce answers to a few known values, and wipe loaded buffers before the
 * store frees them. Destroying the context releases the provider first and then the store.
 */
#include "crypto/core.h"

#include <cstdlib>
#include <cstring>

namespace vesk::crypto {
namespace {

// Handed out when an error object cannot be allocated; never freed.
CryptoCoreError gDiagnosticAllocationFailed{kErrorOperationFailed, "diagnostic allocation failed"};

// The wipe must come before freeBuffer, since the memory belongs to the store and may not be
// touched afterwards. Resetting the fields makes a second call on the same buffer harmless.
void giveBack(const CryptoStateStoreOps* store, CryptoStateBuffer* buffer) {
    if (buffer->data != nullptr) {
        secureWipe(buffer->data, buffer->length);
        store->freeBuffer(store->userData, buffer);
    }
    buffer->data = nullptr;
    buffer->length = 0;
}

// Maps one load callback's answer: only 0 with a non-empty buffer hands a buffer on.
int finishLoad(const CryptoStateStoreOps* store, int answer, CryptoStateBuffer* out) {
    // A store that answers kStateStoreOk with a length of 0 is treated as failed. On every path
    // but success the buffer goes back to the store here, so callers have nothing to free unless
    // they got kStateStoreOk.
    if (answer == kStateStoreOk && out->data != nullptr && out->length > 0) return kStateStoreOk;
    giveBack(store, out);
    return answer == kStateStoreNotFound ? kStateStoreNotFound : kStateStoreFailed;
}

// Any answer other than these two becomes kStateStoreFailed, so unknown codes from a store do not
// reach the callers.
int mapSave(int answer) {
    return answer == kStateStoreOk || answer == kStateStoreNotFound ? answer : kStateStoreFailed;
}

int adapterPresent(const CryptoStateStoreOps* store) { return store != nullptr ? kStateStoreOk : kStateStoreFailed; }

// Also frees the struct itself, so it may only be given the heap copy that cryptoCoreSetStateStore
// makes. The callback runs before the memset because it needs userData.
void adapterRelease(CryptoStateStoreOps* store) {
    if (store == nullptr) return;
    if (store->release != nullptr) store->release(store->userData);
    std::memset(store, 0, sizeof *store);
    std::free(store);
}

// The output is reset before the callback runs. If the callback fails without touching it,
// finishLoad then sees a null pointer and does not try to free whatever the caller's variable held
// before. The keyed loads below do the same.
int adapterExtraLoad(const CryptoStateStoreOps* store, CryptoStateBuffer* out) {
    if (store == nullptr || out == nullptr || store->extraLoad == nullptr) return kStateStoreFailed;
    *out = CryptoStateBuffer{nullptr, 0};
    return finishLoad(store, store->extraLoad(store->userData, out), out);
}

int adapterExtraLoadKeyed(const CryptoStateStoreOps* store, CryptoByteSpan key, CryptoStateBuffer* out) {
    if (store == nullptr || out == nullptr || store->extraLoadKeyed == nullptr) return kStateStoreFailed;
    *out = CryptoStateBuffer{nullptr, 0};
    return finishLoad(store, store->extraLoadKeyed(store->userData, key, out), out);
}

int adapterLoad(const CryptoStateStoreOps* store, CryptoByteSpan key, CryptoStateBuffer* out) {
    if (store == nullptr || out == nullptr || store->load == nullptr) return kStateStoreFailed;
    *out = CryptoStateBuffer{nullptr, 0};
    return finishLoad(store, store->load(store->userData, key, out), out);
}

int adapterSave(const CryptoStateStoreOps* store, CryptoByteSpan key, CryptoByteSpan value) {
    if (store == nullptr || store->save == nullptr) return kStateStoreFailed;
    return mapSave(store->save(store->userData, key, value));
}

int adapterExtraLoadKeyed2(const CryptoStateStoreOps* store, CryptoByteSpan key, CryptoStateBuffer* out) {
    if (store == nullptr || out == nullptr || store->extraLoadKeyed2 == nullptr) return kStateStoreFailed;
    *out = CryptoStateBuffer{nullptr, 0};
    return finishLoad(store, store->extraLoadKeyed2(store->userData, key, out), out);
}

int adapterExtraKeyed(const CryptoStateStoreOps* store, CryptoByteSpan key) {
    if (store == nullptr || store->extraKeyed == nullptr) return kStateStoreFailed;
    return mapSave(store->extraKeyed(store->userData, key));
}

int adapterExtraSave(const CryptoStateStoreOps* store, CryptoByteSpan key, CryptoByteSpan value) {
    if (store == nullptr || store->extraSave == nullptr) return kStateStoreFailed;
    return mapSave(store->extraSave(store->userData, key, value));
}

// The counterpart of a successful load: the caller hands the buffer back here when done, and it is
// wiped on the way.
void adapterFreeBuffer(const CryptoStateStoreOps* store, CryptoStateBuffer* buffer) {
    if (store == nullptr || buffer == nullptr) return;
    giveBack(store, buffer);
}

// The entries are matched by position, so their order must follow the fields of
// CryptoStateStoreAdapter. Several functions share a signature, for example the three keyed loads,
// so swapping two of them would still compile.
const CryptoStateStoreAdapter kStateStoreAdapter = {
    adapterPresent,        adapterRelease,    adapterExtraLoad, adapterExtraLoadKeyed,
    adapterLoad,           adapterSave,       adapterExtraLoadKeyed2,
    adapterExtraKeyed,     adapterExtraSave,  adapterFreeBuffer,
};

// Clearing both pointers lets this be called again, or on a context that never had a store,
// without releasing anything twice.
void releaseStateStore(CryptoCoreContext* ctx) {
    if (ctx->stateStore != nullptr) adapterRelease(ctx->stateStore);
    ctx->stateStore = nullptr;
    ctx->stateStoreAdapter = nullptr;
}

// Leaves out p256OnCurve and aesGcmDecryptAuth, which only cryptoProviderReadyFull asks for.
bool slotsPresent(const CryptoProviderOps* ops) {
    return ops->releaseState != nullptr && ops->randomBytes != nullptr && ops->hkdfSha256 != nullptr &&
           ops->aesGcmEncrypt != nullptr && ops->aesGcmDecrypt != nullptr && ops->p256Generate != nullptr &&
           ops->p256PublicFromPrivate != nullptr && ops->p256Ecdh != nullptr && ops->ecdsaVerify != nullptr &&
           ops->ecdsaSign != nullptr && ops->constantTimeEquals != nullptr && ops->scrypt != nullptr &&
           ops->wipe != nullptr;
}

}  // namespace

void secureWipe(void* data, std::size_t length) {
    if (data == nullptr || length == 0) return;
    // explicit_bzero is never optimised away and clears at memset speed (whole attachment
    // chunks pass through here).
    explicit_bzero(data, length);
}

void cryptoWipe(const CryptoCoreContext* ctx, void* data, std::size_t length) {
    if (data == nullptr || length == 0) return;
    // Uses the provider's own wipe when there is one and falls back to secureWipe otherwise, so it
    // also works with a null context.
    if (ctx != nullptr && ctx->providerOps != nullptr && ctx->providerOps->wipe != nullptr) {
        ctx->providerOps->wipe(ctx->providerState, outSpan(data, length));
    } else {
        secureWipe(data, length);
    }
}

CryptoCoreContext* cryptoCoreCreate() {
    // The zeroed memory matters: the checks below and releaseStateStore rely on unset pointers
    // being null.
    auto* ctx = static_cast<CryptoCoreContext*>(std::calloc(1, sizeof(CryptoCoreContext)));
    if (ctx == nullptr) return nullptr;
    openSslCryptoProvider(&ctx->providerOps, &ctx->providerState);
    if (ctx->providerOps != nullptr && ctx->providerState != nullptr && slotsPresent(ctx->providerOps)) {
        return ctx;
    }
    // A provider that was only partly set up is still released before the context is dropped.
    if (ctx->providerOps != nullptr && ctx->providerOps->releaseState != nullptr) {
        ctx->providerOps->releaseState(ctx->providerState);
    }
    releaseStateStore(ctx);
    std::free(ctx);
    return nullptr;
}

void cryptoCoreDestroy(CryptoCoreContext* ctx) {
    if (ctx == nullptr) return;
    if (ctx->providerOps != nullptr && ctx->providerOps->releaseState != nullptr) {
        ctx->providerOps->releaseState(ctx->providerState);
    }
    ctx->providerState = nullptr;
    ctx->providerOps = nullptr;
    releaseStateStore(ctx);
    std::free(ctx);
}

bool cryptoCoreSetStateStore(CryptoCoreContext* ctx, const CryptoStateStoreOps* ops) {
    if (ctx == nullptr || ops == nullptr) return false;
    // All nine callbacks are required up front; giveBack, for one, calls freeBuffer without
    // testing it. userData is not checked and may be null.
    if (ops->release == nullptr || ops->extraLoad == nullptr || ops->extraLoadKeyed == nullptr ||
        ops->load == nullptr || ops->save == nullptr || ops->extraLoadKeyed2 == nullptr ||
        ops->extraKeyed == nullptr || ops->extraSave == nullptr || ops->freeBuffer == nullptr) {
        return false;
    }
    // The copy is allocated before the old store is released, so running out of memory leaves the
    // current store attached. On success the context owns the copy and will call its release
    // callback later; on false the caller still owns the store. The caller's ops struct is not
    // needed after the call.
    auto* copy = static_cast<CryptoStateStoreOps*>(std::malloc(sizeof(CryptoStateStoreOps)));
    if (copy == nullptr) return false;
    *copy = *ops;
    releaseStateStore(ctx);
    ctx->stateStore = copy;
    ctx->stateStoreAdapter = &kStateStoreAdapter;
    return true;
}

bool cryptoProviderReady(const CryptoCoreContext* ctx) {
    return ctx != nullptr && ctx->providerOps != nullptr && slotsPresent(ctx->providerOps);
}

// cryptoCoreCreate does not insist on these two operations, so a context can exist for which this
// returns false.
bool cryptoProviderReadyFull(const CryptoCoreContext* ctx) {
    return cryptoProviderReady(ctx) && ctx->providerOps->p256OnCurve != nullptr &&
           ctx->providerOps->aesGcmDecryptAuth != nullptr;
}

CryptoRandomStatus cryptoRandomBytes(CryptoCoreContext* ctx, std::uint8_t* buffer, std::size_t length) {
    // A length of 0 counts as a bad argument, not as a request that trivially succeeds.
    if (ctx == nullptr || buffer == nullptr || length == 0) return kRandomInvalidArgument;
    if (!cryptoProviderReady(ctx)) return kRandomProviderFailed;
    return ctx->providerOps->randomBytes(ctx->providerState, outSpan(buffer, length)) == kProviderOk
               ? kRandomOk
               : kRandomProviderFailed;
}

int directInboundStatusPublic(int status) {
    // 1 to 8 pass through unchanged, 9 becomes 11, and anything else, such as 10 or a negative
    // value, becomes 0.
    if (status >= 1 && status <= 8) return status;
    return status == 9 ? 11 : 0;
}

int directOutboundStatusPublic(int status) { return status >= 1 && status <= 7 ? status : 0; }

// Never returns null: when allocation fails, the caller gets the shared object and the given code
// and message are lost. The message pointer is stored without copying the text, so the text must
// outlive the error.
CryptoCoreError* cryptoCoreErrorCreate(std::int32_t code, const char* message) {
    auto* error = static_cast<CryptoCoreError*>(std::calloc(1, sizeof(CryptoCoreError)));
    if (error == nullptr) return &gDiagnosticAllocationFailed;
    error->code = code;
    error->message = message;
    return error;
}

void cryptoCoreErrorFree(CryptoCoreError* error) {
    // The shared object has static storage and must not reach free().
    if (error == nullptr || error == &gDiagnosticAllocationFailed) return;
    std::free(error);
}

bool cryptoCoreErrorIsShared(const CryptoCoreError* error) { return error == &gDiagnosticAllocationFailed; }

}  // namespace vesk::crypto
