// test_qml: Qt Quick Test over the module `Halvo` (linked statically), with a setup object that
// hands the tests the model harness and drops it before the application goes.
#include "app/model/model_types.h"
#include "qml/model_harness.h"
#include "qml/translation_probe.h"

#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(HalvoPlugin)

namespace {

class Setup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        // Qt 6.4 does not search the embedded module folder by itself.
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        static const bool typesRegistered = (vesk::app::registerModelTypes(), true);
        Q_UNUSED(typesRegistered);
        harness_ = std::make_unique<vesk::app::testing::ModelHarness>();
        engine->rootContext()->setContextProperty(QStringLiteral("harness"), harness_.get());
        translations_ = std::make_unique<vesk::app::testing::TranslationProbe>(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("translations"), translations_.get());
    }
    void cleanupTestCase() {
        translations_.reset();
        harness_.reset();
    }

private:
    std::unique_ptr<vesk::app::testing::ModelHarness> harness_;
    std::unique_ptr<vesk::app::testing::TranslationProbe> translations_;
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(halvo, Setup)

#include "main.moc"
