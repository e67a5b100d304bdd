// The worker's profile editor, own-picture command and password dialog over a scripted service
// (the account itself enrolled at the loopback service): what each command sends, the state maps
// it answers with, one command of a family at a time, nothing after the session closes, and every
// dialog's refusal in its own form while the gate is closed.
#include "app/session_worker/scripted_service.h"

#include "kit/auth/authentication.h"
#include "kit/session/session_fixture.h"
#include "kit/support/event_loop.h"

#include "runtime/support/temp_database.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

using testing::WorkerRun;
using kit::testing::httpResponse;
using kit::testing::RecordedRequest;
using Root = AppModel::Root;
using Message = AppModel::Message;

constexpr int kSettingsCommandDeadlineMs = testing::kScriptedDeadlineMs;
// These paths are the keys of routes_ and are compared whole with the request's target, so the
// route for the profile never catches a request for "/v1/me", which is merely its beginning.
constexpr char kProfilePath[] = "/v1/me/profile";
constexpr char kAvatarPath[] = "/v1/me/avatar";
constexpr char kSummaryPath[] = "/v1/me";
constexpr char kPasswordPath[] = "/v1/me/password/change";
constexpr char kConfirmPath[] = "/v1/me/password/change/confirm";
// Lower case on purpose: the password test has the service send this id in capitals and expects it
// back in this form, both in the answer and in the confirmation's body.
const QString kPasswordChallengeId = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d");
// This is what later saves are compared with. The null website counts as the pane's empty text, so
// a save with "Ada", "about", "" and "1990-12-10" changes nothing.
const QByteArray kServerProfile =
    R"({"displayName":"Ada Server","fullName":"Ada","bio":"about","website":null,"birthDate":"1990-12-10","age":36})";
const QByteArray kAvatarFields =
    R"({"avatarId":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b","avatarRevision":2,"avatarUpdatedAt":"2026-12-18T10:00:00Z"})";

QByteArray jsonReply(int status, const QByteArray& body) {
    return httpResponse(status, body, {{"Content-Type", "application/json"}});
}

// The four texts the profile pane sends.
QVariantMap paneFields(const QString& fullName, const QString& bio, const QString& website, const QString& birthDate) {
    // The keys match those of the service's profile JSON. The display name is not among them,
    // although a load answers with it.
    return {{"fullName", fullName}, {"bio", bio}, {"website", website}, {"birthDate", birthDate}};
}

// Tests compare these maps whole, so an answer with one key too many fails just as one with a
// wrong value does. If a key is given twice, the later value wins.
QVariantMap state(std::initializer_list<std::pair<const char*, QVariant>> pairs) {
    QVariantMap map;
    for (const auto& [key, value] : pairs) map.insert(QString::fromLatin1(key), value);
    return map;
}

// The answers of one dialog family for one editor or dialog number, in order.
QList<QVariantMap> answersFor(WorkerRun& run, const char* signal, qulonglong number) {
    QList<QVariantMap> answers;
    for (const QVariantList& arguments : run.seen().spy(signal)) {
        // All editors or dialogs share one signal, whose first argument is the number and whose
        // second is the map. Filtering by number lets a test say that one dialog got an answer and
        // another did not.
        if (arguments.at(0).toULongLong() == number) answers << arguments.at(1).toMap();
    }
    return answers;
}

// The map without "fields", for comparing the rest exactly.
QVariantMap withoutFields(QVariantMap map) {
    // The map came in by value, so the caller's answer keeps its fields. Removing an absent key
    // does nothing, which makes this usable on refusals too.
    map.remove(QStringLiteral("fields"));
    return map;
}

// The commands run on the worker, the scripted server answers them through routes_, and the tests
// read the signals collected by run_. Answers are recorded from the start of the run and never
// cleared here, so a test counts them before a command and looks only past that index.
class SettingsCommandsTest : public testing::ScriptedServiceTest {
protected:
    SettingsCommandsTest() {
        // The route is looked up when a request arrives, so a test can replace an entry while the
        // worker runs and the next request gets the new answer. A target without an entry gets
        // 503; that includes the account check unless a test adds a route for it.
        script_ = [this](const RecordedRequest& request) {
            const auto route = routes_.constFind(request.target);
            return route == routes_.constEnd() ? httpResponse(503, {}) : (*route)(request);
        };
        routes_[kProfilePath] = [](const RecordedRequest&) { return jsonReply(200, kServerProfile); };
    }

    void SetUp() override {
        ScriptedServiceTest::SetUp();
        run_ = boundAtHome(towardsServer());
        ASSERT_TRUE(run_);
        // The scripted server never binds the device session; bound, the account check asks once.
        run_->onWorker([](SessionWorker& worker) {
            kit::testing::SessionProbe(*SessionWorkerProbe::session(worker)).bindDeviceSession();
        });
        // Its answer ends it: until then it holds the authentication, which the password steps need.
        ASSERT_TRUE(kit::testing::runUntil(
            [this] {
                // Both halves are needed. An idle authentication alone could mean that the check
                // has not begun, and a counted request alone that its answer is still outstanding.
                // The count comes first, so the worker is asked only once the request has arrived.
                return requestsTo(kSummaryPath) == 1 && !run_->onWorker([](SessionWorker& worker) {
                    return SessionWorkerProbe::authentication(worker)->isBusy();
                });
            },
            kSettingsCommandDeadlineMs, "the first account check"));
    }

    QList<QVariantMap> profileAnswers(qulonglong editor) { return answersFor(*run_, "profileChanged", editor); }
    QList<QVariantMap> passwordAnswers(qulonglong dialog) { return answersFor(*run_, "passwordChange", dialog); }
    bool waitForProfileAnswers(qulonglong editor, int count) {
        // This accepts more answers than asked for. A test that must rule out extra ones compares
        // the whole list or a count afterwards.
        return kit::testing::runUntil([&] { return profileAnswers(editor).size() >= count; },
                                      kSettingsCommandDeadlineMs, "profile answers");
    }
    void profileCommand(qulonglong editor, bool save, QVariantMap fields = {}) {
        // The number, the flag and the fields are captured by copy, so the posted command does not
        // depend on the caller's locals.
        run_->post([=](SessionWorker& worker) { worker.profileCommand(editor, save, fields); });
    }
    // Loads for `editor` and waits for its answer; that answer.
    QVariantMap loaded(qulonglong editor) {
        // Earlier answers for the same editor stay in the list, so the new ones are found by
        // position. A load answers twice, busy and then the result: with 3 answers before, busy is
        // at index 3 and the result at 4. After a timeout value() gives an empty map instead of
        // reading past the end.
        const int before = static_cast<int>(profileAnswers(editor).size());
        profileCommand(editor, false);
        EXPECT_TRUE(waitForProfileAnswers(editor, before + 2));
        return profileAnswers(editor).value(before + 1);
    }
    // Changes the signed-in person's stored display name, as another part of the program may while
    // a request is on its way.
    void renameStoredProfile(const QString& name) {
        run_->onWorker([&name](SessionWorker& worker) {
            // The token and the summary are read in the same worker call as the update, so the
            // change is made against the state of that moment and is expected to succeed.
            kit::Authentication& authentication = *SessionWorkerProbe::authentication(worker);
            EXPECT_TRUE(authentication.updateDisplayName(authentication.bearerAuthorization().token,
                                                         authentication.authenticationState().summary, name));
        });
    }
    QString pngFile() {
        const QString path = QString::fromStdString(files_.path().string()) + QStringLiteral("/picture.png");
        // The source is a PNG so that the JPEG bytes checked at the server prove a conversion. The
        // file name is fixed: a second call in one test overwrites the first picture.
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    QHash<QByteArray, std::function<QByteArray(const RecordedRequest&)>> routes_;
    vesk::runtime::testing::TempFolder files_;
    // Declared last and therefore destroyed first: the run is gone before the picture folder and
    // the routes it was used with.
    std::unique_ptr<WorkerRun> run_;
};

TEST_F(SettingsCommandsTest, TheEditorLoadsAndSendsOnlyWhatChanged) {
    // Before any load nothing may be saved, not even under the number that stands for no editor.
    profileCommand(0, true, paneFields("Ada", "", "", ""));
    // One answer is enough to wait for, because a refused save is not announced as busy. The check
    // of index 0 below would fail if a busy map came first.
    ASSERT_TRUE(waitForProfileAnswers(0, 1));
    EXPECT_EQ(profileAnswers(0).value(0), state({{"busy", false}, {"ready", false}, {"error", "unavailable"}}));

    const QVariantMap first = loaded(1);
    EXPECT_EQ(profileAnswers(1).value(0), state({{"busy", true}}));
    EXPECT_EQ(withoutFields(first), state({{"busy", false}, {"error", QString()}, {"ready", true}}));
    const QVariantMap fields = first.value("fields").toMap();
    EXPECT_EQ(fields.value("displayName"), "Ada Server");
    EXPECT_EQ(fields.value("age").toInt(), 36);
    // The service's display name shows everywhere at once.
    EXPECT_EQ(run_->seen().lastSnapshot().profile.displayName, "Ada Server");
    // The one request is the load of editor 1, so the save under number 0 sent nothing.
    EXPECT_EQ(requestsTo(kProfilePath), 1);

    struct Refused {
        const char* name;
        QVariantMap fields;
        QVariantMap answer;
    };
    QVariantMap numberInBio = paneFields("Ada", "about", "", "1990-12-10");
    numberInBio.insert("bio", 5);
    QVariantMap noBirthDate = paneFields("Ada", "about", "", "1990-12-10");
    noBirthDate.remove("birthDate");
    // None of these may reach the service. In the first, " Ada ", "about\n" and two spaces trim to
    // "Ada", "about" and nothing, which equals the loaded profile, so it ends without an error. A
    // value of the wrong type or a missing key is an error, not an unchanged field.
    const Refused unsent[] = {
        {"unchanged once trimmed", paneFields(" Ada ", "about\n", "  ", "1990-12-10"),
         state({{"busy", false}, {"error", QString()}})},
        {"a number in the bio", numberInBio, state({{"busy", false}, {"error", "invalid"}})},
        {"no birth date", noBirthDate, state({{"busy", false}, {"error", "invalid"}})},
    };
    for (const Refused& c : unsent) {
        const int before = static_cast<int>(profileAnswers(1).size());
        profileCommand(1, true, c.fields);
        ASSERT_TRUE(waitForProfileAnswers(1, before + 1)) << c.name;
        EXPECT_EQ(profileAnswers(1).value(before), c.answer) << c.name;
    }
    // Another editor never loaded: refused without a request.
    profileCommand(2, true, paneFields("Other", "", "", ""));
    ASSERT_TRUE(waitForProfileAnswers(2, 1));
    EXPECT_EQ(profileAnswers(2).value(0), state({{"busy", false}, {"ready", false}, {"error", "unavailable"}}));
    // Still the single load: neither the three saves above nor the one of editor 2 added a
    // request. The save below also shows that editor 2's refusal did not take away what editor 1
    // had loaded.
    EXPECT_EQ(requestsTo(kProfilePath), 1);

    // The editor stayed ready: a real change goes out with only the changed fields.
    const int before = static_cast<int>(profileAnswers(1).size());
    profileCommand(1, true, paneFields("Ada", "", "example.org", "1990-12-10"));
    ASSERT_TRUE(waitForProfileAnswers(1, before + 2));
    EXPECT_EQ(profileAnswers(1).value(before), state({{"busy", true}}));
    EXPECT_EQ(withoutFields(profileAnswers(1).value(before + 1)),
              state({{"busy", false}, {"error", QString()}, {"ready", true}}));
    ASSERT_EQ(bodiesTo(kProfilePath).size(), 2);
    // Index 0 is the body of the load, index 1 that of the save. The emptied bio goes out as null,
    // and "example.org" gains its scheme. The full name and the birth date equal the loaded ones
    // and are left out.
    EXPECT_EQ(bodiesTo(kProfilePath).value(1), R"({"bio":null,"website":"https://example.org"})");
}

TEST_F(SettingsCommandsTest, ASaveThatMayHaveLandedNeedsANewLoad) {
    loaded(1);
    struct Case {
        int status;
        const char* error;
        bool ready;  // the editor may save again without a load
    };
    // With 429 or 400 the service has turned the change down, so the loaded values still hold.
    // After 503 the change may or may not be stored, so what was loaded can no longer tell which
    // fields differ.
    const Case cases[] = {{429, "rateLimited", true}, {400, "invalid", true}, {503, "network", false}};
    for (const Case& c : cases) {
        routes_[kProfilePath] = [&c](const RecordedRequest& request) {
            // Only the save fails. Other methods still get the profile, which lets the load at the
            // end of the 503 case succeed.
            return request.method == "PATCH" ? jsonReply(c.status, {}) : jsonReply(200, kServerProfile);
        };
        const int sent = requestsTo(kProfilePath);
        int before = static_cast<int>(profileAnswers(1).size());
        profileCommand(1, true, paneFields("Ada B", "about", "", "1990-12-10"));
        ASSERT_TRUE(waitForProfileAnswers(1, before + 2)) << c.status;
        EXPECT_EQ(profileAnswers(1).value(before + 1),
                  state({{"busy", false}, {"error", c.error}, {"ready", c.ready}}))
            << c.status;
        EXPECT_EQ(requestsTo(kProfilePath), sent + 1);

        before = static_cast<int>(profileAnswers(1).size());
        // "Ada C" differs both from the loaded "Ada" and from the "Ada B" just tried, so there is
        // something to send whichever of them the editor compares with.
        profileCommand(1, true, paneFields("Ada C", "about", "", "1990-12-10"));
        // The first new answer means different things: busy if the editor is still ready, the
        // refusal itself if it is not. Only the ready case has a second answer to wait for and a
        // second request to count.
        ASSERT_TRUE(waitForProfileAnswers(1, before + 1));
        if (c.ready) {
            ASSERT_TRUE(waitForProfileAnswers(1, before + 2));
            EXPECT_EQ(requestsTo(kProfilePath), sent + 2) << c.status;
        } else {
            EXPECT_EQ(profileAnswers(1).value(before),
                      state({{"busy", false}, {"ready", false}, {"error", "unavailable"}}));
            EXPECT_EQ(requestsTo(kProfilePath), sent + 1);
            // The new load makes the editor ready again, so a case added after this one would
            // start from the same state as the others.
            EXPECT_EQ(loaded(1).value("ready"), true);
        }
    }
}

TEST_F(SettingsCommandsTest, ALoadDuringAChangeOfTheSignedInPersonIsStale) {
    routes_[kProfilePath] = [this](const RecordedRequest&) {
        // The rename happens inside the server's handler, after the load was sent and before its
        // answer exists. The record the load started from is therefore no longer the current one
        // when the answer arrives.
        renameStoredProfile(QStringLiteral("Renamed meanwhile"));
        return jsonReply(200, kServerProfile);
    };
    // The whole map is compared, so this also shows that a stale load hands no fields to the
    // editor.
    EXPECT_EQ(loaded(1), state({{"busy", false}, {"error", "stale"}, {"ready", false}}));
    // Number 0 means that no editor is loaded. The save that follows is therefore refused as the
    // third answer, after busy and "stale".
    EXPECT_EQ(run_->onWorker([](SessionWorker& w) { return SessionWorkerProbe::profileEditor(w); }), 0u);
    profileCommand(1, true, paneFields("Ada", "", "", ""));
    ASSERT_TRUE(waitForProfileAnswers(1, 3));
    EXPECT_EQ(profileAnswers(1).value(2), state({{"busy", false}, {"ready", false}, {"error", "unavailable"}}));
}

TEST_F(SettingsCommandsTest, ADisplayNameTheRecordCannotHoldIsLocalAndAsksForTheAccountAgain) {
    // 128 characters of two UTF-8 bytes each make 256 bytes, so the name is twice as long in bytes
    // as in characters.
    const QByteArray name = QString(128, QChar(0x0416)).toUtf8();
    routes_[kProfilePath] = [&name](const RecordedRequest&) {
        return jsonReply(200, "{\"displayName\":\"" + name + "\"}");
    };
    const int checks = requestsTo(kSummaryPath);
    const QVariantMap answer = loaded(1);
    // The editor is ready despite the error: the service's profile did arrive and can be edited,
    // and only keeping the display name in the local record failed.
    EXPECT_EQ(withoutFields(answer), state({{"busy", false}, {"error", "local"}, {"ready", true}}));
    EXPECT_EQ(answer.value("fields").toMap().value("displayName").toString().toUtf8(), name);
    EXPECT_TRUE(kit::testing::runUntil([&] { return requestsTo(kSummaryPath) == checks + 1; },
                                       kSettingsCommandDeadlineMs, "the account check"));
}

TEST_F(SettingsCommandsTest, OneCommandOfAFamilyAtATimeAndNoneAfterTheSessionCloses) {
    const QString picture = pngFile();
    for (const char* path : {kProfilePath, kAvatarPath, kPasswordPath}) {
        routes_[path] = [](const RecordedRequest&) { return QByteArray(); };  // stalls
    }
    // The commands run back to back in one worker call, so the second of each family meets the
    // first still running. The three families do not block each other: one request of each goes
    // out.
    run_->onWorker([&picture](SessionWorker& worker) {
        worker.profileCommand(1, false, {});
        worker.profileCommand(2, false, {});
        worker.avatarCommand(picture);
        worker.avatarCommand(picture);
        worker.requestPasswordChange(5, QStringLiteral("old password 1"), QStringLiteral("new password 1"), "en");
        worker.requestPasswordChange(6, QStringLiteral("old password 1"), QStringLiteral("new password 2"), "en");
        // Asking for a code and confirming one belong to the same family, so this is refused as
        // well, although the running request is of the other kind.
        worker.confirmPasswordChange(6, kPasswordChallengeId, QStringLiteral("123456"));
    });
    ASSERT_TRUE(kit::testing::runUntil([this] { return passwordAnswers(6).size() == 2; }, kSettingsCommandDeadlineMs,
                                       "answers"));
    EXPECT_EQ(profileAnswers(1), QList{state({{"busy", true}})});
    EXPECT_EQ(profileAnswers(2), QList{state({{"busy", false}, {"ready", false}, {"error", "inProgress"}})});
    // A second picture command is dropped without any signal, unlike the profile's "inProgress"
    // and the password's "failed". The single entry is the first command's busy announcement.
    EXPECT_EQ(run_->seen().spy("avatarChange"), QList<QVariantList>{(QVariantList{true, QString()})});
    EXPECT_EQ(passwordAnswers(5), QList{state({{"busy", true}, {"error", QString()}})});
    const QVariantMap overlap = state({{"busy", false}, {"error", "failed"}});
    EXPECT_EQ(passwordAnswers(6), (QList{overlap, overlap}));
    ASSERT_TRUE(kit::testing::runUntil(
        [this] { return requestsTo(kProfilePath) == 1 && requestsTo(kAvatarPath) == 1 && requestsTo(kPasswordPath) == 1; },
        kSettingsCommandDeadlineMs, "one request each"));

    // Closing the session ends every running command; only the picture's busy state is answered.
    const int profile = run_->seen().count("profileChanged");
    const int password = run_->seen().count("passwordChange");
    run_->onWorker([](SessionWorker& worker) { SessionWorkerProbe::closeSession(worker); });
    // An answer that must not come cannot be waited for, so the event loop runs for a moment to
    // let a stray one show up in the counts.
    kit::testing::runFor(100);
    EXPECT_EQ(run_->seen().count("profileChanged"), profile);
    EXPECT_EQ(run_->seen().count("passwordChange"), password);
    EXPECT_EQ(run_->seen().spy("avatarChange").last(), (QVariantList{false, QString()}));
    EXPECT_EQ(run_->seen().count("avatarChange"), 2);
}

// The model marked each dialog busy when it sent its command: a refusal by the gate must end that
// in the dialog's own form, or the dialog stays busy and cannot be closed.
TEST_F(SettingsCommandsTest, WhileTheGateIsClosedEveryDialogIsAnsweredInItsOwnForm) {
    const QString chat = QStringLiteral("c0000000-0000-4000-8000-000000000001");
    run_->onWorker([&chat](SessionWorker& worker) {
        // The gate is closed by publishing a copy of the current snapshot with only busy changed.
        // The commands follow in the same worker call, so nothing else of the worker's runs
        // between closing the gate and asking.
        AppSnapshot busy = SessionWorkerProbe::snapshot(worker);
        busy.busy = true;
        SessionWorkerProbe::publishSnapshot(worker, busy);
        worker.profileCommand(1, false, {});
        worker.profileCommand(2, true, paneFields("Ada", "", "", ""));
        worker.requestPasswordChange(3, QStringLiteral("old password 1"), QStringLiteral("new password 1"), "en");
        worker.confirmPasswordChange(4, kPasswordChallengeId, QStringLiteral("123456"));
        // An empty path asks for the picture's removal.
        worker.avatarCommand(QString());
        worker.notificationCommand(5, chat, QString(), false, 0);
        worker.notificationCommand(6, chat, QStringLiteral("d0000000-0000-4000-8000-000000000001"), true, 3);
        worker.reportCommand(7, QStringLiteral("e0000000-0000-4000-8000-000000000001"), QStringLiteral("100200300"),
                             0, QString(), {});
    });
    // The report is the last command of the batch, so its answer is awaited as the sign that the
    // others have been handled.
    ASSERT_TRUE(kit::testing::runUntil([this] { return run_->seen().count("reportAnswer") == 1; },
                                       kSettingsCommandDeadlineMs, "the answers"));
    const QVariantMap profileRefused = state({{"busy", false}, {"ready", false}, {"error", "unavailable"}});
    EXPECT_EQ(profileAnswers(1), QList{profileRefused});
    EXPECT_EQ(profileAnswers(2), QList{profileRefused});
    const QVariantMap passwordRefused = state({{"busy", false}, {"error", "failed"}});
    EXPECT_EQ(passwordAnswers(3), QList{passwordRefused});
    EXPECT_EQ(passwordAnswers(4), QList{passwordRefused});
    EXPECT_EQ(run_->seen().spy("avatarChange").value(0), (QVariantList{false, QString()}));
    const QVariantMap muteRefused = state({{"busy", false}, {"chat", chat}, {"failure", "unanswered"}});
    EXPECT_EQ(answersFor(*run_, "notificationAnswer", 5), QList{muteRefused});
    EXPECT_EQ(answersFor(*run_, "notificationAnswer", 6), QList{muteRefused});
    // The second argument here is a plain text and not a map, so answersFor cannot be used for
    // this signal.
    EXPECT_EQ(run_->seen().spy("reportAnswer").value(0), (QVariantList{7ULL, QStringLiteral("generic")}));
    kit::testing::runFor(100);
    // Two answers each for the profile, the password and the notifications and one for the report
    // make 7, so no command was answered twice.
    EXPECT_EQ(run_->seen().count("profileChanged") + run_->seen().count("passwordChange") +
                  run_->seen().count("notificationAnswer") + run_->seen().count("reportAnswer"),
              7);
    EXPECT_EQ(requestsTo(kProfilePath) + requestsTo(kAvatarPath) + requestsTo(kPasswordPath), 0);
}

TEST_F(SettingsCommandsTest, ThePictureIsSentAsJpegAndRecordedOnlyWhileStillCurrent) {
    // A file that is no picture: "image" without a busy announcement or a request.
    const QString text = QString::fromStdString(files_.path().string()) + QStringLiteral("/notes.png");
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    // The name ends in .png but the bytes are text, so the refusal has to come from reading the
    // content.
    notes.write("not a picture at all");
    notes.close();
    run_->post([text](SessionWorker& worker) { worker.avatarCommand(text); });
    ASSERT_TRUE(kit::testing::runUntil([this] { return run_->seen().count("avatarChange") == 1; },
                                       kSettingsCommandDeadlineMs, "the refusal"));
    EXPECT_EQ(run_->seen().spy("avatarChange").value(0), (QVariantList{false, QString("image")}));
    EXPECT_EQ(requestsTo(kAvatarPath), 0);

    routes_[kAvatarPath] = [](const RecordedRequest&) { return jsonReply(200, kAvatarFields); };
    const QString picture = pngFile();
    run_->post([picture](SessionWorker& worker) { worker.avatarCommand(picture); });
    // The count runs on through the test: 1 after the refusal, 3 after the upload's busy and
    // result, 5 after the removal's.
    ASSERT_TRUE(kit::testing::runUntil([this] { return run_->seen().count("avatarChange") == 3; },
                                       kSettingsCommandDeadlineMs, "the upload"));
    EXPECT_EQ(run_->seen().spy("avatarChange").value(1), (QVariantList{true, QString()}));
    EXPECT_EQ(run_->seen().spy("avatarChange").value(2), (QVariantList{false, QString()}));
    const RecordedRequest& put = server_.requests().last();
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.header("Content-Type"), "image/jpeg");
    // These are the bytes a JPEG file starts with. Together with the PNG source they show that the
    // picture was encoded anew and not just sent under another content type.
    EXPECT_TRUE(put.body.startsWith("\xFF\xD8\xFF"));
    const std::optional<kit::AvatarReference> shown = run_->seen().lastSnapshot().profile.avatar;
    ASSERT_TRUE(shown);
    // The revision comes from the upload's own reply, so the new picture is shown without asking
    // for the account.
    EXPECT_EQ(shown->avatarRevision, 2);

    // The stored picture changes while the removal is on its way: the removal is not recorded
    // over it, and the account is asked for again.
    routes_[kAvatarPath] = [this](const RecordedRequest&) {
        run_->onWorker([](SessionWorker& worker) {
            kit::Authentication& authentication = *SessionWorkerProbe::authentication(worker);
            // The record moves from revision 2 to 3 before the 204 goes out. The removal was meant
            // for revision 2, so it ends as "local" and must not clear the newer picture.
            kit::AvatarReference newer{QStringLiteral("7f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"), 3,
                                       QStringLiteral("2026-12-18T11:00:00Z")};
            EXPECT_TRUE(authentication.updateAvatar(authentication.bearerAuthorization().token,
                                                    authentication.authenticationState().summary, newer));
        });
        return httpResponse(204, {});
    };
    const int checks = requestsTo(kSummaryPath);
    run_->post([](SessionWorker& worker) { worker.avatarCommand(QString()); });
    ASSERT_TRUE(kit::testing::runUntil([this] { return run_->seen().count("avatarChange") == 5; },
                                       kSettingsCommandDeadlineMs, "the removal"));
    EXPECT_EQ(server_.requests().last().method, "DELETE");
    EXPECT_EQ(run_->seen().spy("avatarChange").value(4), (QVariantList{false, QString("local")}));
    EXPECT_TRUE(kit::testing::runUntil([&] { return requestsTo(kSummaryPath) == checks + 1; },
                                       kSettingsCommandDeadlineMs, "the account check"));
}

TEST_F(SettingsCommandsTest, ThePasswordStepsAnswerAndA401HandsOverToTheSignIn) {
    routes_[kPasswordPath] = [](const RecordedRequest&) {
        // The id is sent in capitals, and the expected answer below holds it in lower case.
        return jsonReply(202, "{\"challengeId\":\"" + kPasswordChallengeId.toUpper().toLatin1() + "\"}");
    };
    routes_[kConfirmPath] = [](const RecordedRequest&) { return jsonReply(401, {}); };

    run_->post([](SessionWorker& worker) {
        worker.requestPasswordChange(3, QStringLiteral("old password 1"), QStringLiteral("new password 1"), "de-AT");
    });
    ASSERT_TRUE(kit::testing::runUntil([this] { return passwordAnswers(3).size() == 2; }, kSettingsCommandDeadlineMs,
                                       "code sent"));
    EXPECT_EQ(passwordAnswers(3),
              (QList{state({{"busy", true}, {"error", QString()}}),
                     state({{"busy", false}, {"challenge", kPasswordChallengeId}, {"sent", true}})}));
    const RecordedRequest* request = nullptr;
    for (const RecordedRequest& r : server_.requests()) {
        // The loop keeps the last request to this path. Searching by target does not depend on
        // whether another request, such as an account check, was recorded after it.
        if (r.target == kPasswordPath) request = &r;
    }
    ASSERT_TRUE(request);
    EXPECT_EQ(request->header("Accept-Language"), "de-AT");
    EXPECT_EQ(QJsonDocument::fromJson(request->body).object().value("newPassword").toString(), "new password 1");

    run_->post(
        [](SessionWorker& worker) { worker.confirmPasswordChange(3, kPasswordChallengeId, QStringLiteral("123456")); });
    ASSERT_TRUE(kit::testing::runUntil([this] { return passwordAnswers(3).size() == 4; }, kSettingsCommandDeadlineMs,
                                       "confirmed"));
    EXPECT_EQ(passwordAnswers(3).value(2), state({{"busy", true}, {"error", QString()}}));
    // The 401 is not reported as an error of the dialog: the map holds nothing but the end of
    // busy, and the page change below tells the person what happened.
    EXPECT_EQ(passwordAnswers(3).value(3), state({{"busy", false}}));
    // The body is compared byte for byte, so the order of the keys, the spacing and the lower-case
    // id all count.
    EXPECT_EQ(bodiesTo(kConfirmPath).value(0),
              "{\"challengeId\":\"" + kPasswordChallengeId.toLatin1() + "\",\"code\":\"123456\"}");
    // The service refused the sign-in: the session check settles it.
    EXPECT_TRUE(run_->seen().waitForPage(Root::SignedOut, Message::None, kSettingsCommandDeadlineMs));
}

}  // namespace
}  // namespace vesk::app
