/*
 * Runs the Python service as a child process and turns the one JSON line it prints into the
 * settings that tests connect with. The constructor goes through fixed stages: probe the
 * interpreter, start the process, wait for the line, check its fields, export them. A stage that
 * fails fills error_ and returns, and started() is nothing more than error_ being empty. The
 * environment variables belong to the whole test process, so they are state shared with every
 * other LiveService object.
 */
#include "kit/support/live_service.h"
#include "halvo_test_paths.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

namespace vesk::kit::testing {
namespace {

// Applies separately to the module probe, the process start and the wait for the line, so a slow
// start can take several times this long.
constexpr int kStartTimeoutMs = 20000;
constexpr int kStopTimeoutMs = 10000;
// exportSeams writes these by index, so the order must match it; the destructor walks the whole
// array.
constexpr const char* kVariables[] = {"HALVO_API_HOSTS", "HALVO_EXTRA_CA_CERTIFICATES", "HALVO_UPDATE_SOURCE",
                                      "HALVO_UPDATE_PUBLIC_KEY"};

constexpr const char* kInterpreter = "/usr/bin/python3";

// Empty when Debian's interpreter is there and imports what the service needs; otherwise why not.
QString missingInterpreterOrModule() {
    const QString interpreter = QString::fromLatin1(kInterpreter);
    if (!QFileInfo(interpreter).isExecutable()) {
        return interpreter + QStringLiteral(" is missing (scripts/install-deps installs python3)");
    }
    QProcess probe;
    // Merged so that a Python traceback, written to stderr, ends up in the readAll below.
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(interpreter, {QStringLiteral("-c"), QStringLiteral("import aiohttp, cryptography")});
    if (!probe.waitForFinished(kStartTimeoutMs) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        return interpreter + QStringLiteral(" cannot import the service's modules (scripts/install-deps installs "
                                            "python3-aiohttp and python3-cryptography): ") +
               QString::fromUtf8(probe.readAll()).trimmed();
    }
    return {};
}

}  // namespace

LiveService::LiveService(const QStringList& extraArguments) {
    error_ = missingInterpreterOrModule();
    if (!error_.isEmpty()) return;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Keeps the interpreter from leaving __pycache__ folders in the service's source folder.
    environment.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    process_.setProcessEnvironment(environment);
    // "-m loopback_service" is looked up from the working directory, so this must be set before
    // the start.
    process_.setWorkingDirectory(QStringLiteral(HALVO_SERVICE_DIR));
    // Keeps stderr output from mixing with the JSON line; it is read only for the error text.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setReadChannel(QProcess::StandardOutput);
    process_.start(QString::fromLatin1(kInterpreter),
                   QStringList{QStringLiteral("-m"), QStringLiteral("loopback_service"), QStringLiteral("--state-dir"),
                               QString::fromStdString(stateFolder_.path().string())} +
                       extraArguments);
    if (!process_.waitForStarted(kStartTimeoutMs)) {
        error_ = QStringLiteral("the service did not start: ") + process_.errorString();
        return;
    }
    QElapsedTimer waited;
    waited.start();
    // canReadLine needs a newline, so a half-written line is not taken. The short waits let the
    // loop notice an exit or the deadline.
    while (!process_.canReadLine() && waited.elapsed() < kStartTimeoutMs &&
           process_.state() == QProcess::Running) {
        process_.waitForReadyRead(100);
    }
    const QByteArray line = process_.readLine();
    // Text that is not JSON gives an empty object and so empty fields, which the check below
    // reports.
    const QJsonObject fields = QJsonDocument::fromJson(line).object();
    baseUrl_ = QUrl(fields.value(QLatin1String("baseUrl")).toString());
    caFile_ = fields.value(QLatin1String("caFile")).toString();
    controlToken_ = fields.value(QLatin1String("controlToken")).toString();
    updateSource_ = QUrl(fields.value(QLatin1String("updateSource")).toString());
    updatePublicKey_ = fields.value(QLatin1String("updatePublicKey")).toString();
    if (!baseUrl_.isValid() || baseUrl_.isEmpty() || caFile_.isEmpty() || !updateSource_.isValid() ||
        updateSource_.isEmpty() || updatePublicKey_.isEmpty()) {
        error_ = QStringLiteral("the service printed no harness line: ") + QString::fromUtf8(line) +
                 QString::fromUtf8(process_.readAllStandardError());
        return;
    }
    exportSeams();
}

void LiveService::exportSeams() const {
    qputenv(kVariables[0], baseUrl_.toString().toUtf8());
    qputenv(kVariables[1], caFile_.toUtf8());
    qputenv(kVariables[2], updateSource_.toString().toUtf8());
    qputenv(kVariables[3], updatePublicKey_.toUtf8());
}

LiveService::~LiveService() {
    for (const char* variable : kVariables) qunsetenv(variable);
    if (process_.state() == QProcess::NotRunning) return;
    // Closing stdin asks the service to end; kill is the fallback. stateFolder_ is declared before
    // process_, so the folder is destroyed after the process object.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(kStopTimeoutMs)) {
        process_.kill();
        process_.waitForFinished(kStopTimeoutMs);
    }
}

}  // namespace vesk::kit::testing
