#include "qml/model_harness.h"

#include <QQmlEngine>

namespace vesk::app::testing {

ModelHarness::ModelHarness() = default;
ModelHarness::~ModelHarness() = default;

QObject* ModelHarness::freshModel() {
    model_.reset();
    model_ = std::make_unique<ScriptedModel>();
    // An object without a parent returned to QML would be the engine's to collect.
    QQmlEngine::setObjectOwnership(&model_->model(), QQmlEngine::CppOwnership);
    return &model_->model();
}

bool ModelHarness::sendRoot(int root) {
    return model_ && model_->sendRoot(static_cast<AppModel::Root>(root));
}

int ModelHarness::calls(const QString& slot) const {
    return model_ ? static_cast<int>(model_->log().count(slot)) : 0;
}

}  // namespace vesk::app::testing
