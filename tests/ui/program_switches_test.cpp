// The command-line switch and the environment's seams: "--background" in-process (the window is
// made hidden and the worker starts with the person away); the seam reader, which reads no test
// seam when the build says so; and on the built `halvo`, malformed seams, which must end with exit
// code 2 naming the variable before it makes anything, the one line naming the seams in effect, a
// data or configuration folder another user can change, refused on one line naming it (the default
// configuration folder not made above a home another user can change), and the one
// line and exit code 1 where no display can be opened.
#include "ui/program_fixture.h"
#include "halvo_test_paths.h"

#include "app/display_connection.h"

#include "app/model/app_model.h"
#include "app/session_worker/worker_run.h"
#include "ui/app_model_probe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQuickWindow>

#include <sys/stat.h>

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

constexpr const char* kProgramTestSeams[] = {"HALVO_API_HOSTS", "HALVO_EXTRA_CA_CERTIFICATES", "HALVO_UPDATE_SOURCE",
                                             "HALVO_UPDATE_PUBLIC_KEY"};

// The environment the built program is started with: fresh folders, offscreen, no test seam.
QProcessEnvironment programEnvironment(const runtime::testing::TempFolder& data, const runtime::testing::TempFolder& config,
                                       const runtime::testing::TempFolder& runtimeFolder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : kProgramTestSeams) environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HALVO_DATA_DIRECTORY"), QString::fromStdString(data.path().string()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(config.path().string()));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtimeFolder.path().string()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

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
    QProcessEnvironment environment = programEnvironment(data, config, runtimeFolder);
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

// A data or configuration folder whose base another user can write (mode 0777, not sticky) is
// refused at start: one line naming that folder and what is wrong with it, the exit code of an
// unsafe folder, nothing made.
TEST(ProgramSeams, TheBuiltProgramRefusesAFolderAnotherUserCanChange) {
    for (const bool dataFolder : {true, false}) {
        runtime::testing::TempFolder data;
        runtime::testing::TempFolder config;
        runtime::testing::TempFolder runtimeFolder;
        const std::string open = (dataFolder ? data : config).path().string();
        ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
        QProcess halvo;
        halvo.setProcessEnvironment(programEnvironment(data, config, runtimeFolder));
        halvo.start(QStringLiteral(HALVO_EXECUTABLE), {});
        ASSERT_TRUE(halvo.waitForFinished(kProcessDeadlineMs)) << "halvo did not end";
        EXPECT_EQ(halvo.exitCode(), static_cast<int>(ExitCode::UnsafeFolder)) << open;
        const QString error = QString::fromLocal8Bit(halvo.readAllStandardError()).trimmed();
        EXPECT_FALSE(error.contains(QLatin1Char('\n'))) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromStdString("\"" + open + "\" can be written by another user, so the " +
                                                          (dataFolder ? "data" : "configuration") + " folder")))
            << error.toStdString();
        for (const auto* folder : {&data, &config}) {
            EXPECT_TRUE(QDir(QString::fromStdString(folder->path().string()))
                            .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
                << folder->path().string();
        }
        ::chmod(open.c_str(), 0700);
    }
}

// With no XDG_CONFIG_HOME the configuration folder is the home's ".config": above a home another
// user can write (a root-owned 0777, not sticky), the start is refused on one line naming that
// folder, and the missing ".config" is not made.
TEST(ProgramSeams, TheBuiltProgramRefusedAboveTheHomeMakesNoDefaultConfigurationFolder) {
    runtime::testing::TempFolder data;
    runtime::testing::TempFolder config;  // unused: the variable is removed
    runtime::testing::TempFolder runtimeFolder;
    runtime::testing::TempFolder above;
    const std::string outer = QDir(QString::fromStdString(above.path().string())).canonicalPath().toStdString();
    const std::string home = outer + "/home";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(outer.c_str(), 0777), 0);
    QProcessEnvironment environment = programEnvironment(data, config, runtimeFolder);
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home));
    QProcess halvo;
    halvo.setProcessEnvironment(environment);
    halvo.start(QStringLiteral(HALVO_EXECUTABLE), {});
    ASSERT_TRUE(halvo.waitForFinished(kProcessDeadlineMs)) << "halvo did not end";
    EXPECT_EQ(halvo.exitCode(), static_cast<int>(ExitCode::UnsafeFolder));
    const QString error = QString::fromLocal8Bit(halvo.readAllStandardError()).trimmed();
    EXPECT_FALSE(error.contains(QLatin1Char('\n'))) << error.toStdString();
    EXPECT_TRUE(error.contains(QString::fromStdString("\"" + outer +
                                                      "\" can be written by another user, so the configuration folder")))
        << error.toStdString();
    struct stat status {};
    EXPECT_NE(::lstat((home + "/.config").c_str(), &status), 0) << "the start made " << home << "/.config";
    ::chmod(outer.c_str(), 0700);
}

struct DisplayCase {
    const char* name;
    const char* platform;  // QT_QPA_PLATFORM, unset when null
    const char* display;   // DISPLAY, unset when null
};

void PrintTo(const DisplayCase& display, std::ostream* out) { *out << display.name; }

class NoDisplayTest : public ::testing::TestWithParam<DisplayCase> {};

// The installed program started where there is no display to open: one line and status 1, not
// Qt's own lines and an abort.
TEST_P(NoDisplayTest, TheBuiltProgramSaysSoOnOneLineAndExitsWithOne) {
    const DisplayCase& display = GetParam();
    runtime::testing::TempFolder data;
    runtime::testing::TempFolder config;
    runtime::testing::TempFolder runtimeFolder;
    QProcessEnvironment environment = programEnvironment(data, config, runtimeFolder);
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"}) {
        environment.remove(QString::fromLatin1(name));
    }
    if (display.platform != nullptr) environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(display.platform));
    if (display.display != nullptr) environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display.display));

    QProcess halvo;
    halvo.setProcessEnvironment(environment);
    halvo.start(QStringLiteral(HALVO_EXECUTABLE), {});
    ASSERT_TRUE(halvo.waitForFinished(kProcessDeadlineMs)) << "halvo did not end";
    EXPECT_EQ(halvo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(halvo.exitCode(), static_cast<int>(ExitCode::NoDisplay));
    const QString error = QString::fromLocal8Bit(halvo.readAllStandardError());
    EXPECT_EQ(error.toStdString(), std::string(kNoDisplayLine) + "\n");
    EXPECT_TRUE(QDir(QString::fromStdString(data.path().string())).isEmpty(QDir::AllEntries | QDir::Hidden |
                                                                         QDir::NoDotAndDotDot));
}

INSTANTIATE_TEST_SUITE_P(Displays, NoDisplayTest,
                         ::testing::Values(DisplayCase{"NoneNamed", nullptr, nullptr},
                                           DisplayCase{"X11WithoutAServer", "xcb", ":99321"},
                                           DisplayCase{"WaylandWithoutACompositor", "wayland", nullptr}),
                         [](const ::testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.name); });

TEST(ProgramSeams, IgnoredEveryTestSeamStaysUnreadAndTheDataFolderIsStillRead) {
    // The tests run on the developer build, which reads the seams.
    EXPECT_EQ(builtSeamPolicy(), kit::SeamPolicy::Read);
    runtime::testing::TempFolder data;
    const QByteArray malformed[] = {"ftp://x", "/nonexistent/halvo/ca.pem", "updates", "not-a-key"};
    for (int i = 0; i < 4; ++i) qputenv(kProgramTestSeams[i], malformed[i]);
    qputenv("HALVO_DATA_DIRECTORY", QByteArray::fromStdString(data.path().string()));

    const ProgramSeamsRead ignored = readProgramSeams(kit::SeamPolicy::Ignored);
    ASSERT_TRUE(ignored.seams) << ignored.error.toStdString();
    EXPECT_TRUE(ignored.seams->layout.usable());
    EXPECT_EQ(ignored.seams->endpoints.urls, kit::defaultApiEndpoints().urls);
    EXPECT_TRUE(ignored.seams->extraTrust.authorities.isEmpty());
    ASSERT_TRUE(ignored.seams->updateSource);
    EXPECT_EQ(ignored.seams->updateSource->publicKey, kit::builtInUpdateSource()->publicKey);
    EXPECT_TRUE(ignored.seams->activeSeams.isEmpty());
    EXPECT_FALSE(readProgramSeams(kit::SeamPolicy::Read).seams);

    qputenv("HALVO_DATA_DIRECTORY", "/nonexistent/halvo/data");
    for (const kit::SeamPolicy policy : {kit::SeamPolicy::Ignored, kit::SeamPolicy::Read}) {
        const ProgramSeamsRead read = readProgramSeams(policy);
        EXPECT_FALSE(read.seams);
        EXPECT_TRUE(read.error.startsWith(QLatin1String("HALVO_DATA_DIRECTORY"))) << read.error.toStdString();
    }
    for (const char* name : kProgramTestSeams) qunsetenv(name);
    qunsetenv("HALVO_DATA_DIRECTORY");
}

TEST(ProgramSeams, TheBuiltProgramNamesTheSeamsInEffectOnOneLine) {
    runtime::testing::TempFolder data;
    runtime::testing::TempFolder config;
    runtime::testing::TempFolder runtimeFolder;
    QProcessEnvironment environment = programEnvironment(data, config, runtimeFolder);
    // Nothing listens there: the program keeps running, and asks nobody.
    environment.insert(QStringLiteral("HALVO_API_HOSTS"), QStringLiteral("https://127.0.0.1:9/"));
    environment.insert(QStringLiteral("HALVO_UPDATE_SOURCE"), QStringLiteral("https://127.0.0.1:9/updates/"));

    QProcess halvo;
    halvo.setProcessEnvironment(environment);
    halvo.setReadChannel(QProcess::StandardError);
    halvo.start(QStringLiteral(HALVO_EXECUTABLE), {});
    ASSERT_TRUE(halvo.waitForStarted(kProcessDeadlineMs));
    QElapsedTimer waited;
    waited.start();
    while (!halvo.canReadLine() && halvo.state() == QProcess::Running && waited.elapsed() < kProcessDeadlineMs) {
        halvo.waitForReadyRead(100);
    }
    const QString line = QString::fromLocal8Bit(halvo.readLine()).trimmed();
    halvo.kill();
    halvo.waitForFinished(kProcessDeadlineMs);
    EXPECT_EQ(line.toStdString(), "halvo: test seams in effect: HALVO_API_HOSTS, HALVO_UPDATE_SOURCE");
    EXPECT_EQ(activeSeamsLine({}), QString());
}

}  // namespace
}  // namespace vesk::app::testing
