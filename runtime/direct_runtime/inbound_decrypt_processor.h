// Takes one admitted inbound direct envelope (received) through "vesk-direct-v1" decryption and
// commits what its plaintext carries (a message projection, an unsupported content record or an
// attachment descriptor) in the same store transaction as the advanced session state; then
// finishes a consumed one-time prekey, acknowledges delivery through the transport and records
// the acknowledgement. An envelope processed earlier whose acknowledgement is still owed is only
// acknowledged.
//
// Envelope states: received -> processed (inside the commit transaction, acknowledgement owed)
// -> acknowledgement recorded; received -> closed (identity blocked, establish conflict);
// received -> failed (route mismatch, missing live session, refused input or projection). A busy
// session, a passing crypto failure, a failed commit and a failed or unrecorded acknowledgement
// leave the envelope as it was, for a later call.
//
// The stored envelope is authoritative: the request must match it field for field, and a request
// of another generation is answered before the store is touched. The acknowledgement is sent only
// after the commit and, for an establish, after the successor plan finished, and is recorded
// only once the transport accepted it. Committed plaintext is wiped before the answer returns.
//
// Lock order: this processor's mutex (whole call), then DirectSessionCrypto's device lock and
// in-flight mark, then the store's explicit transaction held by the commit port.
#pragma once

#include "direct_runtime/direct_session_crypto.h"
#include "ports/attachment_crypto_ports.h"
#include "ports/inbound_decrypt_port.h"
#include "ports/inbound_delivery_store_port.h"
#include "ports/transport_port.h"
#include "prekey_runtime/one_time_prekey_lifecycle.h"

#include <mutex>

namespace vesk::runtime {

class InboundDecryptProcessor final : public InboundDecryptPort {
public:
    // Every reference is the composition's and outlives this object. Without a lifecycle an
    // establishing envelope cannot be finished; without an importer no body is read as an
    // attachment descriptor.
    InboundDecryptProcessor(DirectSessionCrypto& crypto, TransportPort& transport, InboundDeliveryStorePort& store,
                            OneTimePrekeyLifecycle* lifecycle,
                            AuthenticatedAttachmentDescriptorImporterPort* importer) noexcept
        : crypto_(crypto), transport_(transport), store_(store), lifecycle_(lifecycle), importer_(importer) {}

    InboundDecryptResult process(const InboundDecryptRequest& request) override;

private:
    InboundDecryptResult processLocked(const InboundDecryptRequest& request);
    InboundDecryptResult decrypt(const InboundDecryptRequest& request, const InboundEnvelopeRecord& stored);
    InboundDecryptResult acknowledge(const InboundDecryptRequest& request, const InboundEnvelopeRecord& stored,
                                     bool repeated, InboundDecryptResult done);
    InboundDecryptResult close(const InboundEnvelopeRecord& stored, std::string code, std::int32_t cryptoCode);
    InboundDecryptResult fail(const InboundEnvelopeRecord& stored, std::string code, std::int32_t cryptoCode);

    DirectSessionCrypto& crypto_;
    TransportPort& transport_;
    InboundDeliveryStorePort& store_;
    OneTimePrekeyLifecycle* lifecycle_;
    AuthenticatedAttachmentDescriptorImporterPort* importer_;
    std::mutex mutex_;
};

}  // namespace vesk::runtime
