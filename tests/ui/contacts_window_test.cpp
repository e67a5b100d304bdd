// The contacts tab of the real program under Xvfb against the loopback service: A has B as a
// contact, a request from C and D blocked. A accepts C, blocks B after the question, unblocks D and
// opens the chat with C, with pointer clicks the way a person makes them.
// Screenshots go to build/test-artifacts/ui/ContactsWindowTest.<test>/.
#include "ui/program_fixture.h"

#include "app/model/app_model.h"
#include "app/model/rows_model.h"
#include "kit/catalog/contact_client.h"
#include "kit/catalog/relation_changes.h"
#include "kit/support/contact_pair.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vesk::app::testing {
namespace {

using kit::testing::runUntil;

constexpr int kContactsWindowDeadlineMs = 30000;

class ContactsWindowTest : public PeopleWindowTest {
protected:
    // Hides the fixture's `run` on purpose: these steps name themselves in a failure.
    template <typename T>
    bool run(kit::Task<T> task, T& result, const std::string& step) {
        if (!kit::testing::runTask(task, kContactsWindowDeadlineMs, step) || !task.result()) return false;
        result = *task.result();
        return true;
    }

    // The visible row named `kind` ("requestRow", "contactRow", "blockedRow") of the person with
    // this number, or null. Rows made by views and repeaters are found by the item tree: they have
    // no object parent.
    QQuickItem* rowOf(const char* kind, const QString& number) const {
        return rowIn(item("contactsTab"), QString::fromLatin1(kind), number);
    }
    static QQuickItem* rowIn(QQuickItem* under, const QString& kind, const QString& number) {
        if (under == nullptr || !under->isVisible()) return nullptr;
        if (under->objectName() == kind && under->property("personNumber").toString() == number) return under;
        for (QQuickItem* child : under->childItems()) {
            if (QQuickItem* found = rowIn(child, kind, number)) return found;
        }
        return nullptr;
    }

    static QQuickItem* partOf(QObject* parent, const char* name) {
        return parent ? parent->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
    }


    bool idle() const {
        AppModel* model = program->model();
        return runUntil([model] { return !model->peerBusy(); }, kContactsWindowDeadlineMs, "the people action ends");
    }
};

TEST_F(ContactsWindowTest, AcceptBlockUnblockAndOpenAChat) {
    ASSERT_TRUE(enrolPeople(4));
    const QString annaNumber = anna->profile().userNumber;
    const QString boraNumber = bora->profile().userNumber;
    const QString cyrilNumber = cyril->profile().userNumber;
    const QString danaNumber = dana->profile().userNumber;

    // B is A's contact; C asks A; A blocks D.
    ASSERT_TRUE(kit::testing::makeContacts(endpoints(), client(), *bora, *anna));
    kit::ContactClient cyrilContacts{&endpoints(), client(), &cyril->authentication(), false};
    kit::UserLookupResult found;
    ASSERT_TRUE(run(kit::lookUpUserByNumber(cyrilContacts, annaNumber), found, "C finds A"));
    ASSERT_TRUE(found.user);
    kit::ContactChangeResult asked;
    ASSERT_TRUE(run(kit::addContactByNumber(cyrilContacts, annaNumber, found.user->relationRevision), asked,
                    "C asks A"));
    ASSERT_TRUE(asked.success);
    kit::ContactClient annaContacts{&endpoints(), client(), &anna->authentication(), false};
    kit::ContactChangeResult blocked;
    ASSERT_TRUE(run(kit::setUserBlocked(annaContacts, true, danaNumber), blocked, "A blocks D"));
    ASSERT_TRUE(blocked.success);

    // A signs in on this computer with the password and the recovery key.
    program = makeProgram();
    ASSERT_EQ(program->start(), std::nullopt);
    ASSERT_NE(program->window(), nullptr);
    AppModel* model = program->model();
    ASSERT_TRUE(waitForRoot(*program, numberIn(AppModel::Root::SignedOut)));
    model->login(anna->profile().email, QString::fromLatin1(kit::testing::kEnrolledAccountPassword));
    ASSERT_TRUE(waitForRoot(*program, numberIn(AppModel::Root::RecoveryKey)));
    model->enterRecoveryKey(anna->registrationKey());
    ASSERT_TRUE(waitForRoot(*program, numberIn(AppModel::Root::Home)));
    ASSERT_TRUE(runUntil([this] { return item("homeShell") != nullptr && item("contactsTab") != nullptr; },
                         kContactsWindowDeadlineMs, "the home shell"));
    item("homeShell")->setProperty("tab", 1);

    // The three lists as the service holds them, with C's request answerable.
    ASSERT_TRUE(runUntil(
        [&] {
            return model->contactsKind() == Peer::ListKind::Ready && rowOf("requestRow", cyrilNumber) != nullptr &&
                   rowOf("contactRow", boraNumber) != nullptr && rowOf("blockedRow", danaNumber) != nullptr &&
                   partOf(rowOf("requestRow", cyrilNumber), "acceptRequest")->isEnabled();
        },
        kContactsWindowDeadlineMs, "requests, contacts and blocked people shown"))
        << "kind " << numberIn(model->contactsKind()) << " requests " << model->requests()->total() << " contacts "
        << model->contacts()->total() << " blocked " << model->blocked()->total() << " rows "
        << (rowOf("requestRow", cyrilNumber) != nullptr) << (rowOf("contactRow", boraNumber) != nullptr)
        << (rowOf("blockedRow", danaNumber) != nullptr) << " tab visible " << item("contactsTab")->isVisible()
        << " list " << item("contactsList")->isVisible();
    EXPECT_EQ(rowOf("requestRow", cyrilNumber)->property("personTitle").toString(), QStringLiteral("Cyril"));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("contacts-before")));

    // A accepts C: C moves among the contacts.
    click(partOf(rowOf("requestRow", cyrilNumber), "acceptRequest"), "accept C");
    ASSERT_TRUE(runUntil(
        [&] { return rowOf("requestRow", cyrilNumber) == nullptr && rowOf("contactRow", cyrilNumber) != nullptr; },
        kContactsWindowDeadlineMs, "C among the contacts"));
    ASSERT_TRUE(idle());

    // A blocks B after the question.
    QQuickItem* boraMore = partOf(rowOf("contactRow", boraNumber), "contactMore");
    click(boraMore, "B's more button");
    QQuickItem* blockItem = partOf(boraMore, "contactBlock");
    click(blockItem, "block in B's menu");
    QObject* question = item("contactsTab")->findChild<QObject*>(QStringLiteral("blockQuestion"));
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(runUntil([question] { return question->property("opened").toBool(); }, kContactsWindowDeadlineMs,
                         "the block question"));
    EXPECT_TRUE(question->property("body").toString().contains(QStringLiteral("Bora")));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("block-question")));
    click(partOf(question, "confirmAccept"), "the block question's Block");
    ASSERT_TRUE(runUntil(
        [&] { return rowOf("contactRow", boraNumber) == nullptr && rowOf("blockedRow", boraNumber) != nullptr; },
        kContactsWindowDeadlineMs, "B among the blocked"));
    ASSERT_TRUE(idle());

    // A unblocks D at once.
    click(partOf(rowOf("blockedRow", danaNumber), "unblock"), "unblock D");
    ASSERT_TRUE(
        runUntil([&] { return !model->blocked()->hasKey(danaNumber); }, kContactsWindowDeadlineMs, "D unblocked"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(rowOf("blockedRow", danaNumber), nullptr);
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("contacts-after")));

    // A opens the chat with C from the contacts.
    ASSERT_TRUE(runUntil(
        [&] {
            QQuickItem* row = rowOf("contactRow", cyrilNumber);
            return row != nullptr && row->property("clickable").toBool();
        },
        kContactsWindowDeadlineMs, "C can be written to"));
    const QString cyrilChat = model->contacts()->rowForKey(cyrilNumber).value(QStringLiteral("conversationId")).toString();
    ASSERT_FALSE(cyrilChat.isEmpty());
    click(rowOf("contactRow", cyrilNumber), "C's row");
    ASSERT_TRUE(runUntil([&] { return model->conversation().value(QStringLiteral("chatId")).toString() == cyrilChat; },
                         kContactsWindowDeadlineMs, "the chat with C open"));
    EXPECT_EQ(item("homeShell")->property("tab").toInt(), 0);
    EXPECT_EQ(item("conversationPeerName")->property("text").toString(), QStringLiteral("Cyril"));
    EXPECT_TRUE(saveScreenshot(*program, QStringLiteral("chat-with-c")));
    EXPECT_EQ(qmlWarnings(), 0);
}

}  // namespace
}  // namespace vesk::app::testing
