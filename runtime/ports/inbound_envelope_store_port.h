// Storage of inbound envelopes, resume cursors, critical events, relation decisions and conversation reads and removals.
#pragma once

#include "ports/conversation_reads.h"
#include "ports/direct_relation_decision.h"

#include <cstdint>
#include <string_view>

namespace vesk::runtime {

enum class ResumeCursorSave : std::uint32_t {
    saved = 0,
    alreadyStored = 1,  // already at this cursor
    storedAhead = 2,    // the stored cursor is ahead (kept)
    failed = 3,         // invalid, refused or failed
};

enum class ResumeCursorReset : std::uint32_t {
    deleted = 0,
    nothingStored = 1,
    failed = 3,  // invalid, refused or failed
};

enum class RelationDecisionSave : std::uint32_t {
    stored = 0,       // inserted, or replaced a decision of a lower version
    current = 1,      // the same decision is stored under the same version
    older = 2,        // a higher version is stored; kept
    conflicting = 3,  // another code or revision is stored under the same version; kept
    failed = 4,       // invalid, refused, a failed statement or a stored row out of shape
};

enum class CriticalEventRemoval : std::uint32_t {
    deleted = 0,
    notStored = 1,        // no such event
    otherGeneration = 2,  // the event belongs to another generation (kept)
    failed = 3,           // invalid, refused or failed
};

class InboundEnvelopeStorePort {
public:
    virtual ~InboundEnvelopeStorePort() = default;

    // Resume cursors are texts of decimal digits ordered by numeric value; a recipient's cursor
    // never moves back.
    // Slot 3. Sets the recipient's cursor (with no source envelope).
    virtual ResumeCursorSave saveResumeCursor(std::string_view recipientUserId, std::string_view recipientDeviceId,
                                              std::string_view cursor, std::int64_t generation) = 0;
    // Slot 4. Removes the recipient's cursor.
    virtual ResumeCursorReset resetResumeCursor(std::string_view recipientUserId,
                                                std::string_view recipientDeviceId) = 0;

    // Slot 8. Stores a conversation's decision unless a newer one is stored.
    virtual RelationDecisionSave saveDirectRelationDecision(const DirectRelationDecision& decision) = 0;

    // Slot 9. Stores the removal point the server confirmed. A confirmed point never moves
    // back; it replaces a presumed point wherever that lies.
    virtual ConversationRemovalStatus confirmConversationRemoval(const ConversationRemovalPoint& point) = 0;

    // Slot 14. Stores a read point the server reported (so reported=1), when it is after the
    // stored one. done (stored or moved), unchanged, invalid, or failed (also refused inside an
    // explicit transaction).
    virtual ConversationReadStatus recordReportedConversationRead(std::string_view conversationId,
                                                                  std::string_view messageId,
                                                                  std::string_view readUpToAt,
                                                                  std::uint64_t generation) = 0;
    // Slot 15. Allowed inside an explicit transaction.
    virtual ConversationReadResult loadConversationRead(std::string_view conversationId) = 0;

    // Slot 17. Marks the exact stored point (time text compared as given) as reported.
    // done (marked), none (the stored point is another one or none), invalid or failed. Inside an
    // explicit transaction the mark joins it.
    virtual ConversationReadStatus markConversationReadReported(const ConversationReadPoint& point) = 0;
    // Slot 18. Incoming shown messages after both the read and the removal point. Allowed
    // inside an explicit transaction.
    virtual ConversationUnreadResult conversationUnreadCount(std::string_view conversationId) = 0;

    // Slot 19. The conversation's current decision; refused inside an explicit transaction.
    virtual DirectRelationDecisionResult loadDirectRelationDecision(std::string_view conversationId) = 0;

    // Slot 21. Removes the recipient's critical event at `resumeCursor` once it has been applied,
    // with the relation decision it carried.
    virtual CriticalEventRemoval deleteCriticalApplicationEvent(std::string_view recipientUserId,
                                                                std::string_view recipientDeviceId,
                                                                std::string_view resumeCursor,
                                                                std::int64_t generation) = 0;

protected:
    InboundEnvelopeStorePort() = default;
    InboundEnvelopeStorePort(const InboundEnvelopeStorePort&) = default;
    InboundEnvelopeStorePort& operator=(const InboundEnvelopeStorePort&) = default;
};

}  // namespace vesk::runtime
