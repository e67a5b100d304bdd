// The answers of the operations that move a device's position in the service's stream: admitting
// a critical application event, reporting a resume boundary, quarantining a record the client
// could not adopt, and recovering the inbound work a crash interrupted before resuming.
//
// A scope is (recipient user id, recipient device id); the device must be this device. Every
// kind number below crosses the C interface as the number plus one, so none of them changes.
#pragma once

#include "ports/runtime_lifecycle_port.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::runtime {

inline constexpr char kMissingDeviceIdentityReason[] = "missing_device_identity";
inline constexpr char kRecipientDeviceMismatchReason[] = "recipient_device_mismatch";

enum class CriticalEventAcceptanceKind : std::uint32_t {
    stored = 0,                     // with its decision, if any, stored or already current
    storedNewerDecisionKept = 1,    // stored; the conversation keeps a decision of a higher version
    storedConflictingDecisionKept = 2,  // stored; another decision of the same version stays
    alreadyStored = 3,              // the identical event is stored at this cursor
    conflict = 4,                   // "critical_application_event_conflict"
    cursorRegression = 5,           // "resume_cursor_regression"
    invalid = 6,                    // "invalid_critical_application_event", "invalid_direct_relation_decision"
    missingDeviceIdentity = 7,
    recipientDeviceMismatch = 8,
    staleGeneration = 9,
    persistFailed = 10,             // "critical_application_event_persist_failed"
};

struct CriticalEventAcceptance {
    CriticalEventAcceptanceKind kind = CriticalEventAcceptanceKind::persistFailed;
    std::string reason;  // empty for kinds 0 to 3
};

enum class ResumeBoundaryKind : std::uint32_t {
    covered = 0,            // everything up to the cursor (if given) is consumed
    resumeUnavailable = 1,  // the server could not resume; nothing to record
    resumeRejected = 2,     // the server would not resume; nothing to record
    replayReset = 3,        // the server refused the stored cursor: the stream starts again
};

struct ResumeBoundary {
    ResumeBoundaryKind kind = ResumeBoundaryKind::covered;
    std::string recipientUserId;
    std::string recipientDeviceId;
    std::optional<std::string> resumeCursor;  // required by replayReset; ignored by 1 and 2
    RuntimeGeneration generation = 0;
};

enum class ResumeCursorAdvanceKind : std::uint32_t {
    moved = 0,       // moved, or the reset removed the stored cursor
    unchanged = 1,
    regression = 2,  // "resume_cursor_regression"
    invalid = 3,     // "invalid_resume_boundary"
    missingDeviceIdentity = 4,
    recipientDeviceMismatch = 5,
    staleGeneration = 6,
    persistFailed = 7,  // "resume_cursor_persist_failed"
};

struct ResumeCursorAdvance {
    ResumeCursorAdvanceKind kind = ResumeCursorAdvanceKind::persistFailed;
    std::string reason;  // empty for kinds 0 and 1
};

enum class ReplayQuarantineAnswer : std::uint32_t {
    quarantined = 0,
    cursorNotAfter = 1,  // at or before the stored resume cursor; nothing stored
    invalid = 2,
    missingDeviceIdentity = 3,
    recipientDeviceMismatch = 4,
    staleGeneration = 5,
    failed = 6,
};

struct InboundRecoveryScope {
    std::string recipientUserId;
    std::string recipientDeviceId;
    RuntimeGeneration generation = 0;
};

enum class InboundRecoveryStatus : std::uint32_t {
    cursor = 0,    // resume from the cursor
    noCursor = 1,  // none stored (reason empty), or "full_replay_required"
    failed = 2,
};

inline constexpr char kFullReplayRequiredReason[] = "full_replay_required";

struct InboundRecoveryResult {
    InboundRecoveryStatus status = InboundRecoveryStatus::failed;
    std::optional<std::string> resumeCursor;  // present only with cursor
    std::string reason;
    std::uint32_t skippedEnvelopes = 0;  // left received by this pass after a passing failure
    std::uint32_t failedEnvelopes = 0;   // failed for good by this pass at their failure limit
};

// One pending-envelope step of a recovery.
enum class InboundRecoveryStepStatus : std::uint32_t {
    settled = 0,     // the decrypt pipeline settled the envelope
    outOfOrder = 1,  // "retryable_out_of_order": the stream must be replayed
    nonePending = 2,
    staleGeneration = 3,
    missingDeviceIdentity = 4,
    recipientDeviceMismatch = 5,
    missingKeyBundle = 6,  // "missing_or_invalid_device_key_bundle"
    pipelineFailed = 7,
    readFailed = 8,        // also "invalid_pending_inbound_scope", "missing_inbound_establish_recovery_context"
};

struct InboundRecoveryStep {
    InboundRecoveryStepStatus status = InboundRecoveryStepStatus::readFailed;
    std::optional<std::string> envelopeId;
    std::string reason;
};

}  // namespace vesk::runtime
