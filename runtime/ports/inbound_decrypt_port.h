// Taking one admitted inbound direct envelope through decryption, the commit of what its
// plaintext carries, the one-time prekey successor and the delivery acknowledgement.
//
// The request names the envelope as the caller saw it; the stored envelope is authoritative and
// must match it. Private key texts of the establish context are key material: the caller wipes
// its copies.
#pragma once

#include "ports/direct_crypto_requests.h"
#include "ports/inbound_envelope_record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime {

struct InboundDecryptRequest {
    InboundEnvelopeRecord envelope;
    std::uint64_t expectedGeneration = 0;
    std::string ackContext;  // passed unchanged to the delivery acknowledgement
    InboundEnvelopeRoute route = InboundEnvelopeRoute::live;
    std::optional<InboundEstablishContext> establishContext;
    bool acceptOtherGeneration = false;  // skips the generation and resume-cursor comparisons
};

enum class InboundDecryptStatus : std::int32_t {
    processed = 0,              // decrypted, committed, acknowledged and the acknowledgement recorded
    requestMismatch = 1,        // the request does not fit the stored envelope
    staleGeneration = 2,
    busy = 3,                   // the session is in use; nothing changed
    closed = 4,                 // closed now or before
    failed = 5,                 // failed for good now or before
    decryptRetryable = 6,       // a passing decrypt failure; nothing changed
    commitFailed = 7,           // nothing changed
    ackRetryable = 8,           // the acknowledgement failed for a passing reason and stays owed
    ackFailed = 9,
    acknowledgedNow = 10,       // an envelope processed earlier was acknowledged now
    alreadyAcknowledged = 11,   // processed and acknowledged before; nothing to do
    ackRecordFailed = 12,
    closeFailed = 13,
    failRecordFailed = 14,
    loadFailed = 15,
    successorFailed = 16,       // the one-time prekey successor could not be finished
};

struct InboundDecryptResult {
    InboundDecryptStatus status = InboundDecryptStatus::loadFailed;
    std::vector<std::uint8_t> plaintext;  // only a plaintext that was not committed
    // The decrypt's crypto code on the answers that follow a crypto call (0, 3 to 7, 13, 14).
    std::int32_t cryptoCode = 0;
    std::string reason;
    bool successorReplaced = false;    // this call's successor plan replaced the device key set
    bool projectionCommitted = false;  // this call stored a message or an unsupported content
};

class InboundDecryptPort {
public:
    virtual ~InboundDecryptPort() = default;
    virtual InboundDecryptResult process(const InboundDecryptRequest& request) = 0;

protected:
    InboundDecryptPort() = default;
    InboundDecryptPort(const InboundDecryptPort&) = default;
    InboundDecryptPort& operator=(const InboundDecryptPort&) = default;
};

}  // namespace vesk::runtime
