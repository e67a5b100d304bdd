// Dialog commands the session worker refuses, in the real program under Xvfb against the loopback
// service. The model marks a dialog busy when it sends its command; a worker whose gate closes
// before the command arrives (here: an account deletion with a wrong password, queued just before
// it and taken in the same turn, holds the worker busy) must still answer, or the dialog stays
// busy and cannot be closed.
// Each dialog gets its own refusal: the profile pane is no longer locked, the password dialog
// shows "failed" and its Cancel works, the person card shows that the setting could not be read,
// the report form says the report was not sent; each then closes as the person asks.
// Screenshots go to build/test-artifacts/ui/RefusedDialogsWindowTest.<test>/.
#include "ui/program_fixture.h"

#include "app/model/app_model.h"
#include "ui/app_model_probe.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"

#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSemaphore>
#include <QTest>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace vesk::app::testing {
namespace {

using kit::testing::runUntil;

constexpr int kRefusedDialogsDeadlineMs = 30000;

class RefusedDialogsWindowTest : public PeopleWindowTest {
protected:
    QObject* object(const char* name) const {
        return program->window()->findChild<QObject*>(QString::fromLatin1(name));
    }
    QVariant read(const char* name, const char* property) const {
        QObject* found = object(name);
        return found ? found->property(property) : QVariant();
    }
    bool waitFor(const std::function<bool()>& done, const std::string& what) const {
        return runUntil(done, kRefusedDialogsDeadlineMs, what);
    }
    void invoke(const char* name, const char* method) const {
        QObject* found = object(name);
        ASSERT_NE(found, nullptr) << name;
        QMetaObject::invokeMethod(found, method);
    }

    // Runs `command` (which sends one dialog command) right behind a deletion with a wrong password,
    // so the worker is busy with the deletion when the command reaches it; true once the deletion
    // has been answered and the worker is idle again. The worker is held until both are queued and
    // then takes them in one turn: the loopback service can answer the deletion before a loaded
    // interface thread has sent the command, which would then find the worker idle.
    bool refusedWhileTheWorkerIsBusy(const std::function<void()>& command, const std::string& what) {
        AppModel* model = program->model();
        bool sawBusy = false;
        const QMetaObject::Connection watching =
            QObject::connect(model, &AppModel::changed, model, [model, &sawBusy] { sawBusy = sawBusy || model->busy(); });
        // Shared with the queued call, which may outlive this frame when the worker never gets to it.
        const auto bothQueued = std::make_shared<QSemaphore>();
        QMetaObject::invokeMethod(
            AppModelProbe::worker(*model), [bothQueued] { bothQueued->acquire(); }, Qt::QueuedConnection);
        model->deleteAccount(QStringLiteral("not the password"));
        command();
        bothQueued->release();
        const bool answered = waitFor([model, &sawBusy] { return sawBusy && !model->busy(); },
                                      what + ": the deletion answered");
        QObject::disconnect(watching);
        return answered;
    }

    void pressEscape() { QTest::keyClick(program->window(), Qt::Key_Escape); }
};

TEST_F(RefusedDialogsWindowTest, EveryRefusedDialogCommandIsAnsweredAndItsDialogCloses) {
    ASSERT_TRUE(enrolPeople(2));
    const QString chatId = chatBetween(*anna, *bora);
    ASSERT_FALSE(chatId.isEmpty());
    ASSERT_TRUE(signIn(*anna));
    AppModel* model = program->model();
    ASSERT_TRUE(waitFor([this] { return object("homeShell") != nullptr; }, "the home shell"));
    QObject* shell = object("homeShell");

    // The profile pane: its load is refused, so the settings are not locked and close.
    ASSERT_TRUE(refusedWhileTheWorkerIsBusy(
        [shell] { QMetaObject::invokeMethod(shell, "openSettings", Q_ARG(QVariant, QVariant(QStringLiteral("profile")))); },
        "the profile"));
    ASSERT_TRUE(waitFor([this] { return read("settingsDialog", "opened").toBool(); }, "the settings"));
    EXPECT_EQ(model->profile().value(QStringLiteral("error")).toString(), QStringLiteral("unavailable"));
    EXPECT_FALSE(read("profilePane", "busy").toBool());
    EXPECT_TRUE(read("settingsClose", "enabled").toBool());
    EXPECT_TRUE(photograph(QStringLiteral("profile-refused")));
    invoke("settingsClose", "clicked");
    ASSERT_TRUE(waitFor([this] { return !read("settingsDialog", "visible").toBool(); }, "the settings closed"));

    // The password dialog: the request is refused with "failed"; Escape closes it.
    QMetaObject::invokeMethod(shell, "openSettings", Q_ARG(QVariant, QVariant(QStringLiteral("account"))));
    ASSERT_TRUE(waitFor([this] { return read("accountPane", "visible").toBool(); }, "the account part"));
    invoke("openPassword", "clicked");
    ASSERT_TRUE(waitFor([this] { return read("passwordDialog", "opened").toBool(); }, "the password dialog"));
    const QString fresh = QStringLiteral("a new password 2");
    object("passwordCurrent")->setProperty("text", QString::fromLatin1(kit::testing::kEnrolledAccountPassword));
    object("passwordNew")->setProperty("text", fresh);
    object("passwordRepeat")->setProperty("text", fresh);
    ASSERT_TRUE(refusedWhileTheWorkerIsBusy([this] { invoke("passwordSubmit", "clicked"); }, "the password"));
    ASSERT_TRUE(waitFor([this] { return !read("passwordDialog", "busy").toBool(); }, "the password dialog idle"));
    EXPECT_EQ(model->password().value(QStringLiteral("error")).toString(), QStringLiteral("failed"));
    EXPECT_TRUE(photograph(QStringLiteral("password-refused")));
    pressEscape();
    ASSERT_TRUE(waitFor([this] { return !read("passwordDialog", "visible").toBool(); }, "the password dialog closed"));
    invoke("settingsDialog", "close");
    ASSERT_TRUE(waitFor([this] { return !read("settingsDialog", "visible").toBool(); }, "the settings closed again"));

    // The person card: reading the chat's setting is refused; the card says so and closes.
    model->openConversation(chatId, QStringLiteral("Bora"), bora->profile().userNumber);
    ASSERT_TRUE(waitFor([this] { return program->model()->conversation().value(QStringLiteral("ready")).toBool(); },
                        "the chat open"));
    ASSERT_TRUE(refusedWhileTheWorkerIsBusy([this] { invoke("peerDialog", "open"); }, "the person card"));
    ASSERT_TRUE(waitFor([model] { return !model->notifications().value(QStringLiteral("busy")).toBool(); },
                        "the setting's answer"));
    EXPECT_EQ(model->notifications().value(QStringLiteral("failure")).toString(), QStringLiteral("unanswered"));
    EXPECT_TRUE(read("peerRetry", "visible").toBool());
    EXPECT_TRUE(photograph(QStringLiteral("card-refused")));
    pressEscape();
    ASSERT_TRUE(waitFor([this] { return !read("peerDialog", "visible").toBool(); }, "the card closed"));

    // The report form: sending is refused with "generic"; Escape closes it.
    QObject* report = object("messageReport");
    ASSERT_NE(report, nullptr);
    QMetaObject::invokeMethod(report, "ask", Q_ARG(QVariant, QVariant(QStringLiteral("Bora"))),
                              Q_ARG(QVariant, QVariant(bora->profile().userNumber)), Q_ARG(QVariant, QVariantList{}));
    ASSERT_TRUE(waitFor([report] { return report->property("opened").toBool(); }, "the report form"));
    report->setProperty("reason", 0);
    QObject* send = report->findChild<QObject*>(QStringLiteral("reportSend"));
    ASSERT_NE(send, nullptr);
    ASSERT_TRUE(refusedWhileTheWorkerIsBusy([send] { QMetaObject::invokeMethod(send, "clicked"); }, "the report"));
    ASSERT_TRUE(waitFor([report] { return !report->property("busy").toBool(); }, "the report's answer"));
    EXPECT_EQ(model->report().value(QStringLiteral("error")).toString(), QStringLiteral("generic"));
    EXPECT_TRUE(photograph(QStringLiteral("report-refused")));
    pressEscape();
    ASSERT_TRUE(waitFor([report] { return !report->property("visible").toBool(); }, "the report form closed"));
    EXPECT_EQ(numberIn(model->root()), numberIn(AppModel::Root::Home));
    EXPECT_EQ(qmlWarnings(), 0);
}

}  // namespace
}  // namespace vesk::app::testing
