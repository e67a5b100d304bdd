// The model's worker, two ways: the scripted stand-in must offer exactly the session worker's
// slots and signals (so the tests that use it cannot drift from the program), and the real
// session worker, driven through the model on a temporary data folder, reaches SignedOut and is
// destroyed with the model.
#include "app/model/app_model.h"
#include "app/model/worker_contract.h"
#include "app/session_worker/session_worker.h"
#include "app/support/scripted_worker.h"

#include "kit/support/event_loop.h"
#include "platform_test_support.h"
#include "windows/data_directory.h"

#include <QMetaMethod>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vesk::app {
namespace {

// The public signals and slots a class declares itself, as "signal name(types)" or "slot ...".
std::set<std::string> ownSignalsAndSlots(const QMetaObject& meta) {
    std::set<std::string> methods;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.access() != QMetaMethod::Public) {
            continue;
        }
        if (method.methodType() == QMetaMethod::Signal) {
            methods.insert("signal " + method.methodSignature().toStdString());
        } else if (method.methodType() == QMetaMethod::Slot) {
            methods.insert("slot " + method.methodSignature().toStdString());
        }
    }
    return methods;
}

TEST(WorkerConformance, TheScriptedWorkerHasTheSessionWorkersSlotsAndSignals) {
    const std::set<std::string> real = ownSignalsAndSlots(SessionWorker::staticMetaObject);
    const std::set<std::string> scripted = ownSignalsAndSlots(testing::ScriptedWorker::staticMetaObject);
    EXPECT_EQ(scripted, real);

    std::set<std::string> contract;
    for (const char* slot : worker_contract::kWorkerSlots) {
        contract.insert(std::string("slot ") + slot);
    }
    for (const auto& route : worker_contract::kWorkerSignals) {
        contract.insert(std::string("signal ") + route.workerSignal);
    }
    EXPECT_EQ(contract.size(), 50u);
    EXPECT_EQ(real, contract);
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
