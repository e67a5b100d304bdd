// The runtime's owning handle over one crypto core context, and the binding through which the
// core loads and saves direct-message session states in the runtime store.
//
// The composition makes one handle when it opens a runtime, binds it to the store and keeps it
// for the runtime's life; its users hold a pointer and check valid() before calling the core.
// Account runtimes make short-lived handles of their own for each call and never bind them.
//
// Once bound, the core reaches the store's crypto sessions through its state-store table:
// loads run anywhere, but a save succeeds only inside the store's explicit transaction on the
// thread that began it. So a session state is persisted only together with the message outcome
// of the transaction that holds it open, and never on its own. The handle has no lock: the
// device lock and that transaction keep two callers off one session.
#pragma once

#include "crypto/core.h"
#include "ports/crypto_storage_port.h"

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
    crypto::CryptoCoreContext* context() const noexcept { return context_; }
    // The storage of the last successful binding; not owned; null until one succeeds.
    CryptoStoragePort* boundStorage() const noexcept { return boundStorage_; }

    // Installs the state-store table over `storage` (which must outlive the context). False, with
    // nothing changed, when the handle is not valid or the core refuses the table.
    bool bindCryptoSessionStorage(CryptoStoragePort& storage);

private:
    crypto::CryptoCoreContext* context_ = nullptr;
    CryptoStoragePort* boundStorage_ = nullptr;
};

}  // namespace vesk::runtime
