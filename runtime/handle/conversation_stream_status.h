// The statuses of the conversation stream entries (live events, conversation state, resume
// cursor, replay quarantine, history page, message mutations), named after the C header's
// numbers, and the limits their requests and results share.
#pragma once

#include <vesk/runtime.h>

#include <cstdint>

namespace vesk::runtime {

// Gives C++ code typed forms of the numbers the C interface uses, so a status is handled as a
// scoped enum inside and leaves as a plain 32-bit number. Every enumerator takes its value from a
// VESK_RUNTIME_ constant, so a renumbering in the C header arrives with the next compile and a
// removed constant stops the build. Scoped types keep the families apart: the stale of one enum
// does not compare with the stale of another, and their numbers need not agree. The limits are
// inline constexpr, so all including sources share one definition.
inline constexpr std::uint32_t kConversationStreamStructVersion = 1;
// Text views of these entries hold 1..1024 bytes unless a field says otherwise.
inline constexpr std::uint64_t kStreamTextMaxBytes = 1024;
// Taken from the C header, so this limit and the C side's capacity cannot drift apart.
inline constexpr std::uint64_t kEventTypeMaxBytes = VESK_RUNTIME_EVENT_TYPE_CAPACITY;
inline constexpr std::uint64_t kEventPayloadMaxBytes = VESK_RUNTIME_EVENT_PAYLOAD_MAX;
// A literal of its own, unlike the two limits above: a change in the C header does not reach it.
inline constexpr std::uint64_t kReadPointTimeMaxBytes = 64;

// A stored event can answer with stored, storedNewerDecisionKept or storedConflictingDecisionKept.
// These are separate enumerators, so a test for stored alone misses the other two.
enum class AdmitEventStatus : std::uint32_t {
    stored = VESK_RUNTIME_ADMIT_STORED,
    alreadyStored = VESK_RUNTIME_ADMIT_ALREADY_STORED,
    cursorTaken = VESK_RUNTIME_ADMIT_CURSOR_TAKEN,
    cursorNotAfter = VESK_RUNTIME_ADMIT_CURSOR_NOT_AFTER,
    invalid = VESK_RUNTIME_ADMIT_INVALID,
    noDeviceIdentity = VESK_RUNTIME_ADMIT_NO_DEVICE_IDENTITY,
    otherDevice = VESK_RUNTIME_ADMIT_OTHER_DEVICE,
    stale = VESK_RUNTIME_ADMIT_STALE,
    failed = VESK_RUNTIME_ADMIT_FAILED,
    storedNewerDecisionKept = VESK_RUNTIME_ADMIT_STORED_NEWER_DECISION_KEPT,
    storedConflictingDecisionKept = VESK_RUNTIME_ADMIT_STORED_CONFLICTING_DECISION_KEPT,
};

// Has no invalid value, unlike AdmitEventStatus, so code answering with this type must express a
// malformed request some other way.
enum class LoadEventStatus : std::uint32_t {
    found = VESK_RUNTIME_LOAD_EVENT_FOUND,
    none = VESK_RUNTIME_LOAD_EVENT_NONE,
    stale = VESK_RUNTIME_LOAD_EVENT_STALE,
    bufferTooSmall = VESK_RUNTIME_LOAD_EVENT_BUFFER_TOO_SMALL,
    failed = VESK_RUNTIME_LOAD_EVENT_FAILED,
};

// otherGeneration and stale are separate answers here, so a caller should not fold one into the
// other.
enum class ReleaseEventStatus : std::uint32_t {
    released = VESK_RUNTIME_RELEASE_EVENT_RELEASED,
    notStored = VESK_RUNTIME_RELEASE_EVENT_NOT_STORED,
    otherGeneration = VESK_RUNTIME_RELEASE_EVENT_OTHER_GENERATION,
    stale = VESK_RUNTIME_RELEASE_EVENT_STALE,
    failed = VESK_RUNTIME_RELEASE_EVENT_FAILED,
};

enum class ReadsStatus : std::uint32_t {
    done = VESK_RUNTIME_READS_DONE,
    unchanged = VESK_RUNTIME_READS_UNCHANGED,
    none = VESK_RUNTIME_READS_NONE,
    invalid = VESK_RUNTIME_READS_INVALID,
    stale = VESK_RUNTIME_READS_STALE,
    failed = VESK_RUNTIME_READS_FAILED,
};

enum class RemovalStatus : std::uint32_t {
    done = VESK_RUNTIME_REMOVAL_DONE,
    notRemoved = VESK_RUNTIME_REMOVAL_NOT_REMOVED,
    invalid = VESK_RUNTIME_REMOVAL_INVALID,
    stale = VESK_RUNTIME_REMOVAL_STALE,
    failed = VESK_RUNTIME_REMOVAL_FAILED,
};

// One letter away from DecisionWriteStatus below, which has eight values to these four. The
// compiler rejects a mix-up of the two types, but not once either has been turned into a raw
// number.
enum class DecisionWritesStatus : std::uint32_t {
    done = VESK_RUNTIME_DECISION_WRITES_DONE,
    invalid = VESK_RUNTIME_DECISION_WRITES_INVALID,
    stale = VESK_RUNTIME_DECISION_WRITES_STALE,
    failed = VESK_RUNTIME_DECISION_WRITES_FAILED,
};

// Four values besides the errors tell how a write ended: stored, same, newerKept and conflictKept.
// Code that treats everything but stored as an error would also reject same.
enum class DecisionWriteStatus : std::uint32_t {
    stored = VESK_RUNTIME_DECISION_WRITE_STORED,
    same = VESK_RUNTIME_DECISION_WRITE_SAME,
    newerKept = VESK_RUNTIME_DECISION_WRITE_NEWER_KEPT,
    conflictKept = VESK_RUNTIME_DECISION_WRITE_CONFLICT_KEPT,
    invalid = VESK_RUNTIME_DECISION_WRITE_INVALID,
    otherDevice = VESK_RUNTIME_DECISION_WRITE_OTHER_DEVICE,
    stale = VESK_RUNTIME_DECISION_WRITE_STALE,
    failed = VESK_RUNTIME_DECISION_WRITE_FAILED,
};

enum class DecisionReadStatus : std::uint32_t {
    found = VESK_RUNTIME_DECISION_READ_FOUND,
    none = VESK_RUNTIME_DECISION_READ_NONE,
    stale = VESK_RUNTIME_DECISION_READ_STALE,
    invalid = VESK_RUNTIME_DECISION_READ_INVALID,
    failed = VESK_RUNTIME_DECISION_READ_FAILED,
};

// unchanged and regression are distinct: treating every answer but moved as a failure would also
// catch a cursor that simply stayed where it was.
enum class AdvanceCursorStatus : std::uint32_t {
    moved = VESK_RUNTIME_ADVANCE_MOVED,
    unchanged = VESK_RUNTIME_ADVANCE_UNCHANGED,
    regression = VESK_RUNTIME_ADVANCE_REGRESSION,
    invalid = VESK_RUNTIME_ADVANCE_INVALID,
    noDeviceIdentity = VESK_RUNTIME_ADVANCE_NO_DEVICE_IDENTITY,
    otherDevice = VESK_RUNTIME_ADVANCE_OTHER_DEVICE,
    stale = VESK_RUNTIME_ADVANCE_STALE,
    failed = VESK_RUNTIME_ADVANCE_FAILED,
};

// noCursor stands apart from failed, so having no cursor can be told from being unable to recover
// one.
enum class RecoverInboundStatus : std::uint32_t {
    resume = VESK_RUNTIME_RECOVER_RESUME,
    noCursor = VESK_RUNTIME_RECOVER_NO_CURSOR,
    invalid = VESK_RUNTIME_RECOVER_INVALID,
    noDeviceIdentity = VESK_RUNTIME_RECOVER_NO_DEVICE_IDENTITY,
    otherDevice = VESK_RUNTIME_RECOVER_OTHER_DEVICE,
    stale = VESK_RUNTIME_RECOVER_STALE,
    failed = VESK_RUNTIME_RECOVER_FAILED,
};

enum class QuarantineStatus : std::uint32_t {
    stored = VESK_RUNTIME_QUARANTINE_STORED,
    cursorNotAfter = VESK_RUNTIME_QUARANTINE_CURSOR_NOT_AFTER,
    invalid = VESK_RUNTIME_QUARANTINE_INVALID,
    noDeviceIdentity = VESK_RUNTIME_QUARANTINE_NO_DEVICE_IDENTITY,
    otherDevice = VESK_RUNTIME_QUARANTINE_OTHER_DEVICE,
    stale = VESK_RUNTIME_QUARANTINE_STALE,
    failed = VESK_RUNTIME_QUARANTINE_FAILED,
};

// Carries both refused and failed, a split that MessageLookupStatus and ChatSummariesStatus do not
// have, so a mapping cannot be copied between them unchanged.
enum class HistoryPageStatus : std::uint32_t {
    written = VESK_RUNTIME_HISTORY_WRITTEN,
    bufferTooSmall = VESK_RUNTIME_HISTORY_BUFFER_TOO_SMALL,
    stale = VESK_RUNTIME_HISTORY_STALE,
    refused = VESK_RUNTIME_HISTORY_REFUSED,
    failed = VESK_RUNTIME_HISTORY_FAILED,
    invalid = VESK_RUNTIME_HISTORY_INVALID,
};

enum class MessageLookupStatus : std::uint32_t {
    found = VESK_RUNTIME_MESSAGE_LOOKUP_FOUND,
    none = VESK_RUNTIME_MESSAGE_LOOKUP_NONE,
    stale = VESK_RUNTIME_MESSAGE_LOOKUP_STALE,
    failed = VESK_RUNTIME_MESSAGE_LOOKUP_FAILED,
    invalid = VESK_RUNTIME_MESSAGE_LOOKUP_INVALID,
};

enum class ChatSummariesStatus : std::uint32_t {
    written = VESK_RUNTIME_CHAT_SUMMARIES_WRITTEN,
    bufferTooSmall = VESK_RUNTIME_CHAT_SUMMARIES_BUFFER_TOO_SMALL,
    stale = VESK_RUNTIME_CHAT_SUMMARIES_STALE,
    failed = VESK_RUNTIME_CHAT_SUMMARIES_FAILED,
    invalid = VESK_RUNTIME_CHAT_SUMMARIES_INVALID,
};

// What was read of one part of one conversation's chat summary.
enum class ChatPartStatus : std::uint32_t {
    read = VESK_RUNTIME_CHAT_PART_READ,
    none = VESK_RUNTIME_CHAT_PART_NONE,
    failed = VESK_RUNTIME_CHAT_PART_FAILED,
};

// duplicate and conflict are separate answers, and appliedHere is a further one besides created; a
// switch over this type needs a case for each.
enum class CreateMutationStatus : std::uint32_t {
    created = VESK_RUNTIME_CREATE_MUTATION_CREATED,
    duplicate = VESK_RUNTIME_CREATE_MUTATION_DUPLICATE,
    conflict = VESK_RUNTIME_CREATE_MUTATION_CONFLICT,
    invalid = VESK_RUNTIME_CREATE_MUTATION_INVALID,
    stale = VESK_RUNTIME_CREATE_MUTATION_STALE,
    failed = VESK_RUNTIME_CREATE_MUTATION_FAILED,
    appliedHere = VESK_RUNTIME_CREATE_MUTATION_APPLIED_HERE,
};

enum class ListMutationStatus : std::uint32_t {
    found = VESK_RUNTIME_LIST_MUTATION_FOUND,
    none = VESK_RUNTIME_LIST_MUTATION_NONE,
    bufferTooSmall = VESK_RUNTIME_LIST_MUTATION_BUFFER_TOO_SMALL,
    stale = VESK_RUNTIME_LIST_MUTATION_STALE,
    failed = VESK_RUNTIME_LIST_MUTATION_FAILED,
};

// failureRecorded and failed are easily confused: the first says a failure was recorded, the
// second that the call itself failed.
enum class CompleteMutationStatus : std::uint32_t {
    completed = VESK_RUNTIME_COMPLETE_MUTATION_COMPLETED,
    retryRecorded = VESK_RUNTIME_COMPLETE_MUTATION_RETRY_RECORDED,
    failureRecorded = VESK_RUNTIME_COMPLETE_MUTATION_FAILURE_RECORDED,
    alreadyCompleted = VESK_RUNTIME_COMPLETE_MUTATION_ALREADY_COMPLETED,
    notFound = VESK_RUNTIME_COMPLETE_MUTATION_NOT_FOUND,
    conflict = VESK_RUNTIME_COMPLETE_MUTATION_CONFLICT,
    invalid = VESK_RUNTIME_COMPLETE_MUTATION_INVALID,
    stale = VESK_RUNTIME_COMPLETE_MUTATION_STALE,
    failed = VESK_RUNTIME_COMPLETE_MUTATION_FAILED,
};

// Has no stale value, unlike the other mutation statuses above.
enum class ApplyMutationStatus : std::uint32_t {
    applied = VESK_RUNTIME_APPLY_MUTATION_APPLIED,
    invalid = VESK_RUNTIME_APPLY_MUTATION_INVALID,
    failed = VESK_RUNTIME_APPLY_MUTATION_FAILED,
};

// A kind, not an outcome. With the fixed underlying type, a cast from any 32-bit number is well
// defined even when it matches none of the three, so a switch needs a path for other values.
enum class MutationKindNumber : std::uint32_t {
    hide = VESK_RUNTIME_MUTATION_HIDE,
    revoke = VESK_RUNTIME_MUTATION_REVOKE,
    edit = VESK_RUNTIME_MUTATION_EDIT,
};

}  // namespace vesk::runtime
