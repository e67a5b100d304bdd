// Scrolling the chat list: 2,000 chats (every third with a round picture as a data URL, sixteen
// different pictures) published by a scripted worker into a real application model, shown by the
// real chat tab in a window, scrolled from top to bottom by a fixed step per frame. Beside it, in
// the same run and over the same model, the same list view with a delegate of one Text. A frame
// is timed from the scroll step to the frame swapped (polish, delegate creation, sync, render).
// The counters give the median and 99th percentile of both and their ratios; a 99th-percentile
// ratio above 3 means the row does per-frame work it should not (pictures decoded on the GUI
// thread, bindings recomputed).
//
// Needs a display and the basic render loop, so that frames are swapped on this thread:
// `QT_QPA_PLATFORM=xcb xvfb-run -a build/bench/bench_app --benchmark_filter=ChatList`; on another
// platform the benchmark is skipped with that reason.
#include "app/model/app_model.h"
#include "app/model/chats_view.h"
#include "app/model/model_types.h"
#include "app/support/scripted_worker.h"
#include "frame_timing.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMutexLocker>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <memory>
#include <vector>

namespace vesk::bench {
namespace {

constexpr int kRows = 2000;
constexpr qreal kStepPx = 24;
constexpr int kPictures = 16;

// The real tab, as the home shell's sidebar holds it.
constexpr char kChatsTabWindow[] = R"(
import QtQuick
import Halvo
Window {
    id: window
    required property AppModel model
    width: 280
    height: 640
    visible: true
    color: Theme.sidebar
    ChatsTab { anchors.fill: parent; model: window.model }
}
)";

// The same list view, rows of the same height, with one Text per row.
constexpr char kOneTextWindow[] = R"(
import QtQuick
import Halvo
Window {
    id: window
    required property AppModel model
    width: 280
    height: 640
    visible: true
    ListView {
        objectName: "chatsList"
        anchors.fill: parent
        anchors.topMargin: 44
        clip: true
        spacing: 2
        boundsBehavior: Flickable.StopAtBounds
        model: window.model.chats
        delegate: Text {
            required property string title
            width: ListView.view.width
            height: 60
            text: title
            textFormat: Text.PlainText
        }
    }
}
)";

// A round picture as the model hands them to the interface: a PNG data URL.
QString pictureUrl(int seed) {
    QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor::fromHsv((seed * 360) / kPictures, 120, 220));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(image.rect());
    painter.end();
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    image.save(&bytes, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.data().toBase64());
}

app::ChatsView chatList() {
    std::vector<QString> pictures;
    for (int i = 0; i < kPictures; ++i) pictures.push_back(pictureUrl(i));
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    app::ChatsView view;
    view.kind = app::Peer::ListKind::Ready;
    for (int i = 0; i < kRows; ++i) {
        app::ChatRow row;
        row.conversationId = QStringLiteral("chat-%1").arg(i);
        row.userNumber = QStringLiteral("%1").arg(100000000 + i * 7919);
        row.title = QStringLiteral("Person number %1").arg(i);
        row.online = i % 5 == 0;
        row.preview = i % 4 == 3 ? 2 : 1;
        row.previewText = QStringLiteral("The last thing said in chat %1,\nover two lines").arg(i);
        row.activity = now - std::int64_t{i} * 3600000;
        row.unread = i % 9 == 0 ? i : 0;
        if (i % 3 == 0) row.avatarSource = pictures[static_cast<std::size_t>(i / 3) % kPictures];
        view.rows.append(row);
    }
    return view;
}

struct Window {
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* list = nullptr;
};

Window load(QQmlEngine& engine, const char* source, app::AppModel& model, QString* failure) {
    QQmlComponent component(&engine);
    component.setData(source, QUrl(QStringLiteral("qrc:/bench/ChatList.qml")));
    Window made;
    QObject* object = component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}});
    made.window.reset(qobject_cast<QQuickWindow*>(object));
    if (!made.window) {
        delete object;
        *failure = component.errorString();
        return made;
    }
    made.list = made.window->findChild<QQuickItem*>(QStringLiteral("chatsList"));
    if (made.list == nullptr) *failure = QStringLiteral("no list view");
    return made;
}

// One pass from the top to the bottom; frame times in milliseconds.
std::vector<double> scroll(Window& shown) {
    std::vector<double> frames;
    shown.list->setProperty("contentY", 0);
    if (!nextFrame(shown.window.get()) || !nextFrame(shown.window.get())) return frames;
    QElapsedTimer clock;
    for (;;) {
        const qreal end = shown.list->property("contentHeight").toReal() - shown.list->height();
        const qreal at = shown.list->property("contentY").toReal();
        if (at >= end) break;
        clock.start();
        shown.list->setProperty("contentY", std::min(end, at + kStepPx));
        if (!nextFrame(shown.window.get())) return {};
        frames.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    return frames;
}

void BM_ChatListScroll(benchmark::State& state) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs a display: QT_QPA_PLATFORM=xcb xvfb-run -a ...");
        return;
    }
    // Frames swapped on this thread, so that a frame's time is what this thread spent on it.
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP")) qputenv("QSG_RENDER_LOOP", "basic");
    app::registerModelTypes();

    auto log = std::make_shared<app::testing::ScriptedWorkerLog>();
    app::AppModel model(app::testing::ScriptedWorker::factory(log), false);
    app::testing::ScriptedWorker* worker = nullptr;
    if (!waitUntil([&] {
            QMutexLocker lock(&log->mutex);
            worker = log->worker;
            return worker != nullptr;
        })) {
        state.SkipWithError("the scripted worker did not start");
        return;
    }
    const app::ChatsView view = chatList();
    worker->post([view](app::testing::ScriptedWorker& self) { emit self.chatsChanged(view); });
    if (!waitUntil([&] { return model.chats()->total() == kRows; })) {
        state.SkipWithError("the model did not take the chat list");
        return;
    }

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QString failure;
    Window real = load(engine, kChatsTabWindow, model, &failure);
    Window plain = failure.isEmpty() ? load(engine, kOneTextWindow, model, &failure) : Window{};
    if (!failure.isEmpty()) {
        state.SkipWithError(failure.toStdString().c_str());
        return;
    }

    std::vector<double> realFrames;
    std::vector<double> plainFrames;
    for (auto _ : state) {
        // Alternating, so that both see the machine in the same state.
        const std::vector<double> one = scroll(plain);
        const std::vector<double> two = scroll(real);
        if (one.empty() || two.empty()) {
            state.SkipWithError("a frame was not swapped");
            return;
        }
        plainFrames.insert(plainFrames.end(), one.begin(), one.end());
        realFrames.insert(realFrames.end(), two.begin(), two.end());
    }
    const double realMedian = percentile(realFrames, 0.5);
    const double realP99 = percentile(realFrames, 0.99);
    const double plainMedian = percentile(plainFrames, 0.5);
    const double plainP99 = percentile(plainFrames, 0.99);
    state.counters["frames"] = static_cast<double>(realFrames.size());
    state.counters["tab_median_ms"] = realMedian;
    state.counters["tab_p99_ms"] = realP99;
    state.counters["text_median_ms"] = plainMedian;
    state.counters["text_p99_ms"] = plainP99;
    state.counters["median_ratio"] = realMedian / plainMedian;
    state.counters["p99_ratio"] = realP99 / plainP99;
}
BENCHMARK(BM_ChatListScroll)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vesk::bench
