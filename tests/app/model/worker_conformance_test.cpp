// The model's worker, two ways: the session worker and the scripted stand-in are both the
// worker's interface and add no signal or slot of their own (a redeclared signal would be one the
// model never connects), and the real session worker, driven through the model on a temporary
// data folder, reaches SignedOut and is destroyed with the model.
#include "app/model/app_model.h"
#include "app/model/worker_interface.h"
#include "app/session_worker/session_worker.h"
#include "app/support/scripted_worker.h"

#include "kit/support/event_loop.h"
#include "platform_test_support.h"
#include "windows/data_directory.h"

#include <QMetaMethod>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

namespace vesk::app {
namespace {

// Both workers implement every slot of the interface (neither is abstract) and are nothing else
// the model could reach.
static_assert(std::is_abstract_v<WorkerInterface>);
static_assert(std::is_base_of_v<WorkerInterface, SessionWorker> && !std::is_abstract_v<SessionWorker>);
static_assert(std::is_base_of_v<WorkerInterface, testing::ScriptedWorker> &&
              !std::is_abstract_v<testing::ScriptedWorker>);

// The public signals and slots of `meta` from method `from` on, as "signal name(types)" or
// "slot ...", in meta-object order (a redeclared one appears twice).
std::vector<std::string> signalsAndSlots(const QMetaObject& meta, int from) {
    std::vector<std::string> methods;
    for (int i = from; i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.access() != QMetaMethod::Public) {
            continue;
        }
        if (method.methodType() == QMetaMethod::Signal) {
            methods.push_back("signal " + method.methodSignature().toStdString());
        } else if (method.methodType() == QMetaMethod::Slot) {
            methods.push_back("slot " + method.methodSignature().toStdString());
        }
    }
    return methods;
}

TEST(WorkerConformance, BothWorkersHaveExactlyTheInterfacesSignalsAndSlots) {
    const QMetaObject& seam = WorkerInterface::staticMetaObject;
    const std::vector<std::string> declared = signalsAndSlots(seam, seam.methodOffset());
    ASSERT_EQ(declared.size(), 51u);
    EXPECT_EQ(std::count_if(declared.begin(), declared.end(),
                            [](const std::string& method) { return method.starts_with("signal "); }),
              21);

    const int pastQObject = QObject::staticMetaObject.methodCount();
    for (const QMetaObject* worker : {&SessionWorker::staticMetaObject, &testing::ScriptedWorker::staticMetaObject}) {
        SCOPED_TRACE(worker->className());
        EXPECT_EQ(worker->superClass(), &seam);
        EXPECT_EQ(signalsAndSlots(*worker, pastQObject), declared);
    }
}

TEST(WorkerConformance, TheRealWorkerReachesSignedOutThroughTheModel) {
    windows_platform::testing::ProtectionKeyHome home;
    windows_platform::testing::PlatformFolder base;
    const kit::ApiEndpoints nowhere{{QUrl(QStringLiteral("https://127.0.0.1:9/"))}, 0};

    auto model = std::make_unique<AppModel>(windows_platform::layoutInBase(base.root()), nowhere,
                                            kit::ExtraTrust{}, true, std::nullopt);
    QList<AppModel::Root> roots;
    QObject::connect(model.get(), &AppModel::changed, [&] { roots.append(model->root()); });
    EXPECT_FALSE(model->updatesOffered());

    ASSERT_TRUE(kit::testing::runUntil([&] { return model->root() == AppModel::Root::SignedOut; }, 20000,
                                       "the worker restores a folder without a sign-in"));
    ASSERT_FALSE(roots.isEmpty());
    EXPECT_EQ(roots.first(), AppModel::Root::Restoring);
    EXPECT_EQ(model->message(), AppModel::Message::None);
    EXPECT_EQ(model->connection(), AppModel::Connection::Offline);

    // The worker, and with it the instance lock, is gone once the model is: a second model on
    // the same folder starts normally instead of finding another instance running.
    model.reset();
    AppModel again(windows_platform::layoutInBase(base.root()), nowhere, {}, true, std::nullopt);
    ASSERT_TRUE(kit::testing::runUntil([&] { return again.root() != AppModel::Root::Restoring; }, 20000,
                                       "the second model restores"));
    EXPECT_EQ(again.root(), AppModel::Root::SignedOut);
    EXPECT_NE(again.message(), AppModel::Message::AlreadyRunning);
}

}  // namespace
}  // namespace vesk::app
