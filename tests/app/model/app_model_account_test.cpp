// The model's account, dialog, avatar, cache and update commands over the scripted worker: what
// each queues, the guards that queue nothing, and which answers the tokens let through.
#include "app/model/app_model.h"
#include "app/support/scripted_model.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vesk::app::testing {
namespace {

// Drives a real AppModel over a scripted worker: a test calls the model, reads from the worker's
// log what was queued, and plays an answer back as a worker signal. Where a command carries a
// token, the test takes it from the logged call and returns it with the answer, since the model
// matches answers by it. A test that expects no call first queues a marker request and waits for
// it, because an absent call proves nothing while the queue is still being served. The fixture
// starts at the Home root; the tests after it build their own model for the signed-out root, the
// update states and the helpers.
const QString kProfileCommand = QStringLiteral("profileCommand");
const QString kNotificationCommand = QStringLiteral("notificationCommand");
const QString kPasswordRequest = QStringLiteral("requestPasswordChange");
const QString kPasswordConfirm = QStringLiteral("confirmPasswordChange");
const QString kAvatarCommand = QStringLiteral("avatarCommand");
const QString kCacheCommand = QStringLiteral("cacheCommand");
const QString kReportCommand = QStringLiteral("reportCommand");
// Doubles as the marker that shows the queue has been served, so its own count says nothing about
// a test's subject.
const QString kCheckForUpdates = QStringLiteral("checkForUpdates");

// gtest builds a new fixture for each test, so the model and its log belong to one test and the
// bodies can state absolute call counts.
class AccountCommandsTest : public ::testing::Test {
protected:
    // The commands tested here queue nothing away from Home, so the root has to arrive before the
    // body. A failed ASSERT in SetUp keeps gtest from running the body at all.
    void SetUp() override { ASSERT_TRUE(scripted_.sendRoot(AppModel::Root::Home)); }

    AppModel& model() { return scripted_.model(); }
    ScriptedWorkerLog& log() { return scripted_.log(); }

    // Every request queued before this has reached the worker once it returns: the worker's
    // queue is served in order, and the marker goes last.
    void settle() {
        // The marker is counted relative to the calls already logged, because a test may settle
        // several times: with two markers seen, it waits for the third. A fixed count of 1 would
        // be met at once on the second use.
        const qsizetype before = log().count(kCheckForUpdates);
        model().checkForUpdates();
        ASSERT_TRUE(scripted_.waitForCalls(kCheckForUpdates, before + 1));
    }

    // The arguments of the last call of `slot`, once the worker has seen `count` of them.
    QVariantList lastCall(const QString& slot, qsizetype count) {
        // EXPECT is used because gtest's ASSERT macros need a function returning void. The count
        // is a running total, so 2 means the second call of this slot since the fixture was made,
        // not two new ones.
        EXPECT_TRUE(scripted_.waitForCalls(slot, count));
        const QList<WorkerCall> calls = log().callsOf(slot);
        return calls.isEmpty() ? QVariantList() : calls.last().arguments;
    }

    // Token and state are captured by value, so the lambda holds its own copies. Tests read the
    // model straight after a true result and so rely on the answer having been handled by then.
    bool answerProfile(qulonglong token, const QVariantMap& state) {
        return scripted_.send([token, state](ScriptedWorker& worker) { emit worker.profileChanged(token, state); });
    }
    // A true result means the signal was delivered, not that the model accepted it: an answer with
    // an outdated token is delivered too and then ignored.
    bool answerPassword(qulonglong token, const QVariantMap& state) {
        return scripted_.send([token, state](ScriptedWorker& worker) { emit worker.passwordChange(token, state); });
    }
    bool answerNotifications(qulonglong token, const QVariantMap& state) {
        return scripted_.send(
            [token, state](ScriptedWorker& worker) { emit worker.notificationAnswer(token, state); });
    }
    // A snapshot brings the root along with the profile, so a caller has to fill in both.
    bool sendSnapshot(const AppSnapshot& snapshot) {
        return scripted_.send([snapshot](ScriptedWorker& worker) { emit worker.snapshotChanged(snapshot); });
    }

    ScriptedModel scripted_;
};

TEST_F(AccountCommandsTest, AProfileIsSavedOnlyAfterItsLoadWasAnswered) {
    model().openProfile();
    const QVariantList load = lastCall(kProfileCommand, 1);
    ASSERT_EQ(load.size(), 3);
    const qulonglong token = load[0].toULongLong();
    // The second argument tells the two uses of this command apart: false loads the profile, true
    // saves it.
    EXPECT_FALSE(load[1].toBool());
    // The model sets "busy" itself when it queues the load, before an answer exists.
    EXPECT_EQ(model().profile().value(QStringLiteral("busy")), true);

    // No "ready" yet: nothing is saved.
    model().saveProfile({{QStringLiteral("displayName"), QStringLiteral("Early")}});
    // Without this wait the count below could pass merely because a wrongly queued save had not
    // reached the worker yet.
    settle();
    EXPECT_EQ(log().count(kProfileCommand), 1);

    // "ready" is what opens the way for saving; the same fields sent earlier were dropped and are
    // not queued afterwards.
    ASSERT_TRUE(answerProfile(token, {{QStringLiteral("busy"), false}, {QStringLiteral("ready"), true}}));
    const QVariantMap fields{{QStringLiteral("displayName"), QStringLiteral("Ada")}};
    model().saveProfile(fields);
    const QVariantList save = lastCall(kProfileCommand, 2);
    // The save goes out under the token of the load, because the dialog has stayed open in
    // between. Its answer is therefore matched in the same way.
    EXPECT_EQ(save[0].toULongLong(), token);
    EXPECT_TRUE(save[1].toBool());
    EXPECT_EQ(save[2].toMap(), fields);
    EXPECT_EQ(model().profile().value(QStringLiteral("busy")), true);
    EXPECT_EQ(model().profile().value(QStringLiteral("error")), QString());
}

// The calls before settle() meet three separate guards: the dialog is closed, there is no
// challenge, and a request is already running. One wait at the end judges them together.
TEST_F(AccountCommandsTest, APasswordChangeIsAskedOnceWhileBusyThenConfirmedWithItsChallenge) {
    model().requestPasswordChange(QStringLiteral("old"), QStringLiteral("new password"));  // dialog closed
    model().openPassword();
    model().confirmPasswordChange(QStringLiteral("123456"));  // no challenge yet
    model().requestPasswordChange(QStringLiteral("old"), QStringLiteral("new password"));
    // Carries another password, so that the check of the logged argument shows which of the two
    // requests went out: the first.
    model().requestPasswordChange(QStringLiteral("old"), QStringLiteral("other password"));
    settle();
    ASSERT_EQ(log().count(kPasswordRequest), 1);
    EXPECT_EQ(log().count(kPasswordConfirm), 0);
    const QVariantList request = log().callsOf(kPasswordRequest).first().arguments;
    ASSERT_EQ(request.size(), 4);
    EXPECT_EQ(request[2].toString(), QStringLiteral("new password"));
    // The caller passed two strings, so this fourth argument is the model's own. It must not be
    // empty or contain an underscore.
    EXPECT_FALSE(request[3].toString().isEmpty());
    EXPECT_FALSE(request[3].toString().contains(QLatin1Char('_')));

    const qulonglong token = request[0].toULongLong();
    // The answer ends "busy" and supplies the challenge, which the model keeps for the
    // confirmation.
    ASSERT_TRUE(answerPassword(token, {{QStringLiteral("busy"), false},
                                       {QStringLiteral("challenge"), QStringLiteral("ch-1")},
                                       {QStringLiteral("sent"), true}}));
    EXPECT_EQ(model().password().value(QStringLiteral("sent")), true);
    model().confirmPasswordChange(QStringLiteral("123456"));
    const QVariantList confirm = lastCall(kPasswordConfirm, 1);
    EXPECT_EQ(confirm[0].toULongLong(), token);
    // The caller gives the code alone; the challenge comes from the stored answer.
    EXPECT_EQ(confirm[1].toString(), QStringLiteral("ch-1"));
    EXPECT_EQ(confirm[2].toString(), QStringLiteral("123456"));
    // Confirming starts a new step, so the "sent" mark of the request answer must be gone from the
    // map.
    EXPECT_FALSE(model().password().contains(QStringLiteral("sent")));
}

TEST_F(AccountCommandsTest, LoadingTheShownChatAgainKeepsTheTokenSoItsAnswerStillCounts) {
    model().loadNotifications(QStringLiteral("chat-a"));
    // A repeated load is queued even though the first is unanswered. That is why both have to
    // share a token: with a new one, the first answer would be thrown away.
    model().loadNotifications(QStringLiteral("chat-a"));
    const QVariantList second = lastCall(kNotificationCommand, 2);
    const qulonglong token = log().callsOf(kNotificationCommand).first().arguments[0].toULongLong();
    EXPECT_EQ(second[0].toULongLong(), token);
    EXPECT_EQ(second[2].toString(), QString());  // a read: no mutation id
    ASSERT_TRUE(answerNotifications(token, {{QStringLiteral("chat"), QStringLiteral("chat-a")},
                                            {QStringLiteral("busy"), false},
                                            {QStringLiteral("muted"), true}}));
    EXPECT_EQ(model().notifications().value(QStringLiteral("muted")), true);

    // Another chat starts over: an answer for the first one no longer counts.
    model().loadNotifications(QStringLiteral("chat-b"));
    EXPECT_EQ(model().notifications().value(QStringLiteral("chat")), QStringLiteral("chat-b"));
    // This answer would end "busy" and set "muted" to false. Since chat-b was loaded under another
    // token, the map must still show a load in progress and no mute value.
    ASSERT_TRUE(answerNotifications(token, {{QStringLiteral("muted"), false}, {QStringLiteral("busy"), false}}));
    EXPECT_EQ(model().notifications().value(QStringLiteral("busy")), true);
    EXPECT_FALSE(model().notifications().contains(QStringLiteral("muted")));
}

TEST_F(AccountCommandsTest, AMuteIsWrittenOnlyForTheLoadedChatWithARevisionAndAMutationId) {
    model().loadNotifications(QStringLiteral("chat-a"));
    const qulonglong token = lastCall(kNotificationCommand, 1)[0].toULongLong();
    // Ends the load, so that "busy" cannot be what refuses the requests below.
    ASSERT_TRUE(answerNotifications(token, {{QStringLiteral("busy"), false}, {QStringLiteral("revision"), 3}}));

    struct Refused {
        const char* why;
        QString chat;
        double revision;
        QString mutationId;
    };
    // Each row differs in one field from a request that would be accepted: chat-a, revision 3, id
    // m-1. The value 1e19 lies above the largest signed 64-bit integer, about 9.22e18. Converting
    // it or a NaN to such an integer is undefined in C++, so the check has to precede the
    // conversion.
    const Refused refused[] = {
        {"negative revision", QStringLiteral("chat-a"), -1, QStringLiteral("m-1")},
        {"no mutation id", QStringLiteral("chat-a"), 3, QString()},
        {"revision not a number", QStringLiteral("chat-a"), std::nan(""), QStringLiteral("m-1")},
        {"revision past 64 bits", QStringLiteral("chat-a"), 1e19, QStringLiteral("m-1")},
        {"another chat", QStringLiteral("chat-b"), 3, QStringLiteral("m-1")},
        {"no chat", QString(), 3, QStringLiteral("m-1")},
    };
    for (const Refused& request : refused) {
        model().setMuted(request.chat, true, request.revision, request.mutationId);
        settle();
        // The one call counted here is the load from the start of the test.
        EXPECT_EQ(log().count(kNotificationCommand), 1) << request.why;
        // A refused write must leave "busy" alone, or the dialog would wait for an answer that is
        // never coming.
        EXPECT_EQ(model().notifications().value(QStringLiteral("busy")), false) << request.why;
    }

    // The revision arrives as a double and loses its fraction: 3.7 is sent as 3, where rounding
    // would give 4.
    model().setMuted(QStringLiteral("chat-a"), true, 3.7, QStringLiteral("m-1"));
    const QVariantList write = lastCall(kNotificationCommand, 2);
    EXPECT_EQ(write[0].toULongLong(), token);
    EXPECT_EQ(write[2].toString(), QStringLiteral("m-1"));
    EXPECT_TRUE(write[3].toBool());
    EXPECT_EQ(write[4].toLongLong(), 3);
    // While it runs, nothing more is written.
    model().setMuted(QStringLiteral("chat-a"), false, 4, QStringLiteral("m-2"));
    // Revision 4 and id m-2 are well formed, so the write still running is the reason this one is
    // dropped.
    settle();
    EXPECT_EQ(log().count(kNotificationCommand), 2);

    // With the dialog closed, an empty chat is no chat.
    model().closeNotifications();
    // A plain comparison with the chat of a closed dialog could match an empty argument, so the
    // revision and the id are filled in here and the chat alone is missing.
    model().setMuted(QString(), true, 0, QStringLiteral("m-3"));
    settle();
    EXPECT_EQ(log().count(kNotificationCommand), 2);
}

TEST_F(AccountCommandsTest, AvatarCommandsNeedAnAvatarOrALocalFile) {
    model().removeAvatar();  // the profile has no avatar reference
    model().chooseAvatar(QUrl(QStringLiteral("https://example.test/me.jpg")));
    model().chooseAvatar(QUrl(QStringLiteral("file:")));  // no path: would read as a removal
    // Covers the three refusals above: no avatar to remove, a URL that is not local, and a local
    // URL without a path.
    settle();
    EXPECT_EQ(log().count(kAvatarCommand), 0);
    EXPECT_FALSE(model().avatarBusy());

    AppSnapshot withAvatar;
    // The snapshot carries the root as well, so Home is repeated to keep the model where avatar
    // commands are accepted.
    withAvatar.root = numberIn(AppModel::Root::Home);
    withAvatar.profile.avatar = kit::AvatarReference{QStringLiteral("0b7d2c3e-8f0a-4c1d-9e2f-3a4b5c6d7e8f"), 1,
                                                    QStringLiteral("2026-12-18T10:00:00Z")};
    ASSERT_TRUE(sendSnapshot(withAvatar));
    ASSERT_TRUE(model().hasAvatar());
    model().removeAvatar();
    // "Busy" is set within the call, which is why the choice on the next line is refused even if
    // the worker has not seen the removal yet.
    EXPECT_TRUE(model().avatarBusy());
    model().chooseAvatar(QUrl::fromLocalFile(QStringLiteral("/tmp/me.jpg")));  // busy
    const QVariantList removal = lastCall(kAvatarCommand, 1);
    // A removal is queued as an empty path, so a chosen file must never come through with one.
    EXPECT_EQ(removal[0].toString(), QString());
    // lastCall() returned as soon as one call was there; a second could still be on its way until
    // the queue is served.
    settle();
    EXPECT_EQ(log().count(kAvatarCommand), 1);
}

TEST_F(AccountCommandsTest, DeletingTheAccountNeedsAPasswordAndThenClosesTheProfile) {
    model().openProfile();
    const qulonglong token = lastCall(kProfileCommand, 1)[0].toULongLong();
    model().deleteAccount(QString());
    settle();
    EXPECT_EQ(log().count(QStringLiteral("deleteAccount")), 0);
    // The refused deletion leaves the dialog open and its state in place.
    EXPECT_FALSE(model().profile().isEmpty());

    model().deleteAccount(QStringLiteral("secret"));
    EXPECT_EQ(lastCall(QStringLiteral("deleteAccount"), 1)[0].toString(), QStringLiteral("secret"));
    // The map is emptied by the call itself, without waiting for the worker to answer the
    // deletion.
    EXPECT_TRUE(model().profile().isEmpty());
    // The load answer still on its way belongs to the closed dialog.
    ASSERT_TRUE(answerProfile(token, {{QStringLiteral("busy"), false}, {QStringLiteral("ready"), true}}));
    EXPECT_TRUE(model().profile().isEmpty());
}

TEST_F(AccountCommandsTest, LogoutAndResetCloseTheProfileAndAreAlwaysQueued) {
    // The log keeps the loads of both rounds, so the first round waits for one load and the second
    // for two.
    qsizetype loads = 0;
    // The second round depends on the model still being at Home after logout(): no new root is
    // sent in between, and openProfile() would queue nothing elsewhere.
    for (const QString& slot : {QStringLiteral("logout"), QStringLiteral("resetInstallation")}) {
        model().openProfile();
        const qulonglong token = lastCall(kProfileCommand, ++loads)[0].toULongLong();
        if (slot == QStringLiteral("logout")) {
            model().logout();
        } else {
            model().resetInstallation();
        }
        EXPECT_TRUE(model().profile().isEmpty()) << slot.toStdString();
        EXPECT_TRUE(scripted_.waitForCalls(slot, 1));
        // Answers the load after the dialog was closed; the outdated token must not bring the
        // profile back.
        ASSERT_TRUE(answerProfile(token, {{QStringLiteral("ready"), true}}));
        EXPECT_TRUE(model().profile().isEmpty()) << slot.toStdString();
    }
}

TEST_F(AccountCommandsTest, CacheAndReportRequestsWaitForTheirAnswer) {
    model().measureCache();
    model().clearCache();
    settle();
    ASSERT_EQ(log().count(kCacheCommand), 1);
    // False stands for measuring and true for clearing, so the call that got through is the
    // measurement and the clearing was dropped while it ran.
    EXPECT_FALSE(log().callsOf(kCacheCommand).first().arguments[0].toBool());
    // The answer ends the wait, and the same clearing request is then accepted.
    ASSERT_TRUE(scripted_.send([](ScriptedWorker& worker) { emit worker.cacheMeasured(4096); }));
    EXPECT_EQ(model().cacheBytes(), 4096.0);
    model().clearCache();
    EXPECT_TRUE(lastCall(kCacheCommand, 2)[0].toBool());

    const QStringList evidence{QStringLiteral("message-1")};
    model().sendReport(QStringLiteral("report-1"), QStringLiteral("1001"), 2, QStringLiteral("spam"), evidence);
    // Dropped because report-1 is still unanswered; the logged id below shows which of the two was
    // sent.
    model().sendReport(QStringLiteral("report-2"), QStringLiteral("1001"), 2, QString(), {});
    settle();
    ASSERT_EQ(log().count(kReportCommand), 1);
    const QVariantList report = log().callsOf(kReportCommand).first().arguments;
    EXPECT_EQ(report[1].toString(), QStringLiteral("report-1"));
    EXPECT_EQ(report[3].toInt(), 2);
    EXPECT_EQ(report[5].toStringList(), evidence);
    const qulonglong token = report[0].toULongLong();
    // An empty error text means success and becomes "sent": true.
    ASSERT_TRUE(scripted_.send([token](ScriptedWorker& worker) { emit worker.reportAnswer(token, QString()); }));
    // The whole map is compared, so a key left over from the running state would fail the test
    // too.
    EXPECT_EQ(model().report(), (QVariantMap{{QStringLiteral("busy"), false},
                                             {QStringLiteral("sent"), true},
                                             {QStringLiteral("error"), QString()}}));
}

// Uses its own model instead of the fixture, whose SetUp would move it to Home.
TEST(AccountCommandsAwayFromHome, QueueNothingAndChangeNothing) {
    ScriptedModel scripted;
    AppModel& model = scripted.model();
    ASSERT_TRUE(scripted.sendRoot(AppModel::Root::SignedOut));
    model.openProfile();
    model.openPassword();  // the dialog may open; nothing is sent from it
    model.requestPasswordChange(QStringLiteral("old"), QStringLiteral("new password"));
    model.loadNotifications(QStringLiteral("chat-a"));
    model.sendReport(QStringLiteral("report-1"), QStringLiteral("1001"), 1, QString(), {});
    model.measureCache();
    model.clearCache();
    model.chooseAvatar(QUrl::fromLocalFile(QStringLiteral("/tmp/me.jpg")));
    model.deleteAccount(QStringLiteral("secret"));
    // The update check is accepted in the signed-out root as well, so it can serve as the marker;
    // being queued last, it covers every call above.
    model.checkForUpdates();
    ASSERT_TRUE(scripted.waitForCalls(kCheckForUpdates, 1));
    for (const QString& slot : {kProfileCommand, kPasswordRequest, kNotificationCommand, kReportCommand,
                                kCacheCommand, kAvatarCommand, QStringLiteral("deleteAccount")}) {
        EXPECT_EQ(scripted.log().count(slot), 0) << slot.toStdString();
    }
    // The state maps must be untouched too, since a "busy" set here would never be answered. The
    // password map is left out because its dialog may be open.
    EXPECT_TRUE(model.profile().isEmpty());
    EXPECT_TRUE(model.notifications().isEmpty());
    EXPECT_TRUE(model.report().isEmpty());
    EXPECT_FALSE(model.cacheBusy());
    EXPECT_FALSE(model.avatarBusy());
}

// Plays one update state after another through the same model, so each map must replace what the
// previous state left behind.
TEST(AppModelUpdates, EachStateBecomesTheUpdateMapAndInstallingIsAnnounced) {
    struct Case {
        std::uint32_t kind;
        const char* name;
        bool installing;
    };
    // Kinds 0 and 7 both read as "none". They come last and in a row, so the step from 0 to 7
    // produces an identical map and still has to be announced as a change.
    const Case cases[] = {{1, "fetching", false}, {2, "ready", false}, {3, "installing", true},
                          {0, "none", false},     {7, "none", false}};
    ScriptedModel scripted(true);
    AppModel& model = scripted.model();
    EXPECT_TRUE(model.updatesOffered());
    EXPECT_EQ(model.update().value(QStringLiteral("kind")), QStringLiteral("none"));
    // Both signals write to one list, which therefore records their order as well as their number.
    QStringList seen;
    QObject::connect(&model, &AppModel::updateChanged, [&seen] { seen << QStringLiteral("changed"); });
    QObject::connect(&model, &AppModel::updateInstalling, [&seen] { seen << QStringLiteral("installing"); });
    for (const Case& c : cases) {
        seen.clear();
        kit::UpdateState state;
        state.kind = static_cast<kit::UpdateKind>(c.kind);
        state.version = QStringLiteral("0.2.0");
        // Five and six billion do not fit in 32 bits: a narrowed 5,000,000,000 would come out as
        // 705,032,704.
        state.received = 5'000'000'000;
        state.size = 6'000'000'000;
        state.asking = true;
        // Set for the installing case alone, which shows that "installFailed" follows this field
        // while "failed" stays false.
        state.installFailed = c.installing;
        ASSERT_TRUE(scripted.send([state](ScriptedWorker& worker) { emit worker.updateChanged(state); }));
        const QVariantMap update = model.update();
        EXPECT_EQ(update.value(QStringLiteral("kind")), QString::fromLatin1(c.name)) << c.kind;
        EXPECT_EQ(update.value(QStringLiteral("version")), QStringLiteral("0.2.0"));
        EXPECT_EQ(update.value(QStringLiteral("received")).typeId(), QMetaType::Double);
        EXPECT_EQ(update.value(QStringLiteral("received")).toDouble(), 5e9);
        EXPECT_EQ(update.value(QStringLiteral("size")).toDouble(), 6e9);
        EXPECT_EQ(update.value(QStringLiteral("asking")), true);
        EXPECT_EQ(update.value(QStringLiteral("failed")), false);
        EXPECT_EQ(update.value(QStringLiteral("installFailed")), c.installing);
        // The change comes before the installing signal, so a listener to the latter already finds
        // the new map in place.
        const QStringList announced = c.installing
                                          ? QStringList{QStringLiteral("changed"), QStringLiteral("installing")}
                                          : QStringList{QStringLiteral("changed")};
        EXPECT_EQ(seen, announced) << c.kind;
    }
}

TEST(AppModelHelpers, PasswordBytesCountUtf8AndFreshIdsAreLowerCaseVersion4Uuids) {
    ScriptedModel scripted;
    const AppModel& model = scripted.model();
    const struct {
        QString password;
        // The count is of UTF-8 bytes, not characters: four times é at two bytes gives 8, six
        // Cyrillic letters give 12. The emoji is two UTF-16 units in a QString but 4 bytes here.
        int bytes;
    } passwords[] = {{QString(), 0}, {QStringLiteral("abc"), 3}, {QStringLiteral("éééé"), 8},
                     {QStringLiteral("пароль"), 12}, {QStringLiteral("😀"), 4}};
    for (const auto& p : passwords) EXPECT_EQ(model.passwordBytes(p.password), p.bytes) << p.password.toStdString();

    // The anchors also refuse the braces that QUuid::toString() adds by default, and the character
    // classes refuse upper case.
    static const QRegularExpression uuid4(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    const QString first = model.freshId();
    const QString second = model.freshId();
    EXPECT_TRUE(uuid4.match(first).hasMatch()) << first.toStdString();
    EXPECT_TRUE(uuid4.match(second).hasMatch()) << second.toStdString();
    EXPECT_NE(first, second);
}

}  // namespace
}  // namespace vesk::app::testing
