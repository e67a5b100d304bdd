// test_qml: Qt Quick Test over the module `Halvo` (linked statically), with a setup object that
// hands the tests the model harness, the translation probe and the home probe, and drops them
// before the application goes.
#include "app/model/model_types.h"
#include "halvo_test_paths.h"
#include "qml/home_probe.h"
#include "qml/model_harness.h"
#include "qml/translation_probe.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
// Where QUICK_TEST_MAIN looks for the test files when no -input is given.
#define QUICK_TEST_SOURCE_DIR HALVO_QML_TEST_SOURCE
#include <QtQuickTest/quicktest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(HalvoPlugin)

namespace {

// Test pictures under "chat", the provider name of the program's message photos: "bands/W/H" is a
// W×H picture in three horizontal bands (red above H/5, blue below 4H/5, green between) so a probe
// shows which rows a frame draws; any other id fails, like a photo the provider no longer holds.
class TestPhotos : public QQuickImageProvider {
public:
    TestPhotos() : QQuickImageProvider(QQuickImageProvider::Image) {}

    QImage requestImage(const QString& id, QSize* size, const QSize&) override {
        const QStringList parts = id.split(QLatin1Char('/'));
        if (parts.size() != 3 || parts[0] != QLatin1String("bands"))
            return {};
        const int width = parts[1].toInt();
        const int height = parts[2].toInt();
        if (width <= 0 || height <= 0)
            return {};
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            const QColor colour = y < height / 5 ? Qt::red : y >= height * 4 / 5 ? Qt::blue : Qt::green;
            for (int x = 0; x < width; ++x)
                image.setPixelColor(x, y, colour);
        }
        if (size)
            *size = image.size();
        return image;
    }
};

class Setup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        // Qt 6.4 does not search the embedded module folder by itself.
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        static const bool typesRegistered = (vesk::app::registerModelTypes(), true);
        Q_UNUSED(typesRegistered);
        engine->addImageProvider(QStringLiteral("chat"), new TestPhotos);
        harness_ = std::make_unique<vesk::app::testing::ModelHarness>();
        engine->rootContext()->setContextProperty(QStringLiteral("harness"), harness_.get());
        translations_ = std::make_unique<vesk::app::testing::TranslationProbe>(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("translations"), translations_.get());
        home_ = std::make_unique<vesk::app::testing::HomeProbe>();
        engine->rootContext()->setContextProperty(QStringLiteral("home"), home_.get());
    }
    void cleanupTestCase() {
        home_.reset();
        translations_.reset();
        harness_.reset();
    }

private:
    std::unique_ptr<vesk::app::testing::ModelHarness> harness_;
    std::unique_ptr<vesk::app::testing::TranslationProbe> translations_;
    std::unique_ptr<vesk::app::testing::HomeProbe> home_;
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(halvo, Setup)

#include "main.moc"

// The test main above is the only reader of the source folder.
#undef QUICK_TEST_SOURCE_DIR
