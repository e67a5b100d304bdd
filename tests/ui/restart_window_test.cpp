// Quit and start again, in the real program under Xvfb: the loopback service runs with a state
// file (as scripts/run starts it), A signs in and writes to B; then the program quits and the
// service stops, and both start again, the service from its state file (on a new port with a new
// certificate) and the program on the same data folder. A is signed in at once, the session
// connects, the chat with the text is there, and B's section letter on the contacts tab has its
// own row above B.
// Screenshots go to build/test-artifacts/ui/RestartWindowTest.<test>/.
#include "ui/program_fixture.h"

#include "app/model/app_model.h"
#include "app/model/peer.h"
#include "app/model/rows_model.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/network_client.h"
#include "kit/support/contact_pair.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"
#include "kit/support/live_service.h"
#include "runtime/support/temp_database.h"

#include <QQuickItem>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::app::testing {
namespace {

using kit::testing::runUntil;

constexpr int kRestartWindowDeadlineMs = 30000;

class RestartWindowTest : public SignedInWindowTest {
protected:
    void TearDown() override {
        program.reset();
        own_.reset();
        SignedInWindowTest::TearDown();
    }

    // Starts the test's own service on the state file (it sets the seam variables for the
    // programs started after it); false with a failure otherwise.
    bool startOwnService() {
        own_.reset();
        own_ = std::make_unique<kit::testing::LiveService>(
            QStringList{QStringLiteral("--state-file"), QString::fromStdString((state_.path() / "service-state").string())});
        if (!own_->started()) {
            ADD_FAILURE() << own_->error().toStdString();
            return false;
        }
        return true;
    }

    bool chatListed(const QString& chatId) const { return program->model()->chats()->hasKey(chatId); }

    runtime::testing::TempFolder state_;
    std::unique_ptr<kit::testing::LiveService> own_;
};

TEST_F(RestartWindowTest, QuitAndStartAgainKeepsTheAccountTheChatAndTheConnection) {
    ASSERT_TRUE(startOwnService());
    kit::ApiEndpointsParse parsed = kit::apiEndpointsFromEnvironment();
    ASSERT_TRUE(parsed.endpoints) << parsed.error.toStdString();
    kit::ApiEndpoints endpoints = *parsed.endpoints;
    kit::NetworkClientCreation created = kit::createNetworkClient();
    ASSERT_TRUE(created.client) << created.error.toStdString();
    auto anna = kit::testing::EnrolledAccount::create(endpoints, created.client.get(), uniqueEmail(),
                                                      QStringLiteral("Anna"));
    auto bora = kit::testing::EnrolledAccount::create(endpoints, created.client.get(), uniqueEmail(),
                                                      QStringLiteral("Bora"));
    ASSERT_TRUE(anna && bora);
    ASSERT_TRUE(kit::testing::makeContacts(endpoints, created.client.get(), *bora, *anna));

    ASSERT_TRUE(signIn(*anna));
    AppModel* model = program->model();
    ASSERT_TRUE(runUntil([model] { return model->chats()->count() == 1; }, kRestartWindowDeadlineMs, "the chat listed"));
    const QString chatId = model->chats()->row(0).value(QStringLiteral("conversationId")).toString();
    ASSERT_FALSE(chatId.isEmpty());
    model->openConversation(chatId, QStringLiteral("Bora"), bora->profile().userNumber);
    ASSERT_TRUE(runUntil(
        [model] {
            const QVariantMap chat = model->conversation();
            return chat.value(QStringLiteral("ready")).toBool() && chat.value(QStringLiteral("allowed")).toBool();
        },
        kRestartWindowDeadlineMs, "the chat open and writable"));
    const QString text = QStringLiteral("Written before the restart");
    model->conversationCommand(QStringLiteral("draft"), QString(), text);
    model->conversationCommand(QStringLiteral("submit"));
    ASSERT_TRUE(runUntil([&] { return !messageWith(QStringLiteral("body"), text).value(QStringLiteral("messageId")).toString().isEmpty(); },
                         kRestartWindowDeadlineMs, "the text accepted by the service"));

    // Quit, stop the service, start both again. The accounts stay: while they live, the process's
    // protection key (XDG_CONFIG_HOME) is the one this data folder was written under.
    program.reset();
    ASSERT_TRUE(startOwnService());
    program = makeProgram();
    ASSERT_EQ(program->start(), std::nullopt);
    model = program->model();
    ASSERT_TRUE(waitForRoot(*program, numberIn(AppModel::Root::Home)))
        << "root " << numberIn(model->root()) << ", message " << numberIn(model->message());
    ASSERT_TRUE(runUntil([model] { return model->connection() == AppModel::Connection::Connected; },
                         kRestartWindowDeadlineMs, "the session connected"));
    ASSERT_TRUE(runUntil([&] { return chatListed(chatId); }, kRestartWindowDeadlineMs, "the chat listed again"));
    model->openConversation(chatId, QStringLiteral("Bora"), model->chats()->rowForKey(chatId).value(QStringLiteral("userNumber")).toString());
    ASSERT_TRUE(runUntil([&] { return !messageWith(QStringLiteral("body"), text).isEmpty(); }, kRestartWindowDeadlineMs,
                         "the text there again"));
    EXPECT_TRUE(photograph(QStringLiteral("after-the-restart")));

    // The contacts arrived while the chats showed; on the contacts tab B's section letter has a
    // row of its own above B, not over B's avatar.
    ASSERT_TRUE(runUntil([model] { return model->contactsKind() == Peer::ListKind::Ready && model->contacts()->count() == 1; },
                         kRestartWindowDeadlineMs, "the contacts listed again"));
    item("homeShell")->setProperty("tab", 1);
    QQuickItem* caption = nullptr;
    QQuickItem* first = nullptr;
    ASSERT_TRUE(runUntil(
        [&] {
            QQuickItem* list = item("contactsList");
            if (list == nullptr || !list->isVisible()) return false;
            const auto* content = list->property("contentItem").value<QQuickItem*>();
            if (content == nullptr) return false;
            for (QQuickItem* child : content->childItems()) {
                if (child->objectName() == QLatin1String("contactSection") && child->isVisible()) caption = child;
                if (child->objectName() == QLatin1String("contactRow") && child->isVisible()) first = child;
            }
            return caption != nullptr && first != nullptr;
        },
        kRestartWindowDeadlineMs, "B's row under its letter"));
    ASSERT_TRUE(photograph(QStringLiteral("contacts-after-the-restart")));
    const QRectF captionBox = caption->mapRectToScene(caption->boundingRect());
    const QRectF rowBox = first->mapRectToScene(first->boundingRect());
    EXPECT_FALSE(captionBox.intersects(rowBox)) << "letter " << captionBox.y() << "+" << captionBox.height() << ", row "
                                                << rowBox.y() << "+" << rowBox.height();
    EXPECT_EQ(captionBox.bottom(), rowBox.top());
    EXPECT_EQ(qmlWarnings(), 0);
}

}  // namespace
}  // namespace vesk::app::testing
