// The store as outbound message mutations see it: mutations this account sends, prepared inside
// an explicit transaction together with the advanced crypto session. The transaction operations
// behave as told in outbox_prepared_store_port.h. Operations in slot order.
//
// markOutboundMessageMutationPrepared is the explicit transaction's one state step (owner thread,
// before any step); every other operation is self-contained or a read, and refuses while an
// explicit transaction is open.
#pragma once

#include "ports/outbound_message_mutation.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vesk::runtime {

class OutboundMessageMutationStorePort {
public:
    virtual ~OutboundMessageMutationStorePort() = default;

    virtual const void* storageIdentity() const = 0;
    virtual bool beginTransaction(std::string_view label) = 0;
    virtual bool commitTransaction() = 0;
    virtual void rollbackTransaction() = 0;

    // Records a new mutation after checking the message it targets; the message is not changed.
    virtual OutboundMessageMutationResult createOutboundMessageMutation(const OutboundMessageMutation& mutation) = 0;
    virtual PendingMessageMutationRouteResult pendingMessageMutationRoutes() = 0;
    // Binds the session that will carry a recipient-only mutation, once.
    virtual OutboundMessageMutationBindStatus bindOutboundMessageMutationSession(
        const OutboundMessageMutationRoute& route, std::string_view senderDeviceId, std::string_view recipientDeviceId,
        std::span<const std::uint8_t> sessionKey) = 0;
    // The oldest pending mutation.
    virtual OutboundMessageMutationLoadResult loadOutboundMessageMutation() = 0;
    // The next prepared mutation after the cursor (the id of the last one given), in creation order.
    virtual OutboundMessageMutationLoadResult listOutboundMessageMutations(const std::optional<std::string>& cursor) = 0;
    virtual bool markOutboundMessageMutationPrepared(std::string_view mutationId, std::uint64_t generation,
                                                     std::span<const std::uint8_t> artifact) = 0;
    // A failure before preparation: terminal moves the mutation to failed, otherwise it stays
    // pending with a retry pending. The code is 1..1024 bytes.
    virtual bool failOutboundMessageMutation(std::string_view mutationId, std::uint64_t generation, bool terminal,
                                             std::string_view errorCode) = 0;
    virtual OutboundMessageMutationResolveResult resolveOutboundMessageMutation(
        const OutboundMessageMutationResolution& resolution) = 0;

protected:
    OutboundMessageMutationStorePort() = default;
    OutboundMessageMutationStorePort(const OutboundMessageMutationStorePort&) = default;
    OutboundMessageMutationStorePort& operator=(const OutboundMessageMutationStorePort&) = default;
};

}  // namespace vesk::runtime
