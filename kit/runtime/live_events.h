// What the network session and the catalogue hand the runtime from outside the account inbox: live
// events, send decisions, live message mutations, the resume cursor, records that cannot be
// adopted, and the critical events the runtime keeps until the resume cursor covers them.
//
// The status wrappers of vesk::kit::Runtime (runtime.h) answer the runtime's status as a value: a
// generation that is not current gives the entry's own stale status without calling the runtime,
// and a status outside 1..max is MalformedAnswer. loadCriticalApplicationEvents fetches at most
// one event with at most two calls (the second with a buffer of exactly the stated payload
// length, never above 64 KiB); recoverInbound answers the cursor to resume from, with the counts
// of the pending envelopes the runtime skipped or failed on the way.
#pragma once

#include "kit/runtime/request_texts.h"
#include "kit/runtime/runtime_result.h"

#include <vesk/runtime.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

// One stored live event.
struct CriticalApplicationEvent {
    QString resumeCursor;          // 1..1024 bytes
    QString eventType;             // 1..128 bytes
    QByteArray payload;            // 1..65536 bytes
    std::uint64_t generation = 0;  // non-zero: the generation it was stored under
};

// The decision a chat's live event or list entry carries.
struct SendDecision {
    std::int32_t code = 0;  // decodeSendDecisionCode's
    std::uint64_t relationRevision = 0;
    std::uint64_t decisionVersion = 0;
};

// One chat's decision in a batched write (Runtime::writeDirectRelationDecisions).
struct SendDecisionWrite {
    QString chatId;
    SendDecision decision;
};

// The kind of a live message mutation.
enum class LiveMutationKind : std::uint32_t {
    Hide = 1,
    Revoke = 2,
    Edit = 3,
};

// A hide, revoke or edit received live.
struct LiveMessageMutation {
    std::uint32_t kind = 0;  // LiveMutationKind
    QString resumeCursor;
    QString chatId;
    QString messageId;
    QString clientMutationId;
    QString actorUserId;
    QString senderDeviceId;  // revoke and edit
    QString userId;          // the signed-in user
    QString deviceId;        // this device
    QString mutationTime;
    std::uint32_t expectedRevision = 0;  // edit
    std::uint32_t revision = 0;          // edit
    QByteArray bytes;                    // revoke: the authenticated mutation artifact; edit: the body ciphertext
};

// Why a record went to the quarantine of replay records.
enum class QuarantineReason : std::int32_t {
    UnknownType = 1,      // a durable record of a type the client does not know
    UnknownDecision = 2,  // a send decision whose code has no entry
    Malformed = 3,        // fields missing or malformed, or a record the runtime calls invalid
};

enum class InboundRecoveryOutcome : std::int32_t {
    CursorKnown = 0,
    NoCursor = 1,
    StaleGeneration = 2,
    Failed = 3,
};

struct InboundRecovery {
    std::int32_t outcome = 0;  // InboundRecoveryOutcome
    QString cursor;
    std::int32_t code = 0;  // the runtime status when the outcome is Failed
    // Pending envelopes the recovery left received after a passing failure, and those it failed
    // for good at their failure limit (CursorKnown and NoCursor only).
    std::uint32_t skippedEnvelopes = 0;
    std::uint32_t failedEnvelopes = 0;
};

// A status-only result (its maximum status) after the entry returned `returnCode`.
RuntimeResult<std::uint32_t> readLiveStatus(std::uint32_t returnCode, std::uint32_t status, std::uint32_t maxStatus);

// The load result after a call; `written` is the payload length the runtime wrote and `buffer`
// the buffer it was given. Status 4 is left to the caller (grow and retry).
RuntimeResult<std::optional<CriticalApplicationEvent>> readLoadedEvent(
    const VeskRuntimeLoadApplicationEventsResultV1& result, std::uint64_t written, const QByteArray& buffer);

// The recover result after the entry ran (return code 0).
InboundRecovery readInboundRecovery(const VeskRuntimeRecoverInboundResultV2& result);

}  // namespace vesk::kit
