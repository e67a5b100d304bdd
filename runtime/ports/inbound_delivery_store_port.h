// The store as inbound delivery sees it: an explicit transaction in which the advanced crypto
// session and the processed inbound record are written together. The transaction operations
// behave as told in outbox_prepared_store_port.h.
#pragma once

#include "ports/inbound_envelope_record.h"

#include <string_view>

namespace vesk::runtime {

class InboundDeliveryStorePort {
public:
    virtual ~InboundDeliveryStorePort() = default;

    virtual const void* storageIdentity() const = 0;
    // One envelope with its crypto context, only in a shape the pipelines can act on: a stored
    // row outside it fails as corrupt and is never returned in part. Refused inside an explicit
    // transaction ("inbound_state_transaction_open").
    virtual InboundEnvelopeLoadResult loadInboundEnvelope(std::string_view envelopeId) = 0;
    virtual bool beginTransaction(std::string_view label) = 0;
    virtual bool commitTransaction() = 0;
    virtual void rollbackTransaction() = 0;

protected:
    InboundDeliveryStorePort() = default;
    InboundDeliveryStorePort(const InboundDeliveryStorePort&) = default;
    InboundDeliveryStorePort& operator=(const InboundDeliveryStorePort&) = default;
};

}  // namespace vesk::runtime
