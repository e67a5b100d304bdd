// The derived account key pairs of one runtime generation, kept so that processing does not derive
// them again for every envelope.
//
// Every request still loads the master of its key generation from secure storage, so the answers
// of that load stay those of deriveAccountKeysForGeneration (4 no master, 7 load failure or not 32
// bytes); cached pairs are handed out only while the loaded master equals, byte for byte, the one
// they were derived from, and only to operations of the runtime generation they were derived in.
// Pairs and masters live in wiping storage and are wiped when the runtime generation ends
// (stopped, retired or closed with its lifecycle), when an operation of a later generation
// arrives, and when the cache goes away.
//
// One cache serves a runtime: the account facade keeps it for inbound processing and outbound
// preparation alike, so a generation derives each key generation's pairs once.
//
// Lock: one mutex guards the entries; it is taken after the lifecycle's lease (never while the
// lifecycle's lock is wanted) and by generationEnded, which the lifecycle calls under its own lock.
#pragma once

#include "account_runtime/derived_account_keys.h"
#include "core/sensitive_bytes.h"
#include "crypto/core.h"
#include "ports/account_security_status.h"
#include "ports/runtime_lifecycle_port.h"
#include "ports/secure_key_storage_port.h"

#include <cstdint>
#include <list>
#include <mutex>

namespace vesk::runtime {

class AccountKeyCache final : public RuntimeGenerationEndWatcher {
public:
    AccountKeyCache() = default;
    ~AccountKeyCache() override = default;
    AccountKeyCache(const AccountKeyCache&) = delete;
    AccountKeyCache& operator=(const AccountKeyCache&) = delete;

    // Both key pairs of `keyGeneration` into `out` (replacing and wiping what it held), for an
    // operation of `runtimeGeneration`: 0; 4 no master is stored; 7 the load failed or the master
    // is not 32 bytes; 6 the derivation failed (`out` is then wiped).
    AccountSecurityStatus keysFor(SecureKeyStoragePort& secureKeys, crypto::CryptoCoreContext* context,
                                  RuntimeGeneration runtimeGeneration, std::int32_t keyGeneration,
                                  DerivedAccountKeys& out);

    void generationEnded(RuntimeGeneration generation) noexcept override;

    // How many times pairs were derived rather than handed out again, over the cache's life.
    std::uint64_t derivations();

private:
    struct Entry {
        std::int32_t keyGeneration = 0;
        SensitiveBytes master;
        DerivedAccountKeys keys;
    };

    // Wipes every entry. The caller holds mutex_.
    void clearLocked() noexcept;

    std::mutex mutex_;
    RuntimeGeneration generation_ = 0;
    std::list<Entry> entries_;
    std::uint64_t derivations_ = 0;
};

}  // namespace vesk::runtime
