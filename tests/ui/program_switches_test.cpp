// The command-line switch and the environment's seams: "--background" in-process (the window is
// made hidden and the worker starts with the person away), and malformed seams on the built
// `halvo`, which must end with exit code 2 naming the variable before it makes anything.
#include "ui/program_fixture.h"
#include "halvo_test_paths.h"

#include "app/model/app_model.h"
#include "app/session_worker/worker_run.h"
#include "ui/app_model_probe.h"

#include <QDir>
#include <QMetaObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <ostream>

namespace vesk::app::testing {
namespace {

constexpr int kRootSignedOut = 2;
constexpr int kProcessDeadlineMs = 30000;

struct SwitchCase {
    const char* argument;
    bool background;
};

// Named by their text in test names.
void PrintTo(const SwitchCase& switchCase, std::ostream* out) { *out << switchCase.argument; }

class BackgroundSwitchTest : public ProgramTest, public ::testing::WithParamInterface<SwitchCase> {};

// Whether the real worker's network client treats the person as present (requests made while
// away are marked as background activity).
bool workerSeesPersonPresent(AppModel& model) {
    auto* worker = qobject_cast<SessionWorker*>(AppModelProbe::worker(model));
    if (worker == nullptr) return false;
    bool present = false;
    QMetaObject::invokeMethod(
        worker, [worker, &present] { present = SessionWorkerProbe::networkActive(*worker); },
        Qt::BlockingQueuedConnection);
    return present;
}

TEST_P(BackgroundSwitchTest, OnlyTheExactSwitchStartsHiddenWithThePersonAway) {
    const SwitchCase& switchCase = GetParam();
    std::unique_ptr<Program> program =
        makeProgram({QStringLiteral("halvo"), QStringLiteral("--other"), QString::fromLatin1(switchCase.argument)});
    ASSERT_EQ(program->start(), std::nullopt);
    ASSERT_NE(program->window(), nullptr);
    EXPECT_EQ(program->background(), switchCase.background);
    EXPECT_EQ(program->window()->isVisible(), !switchCase.background);
    ASSERT_TRUE(waitForRoot(*program, kRootSignedOut));
    EXPECT_EQ(program->window()->isVisible(), !switchCase.background);
    EXPECT_EQ(workerSeesPersonPresent(*program->model()), !switchCase.background);
}

INSTANTIATE_TEST_SUITE_P(Switches, BackgroundSwitchTest,
                         ::testing::Values(SwitchCase{"--background", true}, SwitchCase{"--Background", false}),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) {
                             return info.param.background ? std::string("Exact") : std::string("OtherCase");
                         });

struct SeamCase {
    const char* name;
    const char* variable;
    const char* value;
};

void PrintTo(const SeamCase& seam, std::ostream* out) { *out << seam.variable << '=' << seam.value; }

class MalformedSeamTest : public ::testing::TestWithParam<SeamCase> {};

TEST_P(MalformedSeamTest, TheBuiltProgramExitsWithTwoNamingTheVariableAndMakesNothing) {
    const SeamCase& seam = GetParam();
    runtime::testing::TempFolder data;
    runtime::testing::TempFolder config;
    runtime::testing::TempFolder runtimeFolder;  // Qt's own runtime folder, so it has nothing to say
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HALVO_API_HOSTS", "HALVO_EXTRA_CA_CERTIFICATES", "HALVO_UPDATE_SOURCE",
                             "HALVO_UPDATE_PUBLIC_KEY"}) {
        environment.remove(QString::fromLatin1(name));
    }
    environment.insert(QStringLiteral("HALVO_DATA_DIRECTORY"), QString::fromStdString(data.path().string()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(config.path().string()));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtimeFolder.path().string()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QString::fromLatin1(seam.variable), QString::fromLatin1(seam.value));

    QProcess halvo;
    halvo.setProcessEnvironment(environment);
    halvo.start(QStringLiteral(HALVO_EXECUTABLE), {});
    ASSERT_TRUE(halvo.waitForFinished(kProcessDeadlineMs)) << "halvo did not end";
    EXPECT_EQ(halvo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(halvo.exitCode(), 2);
    const QString error = QString::fromLocal8Bit(halvo.readAllStandardError()).trimmed();
    EXPECT_FALSE(error.contains(QLatin1Char('\n'))) << error.toStdString();
    EXPECT_TRUE(error.contains(QString::fromLatin1(seam.variable))) << error.toStdString();
    // Nothing was made: the data and config folders stay empty.
    EXPECT_TRUE(QDir(QString::fromStdString(data.path().string())).isEmpty(QDir::AllEntries | QDir::Hidden |
                                                                         QDir::NoDotAndDotDot));
    EXPECT_TRUE(QDir(QString::fromStdString(config.path().string())).isEmpty(QDir::AllEntries | QDir::Hidden |
                                                                             QDir::NoDotAndDotDot));
}

INSTANTIATE_TEST_SUITE_P(
    Seams, MalformedSeamTest,
    ::testing::Values(SeamCase{"ApiHostScheme", "HALVO_API_HOSTS", "ftp://x"},
                      SeamCase{"UnreadableAuthorities", "HALVO_EXTRA_CA_CERTIFICATES", "/nonexistent/halvo/ca.pem"},
                      SeamCase{"UpdateKey", "HALVO_UPDATE_PUBLIC_KEY", "not-a-key"},
                      SeamCase{"MissingDataFolder", "HALVO_DATA_DIRECTORY", "/nonexistent/halvo/data"}),
    [](const ::testing::TestParamInfo<SeamCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesk::app::testing
