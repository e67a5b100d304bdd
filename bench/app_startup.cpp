// Cold start to the sign-in page. Each run starts bench_app again as a child process with a fresh
// data and config folder; the child either runs the Program (module, font, translator, model,
// worker thread, restore) and reports the first frame swapped after the root became SignedOut,
// or loads a bare QQmlApplicationEngine window with one Text from a resource and reports its
// first frame. The parent times from spawning to the report (wall clock). Runs alternate between
// the two children; the counters give the medians, the first (coldest) runs apart, and the ratio
// program / bare, which is what the program adds to a bare Qt Quick start. Goal: a ratio of at
// most 3, and a program median under 1.5 s.
//
// Needs a display (run it as `xvfb-run -a build/bench/bench_app --benchmark_filter=ColdStart`);
// without one the benchmark is skipped with that reason. The children speak to no service: the
// API hosts and the update source point at a closed local port.
#include "bench/app_startup.h"

#include "app/model/app_model.h"
#include "app/program.h"
#include "runtime/support/temp_database.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

Q_IMPORT_QML_PLUGIN(HalvoPlugin)

namespace vesk::bench {
namespace {

constexpr int kRuns = 10;
constexpr int kChildDeadlineMs = 60000;
constexpr char kReport[] = "first-frame";
// A port nothing listens on: requests fail at once and nothing leaves the machine.
constexpr char kClosedHosts[] = "https://127.0.0.1:9/";
constexpr char kClosedUpdates[] = "https://127.0.0.1:9/updates/";

// Prints the report once, for the first frame swapped after `ready` became true, then ends.
void reportFirstFrame(QQuickWindow* window, const std::function<bool()>& ready) {
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [ready] {
        static bool reported = false;
        if (reported || !ready()) return;
        reported = true;
        std::printf("%s\n", kReport);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
}

int runProgramChild(int argc, char** argv) {
    QApplication application(argc, argv);
    bool signedOut = false;  // outlives the program, whose model's connection reads it
    app::Program program(QCoreApplication::arguments());
    if (const auto code = program.start()) return *code;
    if (!program.window()) return 1;
    app::AppModel* model = program.model();
    QObject::connect(model, &app::AppModel::changed, model, [model, &signedOut] {
        signedOut = signedOut || model->root() == app::AppModel::Root::SignedOut;
    });
    reportFirstFrame(program.window(), [&signedOut] { return signedOut; });
    return program.exec();
}

int runBareChild(int argc, char** argv) {
    QApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/bench/BareWindow.qml")));
    const QList<QObject*> roots = engine.rootObjects();
    auto* window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
    if (!window) return 1;
    reportFirstFrame(window, [] { return true; });
    return QCoreApplication::exec();
}

// One child run: milliseconds from spawning to its report, or nothing when it gave none.
std::optional<double> timeChild(const QString& mode, QString* failure) {
    runtime::testing::TempFolder data;
    runtime::testing::TempFolder config;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HALVO_DATA_DIRECTORY"), QString::fromStdString(data.path().string()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(config.path().string()));
    environment.insert(QStringLiteral("HALVO_API_HOSTS"), QString::fromLatin1(kClosedHosts));
    environment.insert(QStringLiteral("HALVO_UPDATE_SOURCE"), QString::fromLatin1(kClosedUpdates));
    environment.remove(QStringLiteral("HALVO_EXTRA_CA_CERTIFICATES"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kStartupChildSwitch), mode});
    QByteArray out;
    std::optional<double> elapsed;
    while (!elapsed && clock.elapsed() < kChildDeadlineMs) {
        if (!child.waitForReadyRead(kChildDeadlineMs - static_cast<int>(clock.elapsed()))) break;
        out += child.readAllStandardOutput();
        if (out.contains(kReport)) elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    }
    if (!child.waitForFinished(kChildDeadlineMs)) child.kill();
    if (!elapsed) *failure = QStringLiteral("the %1 child gave no first frame").arg(mode);
    return elapsed;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void BM_ColdStartToSignIn(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs a display: run under xvfb-run -a");
        return;
    }
    std::vector<double> program;
    std::vector<double> bare;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            QString failure;
            const std::optional<double> bareMs = timeChild(QStringLiteral("bare"), &failure);
            const std::optional<double> programMs = timeChild(QStringLiteral("program"), &failure);
            if (!bareMs || !programMs) {
                state.SkipWithError(failure.toStdString().c_str());
                return;
            }
            bare.push_back(*bareMs);
            program.push_back(*programMs);
        }
    }
    state.counters["program_median_ms"] = median(program);
    state.counters["program_first_ms"] = program.front();
    state.counters["bare_median_ms"] = median(bare);
    state.counters["bare_first_ms"] = bare.front();
    state.counters["ratio"] = median(program) / median(bare);
}
BENCHMARK(BM_ColdStartToSignIn)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int runStartupChild(int argc, char** argv) {
    const QString mode = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (mode == QStringLiteral("program")) return runProgramChild(argc, argv);
    if (mode == QStringLiteral("bare")) return runBareChild(argc, argv);
    std::fprintf(stderr, "unknown start-up child mode\n");
    return 2;
}

}  // namespace vesk::bench
