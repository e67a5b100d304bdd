// ScriptedModel: building the model over a scripted worker and waiting for the two directions of
// traffic.
#include "app/support/scripted_model.h"

#include "kit/support/event_loop.h"

#include <QMetaObject>
#include <QMutexLocker>

#include <gtest/gtest.h>

#include <atomic>

namespace vesk::app::testing {

// The log must exist before the model, because the factory hands it to the worker. Waiting for
// start means that the worker has entered itself in the log before a test calls send.
ScriptedModel::ScriptedModel(bool updatesOffered, AppTimings timings)
    : log_(std::make_shared<ScriptedWorkerLog>()),
      model_(std::make_unique<AppModel>(ScriptedWorker::factory(log_), updatesOffered, timings)) {
    waitForCalls(QStringLiteral("start"), 1);
}

ScriptedModel::~ScriptedModel() = default;

bool ScriptedModel::send(const std::function<void(ScriptedWorker&)>& emitting) {
    ScriptedWorker* worker = nullptr;
    {
        // The lock covers just the pointer read. Holding it during the wait below would block the
        // worker, whose slots record under the same mutex.
        QMutexLocker lock(&log_->mutex);
        worker = log_->worker;
    }
    if (worker == nullptr || model_ == nullptr) {
        ADD_FAILURE() << "no worker to emit from";
        return false;
    }
    // Shared with the queued marker, because that may still run after this function has timed out
    // and returned.
    auto applied = std::make_shared<std::atomic<bool>>(false);
    AppModel* model = model_.get();
    worker->post([emitting, applied, model](ScriptedWorker& self) {
        emitting(self);
        QMetaObject::invokeMethod(
            model, [applied] { applied->store(true); }, Qt::QueuedConnection);
    });
    return kit::testing::runUntil([&applied] { return applied->load(); }, kModelDeadlineMs,
                                  "the model applies what the worker emitted");
}

bool ScriptedModel::sendRoot(AppModel::Root root) {
    AppSnapshot snapshot;
    snapshot.root = numberIn(root);
    return send([snapshot](ScriptedWorker& worker) { emit worker.snapshotChanged(snapshot); });
}

bool ScriptedModel::waitForCalls(const QString& slot, qsizetype count) {
    // The count runs from construction, so the start awaited there is included: waiting for
    // another one takes a count of 2.
    return kit::testing::runUntil([this, &slot, count] { return log_->count(slot) >= count; }, kModelDeadlineMs,
                                  "the worker receives " + slot.toStdString());
}

}  // namespace vesk::app::testing
