// Storage of inbound envelopes, resume cursors, critical events, relation decisions and conversation reads and removals.
#pragma once

#include "ports/conversation_reads.h"
#include "ports/direct_relation_decision.h"

#include <cstdint>
#include <string_view>

namespace vesk::runtime {

class InboundEnvelopeStorePort {
public:
    virtual ~InboundEnvelopeStorePort() = default;

    // Resume cursors are texts of decimal digits ordered by numeric value; a recipient's cursor
    // never moves back.
    // Slot 3. Sets the recipient's cursor (with no source envelope). 0 saved, 1 already at this
    // cursor, 2 the stored cursor is ahead (kept), 3 invalid, refused or failed.
    virtual std::uint32_t saveResumeCursor(std::string_view recipientUserId, std::string_view recipientDeviceId,
                                           std::string_view cursor, std::int64_t generation) = 0;
    // Slot 4. Removes the recipient's cursor. 0 deleted, 1 nothing stored, 3 invalid, refused or
    // failed.
    virtual std::uint32_t resetResumeCursor(std::string_view recipientUserId,
                                            std::string_view recipientDeviceId) = 0;

    // Slot 8. Stores a conversation's decision unless a newer one is stored. 0 stored, 1 the same
    // decision is stored, 2 older than the stored one, 3 another decision under the same
    // version, 4 invalid, refused or failed.
    virtual std::uint32_t saveDirectRelationDecision(const DirectRelationDecision& decision) = 0;

    // Slot 9. Stores the removal point the server confirmed. A confirmed point never moves
    // back; it replaces a presumed point wherever that lies. 1 stored (also when a later
    // confirmed point stays), 3 invalid (or refused by a constraint), 5 refused inside an
    // explicit transaction or failed.
    virtual std::uint32_t confirmConversationRemoval(const ConversationRemovalPoint& point) = 0;

    // Slot 14. Stores a read point the server reported (so reported=1), when it is after the
    // stored one. 1 stored or moved, 2 the stored point is not older, 4 invalid, 6 refused
    // inside an explicit transaction or failed.
    virtual std::uint32_t recordReportedConversationRead(std::string_view conversationId, std::string_view messageId,
                                                         std::string_view readUpToAt, std::uint64_t generation) = 0;
    // Slot 15. Allowed inside an explicit transaction.
    virtual ConversationReadResult loadConversationRead(std::string_view conversationId) = 0;

    // Slot 17. Marks the exact stored point (time text compared as given) as reported.
    // 1 marked, 3 the stored point is another one or none, 4 invalid, 6 failed. Inside an
    // explicit transaction the mark joins it.
    virtual std::uint32_t markConversationReadReported(const ConversationReadPoint& point) = 0;
    // Slot 18. Incoming shown messages after both the read and the removal point. Allowed
    // inside an explicit transaction.
    virtual ConversationUnreadResult conversationUnreadCount(std::string_view conversationId) = 0;

    // Slot 19. The conversation's current decision; refused inside an explicit transaction.
    virtual DirectRelationDecisionResult loadDirectRelationDecision(std::string_view conversationId) = 0;

    // Slot 21. Removes the recipient's critical event at `resumeCursor` once it has been applied,
    // with the relation decision it carried. 0 deleted, 1 no such event, 2 the event belongs to
    // another generation (kept), 3 invalid, refused or failed.
    virtual std::uint32_t deleteCriticalApplicationEvent(std::string_view recipientUserId,
                                                         std::string_view recipientDeviceId,
                                                         std::string_view resumeCursor, std::int64_t generation) = 0;

protected:
    InboundEnvelopeStorePort() = default;
    InboundEnvelopeStorePort(const InboundEnvelopeStorePort&) = default;
    InboundEnvelopeStorePort& operator=(const InboundEnvelopeStorePort&) = default;
};

}  // namespace vesk::runtime
