// The runtime's owning handle over one crypto core context, and the binding through which the
// core loads and saves direct-message session states in the runtime store.
//
// The composition makes one handle when it opens a runtime, binds it to the store and keeps it
// for the runtime's life; its users (the direct crypto, the trust commands, the attachment
// services) run on many threads at once, so each call into the core goes through withContext,
// which holds the handle's context mutex for that call (core/context_lock.h tells the lock
// order). The runtime handle's own handle is shared the same way by its adapters, which hold
// contextMutex(). Account runtimes make short-lived handles of their own for each call and never
// share or bind them; they use context() directly.
//
// Once bound, the core reaches the store's crypto sessions through its state-store table:
// loads run anywhere, but a save succeeds only inside the store's explicit transaction on the
// thread that began it. So a session state is persisted only together with the message outcome
// of the transaction that holds it open, and never on its own. The device lock and that
// transaction keep two callers off one session; the context mutex keeps two sessions off the
// one context.
#pragma once

#include "core/context_lock.h"
#include "crypto/core.h"
#include "ports/crypto_storage_port.h"

#include <mutex>

namespace vesk::runtime {

class CryptoCoreHandle {
public:
    // A fresh context with the OpenSSL provider; not valid when the core could not make one.
    CryptoCoreHandle();
    // Takes the context and the binding over; the other is left with neither.
    CryptoCoreHandle(CryptoCoreHandle&& other) noexcept;
    // Destroys the own context first, then takes the other's over as the move constructor does.
    CryptoCoreHandle& operator=(CryptoCoreHandle&& other) noexcept;
    // Destroys the context, which releases the installed state-store cell.
    ~CryptoCoreHandle();
    CryptoCoreHandle(const CryptoCoreHandle&) = delete;
    CryptoCoreHandle& operator=(const CryptoCoreHandle&) = delete;

    bool valid() const noexcept { return context_ != nullptr; }
    // The context for a handle that no other thread uses.
    crypto::CryptoCoreContext* context() const noexcept { return context_; }
    // Runs `call` with the context (null when not valid) under the context mutex.
    template <typename Call>
    decltype(auto) withContext(Call&& call) const {
        return runtime::withContext(&contextMutex_, [&] { return std::forward<Call>(call)(context_); });
    }
    // The mutex withContext holds, for adapters that keep the context and the mutex apart.
    std::mutex& contextMutex() const noexcept { return contextMutex_; }
    // The storage of the last successful binding; not owned; null until one succeeds.
    CryptoStoragePort* boundStorage() const noexcept { return boundStorage_; }

    // Installs the state-store table over `storage` (which must outlive the context). False, with
    // nothing changed, when the handle is not valid or the core refuses the table.
    bool bindCryptoSessionStorage(CryptoStoragePort& storage);

private:
    crypto::CryptoCoreContext* context_ = nullptr;
    CryptoStoragePort* boundStorage_ = nullptr;
    // Not moved: a handle is moved only before any thread shares it.
    mutable std::mutex contextMutex_;
};

}  // namespace vesk::runtime
