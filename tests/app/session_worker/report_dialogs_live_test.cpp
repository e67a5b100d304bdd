// The notification settings and abuse report dialogs of two workers, A and B, contacts on the
// loopback service: B mutes and unmutes the chat with A from its dialog and B's alerts follow
// without reading the setting again; B reports A's edited message, whose two copies go to the
// service as evidence, and repeats the report after a lost answer under the same id; what B may not
// report is refused before anything is disclosed or sent; a refused sign-in ends the session.
#include "app/session_worker/worker_fixture.h"
#include "app/session_worker/worker_run.h"

#include "kit/conversation/conversation_service.h"
#include "kit/session/application_session.h"
#include "kit/support/event_loop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace vesk::app {
namespace {

using Root = AppModel::Root;
using Message = AppModel::Message;
using testing::WorkerRun;
using kit::testing::runFor;
using kit::testing::runUntil;

constexpr int kLiveReportDialogDeadlineMs = 30000;
// How long a signal that must not come is waited for.
constexpr int kQuietMs = 500;

QString freshId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

struct HomeParty {
    std::unique_ptr<WorkerRun> run;
    kit::AuthenticatedProfile profile;
};

class ReportDialogsLiveTest : public testing::LiveWorkerTest {
protected:
    // An enrolled account in the data folder `paths`, its worker at Home.
    HomeParty partyAtHome(const windows_platform::DataDirectoryLayout& paths) {
        HomeParty party;
        {
            const testing::OpenedFolder folder(paths);
            const kit::AuthenticationEnvironment environment = folder.environment(&endpoints(), client());
            kit::Authentication authentication(environment);
            EXPECT_TRUE(authentication.loadSignInRecord());
            const std::optional<kit::AuthenticatedProfile> profile = enrol(environment, authentication);
            if (!profile) return party;
            party.profile = *profile;
        }
        party.run = std::make_unique<WorkerRun>(inputsFromEnvironment(&paths));
        party.run->post([](SessionWorker& worker) { worker.start(); });
        EXPECT_TRUE(party.run->seen().waitForPage(Root::RegistrationKey, Message::None, kLiveReportDialogDeadlineMs));
        party.run->post([](SessionWorker& worker) { worker.confirmRegistrationKeySaved(); });
        EXPECT_TRUE(party.run->seen().waitForPage(Root::Home, Message::None, kLiveReportDialogDeadlineMs));
        return party;
    }

    // The party's items of the chat, newest last.
    static std::vector<kit::LocalItem> itemsOf(WorkerRun& run, const QString& chat) {
        return run.onWorker([&chat](SessionWorker& worker) {
            const kit::RuntimeResult<kit::ConversationWindow> window =
                SessionWorkerProbe::session(worker)->conversations().loadConversation(chat, std::nullopt, 0);
            return window.value ? window.value->items : std::vector<kit::LocalItem>{};
        });
    }

    // The message id of the settled item with `body` and at least `revision`, once it is there.
    static QString messageWithBody(WorkerRun& run, const QString& chat, const QString& body, kit::ItemDirection direction,
                                   std::uint32_t revision = 1) {
        QString id;
        runUntil(
            [&] {
                for (const kit::LocalItem& item : itemsOf(run, chat)) {
                    if (item.body == body && item.direction == direction && item.revision >= revision &&
                        item.messageState == kit::ItemState::Settled && !item.messageId.isEmpty()) {
                        id = item.messageId;
                    }
                }
                return !id.isEmpty();
            },
            kLiveReportDialogDeadlineMs, "the message is settled");
        return id;
    }

    static void sendText(WorkerRun& run, const QString& chat, const QString& to, const QString& text) {
        const kit::SendOutcome sent = run.onWorker([&](SessionWorker& worker) {
            return SessionWorkerProbe::session(worker)->conversations().prepareText(chat, to, text, QString(), freshId());
        });
        EXPECT_EQ(sent, kit::SendOutcome::Queued);
    }

    static QList<QVariantMap> notificationAnswers(WorkerRun& run, qulonglong dialog) {
        QList<QVariantMap> answers;
        for (const QList<QVariant>& args : run.seen().spy("notificationAnswer")) {
            if (args.at(0).toULongLong() == dialog) answers.append(args.at(1).toMap());
        }
        return answers;
    }
    // The final answer of a notification dialog, once it came ({} past the deadline).
    static QVariantMap settled(WorkerRun& run, qulonglong dialog) {
        QVariantMap last;
        runUntil(
            [&] {
                const QList<QVariantMap> answers = notificationAnswers(run, dialog);
                if (answers.isEmpty() || answers.last().value("busy").toBool()) return false;
                last = answers.last();
                return true;
            },
            kLiveReportDialogDeadlineMs, "the dialog's answer");
        return last;
    }
    static std::optional<QString> reportAnswer(WorkerRun& run, qulonglong dialog) {
        std::optional<QString> word;
        runUntil(
            [&] {
                for (const QList<QVariant>& args : run.seen().spy("reportAnswer")) {
                    if (args.at(0).toULongLong() == dialog) word = args.at(1).toString();
                }
                return word.has_value();
            },
            kLiveReportDialogDeadlineMs, "the report's answer");
        return word;
    }

    // The requests the service received after `seq` on `path` (a prefix), with their status.
    QList<QJsonObject> receivedAfter(int seq, const QString& path) {
        QList<QJsonObject> found;
        const std::optional<kit::HttpAnswer> answer = control("GET", QStringLiteral("received?after=%1").arg(seq));
        if (!answer) return found;
        for (const QJsonValue& item : QJsonDocument::fromJson(answer->body).object().value("items").toArray()) {
            if (item.toObject().value("path").toString().startsWith(path)) found.append(item.toObject());
        }
        return found;
    }
    int lastReceived() {
        const std::optional<kit::HttpAnswer> answer = control("GET", QStringLiteral("received?after=999999999"));
        return answer ? QJsonDocument::fromJson(answer->body).object().value("last").toInt() : 0;
    }

    windows_platform::testing::PlatformFolder otherBase_;
    windows_platform::DataDirectoryLayout otherPaths_ = windows_platform::layoutInBase(otherBase_.root());
};

TEST_F(ReportDialogsLiveTest, BMutesAndReportsAFromItsDialogs) {
    HomeParty a = partyAtHome(paths_);
    ASSERT_TRUE(a.run);
    HomeParty b = partyAtHome(otherPaths_);
    ASSERT_TRUE(b.run);
    const std::optional<kit::HttpAnswer> made =
        control("POST", QStringLiteral("chats"),
                QJsonObject{{"members", QJsonArray{a.profile.userId, b.profile.userId}}, {"decision", "allowed"}});
    ASSERT_TRUE(made && made->status == 200) << (made ? made->body.toStdString() : "");
    const QString chat = QJsonDocument::fromJson(made->body).object().value("chatId").toString();
    ASSERT_FALSE(chat.isEmpty()) << made->body.toStdString();
    ASSERT_TRUE(a.run->waitForChatListed(chat, kLiveReportDialogDeadlineMs));
    ASSERT_TRUE(b.run->waitForChatListed(chat, kLiveReportDialogDeadlineMs));
    WorkerRun& worker = *b.run;
    const QString aNumber = a.profile.userNumber;
    const QString bNumber = b.profile.userNumber;

    // A's first text raises one alert at B.
    sendText(*a.run, chat, bNumber, QStringLiteral("first"));
    ASSERT_TRUE(
        runUntil([&] { return worker.seen().count("messageAlert") == 1; }, kLiveReportDialogDeadlineMs, "an alert"));

    // ---- The notification dialog ----
    // Opened twice at once: the first read gives way without a word of its own.
    worker.onWorker([&](SessionWorker& w) {
        w.notificationCommand(1, chat, QString(), false, 0);
        w.notificationCommand(2, chat, QString(), false, 0);
    });
    const QVariantMap opened = settled(worker, 2);
    EXPECT_EQ(opened, (QVariantMap{{"busy", false}, {"chat", chat}, {"muted", false}, {"revision", 0LL}, {"failure", ""}}));
    runFor(kQuietMs);
    EXPECT_EQ(notificationAnswers(worker, 1), (QList<QVariantMap>{{{"busy", true}}}));

    // A command while the mute runs is refused at once, without "chat"; the mute still answers.
    const QString mute = freshId();
    worker.onWorker([&](SessionWorker& w) {
        w.notificationCommand(3, chat, mute, true, 0);
        w.notificationCommand(4, chat, QString(), false, 0);
    });
    ASSERT_TRUE(runUntil([&] { return !notificationAnswers(worker, 4).isEmpty(); }, kLiveReportDialogDeadlineMs,
                         "the refusal"));
    EXPECT_EQ(notificationAnswers(worker, 4), (QList<QVariantMap>{{{"busy", false}, {"failure", "inProgress"}}}));
    EXPECT_EQ(settled(worker, 3),
              (QVariantMap{{"busy", false}, {"chat", chat}, {"muted", true}, {"revision", 1LL}, {"failure", ""}}));

    // Muted: A's next text raises no alert, and B's alerts did not read the setting again.
    const int beforeMuted = lastReceived();
    sendText(*a.run, chat, bNumber, QStringLiteral("while muted"));
    ASSERT_FALSE(messageWithBody(worker, chat, QStringLiteral("while muted"), kit::ItemDirection::Incoming).isEmpty());
    runFor(kQuietMs);
    EXPECT_EQ(worker.seen().count("messageAlert"), 1);
    EXPECT_TRUE(receivedAfter(beforeMuted, "/v1/chats/" + chat + "/notification-settings").isEmpty());

    // A change from a stale revision conflicts and makes the alerts forget the chat: the next text
    // makes them read the setting (still muted) from the service.
    worker.post([&chat](SessionWorker& w) { w.notificationCommand(5, chat, freshId(), false, 0); });
    EXPECT_EQ(settled(worker, 5), (QVariantMap{{"busy", false}, {"chat", chat}, {"failure", "conflict"}}));
    const int beforeForgotten = lastReceived();
    sendText(*a.run, chat, bNumber, QStringLiteral("after the conflict"));
    ASSERT_FALSE(
        messageWithBody(worker, chat, QStringLiteral("after the conflict"), kit::ItemDirection::Incoming).isEmpty());
    EXPECT_TRUE(runUntil(
        [&] { return !receivedAfter(beforeForgotten, "/v1/chats/" + chat + "/notification-settings").isEmpty(); },
        kLiveReportDialogDeadlineMs, "the alerts read the forgotten setting"));
    runFor(kQuietMs);
    EXPECT_EQ(worker.seen().count("messageAlert"), 1) << "still muted on the service";
    // The dialog reads again after a conflict and gets the service's revision.
    worker.post([&chat](SessionWorker& w) { w.notificationCommand(6, chat, QString(), false, 0); });
    EXPECT_EQ(settled(worker, 6).value("revision").toLongLong(), 1);

    // Unmuted: the next text raises one alert.
    worker.post([&chat](SessionWorker& w) { w.notificationCommand(7, chat, freshId(), false, 1); });
    EXPECT_EQ(settled(worker, 7).value("muted"), QVariant(false));
    sendText(*a.run, chat, bNumber, QStringLiteral("unmuted"));
    ASSERT_TRUE(runUntil([&] { return worker.seen().count("messageAlert") == 2; }, kLiveReportDialogDeadlineMs,
                         "the next alert"));

    // ---- The report dialog ----
    // A edits its text: B's copy then has two copies to disclose.
    const QString sent = messageWithBody(*a.run, chat, QStringLiteral("first"), kit::ItemDirection::Outgoing);
    ASSERT_FALSE(sent.isEmpty());
    auto edit = std::make_shared<kit::Task<kit::MutationOutcome>>();
    a.run->onWorker([&](SessionWorker& w) {
        *edit = SessionWorkerProbe::session(w)->conversations().editText(chat, bNumber, sent, 1,
                                                                         QStringLiteral("first, edited"), freshId());
        edit->start();
    });
    const QString reported =
        messageWithBody(worker, chat, QStringLiteral("first, edited"), kit::ItemDirection::Incoming, 2);
    ASSERT_FALSE(reported.isEmpty());
    a.run->onWorker([&](SessionWorker&) { *edit = kit::Task<kit::MutationOutcome>{}; });

    auto disclosed = std::make_shared<std::atomic<int>>(-1);
    worker.onWorker([disclosed](SessionWorker& w) {
        SessionWorkerProbe::session(w)->abuseReports().wipedForTest =
            [disclosed](const QList<kit::ReportEvidence>& evidence, const QByteArray&) {
                disclosed->store(static_cast<int>(evidence.size()));
            };
    });
    const QString reportId = freshId();
    const int beforeReport = lastReceived();
    worker.post([&](SessionWorker& w) {
        w.reportCommand(10, reportId, aNumber, 1, QStringLiteral("rude"), QStringList{reported});
    });
    EXPECT_EQ(reportAnswer(worker, 10), QString());
    EXPECT_EQ(disclosed->load(), 2) << "the edited message disclosed its two copies";

    // The answer was lost: the dialog sends the same report again, which the service already has.
    worker.post([&](SessionWorker& w) {
        w.reportCommand(11, reportId, aNumber, 1, QStringLiteral("rude"), QStringList{reported});
    });
    EXPECT_EQ(reportAnswer(worker, 11), QString());
    const QList<QJsonObject> posts = receivedAfter(beforeReport, "/v1/reports");
    ASSERT_EQ(posts.size(), 2);
    for (const QJsonObject& post : posts) {
        const QJsonObject body = QJsonDocument::fromJson(post.value("bodyText").toString().toUtf8()).object();
        EXPECT_EQ(body.value("clientReportId").toString(), reportId);
        EXPECT_EQ(body.value("messages").toArray().size(), 2);
    }
    EXPECT_EQ(posts[0].value("status").toInt(), 201);
    EXPECT_EQ(posts[1].value("status").toInt(), 409) << "filed once";

    // Refused before anything is disclosed or sent: a reason outside 0..5, and A's message reported
    // as someone else's (here B's own number).
    disclosed->store(-1);
    const int beforeRefused = lastReceived();
    worker.post([&](SessionWorker& w) { w.reportCommand(12, freshId(), aNumber, 6, QString(), {}); });
    EXPECT_EQ(reportAnswer(worker, 12), QStringLiteral("generic"));
    EXPECT_EQ(disclosed->load(), -1) << "nothing was begun";
    worker.post([&](SessionWorker& w) { w.reportCommand(13, freshId(), bNumber, 0, QString(), QStringList{reported}); });
    EXPECT_EQ(reportAnswer(worker, 13), QStringLiteral("evidence"));
    EXPECT_EQ(disclosed->load(), 0) << "nothing was disclosed";
    EXPECT_TRUE(receivedAfter(beforeRefused, "/v1/reports").isEmpty());

    // A report about the person sends no evidence; the service refuses B reporting itself.
    worker.post([&](SessionWorker& w) { w.reportCommand(14, freshId(), aNumber, 5, QString(), {}); });
    EXPECT_EQ(reportAnswer(worker, 14), QString());
    const QList<QJsonObject> personReports = receivedAfter(beforeRefused, "/v1/reports");
    ASSERT_EQ(personReports.size(), 1);
    EXPECT_TRUE(personReports[0].value("bodyText").toString().contains("\"messages\":[]"));
    worker.post([&](SessionWorker& w) { w.reportCommand(15, freshId(), bNumber, 5, QString(), {}); });
    EXPECT_EQ(reportAnswer(worker, 15), QStringLiteral("notAllowed"));

    // Pressed twice: the second is refused at once, the first answers for itself.
    worker.onWorker([&](SessionWorker& w) {
        w.reportCommand(16, freshId(), aNumber, 0, QString(), {});
        w.reportCommand(17, freshId(), aNumber, 0, QString(), {});
    });
    EXPECT_EQ(reportAnswer(worker, 17), QStringLiteral("generic"));
    EXPECT_EQ(reportAnswer(worker, 16), QString());

    // A report the service refuses with 401 answers "generic", and the session check it queues ends
    // the sign-in; then both dialogs are refused in their own form, and nothing is sent.
    ASSERT_TRUE(injectFailure(QStringLiteral("POST /v1/reports"), 401, QStringLiteral("UNAUTHORIZED")));
    worker.post([&](SessionWorker& w) { w.reportCommand(18, freshId(), aNumber, 0, QString(), {}); });
    EXPECT_EQ(reportAnswer(worker, 18), QStringLiteral("generic"));
    ASSERT_TRUE(runUntil([&] { return worker.seen().lastSnapshot().is(Root::SignedOut); }, kLiveReportDialogDeadlineMs,
                         "the ended sign-in leaves Home"));
    const int answersBefore = worker.seen().count("notificationAnswer") + worker.seen().count("reportAnswer");
    const int reportsBefore = static_cast<int>(receivedAfter(beforeRefused, "/v1/reports").size());
    worker.post([&](SessionWorker& w) {
        w.notificationCommand(20, chat, QString(), false, 0);
        w.reportCommand(21, freshId(), aNumber, 0, QString(), {});
    });
    EXPECT_EQ(reportAnswer(worker, 21), QStringLiteral("generic"));
    runFor(kQuietMs);
    EXPECT_EQ(worker.seen().count("notificationAnswer") + worker.seen().count("reportAnswer"), answersBefore + 2);
    const QVariantMap refusedMute{{"busy", false}, {"chat", chat}, {"failure", QStringLiteral("unanswered")}};
    EXPECT_EQ(notificationAnswers(worker, 20), QList{refusedMute});
    EXPECT_EQ(static_cast<int>(receivedAfter(beforeRefused, "/v1/reports").size()), reportsBefore);
}

}  // namespace
}  // namespace vesk::app
