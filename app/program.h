// Program: the start of the desktop program and its teardown, between the application object
// (made by `main`, or by a test or benchmark that runs the program in-process) and the event loop.
//
// Contract:
// - The environment is read once, by start(), before anything else is built: the data folder
//   (HALVO_DATA_DIRECTORY) in every build, the test seams (HALVO_API_HOSTS,
//   HALVO_EXTRA_CA_CERTIFICATES, HALVO_UPDATE_SOURCE, HALVO_UPDATE_PUBLIC_KEY, kit/test_seams.h)
//   only in a build made with them (HALVO_TEST_SEAMS; never the release build). A malformed value
//   writes one line naming the variable and its entry to stderr and ends the start with
//   ExitCode::BadSeam: no window, thread or file exists then. Test seams in effect are named on
//   one line of stderr.
// - start() then looks for a running program of the same data folder: when one answers, it is
//   asked to show its window (not for a background start) and start() ends with
//   ExitCode::Success having made nothing.
// - start() then prepares the application (no quit on the last window, display name, Basic style,
//   light palette, the embedded Inter font, the translator for the locale), loads the network
//   reachability backend, and builds, in this order, the model (which starts the "session" thread
//   and the worker's start), the desktop shell, and the QML engine with the "chat" image provider;
//   it loads the window with "model", "desktop" and, for a background start, "visible" false, and
//   attaches the shell to the window when the root object is a window.
// - A window that cannot be created ends the event loop with ExitCode::ComponentFailed (queued,
//   so it takes effect inside exec()).
// - Teardown, in the destructor: the engine (and with it the window and the image provider), the
//   shell, the model (which stops the session thread and waits for it without a time limit), the
//   translator. The application object outlives the program.
//
// GUI thread only; one program per application object at a time.
#pragma once

#include "kit/http/api_endpoints.h"
#include "kit/http/network_client.h"
#include "kit/test_seams.h"
#include "kit/updates/update_source.h"

#include "windows/data_directory.h"

#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

class QQmlApplicationEngine;
class QTranslator;

namespace vesk::app {

class AppModel;
class WindowsShell;

// The process's exit codes.
enum class ExitCode : int {
    Success = 0,
    ComponentFailed = 1,  // the window's QML component could not be created
    NoDisplay = 1,        // no display could be opened (display_connection.h): no window either
    BadSeam = 2,          // a seam variable of the environment is malformed
    UnsafeFolder = 3,     // the data or configuration folder stands where another user can change it, or
                          // where a folder could not be examined
};

// What the environment gives the program, read once at its start.
struct ProgramSeams {
    windows_platform::DataDirectoryLayout layout;  // unusable when no data folder resolves
    kit::ApiEndpoints endpoints;
    kit::ExtraTrust extraTrust;
    std::optional<kit::UpdateSource> updateSource;  // absent: updates are not offered
    QStringList activeSeams;                        // the test seam variables in effect
};

struct ProgramSeamsRead {
    std::optional<ProgramSeams> seams;
    QString error;  // one line naming the variable and its entry; empty exactly when seams is set
};

// Whether this build reads the test seams: fixed by HALVO_TEST_SEAMS when it is configured.
kit::SeamPolicy builtSeamPolicy();

// Reads HALVO_DATA_DIRECTORY and, when `policy` says so, the four test seams (readServiceSeams);
// otherwise the built-in hosts and update source, and no extra trust. HALVO_DATA_DIRECTORY, when
// set and not empty, must name an existing folder; unset or empty, the per-user data location is
// used, and an unusable one is no error here (the worker reports it).
ProgramSeamsRead readProgramSeams(kit::SeamPolicy policy);

// The one line that refuses the start when the data folder's base or the configuration folder,
// or a folder above either, can be changed by another user or could not be examined
// (posix/trusted_folders.h), naming that folder and what is wrong with it; empty when both are safe.
QString unsafeFolderLine();

// The stderr line naming the test seams in effect; empty when there are none.
QString activeSeamsLine(const QStringList& activeSeams);

// Whether the argument list (program name first) holds the switch "--background", spelled exactly.
bool hasBackgroundSwitch(const QStringList& arguments);

class Program {
public:
    struct Options {
        // The window's component.
        QUrl mainUrl = QUrl(QStringLiteral("qrc:/qt/qml/Halvo/Main.qml"));
        // Whether to load the platform's reachability backend. Tests run without it: its answers
        // depend on the machine, and without a backend the network session assumes a path.
        bool loadNetworkInformation = true;
    };

    Program(QStringList arguments, Options options);
    explicit Program(QStringList arguments);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Builds everything up to the loaded window. Nothing when the program is ready to run;
    // otherwise the exit code to end the process with (ExitCode::BadSeam, or ExitCode::Success
    // after handing over to the running instance).
    std::optional<int> start();
    // Runs the event loop; its result is the process's exit code.
    int exec();

    bool background() const { return background_; }
    AppModel* model() const { return model_.get(); }
    WindowsShell* shell() const { return shell_.get(); }
    QQmlApplicationEngine* engine() const { return engine_.get(); }
    // The loaded window; null when the component failed or its root is not a window.
    QQuickWindow* window() const { return window_; }

private:
    void prepareApplication();
    void installTranslator();

    QStringList arguments_;
    Options options_;
    bool background_ = false;
    // Declared in the order of construction; the destructor tears down in reverse.
    std::unique_ptr<QTranslator> translator_;
    bool translatorInstalled_ = false;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<WindowsShell> shell_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QPointer<QQuickWindow> window_;
};

}  // namespace vesk::app
