// Reads what the application model keeps to itself, for tests that must reach the real worker.
#pragma once

#include "app/model/app_model.h"

namespace vesk::app {

class AppModelProbe {
public:
    static QObject* worker(const AppModel& model) { return model.worker_; }
};

}  // namespace vesk::app
