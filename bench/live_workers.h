// Real session workers against the loopback service, for the app benchmarks that measure what a
// person's commands cost end to end: the app tests' live worker fixture (its service, enrolment
// and worker inputs) driven outside a GoogleTest run, a worker at Home on a freshly enrolled
// account, people with pictures made contacts through the service's test control, and the
// service's record of the requests it received.
//
// Session thread only for the workers; everything here runs on the benchmark's thread. Set-up
// failures are reported through GoogleTest (the fixture's helpers) and as an empty result here.
#pragma once

#include "app/session_worker/worker_fixture.h"
#include "app/session_worker/worker_run.h"

#include "kit/http/http_exchange.h"
#include "kit/numbers.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace vesk::bench {

inline constexpr int kLiveWorkerDeadlineMs = 60000;

// A signed-in worker and its account.
struct HomeWorker {
    std::unique_ptr<app::testing::WorkerRun> run;
    kit::AuthenticatedProfile profile;
    std::unique_ptr<windows_platform::testing::PlatformFolder> base;  // its data folder, for workers after the first
};

// A person of the service known only by their ids (their device and folder are gone).
struct Person {
    QString userId;
    QString number;
    QString name;
};

// One request the service received, as its test control records it.
struct ReceivedRequest {
    int seq = 0;
    QString method;
    QString path;
    QString route;
};

class LiveWorkers : public app::testing::LiveWorkerTest {
public:
    // Starts (or reuses) the process's loopback service; false when it did not start.
    bool begin() {
        SetUp();
        return !::testing::Test::HasFatalFailure() && client() != nullptr;
    }
    void end() { TearDown(); }

    // An enrolled account whose worker reached Home; the first in the fixture's own folder, the
    // others each in a folder of their own. Null run on failure.
    HomeWorker atHome() {
        HomeWorker party;
        const windows_platform::DataDirectoryLayout* paths = &paths_;
        std::optional<windows_platform::DataDirectoryLayout> own;
        if (used_) {
            party.base = std::make_unique<windows_platform::testing::PlatformFolder>();
            own = windows_platform::layoutInBase(party.base->root());
            paths = &*own;
        }
        used_ = true;
        {
            const app::testing::OpenedFolder folder(*paths);
            const kit::AuthenticationEnvironment environment = folder.environment(&endpoints(), client());
            kit::Authentication authentication(environment);
            if (!authentication.loadSignInRecord()) return party;
            const std::optional<kit::AuthenticatedProfile> profile = enrol(environment, authentication);
            if (!profile) return party;
            party.profile = *profile;
        }
        auto run = std::make_unique<app::testing::WorkerRun>(inputsFromEnvironment(paths));
        run->post([](app::SessionWorker& worker) { worker.start(); });
        using Root = app::AppModel::Root;
        using Message = app::AppModel::Message;
        if (!run->seen().waitForPage(Root::RegistrationKey, Message::None, kLiveWorkerDeadlineMs)) return party;
        run->post([](app::SessionWorker& worker) { worker.confirmRegistrationKeySaved(); });
        if (!run->seen().waitForPage(Root::Home, Message::None, kLiveWorkerDeadlineMs)) return party;
        party.run = std::move(run);
        return party;
    }

    // The data folder of `party`: the fixture's own for the first worker.
    windows_platform::DataDirectoryLayout folderOf(const HomeWorker& party) const {
        return party.base ? windows_platform::layoutInBase(party.base->root()) : paths_;
    }

    // A new worker, not yet started, on `party`'s folder once its last worker has stopped.
    std::unique_ptr<app::testing::WorkerRun> runAgain(const HomeWorker& party) const {
        const windows_platform::DataDirectoryLayout paths = folderOf(party);
        return std::make_unique<app::testing::WorkerRun>(inputsFromEnvironment(&paths));
    }

    // `party` signed in again on its folder by a new worker, as the program restores a session;
    // false when the worker did not reach Home.
    bool backAtHome(HomeWorker& party) const {
        party.run = runAgain(party);
        party.run->post([](app::SessionWorker& worker) { worker.start(); });
        return party.run->seen().waitForPage(app::AppModel::Root::Home, app::AppModel::Message::None,
                                             kLiveWorkerDeadlineMs);
    }

    // `count` enrolled people, each with a picture of their own on the service; their devices and
    // folders end once the picture is uploaded. Empty on failure.
    std::vector<Person> peopleWithPictures(int count) {
        std::vector<Person> people;
        for (int index = 0; index < count; ++index) {
            const QString name = QStringLiteral("Contact %1").arg(index, 2, 10, QLatin1Char('0'));
            const std::unique_ptr<kit::testing::EnrolledAccount> account =
                kit::testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), name);
            if (!account || !uploadPicture(account->token(), index)) return {};
            people.push_back(Person{account->profile().userId, account->profile().userNumber, name});
        }
        return people;
    }

    // Makes `a` and `b` contacts (both may send) through the service's test control; their chat
    // id, empty on failure.
    QString contacts(const QString& a, const QString& b) {
        const std::optional<kit::HttpAnswer> made = control(
            "POST", QStringLiteral("chats"),
            QJsonObject{{QStringLiteral("members"), QJsonArray{a, b}}, {QStringLiteral("decision"), "allowed"}});
        if (!made || made->status != 200) return {};
        return QJsonDocument::fromJson(made->body).object().value(QStringLiteral("chatId")).toString();
    }

    // The requests the service received after `seq` (the control ones are not recorded).
    std::vector<ReceivedRequest> receivedAfter(int seq) {
        std::vector<ReceivedRequest> found;
        const std::optional<kit::HttpAnswer> answer = receivedRecord(seq);
        if (!answer) return found;
        for (const QJsonValue& value :
             QJsonDocument::fromJson(answer->body).object().value(QStringLiteral("items")).toArray()) {
            const QJsonObject item = value.toObject();
            found.push_back(ReceivedRequest{item.value(QStringLiteral("seq")).toInt(),
                                            item.value(QStringLiteral("method")).toString(),
                                            item.value(QStringLiteral("path")).toString(),
                                            item.value(QStringLiteral("route")).toString()});
        }
        return found;
    }
    // The envelopes queued for `userId` and not yet settled, whole, as a fetch serves them (the
    // service settles none for this); empty on failure.
    QJsonArray pendingEnvelopes(const QString& userId) {
        const std::optional<kit::HttpAnswer> answer =
            largeControlRead(QStringLiteral("accounts/%1/inbox/pending").arg(userId));
        if (!answer || answer->status != 200) return {};
        return QJsonDocument::fromJson(answer->body).object().value(QStringLiteral("envelopes")).toArray();
    }

    // The sequence number of the last request received.
    int lastReceived() {
        const std::optional<kit::HttpAnswer> answer = receivedRecord(999999999);
        return answer ? QJsonDocument::fromJson(answer->body).object().value(QStringLiteral("last")).toInt() : 0;
    }

    using LiveWorkerTest::call;
    using LiveWorkerTest::client;
    using LiveWorkerTest::endpoints;
    using LiveWorkerTest::service;
    using LiveWorkerTest::uniqueEmail;

protected:
    void TestBody() override {}

private:
    // The service's record of the requests after `seq`; it carries their bodies (pictures
    // uploaded, for one), so it may be far larger than an ordinary answer.
    std::optional<kit::HttpAnswer> receivedRecord(int seq) {
        return largeControlRead(QStringLiteral("received?after=%1").arg(seq));
    }

    // A test-control answer ("_test/" + path) that may be far larger than an ordinary one.
    std::optional<kit::HttpAnswer> largeControlRead(const QString& path) {
        kit::HttpRequest request;
        request.url = service().baseUrl().resolved(QUrl(QStringLiteral("_test/") + path));
        request.bearer = service().controlToken();
        request.responseBound = kLargeControlBound;
        kit::Task<kit::HttpOutcome> exchange = kit::runHttpExchange(client(), request);
        if (!kit::testing::runTask(exchange, kLiveWorkerDeadlineMs, "a large control answer")) return std::nullopt;
        return exchange.result()->answer;
    }

    static constexpr std::int64_t kLargeControlBound = std::int64_t{256} * 1024 * 1024;

    // A small JPEG of its own colour for each person, uploaded as their picture.
    bool uploadPicture(const QString& token, int index) {
        QImage image(96, 96, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((index * 37) % 360, 160, 200));
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPEG")) return false;
        kit::HttpRequest request;
        request.method = "PUT";
        request.url = service().baseUrl().resolved(QUrl(QStringLiteral("v1/me/avatar")));
        request.bearer = token;
        request.rawBody = jpeg;
        request.rawContentType = "image/jpeg";
        kit::Task<kit::HttpOutcome> exchange = kit::runHttpExchange(client(), request);
        return kit::testing::runTask(exchange, kLiveWorkerDeadlineMs, "picture upload") && exchange.result()->answer &&
               exchange.result()->answer->status == 200;
    }

    bool used_ = false;
};

// The rows of the worker's last conversation view of `selection`.
inline QList<QVariantMap> conversationRows(app::testing::WorkerRun& run, qulonglong selection) {
    const QSignalSpy& views = run.seen().spy("conversationChanged");
    for (qsizetype index = views.count() - 1; index >= 0; --index) {
        const app::ConversationView view = views.at(index).at(0).value<app::ConversationView>();
        if (view.selection == selection) return view.rows;
    }
    return {};
}

// Whether the last conversation view of `selection` holds a row with `body` (settled, when asked).
inline bool showsRow(app::testing::WorkerRun& run, qulonglong selection, const QString& body, bool settled) {
    const int settledState = static_cast<int>(kit::numberOf(kit::ItemState::Settled));
    for (const QVariantMap& row : conversationRows(run, selection)) {
        if (row.value(QStringLiteral("body")).toString() != body) continue;
        if (!settled || row.value(QStringLiteral("messageState")).toInt() == settledState) return true;
    }
    return false;
}

// Opens `chat` in the worker under `selection` and waits for its first ready view.
inline bool openChat(app::testing::WorkerRun& run, qulonglong selection, const QString& chat, const Person& peer) {
    run.post([=](app::SessionWorker& worker) { worker.openConversation(selection, chat, peer.name, peer.number, {}); });
    return kit::testing::runUntil(
        [&] {
            const QSignalSpy& views = run.seen().spy("conversationChanged");
            if (views.isEmpty()) return false;
            const app::ConversationView view = views.last().at(0).value<app::ConversationView>();
            return view.selection == selection && view.header.value(QStringLiteral("ready")).toBool();
        },
        kLiveWorkerDeadlineMs, "the conversation opens");
}

// The composer's text and its submission, as the interface sends them; `sequence` grows by one.
inline void sendFromComposer(app::testing::WorkerRun& run, qulonglong selection, const QString& text,
                             qulonglong& sequence) {
    const qulonglong draft = ++sequence;
    run.post([=](app::SessionWorker& worker) {
        worker.conversationCommand(selection, QStringLiteral("draft"), QString(), text, draft);
        worker.conversationCommand(selection, QStringLiteral("submit"), QString(), QString(), draft);
    });
}

}  // namespace vesk::bench
