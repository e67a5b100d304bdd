// RuntimeEventHub: where the runtime's events enter the client layer. The runtime calls the host's
// publish callback inside the operation that raised an event; deliverRuntimeEvent checks the C
// record, converts it and posts a queued invocation to the hub, which emits runtimeEvent later
// from its thread's event loop. So no event is ever emitted inside the runtime call that raised it.
//
// Invariants: an event is emitted only when its generation is not 0 and equals the hub's
// generation both when it arrives and when the queued invocation runs; a changed or cleared
// generation drops every event still queued. A malformed event, or one of a kind other than 1, 2,
// 4 and 5, is dropped without a log line or a signal. No exception leaves deliverRuntimeEvent.
//
// Threads: the hub lives on the session thread, where the runtime calls are made. The generation
// is atomic so that a publish from another thread can still read it; the signal is emitted on the
// hub's own thread only.
#pragma once

#include "kit/numbers.h"

#include <vesk/runtime.h>

#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>

namespace vesk::kit {

// The kind of a runtime event (RuntimeEvent::kind), as the runtime's event record numbers it.
// Message and AttachmentTransfer carry meaning; LabelOne and LabelFour are accepted by their shape
// only and raised by no runtime operation. Every other kind is dropped before it reaches the kit.
enum class RuntimeEventKind : std::int32_t {
    LabelOne = 1,
    Message = 2,
    LabelFour = 4,
    AttachmentTransfer = 5,
};
// The event record's kind is read as this enum unchanged.
static_assert(numberOf(RuntimeEventKind::LabelOne) == VESK_RUNTIME_EVENT_KIND_LABEL_ONE &&
              numberOf(RuntimeEventKind::Message) == VESK_RUNTIME_EVENT_KIND_MESSAGE &&
              numberOf(RuntimeEventKind::LabelFour) == VESK_RUNTIME_EVENT_KIND_LABEL_FOUR &&
              numberOf(RuntimeEventKind::AttachmentTransfer) == VESK_RUNTIME_EVENT_KIND_ATTACHMENT);

// RuntimeEvent::detail of the kinds LabelOne and LabelFour.
enum class LabelEventDetail : std::int32_t {
    First = 1,
    Second = 2,
};
// The event record's detail, unchanged.
static_assert(numberOf(LabelEventDetail::First) == VESK_RUNTIME_EVENT_LABEL_FIRST &&
              numberOf(LabelEventDetail::Second) == VESK_RUNTIME_EVENT_LABEL_SECOND);

// RuntimeEvent::detail of a Message event: how the account-security message record changed.
enum class MessageEventDetail : std::int32_t {
    Incoming = 1,
    Outgoing = 2,
    Imported = 3,
};
// The event record's detail, unchanged.
static_assert(numberOf(MessageEventDetail::Incoming) == VESK_RUNTIME_EVENT_MESSAGE_INCOMING &&
              numberOf(MessageEventDetail::Outgoing) == VESK_RUNTIME_EVENT_MESSAGE_OUTGOING &&
              numberOf(MessageEventDetail::Imported) == VESK_RUNTIME_EVENT_MESSAGE_IMPORTED);

// RuntimeEvent::detail of an AttachmentTransfer event.
enum class AttachmentEventDetail : std::int32_t {
    Progress = 1,
    Cancelled = 2,
    State = 3,
};
// The event record's detail, unchanged.
static_assert(numberOf(AttachmentEventDetail::Progress) == VESK_RUNTIME_EVENT_ATTACHMENT_PROGRESS &&
              numberOf(AttachmentEventDetail::Cancelled) == VESK_RUNTIME_EVENT_ATTACHMENT_CANCELLED &&
              numberOf(AttachmentEventDetail::State) == VESK_RUNTIME_EVENT_ATTACHMENT_STATE);

struct RuntimeEvent {
    RuntimeEventKind kind = RuntimeEventKind::LabelOne;
    std::uint64_t generation = 0;  // the generation under which the runtime raised it
    std::int32_t detail = 0;       // by kind: LabelEventDetail, MessageEventDetail, AttachmentEventDetail
    QString primary;               // Message: the record's first id; AttachmentTransfer: the transfer id
    QString secondary;             // Message only: the record's second id

    bool operator==(const RuntimeEvent&) const = default;
};

class RuntimeEventHub : public QObject {
    Q_OBJECT

public:
    // Registers the metatype of RuntimeEvent, so it can travel through a queued invocation.
    RuntimeEventHub();

    std::uint64_t generation() const noexcept { return generation_.load(); }
    // Called by the runtime facade only: when a generation opens, and before it is stopped.
    void setGeneration(std::uint64_t generation) noexcept { generation_.store(generation); }
    void clearGeneration() noexcept { generation_.store(0); }

signals:
    void runtimeEvent(const vesk::kit::RuntimeEvent& event);

private:
    friend void deliverRuntimeEvent(RuntimeEventHub& hub, const VeskRuntimeEventV1* event) noexcept;
    void post(const RuntimeEvent& event);

    std::atomic<std::uint64_t> generation_{0};
};

// The body of the publish callback: checks, converts and posts one event, or drops it.
void deliverRuntimeEvent(RuntimeEventHub& hub, const VeskRuntimeEventV1* event) noexcept;

}  // namespace vesk::kit

Q_DECLARE_METATYPE(vesk::kit::RuntimeEvent)
