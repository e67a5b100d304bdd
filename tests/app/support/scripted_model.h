// ScriptedModel: the real application model on the GUI thread over a ScriptedWorker on the real
// "session" thread, with helpers that emit worker signals and wait until the model has applied
// them, and that wait for the requests the model queued.
#pragma once

#include "app/model/app_model.h"
#include "app/support/scripted_worker.h"

#include <functional>
#include <memory>

namespace vesk::app::testing {

// Generous: the session thread's queue is served at once, but CI machines are loaded.
inline constexpr int kModelDeadlineMs = 10000;

class ScriptedModel {
public:
    // Builds the model and waits until the worker received its `start`.
    explicit ScriptedModel(bool updatesOffered = false, AppTimings timings = {});
    ~ScriptedModel();

    AppModel& model() { return *model_; }
    ScriptedWorkerLog& log() { return *log_; }
    std::shared_ptr<ScriptedWorkerLog> sharedLog() const { return log_; }

    // Runs `emitting` on the worker's thread and returns once the model has handled everything it
    // emitted (queued signals arrive in order, before the marker this posts after them).
    bool send(const std::function<void(ScriptedWorker&)>& emitting);
    // Sends a snapshot with `root` and otherwise default fields.
    bool sendRoot(AppModel::Root root);
    // Waits until the worker has received `count` calls of `slot` in all.
    bool waitForCalls(const QString& slot, qsizetype count);
    // Destroys the model (stopping the session thread).
    void destroyModel() { model_.reset(); }

private:
    std::shared_ptr<ScriptedWorkerLog> log_;
    std::unique_ptr<AppModel> model_;
};

}  // namespace vesk::app::testing
