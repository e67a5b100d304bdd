// What the account facade is built from: pointers to the composition's ports and services, and
// the profile id. The composition fills it and hands it over once; the facade never changes it.
//
// Every pointer but the account-security store is present whenever the composition builds a
// facade (the facade calls them without a presence check). The account-security store is absent
// when the composition has none, and then every account operation answers unavailable. The
// pointed-to objects outlive the facade. The key cache is shared with the facade, which has it
// watch the lifecycle's generation ends; without one every call derives the key pairs afresh.
#pragma once

#include "account_runtime/account_key_cache.h"
#include "ports/account_security_store_port.h"
#include "ports/device_enrollment_store_port.h"
#include "ports/device_id_generator_port.h"
#include "ports/device_identity_store_port.h"
#include "ports/inbound_envelope_store_port.h"
#include "ports/outbox_id_generator_port.h"
#include "ports/runtime_event_sink.h"
#include "ports/runtime_lifecycle_port.h"
#include "ports/secure_key_storage_port.h"

#include <memory>
#include <string>

namespace vesk::runtime {

struct AccountRuntimeConfiguration {
    // The account operations.
    RuntimeLifecyclePort* lifecycle = nullptr;         // every short-lived runtime takes its lease here
    SecureKeyStoragePort* secureKeys = nullptr;        // masters, the registration key, the device key set
    RuntimeEventSink* events = nullptr;                // message events of the changing operations
    OutboxIdGeneratorPort* outboxIds = nullptr;        // AccountOutboundRuntime only
    std::string profile;                               // the account id; scope of every account transaction
    AccountSecurityStorePort* accountSecurityStore = nullptr;  // absent: no account-security store
    // The derived key pairs of the current generation, for processing and for prepare alike.
    std::shared_ptr<AccountKeyCache> keyCache;

    // Critical events, the resume cursor and device enrolment.
    DeviceIdentityStorePort* deviceIdentities = nullptr;
    DeviceIdGeneratorPort* deviceIds = nullptr;
    DeviceEnrollmentStorePort* enrollments = nullptr;
    InboundEnvelopeStorePort* inboundEnvelopes = nullptr;
};

}  // namespace vesk::runtime
