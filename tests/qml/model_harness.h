// ModelHarness: what a QML test reaches as "harness": a real AppModel over a scripted worker, made
// afresh for each test, and the worker's side of the conversation (snapshots sent, calls seen).
#pragma once

#include "app/support/scripted_model.h"

#include <QObject>
#include <QString>

#include <memory>

namespace vesk::app::testing {

class ModelHarness : public QObject {
    Q_OBJECT

public:
    ModelHarness();
    ~ModelHarness() override;

    // A new model (the previous one, and its session thread, go first).
    Q_INVOKABLE QObject* freshModel();
    // Sends a snapshot with `root` from the worker; true once the model has applied it.
    Q_INVOKABLE bool sendRoot(int root);
    // How many calls of the worker slot `slot` the model has queued so far.
    Q_INVOKABLE int calls(const QString& slot) const;

private:
    std::unique_ptr<ScriptedModel> model_;
};

}  // namespace vesk::app::testing
