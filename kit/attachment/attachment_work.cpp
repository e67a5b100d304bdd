/*
 * Drives the attachment work of one runtime generation in passes over six steps, each with its own
 * retry slot. wake or transferCancelled arms the timer, the timer runs startPass, runPass walks
 * the steps, and passFinished picks the next timer delay from the pass result and the slots.
 * Facade answers are translated to AttachmentStepOutcome, so runPass deals with those values
 * alone. A wake during a pass only sets rerunRequested_ and resetRequested_, which passFinished
 * acts on.
 */
#include "kit/attachment/attachment_work.h"

#include "kit/attachment/attachment_transfers.h"
#include "kit/limits.h"
#include "kit/network/net_log.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace vesk::kit {
namespace {

// A facade call without a value: the runtime or its generation is gone (end the pass), or any
// other failure (try this step again later).
AttachmentStepOutcome failureOutcome(const RuntimeFailure& failure) {
    return failure.kind == RuntimeFailureKind::StaleGeneration || failure.kind == RuntimeFailureKind::NoRuntime
               ? AttachmentStepOutcome::Halt
               : AttachmentStepOutcome::RetryLater;
}

// The facade's step answers share the outcome numbers.
AttachmentStepOutcome outcomeOf(AttachmentStep step) {
    switch (step) {
    case AttachmentStep::Proceed:
        return AttachmentStepOutcome::Progressed;
    case AttachmentStep::Idle:
        return AttachmentStepOutcome::Idle;
    case AttachmentStep::RetryLater:
        return AttachmentStepOutcome::RetryLater;
    case AttachmentStep::Stale:
        return AttachmentStepOutcome::Halt;
    // A failed transfer is finished, so it counts as work done and another pass follows at once
    // instead of a back-off.
    case AttachmentStep::Failed:
        return AttachmentStepOutcome::Advanced;
    }
    // A value outside the enum backs the step off, so it cannot cause a chain of immediate passes.
    return AttachmentStepOutcome::RetryLater;
}

AttachmentStepOutcome outcomeOf(AccountAttachmentPass pass) {
    switch (pass) {
    case AccountAttachmentPass::NothingPending:
        return AttachmentStepOutcome::Idle;
    case AccountAttachmentPass::Examined:
        return AttachmentStepOutcome::RetryLater;
    case AccountAttachmentPass::Stale:
        return AttachmentStepOutcome::Halt;
    case AccountAttachmentPass::Queued:
        return AttachmentStepOutcome::HandedOn;
    }
    return AttachmentStepOutcome::RetryLater;
}

AttachmentStepOutcome outcomeOf(const RuntimeResult<AttachmentStep>& answer) {
    return answer.value ? outcomeOf(*answer.value) : failureOutcome(answer.failure);
}

bool counts(AttachmentStepOutcome outcome) {
    return outcome == AttachmentStepOutcome::Progressed || outcome == AttachmentStepOutcome::Advanced ||
           outcome == AttachmentStepOutcome::HandedOn;
}

}  // namespace

AttachmentWork::AttachmentWork(Runtime* runtime, RuntimeGeneration generation, QString deviceId,
                               AttachmentHttpContext* httpContext, std::function<bool()> active,
                               std::function<void()> onAccountAttachmentQueued, KitTimings timings)
    : runtime_(runtime),
      generation_(generation),
      deviceId_(std::move(deviceId)),
      httpContext_(httpContext),
      active_(std::move(active)),
      onAccountAttachmentQueued_(std::move(onAccountAttachmentQueued)),
      timings_(timings) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &AttachmentWork::startPass);
    // Needs timings_ to be set already. Without this call the delays would stay at their initial
    // 0, and doubling 0 never backs off.
    resetSlots();
    clock_.start();
}

// Drops a running pass while all members still exist; slots_, which runPass refers to, is declared
// after pass_ and would be destroyed before it.
AttachmentWork::~AttachmentWork() { stop(); }

void AttachmentWork::wake(bool resetBackoff) {
    if (!active_()) return;
    if (running_) {
        // The running pass still reads and writes the slots, so the reset is only noted. A reset
        // already noted survives a later wake(false).
        resetRequested_ = resetRequested_ || resetBackoff;
        rerunRequested_ = true;
        return;
    }
    if (resetBackoff) resetSlots();
    schedule(0);
}

void AttachmentWork::transferCancelled(const QString& transferId) {
    // stop also clears running_, so after abandoning the matching upload the code below arms the
    // timer directly; a pass busy with anything else is left to finish.
    if (!uploadingTransferId_.isEmpty() && uploadingTransferId_ == transferId) stop();
    if (!active_()) return;
    if (running_) {
        resetRequested_ = true;
        rerunRequested_ = true;
        return;
    }
    resetSlots();
    schedule(0);
}

void AttachmentWork::stop() {
    timer_.stop();
    // Only a pass still in progress is dropped: a finished one may be inside its completion.
    if (running_) pass_ = Task<AttachmentPassResult>{};
    running_ = false;
    rerunRequested_ = false;
    resetRequested_ = false;
    // The dropped uploadStep never reaches its own clear; an id left here could make a later
    // cancellation stop an unrelated pass.
    uploadingTransferId_.clear();
    resetSlots();
}

RetrySlot AttachmentWork::retrySlot(Step step) const noexcept { return slots_[numberOf(step)]; }

void AttachmentWork::resetSlots() noexcept {
    for (RetrySlot& slot : slots_) slot = RetrySlot{0, timings_.attachmentRetryFirstMs};
}

void AttachmentWork::schedule(std::int64_t delayMs) {
    // Starting an active QTimer restarts it, so the newest delay replaces the pending one. A
    // negative delay becomes 0, and one beyond the int range is cut to its maximum.
    timer_.start(static_cast<int>(std::clamp<std::int64_t>(delayMs, 0, std::numeric_limits<int>::max())));
}

void AttachmentWork::startPass() {
    if (running_ || !active_()) return;
    rerunRequested_ = false;
    resetRequested_ = false;
    running_ = true;
    pass_ = runPass();
    pass_.start([this] { passFinished(); });
}

void AttachmentWork::passFinished() {
    // Cleared first, so a receiver of passEnded that calls wake arms the timer instead of noting a
    // rerun that no pass would pick up.
    running_ = false;
    AttachmentPassResult result = AttachmentPassResult::Waiting;
    if (pass_.exception()) {
        netLog(QStringLiteral("attachment recovery pass failed"));
    } else if (pass_.result()) {
        result = *pass_.result();
    }
    if (active_() && result != AttachmentPassResult::Halted) {
        if (resetRequested_) {
            resetSlots();
            schedule(0);
        } else if (result == AttachmentPassResult::MoreWork || rerunRequested_) {
            schedule(0);
        } else if (result == AttachmentPassResult::Waiting) {
            const std::int64_t now = clock_.elapsed();
            std::int64_t due = 0;
            for (const RetrySlot& slot : slots_) {
                // Picks the earliest non-zero dueAt: slots at 0, 900 and 400 with now at 300 give
                // 400, so the timer waits 100 ms.
                if (slot.dueAt != 0 && (due == 0 || slot.dueAt < due)) due = slot.dueAt;
            }
            // No slot need be waiting after an exception, since the result then stays Waiting by
            // default; the first retry delay keeps the new pass from starting at once.
            if (due == 0) due = now + timings_.attachmentRetryFirstMs;
            schedule(std::max<std::int64_t>(0, due - now));
        }
    }
    emit passEnded(result);
}

Task<AttachmentPassResult> AttachmentWork::runPass() {
    if (!active_()) co_return AttachmentPassResult::Halted;
    bool worked = false;
    for (std::uint32_t index = 0; index < kAttachmentWorkSteps; ++index) {
        RetrySlot& slot = slots_[index];
        // A dueAt of 0 never skips a step. A skipped slot keeps its time, so it still counts as
        // waiting below.
        if (clock_.elapsed() < slot.dueAt) continue;
        Task<AttachmentStepOutcome> step = runStep(static_cast<Step>(index));
        const AttachmentStepOutcome outcome = co_await step;
        if (outcome == AttachmentStepOutcome::Halt) co_return AttachmentPassResult::Halted;
        if (outcome == AttachmentStepOutcome::RetryLater) {
            slot.dueAt = clock_.elapsed() + slot.delayMs;
            // With a first delay of 500 and a cap of 1500, say, repeated RetryLater answers wait
            // 500, 1000, 1500 and then 1500 again.
            slot.delayMs = std::min(2 * slot.delayMs, timings_.attachmentRetryMaxMs);
            continue;
        }
        slot = RetrySlot{0, timings_.attachmentRetryFirstMs};
        worked = worked || counts(outcome);
    }
    // Progress outranks waiting: the next pass comes at once, and steps still backing off are
    // skipped there by their dueAt.
    if (worked) co_return AttachmentPassResult::MoreWork;
    const bool waiting = std::any_of(slots_.begin(), slots_.end(), [](const RetrySlot& slot) { return slot.dueAt != 0; });
    co_return waiting ? AttachmentPassResult::Waiting : AttachmentPassResult::Idle;
}

Task<AttachmentStepOutcome> AttachmentWork::runStep(Step step) {
    switch (step) {
    case Step::Download: {
        Task<AttachmentStepOutcome> download = downloadStep();
        co_return co_await download;
    }
    case Step::Reuse: {
        Task<AttachmentStepOutcome> reuse = reuseStep();
        co_return co_await reuse;
    }
    case Step::Cleanup:
        co_return cleanupStep();
    case Step::Recovery:
        co_return recoveryStep();
    case Step::AccountAttachments:
        co_return accountAttachmentStep();
    case Step::Upload: {
        Task<AttachmentStepOutcome> upload = uploadStep();
        co_return co_await upload;
    }
    }
    co_return AttachmentStepOutcome::Idle;
}

Task<AttachmentStepOutcome> AttachmentWork::downloadStep() {
    const RuntimeResult<AttachmentStep> assembled = runtime_->assembleAttachment(generation_);
    const AttachmentStepOutcome assembly = outcomeOf(assembled);
    // Only an idle assembly lets the step go on to a chunk, so one call does at most one unit of
    // work.
    if (assembly != AttachmentStepOutcome::Idle) co_return assembly;

    const RuntimeResult<DownloadStep> next = runtime_->nextDownloadChunk(generation_);
    if (!next.value) co_return failureOutcome(next.failure);
    if (!next.value->chunk) co_return outcomeOf(next.value->kind);
    const AttachmentDownloadChunk chunk = *next.value->chunk;
    Task<ChunkDownloadResult> exchange = downloadAttachmentChunk(httpContext_, chunk);
    const ChunkDownloadResult downloaded = co_await exchange;
    if (!active_()) co_return AttachmentStepOutcome::Halt;
    // Whatever the exchange brought, Invalid and RetryLater included, goes to the runtime, and the
    // runtime's answer decides the step's outcome.
    co_return outcomeOf(runtime_->recordAttachmentDownload(chunk, downloaded, generation_));
}

Task<AttachmentStepOutcome> AttachmentWork::reuseStep() {
    const RuntimeResult<std::optional<AttachmentReuseDecision>> next = runtime_->nextReuseDecision(generation_);
    if (!next.value) co_return failureOutcome(next.failure);
    if (!*next.value) {
        forgetReuseDecision();
        co_return AttachmentStepOutcome::Idle;
    }
    const AttachmentReuseDecision decision = **next.value;
    // Failures are counted per transfer and generation, so a different decision starts again from
    // 0.
    if (decision.transferId != reuseTransferId_ || decision.transferGeneration != reuseTransferGeneration_) {
        reuseTransferId_ = decision.transferId;
        reuseTransferGeneration_ = decision.transferGeneration;
        reuseFailures_ = 0;
    }
    Task<ReuseInitOutcome> exchange = initAttachmentReuse(httpContext_, decision.request, deviceId_);
    ReuseInitOutcome answer = co_await exchange;
    if (!active_()) co_return AttachmentStepOutcome::Halt;
    if (answer == ReuseInitOutcome::RetryLater || answer == ReuseInitOutcome::Unauthorized) {
        ++reuseFailures_;
        // With a limit of three, the first and second failure back off and the third goes on as
        // UploadRequired. If applying that does not settle the decision, the count is kept, so the
        // next failure falls back at once.
        if (reuseFailures_ < kReuseAttemptsBeforeUpload) co_return AttachmentStepOutcome::RetryLater;
        // The service did not answer three times in a row: upload the whole attachment instead.
        answer = ReuseInitOutcome::UploadRequired;
    }
    const RuntimeResult<AttachmentStep> applied = runtime_->applyReuseDecision(decision, answer, generation_);
    if (!applied.value) co_return failureOutcome(applied.failure);
    // Both answers end this decision, so Idle is reported as progress here, unlike in outcomeOf,
    // and the next pass follows at once.
    if (*applied.value == AttachmentStep::Proceed || *applied.value == AttachmentStep::Idle) {
        forgetReuseDecision();
        co_return AttachmentStepOutcome::Progressed;
    }
    co_return outcomeOf(*applied.value);
}

AttachmentStepOutcome AttachmentWork::cleanupStep() { return outcomeOf(runtime_->cleanupAttachments(generation_)); }

AttachmentStepOutcome AttachmentWork::recoveryStep() {
    return outcomeOf(runtime_->recoverAttachmentPrepare(generation_));
}

AttachmentStepOutcome AttachmentWork::accountAttachmentStep() {
    const RuntimeResult<AccountAttachmentPass> pass = runtime_->accountAttachment(accountAttachmentCursor_, generation_);
    if (!pass.value) return failureOutcome(pass.failure);
    const AttachmentStepOutcome outcome = outcomeOf(*pass.value);
    // The hook runs while running_ is set, so a wake from it only notes a rerun.
    if (outcome == AttachmentStepOutcome::HandedOn) onAccountAttachmentQueued_();
    return outcome;
}

Task<AttachmentStepOutcome> AttachmentWork::uploadStep() {
    const RuntimeResult<UploadStep> next = runtime_->nextUploadChunk(generation_);
    if (!next.value) co_return failureOutcome(next.failure);
    if (!next.value->chunk) co_return outcomeOf(next.value->kind);
    const AttachmentUploadChunk chunk = *next.value->chunk;
    // Held just for the time of the exchange, so that transferCancelled can tell which transfer is
    // in flight.
    uploadingTransferId_ = chunk.transferId;
    Task<ChunkUploadResult> exchange = uploadAttachmentChunk(httpContext_, chunk);
    const ChunkUploadResult uploaded = co_await exchange;
    uploadingTransferId_.clear();
    if (!active_()) co_return AttachmentStepOutcome::Halt;
    co_return outcomeOf(runtime_->recordChunkUpload(chunk, uploaded, generation_));
}

void AttachmentWork::forgetReuseDecision() noexcept {
    reuseTransferId_.clear();
    reuseTransferGeneration_ = 0;
    reuseFailures_ = 0;
}

}  // namespace vesk::kit
