// AttachmentWork: the engine that moves the runtime's attachment transfers forward. In repeated
// passes it asks the facade for one unit of each of six kinds of work, in this order: 0 download
// (one assembly or one chunk), 1 reuse decision, 2 cleanup, 3 recovery of prepared chunks,
// 4 handing uploaded attachments on as account messages, 5 upload (one chunk); it runs the HTTP
// part of a unit (attachment_transfers.h) and records the service's answer through the facade.
//
// Contract:
// - Passes run one at a time, started by one single-shot timer. While any step progresses the
//   next pass follows through a 0 ms timer, so the event loop runs between chunks; when some step
//   is backing off the timer waits for the earliest due slot; when all is idle no timer runs and
//   the work sleeps until the next wake.
// - Each step has its own RetrySlot: a RetryLater answer (or a facade failure other than a stale
//   generation or a missing runtime) delays that step alone by delayMs, which then doubles up to
//   the cap of KitTimings; any other answer resets the slot. The other steps go on.
// - Nothing runs while the gate `active` answers false: wake does nothing, a pass does not start,
//   and a running pass ends as Halted after its current exchange without recording it.
// - stop() (and destruction) drops the running pass with its exchange; its completion is not
//   called. The reuse memory and the account-attachment cursor survive a stop.
// - onAccountAttachmentQueued is called once for every attachment handed on as an account message.
// - The gate, the hook and the receivers of passEnded run inside a pass (passEnded at its very
//   end): they may wake the work, but must not stop or delete it there (deleteLater is fine).
//
// Threads: the session thread only; no lock. The runtime and the HTTP context are not owned and
// outlive the object; the session deletes the object before it closes the runtime.
#pragma once

#include "kit/attachment/attachment_exchange.h"
#include "kit/coroutine/task.h"
#include "kit/runtime/runtime.h"
#include "kit/timings.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>

namespace vesk::kit {

// What one step of an attachment work pass reports; the facade's step answers (AttachmentStep,
// AccountAttachmentPass) use the same numbers.
enum class AttachmentStepOutcome : std::uint32_t {
    Progressed = 0,  // a unit of work was done
    Idle = 1,        // nothing to do
    RetryLater = 2,  // back off this step
    Halt = 3,        // the runtime or the session is gone: end the pass
    Advanced = 4,    // progressed (a transfer reached its end); counted like Progressed
    HandedOn = 5,    // the account-attachment step queued an attachment message
};

// How an attachment work pass ended.
enum class AttachmentPassResult : std::uint32_t {
    MoreWork = 0,  // some step progressed
    Idle = 1,      // no step had work and none is backing off
    Waiting = 2,   // some step is backing off
    Halted = 3,    // the gate closed or the runtime is gone
};

// One step's back-off: dueAt in the work's clock milliseconds (0: not waiting) and the delay the
// next RetryLater applies. A reset slot is {0, the first retry delay}.
struct RetrySlot {
    std::int64_t dueAt = 0;
    std::int32_t delayMs = 0;

    bool operator==(const RetrySlot&) const = default;
};

inline constexpr int kAttachmentWorkSteps = 6;

class AttachmentWork : public QObject {
    Q_OBJECT

public:
    // The six steps in pass order; also the index of their retry slots.
    enum class Step : std::uint32_t {
        Download = 0,
        Reuse = 1,
        Cleanup = 2,
        Recovery = 3,
        AccountAttachments = 4,
        Upload = 5,
    };

    // `active` tells whether work may run now (the session still holds this runtime and
    // generation, is not closing, is connected and authorised); `onAccountAttachmentQueued` is
    // called after an attachment was handed on as an account message. Neither may be empty. No
    // pass starts until the first wake.
    AttachmentWork(Runtime* runtime, RuntimeGeneration generation, QString deviceId,
                   AttachmentHttpContext* httpContext, std::function<bool()> active,
                   std::function<void()> onAccountAttachmentQueued, KitTimings timings = KitTimings{});
    ~AttachmentWork() override;
    AttachmentWork(const AttachmentWork&) = delete;
    AttachmentWork& operator=(const AttachmentWork&) = delete;

    // Starts a pass at once (0 ms timer), resetting every slot first when resetBackoff; during a
    // pass, the next one starts as soon as it ends (with the reset then). Nothing while inactive.
    void wake(bool resetBackoff);
    // Called after the runtime cancelled `transferId`: an upload of that transfer in flight is
    // abandoned (stop); then, while active, every slot is reset and a pass starts at once (or
    // right after the running one).
    void transferCancelled(const QString& transferId);
    // Stops the timer, drops the running pass with its exchange, clears the pending wake and
    // resets every slot.
    void stop();

    // Observation for the owner and tests.
    bool isRunning() const noexcept { return running_; }
    bool isScheduled() const { return timer_.isActive(); }
    RetrySlot retrySlot(Step step) const noexcept;

signals:
    // A pass ended with this result (not emitted for a pass dropped by stop).
    void passEnded(vesk::kit::AttachmentPassResult result);

private:
    void startPass();
    void passFinished();
    void resetSlots() noexcept;
    void schedule(std::int64_t delayMs);

    Task<AttachmentPassResult> runPass();
    Task<AttachmentStepOutcome> runStep(Step step);
    Task<AttachmentStepOutcome> downloadStep();
    Task<AttachmentStepOutcome> reuseStep();
    AttachmentStepOutcome cleanupStep();
    AttachmentStepOutcome recoveryStep();
    AttachmentStepOutcome accountAttachmentStep();
    Task<AttachmentStepOutcome> uploadStep();
    void forgetReuseDecision() noexcept;

    Runtime* runtime_;
    RuntimeGeneration generation_;
    QString deviceId_;
    AttachmentHttpContext* httpContext_;
    std::function<bool()> active_;
    std::function<void()> onAccountAttachmentQueued_;
    KitTimings timings_;
    QTimer timer_;
    Task<AttachmentPassResult> pass_;
    bool running_ = false;
    bool rerunRequested_ = false;
    bool resetRequested_ = false;
    QElapsedTimer clock_;
    std::array<RetrySlot, kAttachmentWorkSteps> slots_{};
    QString accountAttachmentCursor_;
    QString uploadingTransferId_;
    QString reuseTransferId_;
    std::uint64_t reuseTransferGeneration_ = 0;
    std::int32_t reuseFailures_ = 0;
};

}  // namespace vesk::kit
