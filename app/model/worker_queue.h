// AppModel::queueWorker: how every file of the application model hands a request to the session
// worker. Included by the model's .cpp files only.
//
// Contract: 64-bit integers are passed as qulonglong / qlonglong; the worker's slot is found by its name and the exact meta-types of the arguments (a
// type alias that moc spells differently, such as the history edge, still matches), and the call
// is posted to the worker's thread (Qt::QueuedConnection) with a copy of every argument made by
// that meta-type; nothing waits for it. A slot the worker lacks is a programming error, reported
// loudly and otherwise ignored.
#pragma once

#include "app/model/app_model.h"
// Declares the meta-type of the conversation opening's history edge.
#include "app/session_worker/session_worker.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaType>
#include <QtGlobal>

#include <initializer_list>
#include <type_traits>

namespace vesk::app {

// The type a worker slot takes for an argument of type T: the model keeps its counters as
// std::uint64_t and std::int64_t, which are not Qt's qulonglong and qlonglong on every platform.
template <typename T>
using WorkerArgument = std::conditional_t<
    std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) == 8,
    std::conditional_t<std::is_signed_v<T>, qlonglong, qulonglong>, T>;

// The public slot `name` of `worker` whose parameters have exactly `types`; invalid if none.
inline QMetaMethod findWorkerSlot(const QMetaObject& worker, const char* name, std::initializer_list<QMetaType> types) {
    for (int i = 0; i < worker.methodCount(); ++i) {
        const QMetaMethod method = worker.method(i);
        if (method.methodType() != QMetaMethod::Slot || method.name() != name ||
            method.parameterCount() != static_cast<int>(types.size())) {
            continue;
        }
        bool same = true;
        int index = 0;
        for (const QMetaType& type : types) {
            same = same && method.parameterMetaType(index++) == type;
        }
        if (same) {
            return method;
        }
    }
    return {};
}

template <typename... Args>
void AppModel::queueWorker(const char* slot, const Args&... args) {
    queueWorkerCall(slot, static_cast<WorkerArgument<Args>>(args)...);
}

template <typename... Args>
void AppModel::queueWorkerCall(const char* slot, const Args&... args) {
    const QMetaMethod method =
        findWorkerSlot(*worker_->metaObject(), slot, std::initializer_list<QMetaType>{QMetaType::fromType<Args>()...});
    const bool queued =
        method.isValid() &&
        method.invoke(worker_, Qt::QueuedConnection, QGenericArgument(QMetaType::fromType<Args>().name(), &args)...);
    if (!queued) {
        qCritical("The session worker has no slot %s for these arguments", slot);
    }
}

}  // namespace vesk::app
