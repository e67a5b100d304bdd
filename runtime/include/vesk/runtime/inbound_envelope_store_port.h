// Storage of inbound envelopes, resume cursors, critical events, relation decisions and conversation reads and removals.
#pragma once

namespace vesk::runtime {

class InboundEnvelopeStorePort {
public:
    virtual ~InboundEnvelopeStorePort() = default;

protected:
    InboundEnvelopeStorePort() = default;
    InboundEnvelopeStorePort(const InboundEnvelopeStorePort&) = default;
    InboundEnvelopeStorePort& operator=(const InboundEnvelopeStorePort&) = default;
};

}  // namespace vesk::runtime
