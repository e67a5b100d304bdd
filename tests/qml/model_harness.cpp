#include "qml/model_harness.h"

namespace vesk::app::testing {

ModelHarness::ModelHarness() = default;
ModelHarness::~ModelHarness() = default;

QObject* ModelHarness::freshModel() {
    model_.reset();
    model_ = std::make_unique<ScriptedModel>();
    return &model_->model();
}

bool ModelHarness::sendRoot(int root) {
    return model_ && model_->sendRoot(static_cast<AppModel::Root>(root));
}

int ModelHarness::calls(const QString& slot) const {
    return model_ ? static_cast<int>(model_->log().count(slot)) : 0;
}

}  // namespace vesk::app::testing
