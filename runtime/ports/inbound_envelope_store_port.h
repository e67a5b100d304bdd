// Storage of inbound envelopes, resume cursors, critical events, relation decisions and conversation reads and removals.
#pragma once

#include "ports/conversation_reads.h"
#include "ports/critical_application_event.h"
#include "ports/direct_relation_decision.h"
#include "ports/inbound_envelope_record.h"
#include "ports/inbound_limits.h"
#include "ports/record_load_status.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {

enum class InboundAdmission : std::uint32_t {
    admitted = 0,
    duplicate = 1,       // the same envelope is already stored; nothing changed
    conflict = 2,        // another envelope is stored under the id; nothing changed
    cursorNotNewer = 3,  // the recipient's cursor is at or past the envelope's; nothing stored
    failed = 4,          // invalid, refused or failed
};

// Whether envelopes that still wait for decryption withhold the cursor. They do, except when
// inbound recovery has just tried each of them and set aside the ones it could not settle: those
// stay received for the next recovery, and the stream resumes past them.
enum class PendingEnvelopes : std::uint32_t {
    withhold = 0,
    setAside = 1,
};

struct ResumeCursorResult {
    RecordLoadStatus status = RecordLoadStatus::failed;
    std::optional<std::string> cursor;  // present only when found, as it was received
    std::string reason;                 // empty unless failed
};

enum class FullReplayReset : std::uint32_t {
    reset = 0,
    cursorMismatch = 1,  // the stored cursor is not the expected text; nothing changed
    failed = 3,          // invalid, refused or failed
};

enum class CriticalEventRecord : std::uint32_t {
    stored = 0,               // with its decision applied or already current
    storedDecisionOlder = 1,  // stored; the conversation holds a newer decision
    storedDecisionConflicting = 2,  // stored; another decision holds the same version
    alreadyStored = 3,        // the same event is stored at this cursor; nothing changed
    otherEventStored = 4,     // another event is stored at this cursor; nothing changed
    cursorNotNewer = 5,       // the recipient's cursor is at or past the event's; nothing changed
    failed = 6,               // invalid, refused or failed
};

enum class ReplayQuarantine : std::uint32_t {
    quarantined = 0,
    cursorNotNewer = 1,  // nothing changed
    failed = 2,          // invalid, refused or failed
};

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
    // never moves back. The writes below are self-contained and refused inside an explicit
    // transaction; the reads refuse one too unless they say otherwise.

    // Slot 1. Stores a received envelope (state received, no acknowledgement owed) with its crypto
    // context once, and moves the recipient's cursor to the envelope's (with the envelope as its
    // source) when the envelope carries one; receivedAt is stored in canonical form.
    virtual InboundAdmission admitInboundEnvelope(const InboundEnvelopeRecord& envelope) = 0;
    // Slot 2. The recipient's cursor, withheld ("pending_inbound_recovery_required") while an
    // envelope that carries a cursor still waits for decryption, unless `pending` is setAside.
    virtual ResumeCursorResult loadResumeCursor(std::string_view recipientUserId, std::string_view recipientDeviceId,
                                                PendingEnvelopes pending = PendingEnvelopes::withhold) = 0;

    // Slot 3. Sets the recipient's cursor (with no source envelope).
    virtual ResumeCursorSave saveResumeCursor(std::string_view recipientUserId, std::string_view recipientDeviceId,
                                              std::string_view cursor, std::int64_t generation) = 0;
    // Slot 4. Removes the recipient's cursor.
    virtual ResumeCursorReset resetResumeCursor(std::string_view recipientUserId,
                                                std::string_view recipientDeviceId) = 0;

    // Slot 5. Starts the recipient's stream again from its beginning: while the stored cursor is
    // exactly `expectedCursor` (as text), removes it with the recipient's relation decisions and
    // every read and removal point of the store.
    virtual FullReplayReset resetForFullReplay(std::string_view recipientUserId, std::string_view recipientDeviceId,
                                               std::string_view expectedCursor) = 0;
    // Slot 6. Stores the event (under the canonical text of its cursor) with its decision, applies
    // the decision to its conversation unless a newer one is there, and moves the cursor.
    virtual CriticalEventRecord recordCriticalApplicationEvent(const CriticalApplicationEvent& event) = 0;
    // Slot 7. Stores the record (under the canonical text of its cursor, replacing one stored
    // there), keeps only the recipient's newest records, and moves the cursor.
    virtual ReplayQuarantine quarantineReplayRecord(const QuarantinedReplayRecord& record) = 0;

    // Slot 8. Stores a conversation's decision unless a newer one is stored.
    virtual RelationDecisionSave saveDirectRelationDecision(const DirectRelationDecision& decision) = 0;
    // Slot 8 for many conversations: each decision's answer as slot 8 gives it, all of them in one
    // write transaction (a failed commit makes every stored answer failed).
    virtual std::vector<RelationDecisionSave> saveDirectRelationDecisions(
        const std::vector<DirectRelationDecision>& decisions) = 0;

    // Slot 9. Stores the removal point the server confirmed. The server's point is authoritative:
    // it replaces the stored point, presumed or confirmed, earlier or later.
    virtual ConversationRemovalStatus confirmConversationRemoval(const ConversationRemovalPoint& point) = 0;
    // Slot 10. Presumes the conversation removed up to its latest shown message (the epoch when it
    // shows none); an existing point moves only later, and then becomes presumed.
    virtual ConversationRemovalStatus presumeConversationRemoval(std::string_view conversationId,
                                                                 std::uint64_t generation) = 0;
    // Slot 11. Drops a presumed point, or any point before `newerThan` (a time; empty for none).
    virtual ConversationRemovalStatus dropConversationRemoval(std::string_view conversationId,
                                                              std::string_view newerThan) = 0;
    // Slot 12. The point while it holds: removed (stored) only while no shown message lies after
    // it; notRemoved otherwise.
    virtual ConversationRemovalResult loadConversationRemoval(std::string_view conversationId) = 0;
    // Slot 13. Moves the read point to a shown message of the conversation when that lies later;
    // a point that moves is unreported. done (moved), unchanged, none (not shown), invalid (also
    // ids longer than kReadPointIdMaxBytes), failed (also refused inside an explicit transaction).
    virtual ConversationReadStatus markConversationRead(std::string_view conversationId, std::string_view messageId,
                                                        std::uint64_t generation) = 0;

    // Slot 14. Stores a read point the server reported (so reported=1), when it is after the
    // stored one. done (stored or moved), unchanged, invalid, or failed (also refused inside an
    // explicit transaction).
    virtual ConversationReadStatus recordReportedConversationRead(std::string_view conversationId,
                                                                  std::string_view messageId,
                                                                  std::string_view readUpToAt,
                                                                  std::uint64_t generation) = 0;
    // Slot 14 for many conversations (each point's conversation_id, read_up_to_message_id and
    // read_up_to_at): each point's answer as slot 14 gives it, all in one write transaction (a
    // failed commit makes every done answer failed).
    virtual std::vector<ConversationReadStatus> recordReportedConversationReads(
        const std::vector<ConversationReadPoint>& points, std::uint64_t generation) = 0;
    // Slot 15. Allowed inside an explicit transaction.
    virtual ConversationReadResult loadConversationRead(std::string_view conversationId) = 0;
    // Slot 16. Up to `limit` (1..kUnreportedReadsMaxLimit) unreported points, oldest first by
    // (time, message id), into `points` (cleared first). done, none, invalid or failed (list
    // cleared). Allowed inside an explicit transaction.
    virtual ConversationReadStatus unreportedConversationReads(std::uint64_t limit,
                                                               std::vector<ConversationReadPoint>& points) = 0;

    // Slot 17. Marks the exact stored point (time text compared as given) as reported.
    // done (marked), none (the stored point is another one or none), invalid or failed. Inside an
    // explicit transaction the mark joins it.
    virtual ConversationReadStatus markConversationReadReported(const ConversationReadPoint& point) = 0;
    // Slot 18. Incoming shown messages after both the read and the removal point. Allowed
    // inside an explicit transaction.
    virtual ConversationUnreadResult conversationUnreadCount(std::string_view conversationId) = 0;

    // Slot 19. The conversation's current decision; refused inside an explicit transaction.
    virtual DirectRelationDecisionResult loadDirectRelationDecision(std::string_view conversationId) = 0;

    // Slot 20. The recipient's stored event with the lowest cursor, without its decision; the
    // same event until it is deleted.
    virtual CriticalApplicationEventResult nextCriticalApplicationEvent(std::string_view recipientUserId,
                                                                        std::string_view recipientDeviceId) = 0;

    // Slot 21. Removes the recipient's critical event at `resumeCursor` (any spelling of the same
    // number) once it has been applied, with the relation decision it carried.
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
