// AppModel::queueWorker: how every file of the application model hands a request to the session
// worker. Included by the model's .cpp files only.
//
// Contract: the call is posted to the worker's thread (Qt::QueuedConnection) with a copy of every
// argument, looked up by the slot's name and the arguments' registered type names, which
// worker_contract.h lists; nothing waits for it. A name or type that the worker lacks is a
// programming error, reported loudly and otherwise ignored.
#pragma once

#include "app/model/app_model.h"
// Declares the metatype of the conversation opening's history edge under the name the slot uses.
#include "app/session_worker/session_worker.h"

#include <QMetaObject>
#include <QMetaType>
#include <QtGlobal>

namespace vesk::app {

template <typename... Args>
void AppModel::queueWorker(const char* slot, const Args&... args) {
    const bool queued = QMetaObject::invokeMethod(worker_, slot, Qt::QueuedConnection,
                                                  QArgument<Args>(QMetaType::fromType<Args>().name(), args)...);
    if (!queued) {
        qCritical("The session worker has no slot %s for these arguments", slot);
    }
}

}  // namespace vesk::app
