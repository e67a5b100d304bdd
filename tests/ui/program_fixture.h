// ProgramTest: the fixture of the in-process start tests. Each test gets the loopback service
// (the shared one of the live kit tests, whose seam variables it sets), a fresh data folder and
// config folder through HALVO_DATA_DIRECTORY and XDG_CONFIG_HOME, a runtime folder of its own
// through XDG_RUNTIME_DIR (where its programs' hand-over sockets go), and a message handler that
// counts QML warnings while the test runs. Programs run without the platform's reachability
// backend, whose answers depend on the machine.
#pragma once

#include "app/model/conversation_view.h"
#include "app/program.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"
#include "kit/support/live_fixture.h"
#include "runtime/support/temp_database.h"

#include "platform_test_support.h"

#include <QImage>
#include <QLocale>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace vesk::app::testing {

class WorkerRun;

// Generous: the start reads the disk and runs a worker thread on a loaded machine.
inline constexpr int kProgramStartDeadlineMs = 30000;

class ProgramTest : public kit::testing::LiveServiceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A program over the test's folders, as `main` would make it from `arguments` (program name
    // first), with `options` where given.
    std::unique_ptr<Program> makeProgram(const QStringList& arguments = {QStringLiteral("halvo")});
    std::unique_ptr<Program> makeProgram(const QStringList& arguments, Program::Options options);

    // Runs the event loop until the model's root is `root` (a failure naming it otherwise).
    bool waitForRoot(Program& program, int root);

    // Signs `account` in on a started program, with its password and then its recovery key, and
    // waits for the signed-in window; false (with a failure naming the step) otherwise.
    bool signInAtHome(Program& program, kit::testing::EnrolledAccount& account);

    // Saves the window's picture as build/test-artifacts/ui/<test>/<step>.png; false when the
    // window could not be grabbed.
    bool saveScreenshot(Program& program, const QString& step);

    // QML warnings (and errors) logged since SetUp.
    static int qmlWarnings();

    // The visible item named `name` in the scene below `root` (made by a Repeater or a Loader, an
    // item need not be a QObject child of the window).
    static QQuickItem* visibleItem(QQuickItem* root, const QString& name);

    const runtime::testing::TempFolder& dataFolder() const { return data_; }

private:
    runtime::testing::TempFolder data_;
    runtime::testing::TempFolder config_;
    windows_platform::testing::OwnRuntimeFolder runtime_;
};

// A signed-in window test: the program's default locale is English (United States) while the test
// runs, service calls run to their end, and the window's items are found by their objectName.
class SignedInWindowTest : public ProgramTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The result of a service call run to its end; T{} (and a failure) when it gave none in time.
    template <typename T>
    T run(kit::Task<T> task) {
        if (!kit::testing::runTask(task, kCallDeadlineMs, "service call") || !task.result()) return T{};
        return *task.result();
    }

    // The window's item named `name`, or null.
    QQuickItem* item(const char* name) const;

    // A pointer click in the middle of `target` once it is shown and enabled; false (with a
    // failure naming `what`) when there is no such item or it never became usable.
    bool click(QQuickItem* target, const std::string& what);

    // Starts `program` and signs `account` in on this computer with its password and recovery
    // key, as the person does; true once the root is Home.
    bool signIn(const kit::testing::EnrolledAccount& account);

    // Makes `owner` and `other` contacts on the service; `owner`'s id of their chat, empty on failure.
    QString chatBetween(kit::testing::EnrolledAccount& owner, kit::testing::EnrolledAccount& other);

    // The open conversation's first row whose `role` reads `text`; empty when none.
    QVariantMap messageWith(const QString& role, const QString& text) const;

    // The timeline's delegate for the open conversation's row keyed `itemId`, brought into view;
    // null when the row is not loaded.
    QQuickItem* timelineRow(const QString& itemId) const;

    // Saves the window's picture (as saveScreenshot) once two frames have been drawn since asking.
    bool photograph(const QString& step);

    // The conversation `run`'s worker published last (empty before any), and its first row whose
    // `role` reads `text` (empty when none).
    static ConversationView workerConversation(WorkerRun& run);
    static QVariantMap workerRow(WorkerRun& run, const QString& role, const QString& text);
    // Opens `run`'s chat `chatId` with `peerNumber` (titled `title`) under `selection`; true once
    // its view is ready and writable (a failure naming `what` otherwise).
    static bool openWorkerChat(WorkerRun& run, qulonglong selection, const QString& chatId, const QString& title,
                               const QString& peerNumber, const char* what);

    // A second person on its own computer: `run`'s worker signs `account` in with its password and
    // recovery key and lists its chats; true once its chat list arrived.
    static bool signInWorker(WorkerRun& run, const kit::testing::EnrolledAccount& account);

    static constexpr int kCallDeadlineMs = 30000;
    // Torn down before the service and the folders.
    std::unique_ptr<Program> program;

private:
    QLocale previous_;
};

// A signed-in window test with up to four people on the service: Anna, Bora, Cyril and Dana.
// Declared in creation order, so each account restores the protection key of the one before.
class PeopleWindowTest : public SignedInWindowTest {
protected:
    // Registers and enrols the first `count` of the four, in order; false (with a failure naming
    // the person) otherwise.
    bool enrolPeople(int count);

    std::unique_ptr<kit::testing::EnrolledAccount> anna;
    std::unique_ptr<kit::testing::EnrolledAccount> bora;
    std::unique_ptr<kit::testing::EnrolledAccount> cyril;
    std::unique_ptr<kit::testing::EnrolledAccount> dana;
};

}  // namespace vesk::app::testing
