// AppModel::queueWorker: how every file of the application model hands a request to the session
// worker. Included by the model's .cpp files only.
//
// Contract: the request names the worker's slot by its member pointer, and each argument is
// converted (implicitly only) to the slot's parameter type when the request is made, so a renamed
// slot or a changed parameter type does not compile. The function object posted to the worker
// (Qt::QueuedConnection, the worker as context) holds those copies and calls the slot with them on
// the worker's thread; nothing waits for it. A request still queued when the worker is deleted is
// dropped with it.
#pragma once

#include "app/model/app_model.h"
#include "app/model/worker_interface.h"

#include <QMetaObject>

#include <type_traits>
#include <utility>

namespace vesk::app {

template <typename... Params>
void AppModel::queueWorker(void (WorkerInterface::*slot)(Params...),
                           std::type_identity_t<std::decay_t<Params>>... args) {
    WorkerInterface* const worker = worker_;
    QMetaObject::invokeMethod(
        worker, [worker, slot, ... copies = std::move(args)]() mutable { (worker->*slot)(std::move(copies)...); },
        Qt::QueuedConnection);
}

}  // namespace vesk::app
