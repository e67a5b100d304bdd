// The settings commands of a signed-in worker against the loopback service: the profile loaded,
// changed and read back; the own picture uploaded (another person then downloads it under its
// reference) and removed; the password changed with the mailed code (a wrong code refused first),
// after which only the new password signs in; and the update check finding the feed's build.
#include "app/session_worker/worker_fixture.h"

#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"
#include "kit/updates/update_source.h"

#include "runtime/support/temp_database.h"

#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

using testing::WorkerRun;
using Root = AppModel::Root;
using Message = AppModel::Message;

// This bounds each single wait, not a whole test; a test with several steps can take a multiple of
// it.
constexpr int kLiveSettingsCommandDeadlineMs = 30000;
const QString kEnrolledPassword = QString::fromLatin1(testing::kLivePassword);

// Counting with "at least" keeps a wait from missing its moment when several signals arrive
// together. The result is false once the deadline has passed.
bool waitForCount(WorkerRun& run, const char* signal, int count) {
    return kit::testing::runUntil([&] { return run.seen().count(signal) >= count; }, kLiveSettingsCommandDeadlineMs,
                                  signal);
}

// The step helpers share one pattern: note how often the signal has come, post the command, wait
// for two more signals and return the second. The first reports the command as under way, the
// second is its outcome. Steps must therefore run one at a time, or their signals would be counted
// for each other.
class SettingsLiveTest : public testing::LiveWorkerTest {
protected:
    void TearDown() override {
        // This runs after a failed test too, so a build offered by the update test does not stay
        // on offer for the tests that follow.
        EXPECT_TRUE(offerUpdate(false));
        LiveWorkerTest::TearDown();
    }

    // A worker on the folder of a freshly enrolled account, at Home.
    std::unique_ptr<WorkerRun> atHome() {
        const std::optional<kit::AuthenticatedProfile> account = enrolInFolder();
        // A failed enrolment gives a null run, which is why each caller asserts the run before
        // using it.
        if (!account) return nullptr;
        account_ = *account;
        auto run = std::make_unique<WorkerRun>(inputsFromEnvironment());
        run->post([](SessionWorker& worker) { worker.start(); });
        // The freshly enrolled account opens on the recovery key's page. The confirmation is
        // refused anywhere else, so it must not be posted before this page is shown.
        EXPECT_TRUE(run->seen().waitForPage(Root::RegistrationKey, Message::None, kLiveSettingsCommandDeadlineMs));
        run->post([](SessionWorker& worker) { worker.confirmRegistrationKeySaved(); });
        // These are expectations rather than assertions because an assertion cannot leave a
        // function that returns a value. The run is returned even when a page never came.
        EXPECT_TRUE(run->seen().waitForPage(Root::Home, Message::None, kLiveSettingsCommandDeadlineMs));
        return run;
    }

    // Runs the editor command and waits for its final answer.
    static QVariantMap profileStep(WorkerRun& run, qulonglong editor, bool save, const QVariantMap& fields = {}) {
        const int before = run.seen().count("profileChanged");
        run.post([=](SessionWorker& worker) { worker.profileCommand(editor, save, fields); });
        // With 3 signals seen before, the wait ends at 5 and the outcome is the entry at index 4,
        // which is before + 1. After a timeout the lookup gives an empty map, so the caller's
        // checks fail without a crash.
        EXPECT_TRUE(waitForCount(run, "profileChanged", before + 2));
        return run.seen().spy("profileChanged").value(before + 1).value(1).toMap();
    }

    // An empty path removes the picture. The whole argument list is returned, as this signal
    // carries no editor number to strip.
    static QVariantList avatarStep(WorkerRun& run, const QString& path) {
        const int before = run.seen().count("avatarChange");
        run.post([path](SessionWorker& worker) { worker.avatarCommand(path); });
        EXPECT_TRUE(waitForCount(run, "avatarChange", before + 2));
        return run.seen().spy("avatarChange").value(before + 1);
    }

    // The command is passed in because requesting and confirming a change are different slots that
    // answer through the same signal.
    static QVariantMap passwordStep(WorkerRun& run, const std::function<void(SessionWorker&)>& command) {
        const int before = run.seen().count("passwordChange");
        run.post(command);
        EXPECT_TRUE(waitForCount(run, "passwordChange", before + 2));
        return run.seen().spy("passwordChange").value(before + 1).value(1).toMap();
    }

    // The picture another person downloads for the signed-in account: its status and "ETag".
    std::pair<int, QByteArray> pictureSeenBy(const QString& token) {
        const std::optional<kit::HttpAnswer> answer =
            call("GET", QStringLiteral("v1/users/by-number/%1/avatar").arg(account_.userNumber), std::nullopt, token);
        // Status 0 stands for no answer at all and cannot equal a status the service sends.
        if (!answer) return {0, {}};
        return {answer->status, answer->header("ETag")};
    }

    // Asks the service directly instead of the worker, so the worker's own session plays no part
    // in the result.
    int signInStatus(const QString& password) {
        const std::optional<kit::HttpAnswer> answer =
            call("POST", QStringLiteral("v1/auth/login"), QJsonObject{{"login", account_.email}, {"password", password}});
        return answer ? answer->status : 0;
    }

    kit::AuthenticatedProfile account_;
};

TEST_F(SettingsLiveTest, TheProfileIsChangedAndReadBack) {
    const std::unique_ptr<WorkerRun> run = atHome();
    ASSERT_TRUE(run);

    const QVariantMap loaded = profileStep(*run, 1, false);
    EXPECT_EQ(loaded.value("error").toString(), QString());
    EXPECT_TRUE(loaded.value("ready").toBool());
    EXPECT_EQ(loaded.value("fields").toMap().value("displayName").toString(), account_.displayName);

    // The values are chosen to be changed on the way: the name has spaces around it, the website
    // has no scheme and the biography is empty.
    const QVariantMap fields{{"fullName", " Ada Lovelace "}, {"bio", ""}, {"website", "example.org"}, {"birthDate", "1990-12-10"}};
    const QVariantMap saved = profileStep(*run, 1, true, fields);
    EXPECT_EQ(saved.value("error").toString(), QString());
    EXPECT_TRUE(saved.value("ready").toBool());

    const QVariantMap again = profileStep(*run, 2, false).value("fields").toMap();
    EXPECT_EQ(again.value("fullName").toString(), "Ada Lovelace");
    EXPECT_EQ(again.value("website").toString(), "https://example.org");
    EXPECT_EQ(again.value("birthDate").toString(), "1990-12-10");
    // A cleared field may come back as null or as an empty text; both count as empty.
    EXPECT_TRUE(again.value("bio").isNull() || again.value("bio").toString().isEmpty());
}

TEST_F(SettingsLiveTest, TheOwnPictureIsSetSeenByOthersAndRemoved) {
    const std::unique_ptr<WorkerRun> run = atHome();
    ASSERT_TRUE(run);
    const vesk::runtime::testing::TempFolder files;
    const QString path = QString::fromStdString(files.path().string()) + QStringLiteral("/me.png");
    QImage image(80, 60, QImage::Format_ARGB32);
    image.fill(QColor(200, 40, 90, 180));
    ASSERT_TRUE(image.save(path, "PNG"));

    EXPECT_EQ(avatarStep(*run, path), (QVariantList{false, QString()}));
    // Read without a further wait, so the worker has to publish the snapshot with the new
    // reference before it emits the final picture signal.
    const std::optional<kit::AvatarReference> set = run->seen().lastSnapshot().profile.avatar;
    ASSERT_TRUE(set);

    // Another person downloads it under the reference the worker recorded. Made only now, while
    // the worker writes nothing, because it points the process at its own protection key.
    QString otherToken;
    {
        const std::unique_ptr<kit::testing::EnrolledAccount> other =
            kit::testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Bea"));
        ASSERT_TRUE(other);
        // The token is all that is needed later, so the other account's object may go at the end
        // of this block.
        otherToken = other->token();
    }
    const std::pair<int, QByteArray> seen = pictureSeenBy(otherToken);
    EXPECT_EQ(seen.first, 200);
    // The tag is the picture's id and revision joined by a colon, inside quotes: id abc at
    // revision 2 gives "abc:2". A match proves that the worker recorded the same picture the
    // service hands out.
    EXPECT_EQ(seen.second, "\"" + set->avatarId.toLatin1() + ":" + QByteArray::number(set->avatarRevision) + "\"");

    EXPECT_EQ(avatarStep(*run, QString()), (QVariantList{false, QString()}));
    EXPECT_FALSE(run->seen().lastSnapshot().profile.avatar);
    // Asking as the other person shows that the picture is gone from the service too, not just
    // from the worker's snapshot.
    EXPECT_EQ(pictureSeenBy(otherToken).first, 404);
}

TEST_F(SettingsLiveTest, ThePasswordChangesWithTheMailedCode) {
    const std::unique_ptr<WorkerRun> run = atHome();
    ASSERT_TRUE(run);
    const QString fresh = QStringLiteral("fresh live password 2");

    const QVariantMap sent = passwordStep(*run, [fresh](SessionWorker& worker) {
        worker.requestPasswordChange(1, kEnrolledPassword, fresh, QStringLiteral("en-GB"));
    });
    EXPECT_TRUE(sent.value("sent").toBool());
    const QString challenge = sent.value("challenge").toString();
    const std::optional<QJsonObject> mail = lastMail(account_.email);
    ASSERT_TRUE(mail);
    // Ties the mail to this request, so the code read from it belongs to the challenge confirmed
    // below.
    EXPECT_EQ(mail->value("challengeId").toString(), challenge);
    const QString code = mail->value("code").toString();

    // Always six digits that differ from the mailed code: 000000, unless that is the code itself,
    // and then 000001.
    const QString wrong = code == QLatin1String("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
    const QVariantMap refused = passwordStep(
        *run, [challenge, wrong](SessionWorker& worker) { worker.confirmPasswordChange(1, challenge, wrong); });
    // Comparing the whole map also shows that no "changed" entry is present. The refusal leaves
    // the challenge usable, as the next step confirms it again with the right code.
    EXPECT_EQ(refused, (QVariantMap{{"busy", false}, {"error", "wrongCode"}}));

    const QVariantMap changed = passwordStep(
        *run, [challenge, code](SessionWorker& worker) { worker.confirmPasswordChange(1, challenge, code); });
    EXPECT_EQ(changed, (QVariantMap{{"busy", false}, {"changed", true}}));
    EXPECT_EQ(signInStatus(fresh), 200);
    EXPECT_EQ(signInStatus(kEnrolledPassword), 401);
    // The worker stays signed in across its own password change.
    EXPECT_TRUE(run->seen().lastSnapshot().is(Root::Home));
}

TEST_F(SettingsLiveTest, TheUpdateCheckFindsTheFeedsBuild) {
    testing::WorkerInputs inputs = inputsFromEnvironment();
    const kit::UpdateSourceParse source = kit::updateSourceFromEnvironment();
    ASSERT_TRUE(source.source) << source.error.toStdString();
    inputs.updateSource = source.source;
    WorkerRun run(std::move(inputs));
    // The build has to be on offer before the start, because the update checker runs its first
    // check at once.
    ASSERT_TRUE(offerUpdate(true));
    // Nothing here may start the feed's installer.
    run.onWorker([](SessionWorker& worker) {
        SessionWorkerProbe::setInstallerLauncher(worker, [](const kit::VerifiedInstaller&) { return false; });
    });
    run.post([](SessionWorker& worker) { worker.start(); });
    ASSERT_TRUE(kit::testing::runUntil(
        [&run] {
            const QSignalSpy& spy = run.seen().spy("updateChanged");
            // Earlier states pass through the same signal, so the latest one is examined each
            // time. The emptiness check comes first because an empty list has no last entry.
            return !spy.isEmpty() && qvariant_cast<kit::UpdateState>(spy.last().at(0)).kind == kit::UpdateKind::Ready;
        },
        kLiveSettingsCommandDeadlineMs, "the update is ready"));
    const kit::UpdateState ready = qvariant_cast<kit::UpdateState>(run.seen().spy("updateChanged").last().at(0));
    EXPECT_EQ(ready.version, "1.0.3");
    EXPECT_GT(ready.size, 0);
    // Ready means fully downloaded, not merely found: every byte of the announced size has
    // arrived.
    EXPECT_EQ(ready.received, ready.size);
}

}  // namespace
}  // namespace vesk::app
