// Reads and sets the members of a ConversationProjection that no public operation shows, and runs
// a coroutine that holds its busy flag, for the conversation tests.
#pragma once

#include "app/conversation/conversation_projection.h"

#include <functional>
#include <utility>

namespace vesk::app {

class ConversationProjectionProbe {
public:
    explicit ConversationProjectionProbe(ConversationProjection& projection) : projection_(projection) {}

    const std::vector<kit::LocalItem>& items() const { return projection_.items; }
    bool ready() const { return projection_.ready; }
    bool failed() const { return projection_.failed; }
    bool busy() const { return projection_.busy; }
    void setBusy(bool busy) const { projection_.busy = busy; }
    qint64 loadGeneration() const { return projection_.loadGeneration; }
    const QString& draft() const { return projection_.draft; }
    const QString& context() const { return projection_.context; }
    std::uint32_t editRevision() const { return projection_.editRevision; }
    void setContext(QString context, std::uint32_t editRevision) const {
        projection_.context = std::move(context);
        projection_.editRevision = editRevision;
    }
    const std::optional<kit::TimelineOrderKey>& edge() const { return projection_.edge; }
    const QHash<QString, PhotoState>& photoStates() const { return projection_.photoStates; }
    QTimer& refreshTimer() const { return projection_.refreshTimer; }
    QTimer& photoTimer() const { return projection_.photoTimer; }
    QTimer& keyTimer() const { return projection_.keyTimer; }
    bool taskRunning() const { return projection_.task.valid() && !projection_.task.finished(); }
    const ConversationView& view() const { return projection_.view; }

    // Starts, in the projection's task slot, a coroutine that takes the busy hold, then awaits
    // `pause` and finally runs `after` (which may throw); `release` ends the hold the normal way.
    void runHeld(std::function<kit::Task<>()> pause, std::function<void()> after, bool release) const {
        ConversationProjection& owner = projection_;
        owner.runTask([](ConversationProjection& owner, std::function<kit::Task<>()> pause,
                         std::function<void()> after, bool release) -> kit::Task<> {
            ConversationProjection::BusyHold hold(owner);
            if (pause) {
                kit::Task<> waiting = pause();
                co_await waiting;
            }
            if (after) after();
            if (release) hold.release();
        }(owner, std::move(pause), std::move(after), release));
    }

private:
    ConversationProjection& projection_;
};

}  // namespace vesk::app
