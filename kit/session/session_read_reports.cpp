// The session's read reports: startReadReports and the read-report task. The runtime records a
// read point at once when the person reads; telling the service is this separate, retried step.
//
// Contract:
// - At most one task runs (readReportsRunning); it starts only for an open runtime whose device
//   session is bound and a session that is not ending, and ends by itself when nothing is left.
// - Points go oldest first, one at a time, with one turn of the event loop between two of them.
//   A point the service took, or refused for good (a known refusal code, or any answer the chat
//   client calls Invalid), is marked reported and never sent again; so one bad point cannot block
//   every later one.
// - Passing failures (closing, rate limit, unavailable) and failed runtime calls back off with
//   jitter: 1 s doubling to 60 s (the timing record), back to 1 s after every success. An unusable
//   token or a 401 ends the task; the point stays unreported until the next start.
// - After every suspension the task re-checks the work id, the runtime, the generation and ending
//   before it touches the runtime again; a change ends it. However it ends (by itself, by an
//   exception or by being destroyed) it clears readReportsRunning.
// - Session thread only; the read call does not use the chat client's busy flag.
#include "kit/session/application_session.h"

#include "kit/coroutine/timer_wait.h"
#include "kit/http/network_client.h"
#include "kit/runtime/conversation_reads.h"
#include "kit/session/reconnect_pacing.h"

#include <algorithm>

namespace vesk::kit {
namespace {

// Clears the running flag when the task's frame ends, however it ends.
class RunningMark {
public:
    explicit RunningMark(bool& running) noexcept : running_(running) {}
    ~RunningMark() { running_ = false; }
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

private:
    bool& running_;
};

// The service has settled the point: taken, or refused in a way no retry changes.
bool isSettledAnswer(const ChatReadResult& answer) {
    return answer.accepted.has_value() || answer.failure == ChatFailure::Invalid;
}

bool endsReports(ChatFailure failure) {
    return failure == ChatFailure::UnusableToken || failure == ChatFailure::Unauthorized;
}

}  // namespace

void ApplicationSession::startReadReports() {
    if (readReportsRunning_) return;
    // Read points are reported only for an open runtime whose device session is bound.
    if (!runtime_ || ending_ || !deviceSessionBound_) return;
    readReportsRunning_ = true;
    readReportTask_ = reportReadPoints(currentWorkId_);
    readReportTask_.start();
}

Task<> ApplicationSession::reportReadPoints(std::uint64_t workId) {
    const RunningMark running(readReportsRunning_);
    const KitTimings timings =
        environment_.networkClient != nullptr ? environment_.networkClient->timings() : KitTimings{};
    RandomSource& random = *networkSeams_.random;
    std::int64_t delay = timings.readReportRetryFirstMs;
    for (;;) {
        if (workId != currentWorkId_) co_return;
        const std::optional<LocalRuntime> local = localRuntime(true);
        if (!local) co_return;

        const RuntimeResult<std::optional<ConversationReadPoint>> pending =
            local->runtime->pendingConversationReads(local->generation);
        if (pending.value) {
            if (!*pending.value) co_return;
            const ConversationReadPoint point = **pending.value;
            Task<ChatReadResult> report = markChatRead(chatClient_, point.conversationId, local->deviceId, point.messageId);
            const ChatReadResult answer = co_await report;
            if (workId != currentWorkId_ || !isCurrent(*local)) co_return;
            if (isSettledAnswer(answer)) {
                if (!local->runtime->markConversationReadReported(point, local->generation)) {
                    delay = timings.readReportRetryFirstMs;
                    TimerWait turn(0);
                    co_await turn;
                    continue;
                }
            } else if (endsReports(answer.failure)) {
                co_return;
            }
        }

        TimerWait pause(static_cast<int>(applyJitter(delay, random)));
        co_await pause;
        delay = std::min<std::int64_t>(delay * 2, timings.readReportRetryCapMs);
    }
}

}  // namespace vesk::kit
