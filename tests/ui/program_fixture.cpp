/*
 * Runs a whole program in-process against the test service and steps it by feeding its model and
 * polling for the state that follows. SetUp redirects the program's folders through environment
 * variables and starts counting QML warnings, so it has to come before a program is made. Sign-in
 * walks the root from SignedOut through RecoveryKey to Home, waiting at each page because the next
 * call belongs to that page. A second person is played by a bare worker without a window, which
 * takes posted calls and is observed through the signals recorded for it.
 */
#include "ui/program_fixture.h"
#include "halvo_test_paths.h"

#include "app/model/app_model.h"
#include "app/model/rows_model.h"
#include "app/session_worker/worker_run.h"
#include "kit/catalog/contact_client.h"
#include "kit/support/contact_pair.h"
#include "kit/support/event_loop.h"
#include "ui/swapped_frames.h"

#include <QDir>
#include <QMetaObject>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <atomic>
#include <utility>

namespace vesk::app::testing {
namespace {

// Atomic because Qt calls a message handler on whichever thread logs, and the program has a worker
// thread besides the one that reads the count.
std::atomic<int> warningCount{0};
QtMessageHandler previousHandler = nullptr;

// A warning from the QML engine: its categories, or a message that names a QML file.
bool isQmlWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Debug and info messages drop out here, so a console.log from QML does not count although it
    // carries a QML category.
    if (type != QtWarningMsg && type != QtCriticalMsg && type != QtFatalMsg) return false;
    const QByteArray category = context.category ? QByteArray(context.category) : QByteArray();
    // The prefix takes in subcategories such as "qt.qml.binding"; a text like "qrc:/Page.qml:12:
    // ..." counts under any category.
    return category == "qml" || category == "js" || category.startsWith("qt.qml") ||
           message.contains(QStringLiteral(".qml:")) || message.contains(QStringLiteral("QQmlApplicationEngine"));
}

// Counts, then hands the message on, so counted warnings still reach the usual log.
void countingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (isQmlWarning(type, context, message)) ++warningCount;
    if (previousHandler) previousHandler(type, context, message);
}

}  // namespace

void ProgramTest::SetUp() {
    LiveServiceTest::SetUp();
    qputenv("HALVO_DATA_DIRECTORY", QByteArray::fromStdString(data_.path().string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config_.path().string()));
    // Zeroed before the handler goes in, so the count starts with this test and not with what an
    // earlier one logged.
    warningCount = 0;
    previousHandler = qInstallMessageHandler(countingHandler);
}

void ProgramTest::TearDown() {
    // The old handler goes back before the pointer is cleared; in the other order a message logged
    // in between would be counted but not passed on.
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
    qunsetenv("HALVO_DATA_DIRECTORY");
    qunsetenv("XDG_CONFIG_HOME");
}

std::unique_ptr<Program> ProgramTest::makeProgram(const QStringList& arguments) {
    Program::Options options;
    // Only this overload switches the backend off. A test that passes its own options has to set
    // this itself.
    options.loadNetworkInformation = false;
    return makeProgram(arguments, options);
}

std::unique_ptr<Program> ProgramTest::makeProgram(const QStringList& arguments, Program::Options options) {
    return std::make_unique<Program>(arguments, std::move(options));
}

bool ProgramTest::waitForRoot(Program& program, int root) {
    AppModel* model = program.model();
    if (model == nullptr) return false;
    return kit::testing::runUntil([model, root] { return numberIn(model->root()) == root; }, kProgramStartDeadlineMs,
                                  "the root " + std::to_string(root));
}

bool ProgramTest::signInAtHome(Program& program, kit::testing::EnrolledAccount& account) {
    AppModel* model = program.model();
    if (model == nullptr || !waitForRoot(program, numberIn(AppModel::Root::SignedOut))) return false;
    model->login(account.profile().email, QString::fromLatin1(kit::testing::kEnrolledAccountPassword));
    if (!waitForRoot(program, numberIn(AppModel::Root::RecoveryKey))) return false;
    model->enterRecoveryKey(account.registrationKey());
    return waitForRoot(program, numberIn(AppModel::Root::Home));
}

bool ProgramTest::saveScreenshot(Program& program, const QString& step) {
    QQuickWindow* window = program.window();
    if (window == nullptr) return false;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QString name = QString::fromUtf8(test->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(test->name());
    // Parameterised tests have slashes in their names: "Sizes/WindowTest.Fits/0" becomes
    // "Sizes_WindowTest.Fits_0", one folder instead of three nested ones. The artifacts path is
    // joined afterwards, so its own slashes stay.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString folder = QStringLiteral(HALVO_TEST_ARTIFACTS) + QLatin1Char('/') + name;
    // Saving an image does not create folders; mkpath also succeeds when the folder already
    // exists.
    if (!QDir().mkpath(folder)) return false;
    const QImage picture = window->grabWindow();
    return !picture.isNull() && picture.save(folder + QLatin1Char('/') + step + QStringLiteral(".png"));
}

int ProgramTest::qmlWarnings() { return warningCount.load(); }

QQuickItem* ProgramTest::visibleItem(QQuickItem* root, const QString& name) {
    // A hidden item ends the search of its whole branch, since its children cannot be visible
    // either. Visibility here is Qt's flag: an item with zero opacity still counts.
    if (root == nullptr || !root->isVisible()) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = visibleItem(child, name)) return found;
    }
    return nullptr;
}

void SignedInWindowTest::SetUp() {
    ProgramTest::SetUp();
    // A default-constructed QLocale copies the current default, so it must be taken before the
    // next line replaces that.
    previous_ = QLocale();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void SignedInWindowTest::TearDown() {
    // The fixture's members outlive TearDown, so the program is destroyed by hand while the folder
    // variables, message handler and locale it ran with are still in place.
    program.reset();
    ProgramTest::TearDown();
    QLocale::setDefault(previous_);
}

bool SignedInWindowTest::signIn(const kit::testing::EnrolledAccount& account) {
    program = makeProgram();
    // Both checks are needed: start can report no exit code and still leave no window, as when the
    // main QML file is missing.
    if (program->start() != std::nullopt || program->window() == nullptr) return false;
    AppModel* model = program->model();
    if (!waitForRoot(*program, numberIn(AppModel::Root::SignedOut))) return false;
    model->login(account.profile().email, QString::fromLatin1(kit::testing::kEnrolledAccountPassword));
    if (!waitForRoot(*program, numberIn(AppModel::Root::RecoveryKey))) return false;
    model->enterRecoveryKey(account.registrationKey());
    return waitForRoot(*program, numberIn(AppModel::Root::Home));
}

// Searches QObject children at any depth and returns hidden items too, which is why click waits
// for its target to become usable.
QQuickItem* SignedInWindowTest::item(const char* name) const {
    return program && program->window() ? program->window()->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
}

bool SignedInWindowTest::click(QQuickItem* target, const std::string& what) {
    if (target == nullptr) {
        ADD_FAILURE() << "no " << what;
        return false;
    }
    if (!kit::testing::runUntil([target] { return target->isVisible() && target->isEnabled(); }, kCallDeadlineMs,
                                "usable " + what)) {
        return false;
    }
    // Computed after the wait, as layout may move the item until then. A 100 by 40 item at scene
    // position (30, 10) is clicked at (80, 30).
    const QPointF middle = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(program->window(), Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    return true;
}

QString SignedInWindowTest::chatBetween(kit::testing::EnrolledAccount& owner, kit::testing::EnrolledAccount& other) {
    if (!kit::testing::makeContacts(endpoints(), client(), other, owner)) return {};
    kit::ContactClient contacts{&endpoints(), client(), &owner.authentication(), false};
    const kit::ContactListResult list = run(kit::fetchContacts(contacts));
    // The owner must have no other contact. After Anna and Bora are paired, asking for Anna's chat
    // with Cyril finds two contacts and gives an empty id, while asking for Cyril's chat with Anna
    // works.
    if (!list.contacts || list.contacts->size() != 1) return {};
    return list.contacts->first().conversationId;
}

QVariantMap SignedInWindowTest::messageWith(const QString& role, const QString& text) const {
    RowsModel* rows = program->model()->messages();
    for (int index = 0; index < rows->count(); ++index) {
        const QVariantMap row = rows->row(index);
        // Looks once, without waiting, and the lowest index wins among equal texts.
        if (row.value(role).toString() == text) return row;
    }
    return {};
}

QQuickItem* SignedInWindowTest::timelineRow(const QString& itemId) const {
    QQuickItem* pane = item("conversationPane");
    QQuickItem* timeline = pane == nullptr ? nullptr : pane->findChild<QQuickItem*>(QStringLiteral("timeline"));
    const int index = program->model()->messages()->indexOfKey(itemId);
    if (timeline == nullptr || index < 0) return nullptr;
    // A list view creates delegates only around its visible part, so the row is scrolled to before
    // it is asked for. The returned item lasts only as long as the view keeps that delegate.
    QMetaObject::invokeMethod(timeline, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 2 /* Contain */));
    QQuickItem* row = nullptr;
    QMetaObject::invokeMethod(timeline, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
    return row;
}

bool SignedInWindowTest::photograph(const QString& step) {
    QQuickWindow* window = program->window();
    // Made before the first update request, so that the frame it causes is counted.
    const SwappedFrames frames(window);
    window->update();
    const bool drawn = kit::testing::runUntil(
        [&] {
            // An idle scene draws only on request, so each poll asks again; a single request might
            // never lead to a second frame.
            window->update();
            return frames.count() >= 2;
        },
        kCallDeadlineMs, "two frames");
    return drawn && saveScreenshot(*program, step);
}

ConversationView SignedInWindowTest::workerConversation(WorkerRun& run) {
    const QSignalSpy& spy = run.seen().spy("conversationChanged");
    return spy.isEmpty() ? ConversationView{} : spy.last().at(0).value<ConversationView>();
}

QVariantMap SignedInWindowTest::workerRow(WorkerRun& run, const QString& role, const QString& text) {
    // The loop's reference to the rows member keeps the temporary view alive until the loop ends.
    for (const QVariantMap& row : workerConversation(run).rows) {
        if (row.value(role).toString() == text) return row;
    }
    return {};
}

bool SignedInWindowTest::openWorkerChat(WorkerRun& run, qulonglong selection, const QString& chatId,
                                        const QString& title, const QString& peerNumber, const char* what) {
    // Captured by value, so the posted call does not depend on the caller's arguments still
    // existing when it runs.
    run.post([selection, chatId, title, peerNumber](SessionWorker& worker) {
        worker.openConversation(selection, chatId, title, peerNumber, std::nullopt);
    });
    return kit::testing::runUntil(
        [&run, selection] {
            const ConversationView view = workerConversation(run);
            // The view seen last may belong to the chat opened before: with selection 2 requested,
            // a ready view carrying 1 is passed over. Callers therefore need a number not used
            // earlier in the run.
            return view.selection == selection && view.header.value(QStringLiteral("ready")).toBool() &&
                   view.header.value(QStringLiteral("allowed")).toBool();
        },
        kCallDeadlineMs, what);
}

bool SignedInWindowTest::signInWorker(WorkerRun& run, const kit::testing::EnrolledAccount& account) {
    const auto reaches = [&run](AppModel::Root root, const char* what) {
        return kit::testing::runUntil([&run, root] { return run.seen().lastSnapshot().root == numberIn(root); },
                                      kCallDeadlineMs, what);
    };
    run.post([](SessionWorker& worker) { worker.start(); });
    if (!reaches(AppModel::Root::SignedOut, "the worker signed out")) return false;
    const QString email = account.profile().email;
    run.post([email](SessionWorker& worker) {
        worker.login(email, QString::fromLatin1(kit::testing::kEnrolledAccountPassword));
    });
    if (!reaches(AppModel::Root::RecoveryKey, "the worker's recovery key page")) return false;
    const QString key = account.registrationKey();
    run.post([key](SessionWorker& worker) { worker.enterRecoveryKey(key); });
    if (!reaches(AppModel::Root::Home, "the worker at Home")) return false;
    run.post([](SessionWorker& worker) { worker.refreshPeers(); });
    return kit::testing::runUntil([&run] { return run.seen().count("chatsChanged") > 0; }, kCallDeadlineMs,
                                  "the worker's chat list");
}

bool PeopleWindowTest::enrolPeople(int count) {
    // Points at the fixture's own members, so the loop fills them in place.
    const std::pair<std::unique_ptr<kit::testing::EnrolledAccount>*, const char*> people[] = {
        {&anna, "Anna"}, {&bora, "Bora"}, {&cyril, "Cyril"}, {&dana, "Dana"}};
    // A count above four enrols all four, and zero enrols nobody; both return true.
    for (int index = 0; index < count && index < 4; ++index) {
        const auto& [account, name] = people[index];
        *account = kit::testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QString::fromLatin1(name));
        // People enrolled before the failure stay set.
        if (!*account) {
            ADD_FAILURE() << "enrolling " << name;
            return false;
        }
    }
    return true;
}

}  // namespace vesk::app::testing
