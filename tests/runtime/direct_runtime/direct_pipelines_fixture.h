// The four direct pipelines as the composition builds them, over the established session of
// DirectSession: the inbound decrypt processor (with a scripted transport, the real descriptor
// importer and a one-time prekey lifecycle over the real key maker and in-memory secure storage),
// the inbound mutation service, the outbox send pipeline and the completion processor.
#pragma once

#include "attachment_runtime/attachment_descriptor_importer.h"
#include "core/enum_number.h"
#include "direct_runtime/inbound_decrypt_processor.h"
#include "direct_runtime/inbound_message_mutation_service.h"
#include "direct_runtime/outbox_completion_processor.h"
#include "direct_runtime/outbox_send_pipeline.h"
#include "direct_services_fixture.h"
#include "handle/keys.h"
#include "runtime/support/memory_secure_key_storage.h"
#include "runtime/support/test_parties.h"

#include <string>
#include <vector>

namespace vesk::runtime::testing {

// Answers every acknowledgement with `answer` and keeps what it was asked.
class ScriptedTransport final : public TransportPort {
public:
    DeliveryAckResult sendDeliveryAck(const DeliveryAckRequest& request) override {
        sent.push_back(request);
        return answer;
    }

    DeliveryAckResult answer{DeliveryAckStatus::delivered, std::nullopt};
    std::vector<DeliveryAckRequest> sent;
};

struct DirectPipelines : DirectSession {
    // With `established`, the session is established before the pipelines are used.
    explicit DirectPipelines(bool established = true);

    // The processor's request for `envelope` as the composition builds it for a live envelope.
    static InboundDecryptRequest requestFor(const InboundEnvelopeRecord& envelope);
    // This device's keys and the initiator's bundle, as the establish context.
    InboundEstablishContext establishContext();
    // The state, acknowledgement flag and error code of a stored envelope, as one text.
    std::string envelopeState(const std::string& envelopeId);
    // The stored session state of the fixture's session.
    std::vector<std::uint8_t> sessionState();

    ScriptedTransport transport;
    AttachmentCryptoDescriptorImporter importer;
    MemorySecureKeyStorage secureStorage;
    Keys keys{context()};
    OneTimePrekeyLifecycle lifecycle{secureStorage, keys, store()};
    InboundDecryptProcessor processor{crypto, transport, store(), &lifecycle, &importer};
    InboundMessageMutationService mutations{crypto, store()};
    OutboxSendPipeline sender{crypto, store()};
    OutboxCompletionProcessor completions{store()};
};

}  // namespace vesk::runtime::testing
