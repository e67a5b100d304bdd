// What the conversation service is built from: the network session's functions, supplied when it
// builds the service (the port the session binds and tests replace). None is owned beyond the
// function objects themselves; a missing function object is a programming error.
#pragma once

#include "kit/coroutine/task.h"
#include "kit/runtime/runtime.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace vesk::kit {

// How the session's wait for a delivery round ended (the conversation service's awaitDelivery).
enum class Delivery : std::int32_t {
    Delivered = 0,  // the record was acknowledged, or the hide applied
    Refused = 1,    // the server refused it and the record failed
    Unsettled = 2,  // still pending when the wait ended, or the session lost its runtime or connection
};

// The open runtime as the network session hands it to the client layer.
struct LocalRuntime {
    Runtime* runtime = nullptr;     // the session's facade, not owned
    RuntimeGeneration generation;   // the one every facade call of the service passes
    QString deviceId;               // this device's id, a lower-case UUID
    // Which open of a runtime in this process the value was taken from: a count that is never
    // reused, so a value from before a close never names a later runtime, even one that reuses
    // the freed facade's address and counts its generations from 1 again. 0 for none.
    std::uint64_t opening = 0;
};

struct ConversationEnvironment {
    // The session's open runtime; nothing while it has none or is closing.
    std::function<std::optional<LocalRuntime>()> localRuntime;
    // The signed-in person's number (canonical decimal); empty when nobody is signed in.
    std::function<QString()> ownNumber;
    // The signed-in person's user id (a lower-case UUID; the session's profile name).
    QString userId;
    // Asks the session's network work to run a delivery round of the account outbox now.
    std::function<void()> requestDelivery;
    // Asks the session to report pending read points.
    std::function<void()> reportReads;
    // The session's count of account outbox delivery rounds started so far.
    std::function<std::uint64_t()> deliveryEpoch;
    // Waits until the session's delivery rounds have settled the outbound record (isHide false:
    // its outbox row id) or the hide mutation (isHide true: its mutation id), counting rounds from
    // `epoch`.
    std::function<Task<Delivery>(QString id, bool isHide, std::uint64_t epoch)> awaitDelivery;
    // Wakes the attachment work without resetting its back-off.
    std::function<void()> wakeAttachmentWork;
};

}  // namespace vesk::kit
