// The open conversation's timeline over 10,000 messages, in the real program under a display.
//
// Set-up (the parent, in bench_app): the loopback service started by its harness contract; A, B
// and C registered and enrolled, A and C each made B's contact through the real contact calls.
// The Program signs B in on a fresh data folder in a child process (password, then recovery key)
// and ends. A's texts to B (10,000) and C's (10) are then made through the facade, sealed to B's
// account bundle and relayed by the relay helper, and B's runtime in that data folder adopts the
// recipient copies. A second child opens the data folder in the Program (restored, signed in) and
// measures; its report comes back as one line on stdout.
//
// In that one run:
// - resident memory (VmRSS): signed in with no chat open; C's chat open at its newest page; A's
//   chat open at its newest page; after paging A's chat back to its first message. Budgets: A's
//   newest page within 2 MiB of C's (history does not load wholesale); at most 8 KiB per loaded
//   message over the no-chat reading (projection, model and delegates). Both chats are opened once
//   before the readings, so that compiling the delegate is in neither; each reading follows the
//   QML engine's garbage collection and the C heap's trim, so that it shows what is held.
// - scrolling: the timeline list of the pane (the ListView over the model's messages) is taken
//   by the person (its movement starts) and moved from the newest to the oldest message by a
//   fixed step per frame; at the first row (above it is only the "load earlier" header), the
//   earlier page is asked for as the header's button does, and the scroll goes on from where
//   the kept place puts it. Beside it, in the same run, the
//   same ListView with a delegate of one Text over the same (by then all loaded) rows, in a
//   window of the timeline's size. A frame is timed from the scroll step to the frame swapped;
//   a frame in which the rows grew is a page application (goal: none over 100 ms).
//
// Needs a display: `xvfb-run -a build/bench/bench_app --benchmark_filter=Timeline`; without one
// the benchmark is skipped with that reason. The set-up takes a minute or two, the measuring
// about as long.
#include "bench/app_timeline.h"

#include "app/model/app_model.h"
#include "app/model/rows_model.h"
#include "app/program.h"
#include "frame_timing.h"
#include "kit/account_sync/key_lookups.h"
#include "kit/auth/send_decision_name.h"
#include "kit/catalog/contact_client.h"
#include "kit/numbers.h"
#include "kit/runtime/runtime.h"
#include "kit/support/account_road.h"
#include "kit/support/contact_pair.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"
#include "kit/support/live_service.h"
#include "platform_test_support.h"
#include "resident_memory.h"
#include "runtime/support/temp_database.h"
#include "sent_texts.h"
#include "windows/data_directory.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk::bench {
namespace {

using kit::testing::EnrolledAccount;

constexpr int kLargeChat = 10000;
constexpr int kSmallChat = 10;
constexpr qreal kTimelineStepPx = 96;
constexpr int kWindowWidth = 1100;
constexpr int kWindowHeight = 760;
constexpr int kStepDeadlineMs = 60000;
constexpr int kSignInDeadlineMs = 120000;
constexpr int kMeasureDeadlineMs = 1200000;
// Frames in a row without a move or a page before the scroll gives up waiting for a page.
constexpr int kIdleFrameLimit = 3000;
constexpr qint64 kOpenPageBudgetBytes = 2 * 1024 * 1024;
constexpr double kLoadedMessageBudgetBytes = 8 * 1024;
constexpr double kPageFrameBudgetMs = 100;
constexpr char kSignInMode[] = "sign-in";
constexpr char kMeasureMode[] = "measure";
constexpr char kTimelineReport[] = "timeline-report ";

// ---- The child: the Program on B's data folder ----

constexpr char kOneTextTimelineWindow[] = R"(
import QtQuick
Window {
    id: window
    required property var rows
    visible: true
    ListView {
        anchors.fill: parent
        clip: true
        model: window.rows
        delegate: Text {
            required property string body
            width: ListView.view.width
            text: body
            textFormat: Text.PlainText
        }
    }
}
)";

std::string inputLine() {
    std::string line;
    std::getline(std::cin, line);
    return line;
}

bool reaches(app::AppModel* model, app::AppModel::Root root, int deadlineMs) {
    return waitUntil([model, root] { return model->root() == root; }, deadlineMs);
}

// The ListView over the model's messages, wherever the pane holds it.
QQuickItem* timelineOf(QQuickWindow* window, app::RowsModel* rows) {
    for (QQuickItem* item : window->findChildren<QQuickItem*>()) {
        if (item->inherits("QQuickListView") && item->property("model").value<QObject*>() == rows) return item;
    }
    return nullptr;
}

struct Chat {
    QString id;
    QString title;
    QString peer;
};

// Opens `chat` and waits until its newest page is shown and laid out.
bool open(app::Program& program, const Chat& chat) {
    app::AppModel* model = program.model();
    model->openConversation(chat.id, chat.title, chat.peer);
    QQuickItem* pane = program.window()->findChild<QQuickItem*>(QStringLiteral("conversationPane"));
    const bool shown = waitUntil(
        [&] {
            const QVariantMap header = model->conversation();
            return header.value(QStringLiteral("chatId")).toString() == chat.id &&
                   header.value(QStringLiteral("ready")).toBool() && model->messages()->count() > 0 &&
                   !(pane != nullptr && pane->property("restoring").toBool());
        },
        kStepDeadlineMs);
    return shown && nextFrame(program.window()) && nextFrame(program.window());
}

struct Pass {
    std::vector<double> frames;        // every frame that moved the list or applied a page
    std::vector<double> pageFrames;    // the frames in which a page was applied
    std::vector<double> scrollFrames;  // the frames that only moved the list
    bool complete = false;
};

qreal top(QQuickItem* list) { return list->property("originY").toReal(); }

// The top of the first row: below the list's header (the pane's "load earlier" button).
qreal firstRowTop(QQuickItem* list) {
    const auto* header = list->property("headerItem").value<QQuickItem*>();
    return top(list) + (header != nullptr ? header->height() : 0);
}

// From where the list stands to its top by kTimelineStepPx a frame. With `paging`, while the chat has
// earlier pages the scroll stops at the first row and asks for the earlier page there (once per
// page), so that the row in view when the page arrives is a message whose place is kept.
Pass scrollUp(QQuickWindow* window, QQuickItem* list, app::AppModel* model, bool paging) {
    Pass pass;
    app::RowsModel* rows = model->messages();
    bool asked = false;
    int idle = 0;
    QElapsedTimer clock;
    while (idle < kIdleFrameLimit) {
        const int before = rows->count();
        const bool earlier = paging && model->conversation().value(QStringLiteral("hasEarlier")).toBool();
        const qreal stop = earlier ? firstRowTop(list) : top(list);
        const qreal at = list->property("contentY").toReal();
        const bool atTop = at <= stop + 0.5;
        clock.start();
        if (!atTop) {
            list->setProperty("contentY", std::max(stop, at - kTimelineStepPx));
        } else if (!earlier) {
            pass.complete = true;
            break;
        } else if (!asked) {
            model->conversationCommand(QStringLiteral("earlier"));
            asked = true;
        }
        if (!nextFrame(window)) break;
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        const bool applied = rows->count() != before;
        if (applied) {
            pass.pageFrames.push_back(ms);
            asked = false;
        } else if (!atTop) {
            pass.scrollFrames.push_back(ms);
        }
        if (applied || !atTop) {
            pass.frames.push_back(ms);
            idle = 0;
        } else {
            ++idle;
        }
    }
    return pass;
}

double longest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

QJsonObject frameFigures(const std::vector<double>& frames) {
    return QJsonObject{{QStringLiteral("frames"), static_cast<double>(frames.size())},
                       {QStringLiteral("median"), percentile(frames, 0.5)},
                       {QStringLiteral("p99"), percentile(frames, 0.99)},
                       {QStringLiteral("longest"), longest(frames)}};
}

// Resident bytes once the QML engine collected its garbage and deferred deletions ran, so that a
// reading shows what the program holds (as residentBytes does for the C heap).
std::int64_t heldBytes(QQmlEngine* engine) {
    if (engine != nullptr) engine->collectGarbage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return residentBytes();
}

int failed(const char* step) {
    std::fprintf(stderr, "timeline child: %s\n", step);
    return 1;
}

int signInChild(app::Program& program) {
    const QString email = QString::fromStdString(inputLine());
    const QString key = QString::fromStdString(inputLine());
    app::AppModel* model = program.model();
    if (!reaches(model, app::AppModel::Root::SignedOut, kStepDeadlineMs)) return failed("no sign-in page");
    model->login(email, QString::fromLatin1(kit::testing::kEnrolledAccountPassword));
    if (!reaches(model, app::AppModel::Root::RecoveryKey, kStepDeadlineMs)) return failed("no recovery key page");
    model->enterRecoveryKey(key);
    if (!reaches(model, app::AppModel::Root::Home, kStepDeadlineMs)) return failed("not signed in");
    // Both chats listed: the chat catalogue has been stored before the program ends.
    if (!waitUntil([model] { return model->chats()->count() == 2; }, kStepDeadlineMs)) return failed("no chat list");
    return 0;
}

int measureChild(app::Program& program) {
    Chat large{QString::fromStdString(inputLine()), QStringLiteral("Ada"), QString::fromStdString(inputLine())};
    Chat small{QString::fromStdString(inputLine()), QStringLiteral("Cem"), QString::fromStdString(inputLine())};
    app::AppModel* model = program.model();
    QQuickWindow* window = program.window();
    if (!reaches(model, app::AppModel::Root::Home, kStepDeadlineMs)) return failed("not restored at home");
    if (!waitUntil([model] { return model->chats()->count() == 2; }, kStepDeadlineMs)) return failed("no chat list");
    window->resize(kWindowWidth, kWindowHeight);
    QQuickItem* list = nullptr;
    if (!waitUntil([&] { return (list = timelineOf(window, model->messages())) != nullptr; }, kStepDeadlineMs)) {
        return failed("no timeline list");
    }
    kit::testing::runFor(2000);  // the session's first rounds settle
    QQmlEngine* programEngine = qmlEngine(window);
    const std::int64_t closed = heldBytes(programEngine);

    if (!open(program, small) || !open(program, large)) return failed("the chats do not open");
    if (!open(program, small)) return failed("the small chat does not open again");
    const std::int64_t smallOpen = heldBytes(programEngine);
    if (!open(program, large)) return failed("the large chat does not open again");
    const std::int64_t largeOpen = heldBytes(programEngine);
    const int newestRows = model->messages()->count();

    // The person takes hold of the list: the pane stops following the newest message.
    QMetaObject::invokeMethod(list, "movementStarted");
    const Pass real = scrollUp(window, list, model, true);
    QMetaObject::invokeMethod(list, "movementEnded");
    const int loaded = model->messages()->count();
    const std::int64_t paged = heldBytes(programEngine);
    if (!real.complete) return failed("the scroll did not reach the first message");

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kOneTextTimelineWindow, QUrl(QStringLiteral("qrc:/bench/OneTextTimeline.qml")));
    std::unique_ptr<QQuickWindow> plain(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
        {{QStringLiteral("rows"), QVariant::fromValue(static_cast<QObject*>(model->messages()))}})));
    if (!plain) return failed(component.errorString().toUtf8().constData());
    plain->resize(static_cast<int>(list->width()), static_cast<int>(list->height()));
    QQuickItem* plainList = timelineOf(plain.get(), model->messages());
    if (plainList == nullptr || !nextFrame(plain.get())) return failed("no one-Text list");
    QMetaObject::invokeMethod(plainList, "positionViewAtEnd");
    if (!nextFrame(plain.get()) || !nextFrame(plain.get())) return failed("the one-Text list shows nothing");
    const Pass text = scrollUp(plain.get(), plainList, model, false);
    if (!text.complete) return failed("the one-Text scroll did not reach the first row");

    QJsonObject report;
    report.insert(QStringLiteral("closed"), static_cast<double>(closed));
    report.insert(QStringLiteral("smallOpen"), static_cast<double>(smallOpen));
    report.insert(QStringLiteral("largeOpen"), static_cast<double>(largeOpen));
    report.insert(QStringLiteral("paged"), static_cast<double>(paged));
    report.insert(QStringLiteral("newestRows"), newestRows);
    report.insert(QStringLiteral("loaded"), loaded);
    report.insert(QStringLiteral("pages"), static_cast<double>(real.pageFrames.size()));
    report.insert(QStringLiteral("pageLongest"), longest(real.pageFrames));
    report.insert(QStringLiteral("pageMedian"), percentile(real.pageFrames, 0.5));
    report.insert(QStringLiteral("pageFirst"), real.pageFrames.empty() ? 0 : real.pageFrames.front());
    report.insert(QStringLiteral("pageLast"), real.pageFrames.empty() ? 0 : real.pageFrames.back());
    report.insert(QStringLiteral("scrollP99"), percentile(real.scrollFrames, 0.99));
    report.insert(QStringLiteral("timeline"), frameFigures(real.frames));
    report.insert(QStringLiteral("text"), frameFigures(text.frames));
    std::printf("%s%s\n", kTimelineReport, QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    return 0;
}

// ---- The parent: the service, the people and the messages ----

struct Setting {
    kit::testing::LiveService service;
    kit::ApiEndpoints endpoints;
    std::unique_ptr<kit::NetworkClient> client;
    std::string error;

    Setting() {
        if (!service.started()) {
            error = "the loopback service did not start: " + service.error().toStdString();
            return;
        }
        kit::ApiEndpointsParse parsed = kit::apiEndpointsFromEnvironment();
        kit::NetworkClientCreation created = kit::createNetworkClient();
        if (!parsed.endpoints || !created.client) {
            error = "no endpoints or network client";
            return;
        }
        endpoints = *parsed.endpoints;
        client = std::move(created.client);
    }

    std::unique_ptr<EnrolledAccount> enrol(const char* name) {
        return EnrolledAccount::create(
            endpoints, client.get(),
            QStringLiteral("timeline-%1@example.test").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)),
            QString::fromLatin1(name));
    }

    // The chat of `owner` with its one contact; empty when there is none.
    QString onlyChat(EnrolledAccount& owner) {
        kit::ContactClient contacts{&endpoints, client.get(), &owner.authentication(), false};
        kit::Task<kit::ContactListResult> listed = kit::fetchContacts(contacts);
        if (!kit::testing::runTask(listed, kStepDeadlineMs, "contact list") || !listed.result()->contacts ||
            listed.result()->contacts->size() != 1) {
            return {};
        }
        return listed.result()->contacts->first().conversationId;
    }

    // The capability bundle of the other member of `chat`, asked by `asker`.
    QString otherBundle(EnrolledAccount& asker, const QString& chat) {
        kit::Task<kit::ChatAccountCapability> asked =
            kit::fetchChatAccountCapability(kit::KeyLookupContext{&endpoints, client.get()}, asker.token(), chat);
        if (!kit::testing::runTask(asked, kStepDeadlineMs, "capability") ||
            asked.result()->kind != kit::ChatCapabilityKind::Fetched) {
            return {};
        }
        return asked.result()->capabilityBundle;
    }
};

// `count` texts from `sender` to `peer` in `chat`, made on the sender's own runtime; the recipient
// copies are appended to `copies`.
bool textsFrom(EnrolledAccount& sender, const EnrolledAccount& peer, const QString& chat, const QString& ownBundle,
               const QString& peerBundle, int count, kit::testing::AccountRelay& relay,
               std::vector<QJsonObject>& copies, std::string* error) {
    const windows_platform::testing::ScopedEnvironment keys("XDG_CONFIG_HOME", sender.configHome().c_str());
    kit::RuntimeGeneration generation;
    const std::unique_ptr<kit::Runtime> runtime = sender.openRuntime(generation);
    if (!runtime) {
        *error = "the sender's runtime does not open";
        return false;
    }
    const kit::AuthenticatedProfile& own = sender.profile();
    const kit::AuthenticatedProfile& other = peer.profile();
    const kit::RuntimeResult<kit::AccountTrustAnswer> trusted =
        runtime->commandAccountTrust(other.userId, other.userNumber, peerBundle, 1, 0, 0, generation);
    const kit::RuntimeResult<std::uint32_t> decided = runtime->writeDirectRelationDecision(
        kit::SendDecision{static_cast<std::int32_t>(kit::numberOf(kit::SendDecisionCode::Allowed)), 1, 1}, chat,
        own.userId, sender.deviceId(), generation);
    if (!trusted.value || !decided.value) {
        *error = "the sender cannot trust the peer or send to them";
        return false;
    }
    const kit::LocalRuntime local{runtime.get(), generation, sender.deviceId()};
    const std::unique_ptr<kit::ConversationService> service = offlineConversations(local, own.userId, own.userNumber);
    const TextRoad road{*service, local, ownBundle, peerBundle, relay,
                        kit::testing::RelaySender{own.userId, sender.deviceId()}};
    return sendTexts(road, chat, other.userNumber, count, &copies, error);
}

// B's runtime in the program's data folder trusts the senders and adopts their copies, in order.
struct Sender {
    const EnrolledAccount& account;
    QString bundle;
};
bool adoptCopies(const std::string& base, const std::string& config, const EnrolledAccount& owner,
                 const std::vector<Sender>& senders, const std::vector<QJsonObject>& copies, std::string* error) {
    const windows_platform::testing::ScopedEnvironment keys("XDG_CONFIG_HOME", config.c_str());
    const std::unique_ptr<windows_platform::DataDirectory> directory =
        windows_platform::DataDirectory::open(windows_platform::layoutInBase(base), nullptr);
    if (!directory) {
        *error = "the program's data folder does not open";
        return false;
    }
    kit::OpenRuntimeResult opened =
        kit::openRuntime(&directory->logoutLayout(), QByteArray::fromStdString(directory->layout().runtimeSecrets),
                         owner.profile().userId.toUtf8(), 0);
    std::uint64_t value = 0;
    kit::DeviceIdentityState identity = kit::DeviceIdentityState::Existed;
    if (!opened.runtime || opened.runtime->openGeneration(value) ||
        opened.runtime->bindProfile(QStringLiteral("Halvo Windows"), kit::RuntimeGeneration{value}, identity)) {
        *error = "the program's runtime does not open";
        return false;
    }
    kit::Runtime& runtime = *opened.runtime;
    const kit::RuntimeGeneration generation{value};
    for (const Sender& sender : senders) {
        const kit::AuthenticatedProfile& profile = sender.account.profile();
        if (!runtime.commandAccountTrust(profile.userId, profile.userNumber, sender.bundle, 1, 0, 0, generation)
                 .value) {
            *error = "the program's runtime cannot trust a sender";
            return false;
        }
    }
    std::int64_t cursor = 0;
    for (const QJsonObject& copy : copies) {
        if (!kit::testing::receiveCopy(runtime, generation, cursor, copy)) {
            *error = "a copy was not adopted";
            return false;
        }
    }
    return true;
}

// One child run on the program's data folder with `input` on its stdin; its report line (empty for
// the sign-in) or nothing, with the reason in `error`.
std::optional<QByteArray> runChild(const char* mode, const std::string& base, const std::string& config,
                                   const QStringList& input, int deadlineMs, std::string* error) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HALVO_DATA_DIRECTORY"), QString::fromStdString(base));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(config));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Frames swapped on the GUI thread, so that a frame's time is what that thread spent on it.
    if (!environment.contains(QStringLiteral("QSG_RENDER_LOOP"))) {
        environment.insert(QStringLiteral("QSG_RENDER_LOOP"), QStringLiteral("basic"));
    }
    if (!environment.contains(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"))) {
        environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    }
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kTimelineChildSwitch), QString::fromLatin1(mode)});
    child.write((input.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    child.closeWriteChannel();
    if (!child.waitForFinished(deadlineMs)) {
        child.kill();
        child.waitForFinished();
        *error = std::string("the ") + mode + " child did not end in time";
        return std::nullopt;
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        *error = std::string("the ") + mode + " child failed";
        return std::nullopt;
    }
    const QByteArray out = child.readAllStandardOutput();
    const qsizetype at = out.indexOf(kTimelineReport);
    if (at < 0) return QByteArray();
    const qsizetype end = out.indexOf('\n', at);
    return out.mid(at + qsizetype(sizeof kTimelineReport) - 1,
                   end < 0 ? -1 : end - at - qsizetype(sizeof kTimelineReport) + 1);
}

struct Stopwatch {
    QElapsedTimer timer;
    Stopwatch() { timer.start(); }
    double seconds() const { return static_cast<double>(timer.elapsed()) / 1000.0; }
};

// Everything up to the measuring child's report, with the seconds each phase took.
std::optional<QJsonObject> measure(std::string* error) {
    const Stopwatch clock;
    Setting setting;
    if (!setting.error.empty()) {
        *error = setting.error;
        return std::nullopt;
    }
    const std::unique_ptr<EnrolledAccount> ada = setting.enrol("Ada");
    const std::unique_ptr<EnrolledAccount> bea = ada ? setting.enrol("Bea") : nullptr;
    const std::unique_ptr<EnrolledAccount> cem = bea ? setting.enrol("Cem") : nullptr;
    if (!cem || !kit::testing::makeContacts(setting.endpoints, setting.client.get(), *ada, *bea) ||
        !kit::testing::makeContacts(setting.endpoints, setting.client.get(), *cem, *bea)) {
        *error = "the three people were not enrolled and made contacts";
        return std::nullopt;
    }
    const QString large = setting.onlyChat(*ada);
    const QString small = setting.onlyChat(*cem);
    const QString adaBundle = large.isEmpty() ? QString() : setting.otherBundle(*bea, large);
    const QString beaBundle = large.isEmpty() ? QString() : setting.otherBundle(*ada, large);
    const QString cemBundle = small.isEmpty() ? QString() : setting.otherBundle(*bea, small);
    if (adaBundle.isEmpty() || beaBundle.isEmpty() || cemBundle.isEmpty()) {
        *error = "no chats or capability bundles";
        return std::nullopt;
    }

    const double enrolled = clock.seconds();
    windows_platform::testing::PlatformFolder base;
    windows_platform::testing::PlatformFolder config;
    if (!runChild(kSignInMode, base.root(), config.root(),
                  {bea->profile().email, bea->registrationKey()}, kSignInDeadlineMs, error)) {
        return std::nullopt;
    }
    const double signedIn = clock.seconds();
    std::vector<QJsonObject> copies;
    kit::testing::AccountRelay relay;
    if (!textsFrom(*ada, *bea, large, adaBundle, beaBundle, kLargeChat, relay, copies, error) ||
        !textsFrom(*cem, *bea, small, cemBundle, beaBundle, kSmallChat, relay, copies, error) ||
        !adoptCopies(base.root(), config.root(), *bea, {{*ada, adaBundle}, {*cem, cemBundle}}, copies, error)) {
        return std::nullopt;
    }
    copies.clear();
    const double filled = clock.seconds();
    const std::optional<QByteArray> line =
        runChild(kMeasureMode, base.root(), config.root(),
                 {large, ada->profile().userNumber, small, cem->profile().userNumber}, kMeasureDeadlineMs, error);
    if (!line) return std::nullopt;
    const QJsonDocument report = QJsonDocument::fromJson(*line);
    if (!report.isObject()) {
        *error = "the measuring child gave no report";
        return std::nullopt;
    }
    QJsonObject figures = report.object();
    figures.insert(QStringLiteral("enrolSeconds"), enrolled);
    figures.insert(QStringLiteral("signInSeconds"), signedIn - enrolled);
    figures.insert(QStringLiteral("fillSeconds"), filled - signedIn);
    figures.insert(QStringLiteral("measureSeconds"), clock.seconds() - filled);
    return figures;
}

void BM_TimelineTenThousand(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs a display: run under xvfb-run -a");
        return;
    }
    std::optional<QJsonObject> report;
    std::string error;
    for (auto _ : state) report = measure(&error);
    if (!report) {
        state.SkipWithError(error.c_str());
        return;
    }
    const auto number = [&report](const char* key) { return report->value(QLatin1String(key)).toDouble(); };
    const auto frames = [&report](const char* list, const char* key) {
        return report->value(QLatin1String(list)).toObject().value(QLatin1String(key)).toDouble();
    };
    const double openDifference = number("largeOpen") - number("smallOpen");
    const double perMessage = number("loaded") > 0 ? (number("paged") - number("closed")) / number("loaded") : 0;
    state.counters["enrol_s"] = number("enrolSeconds");
    state.counters["sign_in_s"] = number("signInSeconds");
    state.counters["fill_s"] = number("fillSeconds");
    state.counters["measure_s"] = number("measureSeconds");
    state.counters["closed_kib"] = number("closed") / 1024;
    state.counters["small_open_kib"] = number("smallOpen") / 1024;
    state.counters["large_open_kib"] = number("largeOpen") / 1024;
    state.counters["paged_kib"] = number("paged") / 1024;
    state.counters["open_difference_kib"] = openDifference / 1024;
    state.counters["open_within_budget"] = openDifference <= static_cast<double>(kOpenPageBudgetBytes) ? 1 : 0;
    state.counters["newest_rows"] = number("newestRows");
    state.counters["loaded_rows"] = number("loaded");
    state.counters["bytes_per_message"] = perMessage;
    state.counters["per_message_within_budget"] = perMessage <= kLoadedMessageBudgetBytes ? 1 : 0;
    state.counters["pages"] = number("pages");
    state.counters["page_longest_ms"] = number("pageLongest");
    state.counters["page_median_ms"] = number("pageMedian");
    state.counters["page_first_ms"] = number("pageFirst");  // over the newest pages
    state.counters["page_last_ms"] = number("pageLast");    // over all 10,000 rows
    state.counters["timeline_p99_without_pages_ms"] = number("scrollP99");
    state.counters["page_within_budget"] = number("pageLongest") <= kPageFrameBudgetMs ? 1 : 0;
    state.counters["frames"] = frames("timeline", "frames");
    state.counters["timeline_median_ms"] = frames("timeline", "median");
    state.counters["timeline_p99_ms"] = frames("timeline", "p99");
    state.counters["timeline_longest_ms"] = frames("timeline", "longest");
    state.counters["text_frames"] = frames("text", "frames");
    state.counters["text_median_ms"] = frames("text", "median");
    state.counters["text_p99_ms"] = frames("text", "p99");
    state.counters["text_longest_ms"] = frames("text", "longest");
    state.counters["median_ratio"] = frames("timeline", "median") / frames("text", "median");
    state.counters["p99_ratio"] = frames("timeline", "p99") / frames("text", "p99");
    state.counters["longest_ratio"] = frames("timeline", "longest") / frames("text", "longest");
    if (number("loaded") != kLargeChat) state.SkipWithError("paging did not reach the first message");
}
BENCHMARK(BM_TimelineTenThousand)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int runTimelineChild(int argc, char** argv) {
    const QString mode = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (mode != QLatin1String(kSignInMode) && mode != QLatin1String(kMeasureMode)) {
        std::fprintf(stderr, "unknown timeline child mode\n");
        return 2;
    }
    QApplication application(argc, argv);
    app::Program::Options options;
    options.loadNetworkInformation = false;  // answers that depend on the machine
    app::Program program(QCoreApplication::arguments(), std::move(options));
    if (program.start() || program.window() == nullptr) return failed("the program did not start");
    return mode == QLatin1String(kSignInMode) ? signInChild(program) : measureChild(program);
}

}  // namespace vesk::bench
