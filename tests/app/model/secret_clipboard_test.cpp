// The recovery key on the real clipboard, copied through the model: how it is marked, and when it
// is taken off again (the clearing timer, the root leaving RegistrationKey) without touching what
// the person copied since.
#include "app/model/app_model.h"
#include "app/model/secret_clipboard.h"
#include "app/support/scripted_model.h"
#include "kit/support/event_loop.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace vesk::app {
namespace {

using testing::ScriptedModel;

const QString kKey = QStringLiteral("K7QF-2MXD-9RTA-LW4C");
const QString kOther = QStringLiteral("a note of the person's own");
constexpr int kShortClearMs = 40;

QClipboard& clipboard() { return *QGuiApplication::clipboard(); }

AppTimings clearingAfter(int ms) {
    AppTimings timings;
    timings.secretClipboardClearMs = ms;
    return timings;
}

class SecretClipboardTest : public ::testing::Test {
protected:
    void SetUp() override { clipboard().clear(); }
    void TearDown() override { clipboard().clear(); }
};

TEST_F(SecretClipboardTest, TheKeyIsMarkedSecretAndGoesWhenItsTimerEnds) {
    ScriptedModel scripted(false, clearingAfter(kShortClearMs));
    ASSERT_TRUE(scripted.sendRoot(AppModel::Root::RegistrationKey));

    scripted.model().copySecretToClipboard(kKey);
    const QMimeData* content = clipboard().mimeData();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->text(), kKey);
    EXPECT_EQ(content->data(QString::fromLatin1(SecretClipboard::kHintFormat)), QByteArray("secret"));

    EXPECT_TRUE(kit::testing::runUntil([] { return clipboard().text().isEmpty(); }, testing::kModelDeadlineMs,
                                       "the key taken off the clipboard"));
}

TEST_F(SecretClipboardTest, SomethingCopiedAfterTheKeyOutlivesTheTimer) {
    ScriptedModel scripted(false, clearingAfter(kShortClearMs));
    ASSERT_TRUE(scripted.sendRoot(AppModel::Root::RegistrationKey));
    scripted.model().copySecretToClipboard(kKey);
    clipboard().setText(kOther);
    // The clearing timer, started earlier and shorter, fires within this run.
    kit::testing::runFor(kShortClearMs * 5);
    EXPECT_EQ(clipboard().text(), kOther);
}

// Which snapshots take the key off the clipboard: only a root other than RegistrationKey after it.
TEST_F(SecretClipboardTest, LeavingTheKeyPageTakesTheKeyOffUnlessSomethingElseIsThere) {
    struct Case {
        const char* name;
        AppModel::Root next;
        bool copiedOtherText;
        QString expected;
    };
    const Case cases[] = {
        {"to Home", AppModel::Root::Home, false, QString()},
        {"to the sign-in page", AppModel::Root::SignedOut, false, QString()},
        {"to Home after another copy", AppModel::Root::Home, true, kOther},
        {"staying on the key page", AppModel::Root::RegistrationKey, false, kKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedModel scripted;  // the timer keeps its minute: only the root can clear here
        ASSERT_TRUE(scripted.sendRoot(AppModel::Root::RegistrationKey));
        scripted.model().copySecretToClipboard(kKey);
        if (c.copiedOtherText) clipboard().setText(kOther);
        ASSERT_TRUE(scripted.sendRoot(c.next));
        EXPECT_EQ(clipboard().text(), c.expected);
        clipboard().clear();
    }
}

TEST_F(SecretClipboardTest, TheKeyDoesNotOutliveTheModel) {
    {
        ScriptedModel scripted;
        ASSERT_TRUE(scripted.sendRoot(AppModel::Root::RegistrationKey));
        scripted.model().copySecretToClipboard(kKey);
    }
    EXPECT_TRUE(clipboard().text().isEmpty());
    {
        ScriptedModel scripted;
        ASSERT_TRUE(scripted.sendRoot(AppModel::Root::RegistrationKey));
        scripted.model().copySecretToClipboard(kKey);
        clipboard().setText(kOther);
    }
    EXPECT_EQ(clipboard().text(), kOther);
}

}  // namespace
}  // namespace vesk::app
