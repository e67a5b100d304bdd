/*
 * Prepares the established session that pipeline tests start from, builds their requests from a
 * stored envelope, and reads back what the store holds so a test can compare it.
 */
#include "direct_pipelines_fixture.h"

#include <gtest/gtest.h>

namespace vesk::runtime::testing {

DirectPipelines::DirectPipelines(bool established) {
    // The member initializers have already built the pipelines when this body runs.
    if (established) establish();
}

InboundDecryptRequest DirectPipelines::requestFor(const InboundEnvelopeRecord& envelope) {
    InboundDecryptRequest request;
    request.envelope = envelope;
    request.expectedGeneration = static_cast<std::uint64_t>(envelope.generation);
    request.ackContext = "ack-context";
    request.route = envelope.route;
    return request;
}

InboundEstablishContext DirectPipelines::establishContext() {
    return establishRequest();  // its context part
}

std::string DirectPipelines::envelopeState(const std::string& envelopeId) {
    // In SQL, joining NULL to text gives NULL, so coalesce keeps a row without an error code
    // readable, ending in a bare slash. No row gives "missing".
    return queryText(connection(), "SELECT state||'/'||delivery_ack_pending||'/'||coalesce(last_error_code,'')"
                                   " FROM inbound_envelopes WHERE envelope_id='" + envelopeId + "';")
        .value_or("missing");
}

std::vector<std::uint8_t> DirectPipelines::sessionState() {
    std::vector<std::uint8_t> state;
    EXPECT_EQ(store().loadCryptoSession(sessionKey, state), RecordLoadStatus::found);
    return state;
}

}  // namespace vesk::runtime::testing
