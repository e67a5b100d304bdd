// Recovery of the inbound work a crash may have interrupted, before the client resumes its
// stream: first every unfinished one-time prekey consumption, then the scope's pending envelopes
// oldest first, then the cursor the client resumes from.
//
// recoverInbound holds one lease on the scope's generation for its whole run and every envelope
// step takes a further lease on it, so once a stop of the generation has begun the next step gets
// none and recovery answers "stale_generation"; the stop completes once recovery has returned.
// Recovery is idempotent at every stop: what it did not finish stays as it was for the next call.
//
// An envelope the decrypt pipeline fails to settle (busy, a failed commit, a passing identity
// fault) never stops recovery: it stays received, the pass goes on with the envelopes after it and
// still answers the cursor, and the pass counts it as skipped. Failures are counted per envelope
// in memory across passes; at the kPendingInboundPassingFailuresMax-th one the envelope is failed
// for good, so one envelope cannot be retried before every connection for ever.
// No lock of its own; the recover entry serialises recoveries of one handle (identityMutex), and
// the failure counts are touched only inside a recovery.
#pragma once

#include "account_runtime/mobile_account_runtime_facade.h"
#include "ports/device_identity_store_port.h"
#include "ports/inbound_decrypt_port.h"
#include "ports/runtime_lifecycle_port.h"
#include "ports/secure_key_storage_port.h"
#include "ports/stream_position.h"
#include "prekey_runtime/one_time_prekey_lifecycle.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace vesk::runtime {

class SqliteRuntimeStore;

class InboundRecovery {
public:
    // The references are the composition's and outlive this object.
    InboundRecovery(RuntimeLifecyclePort& lifecycle, DeviceIdentityStorePort& identities,
                    SecureKeyStoragePort& secureKeys, SqliteRuntimeStore& store, OneTimePrekeyLifecycle& prekeys,
                    InboundDecryptPort& decrypt, MobileAccountRuntimeFacade& facade) noexcept
        : lifecycle_(lifecycle),
          identities_(identities),
          secureKeys_(secureKeys),
          store_(store),
          prekeys_(prekeys),
          decrypt_(decrypt),
          facade_(facade) {}

    InboundRecoveryResult recoverInbound(const InboundRecoveryScope& scope);
    // Finishes every open consumption; false with the reason at the first failure.
    bool recoverOneTimePrekeys(std::string& reason);
    // Takes the scope's oldest pending envelope (after afterEnvelopeId when that names one)
    // through the decrypt pipeline.
    InboundRecoveryStep recoverNextPendingInbound(RuntimeGeneration generation, const InboundRecoveryScope& scope,
                                                  std::string_view deviceId, std::string_view afterEnvelopeId = {});

private:
    // Counts one more passing failure of the envelope; at the limit fails it for good and
    // forgets it. True when it was failed.
    bool countPassingFailure(const std::string& envelopeId);

    RuntimeLifecyclePort& lifecycle_;
    DeviceIdentityStorePort& identities_;
    SecureKeyStoragePort& secureKeys_;
    SqliteRuntimeStore& store_;
    OneTimePrekeyLifecycle& prekeys_;
    InboundDecryptPort& decrypt_;
    MobileAccountRuntimeFacade& facade_;
    std::map<std::string, std::uint32_t> passingFailures_;  // envelope id -> failed passes so far
};

}  // namespace vesk::runtime
