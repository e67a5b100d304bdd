// The one main of bench_app: the QGuiApplication every app benchmark runs under. Images and
// painting need it; the offscreen platform is used unless one is set.
#include "bench/app_startup.h"
#include "bench/app_timeline.h"
#include "kit/http/tls_library.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstring>

int main(int argc, char** argv) {
    vesk::kit::initializeTlsLibrary();  // before anything touches OpenSSL
    // A child of the start-up or the timeline benchmark makes its own application.
    if (argc > 1 && std::strcmp(argv[1], vesk::bench::kStartupChildSwitch) == 0) {
        return vesk::bench::runStartupChild(argc, argv);
    }
    if (argc > 1 && std::strcmp(argv[1], vesk::bench::kTimelineChildSwitch) == 0) {
        return vesk::bench::runTimelineChild(argc, argv);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
