// The inbox drain against the loopback service: A and B become contacts; A's outbox pass sends a
// text; B drains its inbox over its own connection, resolves A's trust with one capability lookup
// of A's key generation, stores the message and acknowledges it, and the service tells A that it
// was delivered; A drains its own copy and acknowledges it.
//
// Each account's runtime reads its own protection key at every call: A's key is the process's
// (A was made last); B's runtime is used only while XDG_CONFIG_HOME points at B's key, and A's
// runtime makes no call meanwhile (A's connection is closed during B's part).
#include "kit/account_sync/account_inbox_drain.h"
#include "kit/account_sync/outbox_dispatch.h"
#include "kit/json/json_document.h"
#include "kit/network/net_log.h"
#include "kit/runtime/account_status.h"
#include "kit/support/contact_pair.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"
#include "kit/support/live_fixture.h"
#include "kit/websocket/websocket.h"

#include "platform_test_support.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QUuid>

#include <memory>

namespace vesk::kit {
namespace {

constexpr int kLiveInboxDeadlineMs = 30000;

// Captures the network log's lines of the test's life.
QStringList* capturedInboxLines = nullptr;
void captureInboxNetLog(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (capturedInboxLines != nullptr && context.category != nullptr && QByteArray(context.category) == "vesk.net") {
        capturedInboxLines->append(message);
    }
}

// One connected WebSocket of an account, with the events it delivered.
struct Connection {
    Connection(Runtime& runtime, RuntimeGeneration generation, testing::EnrolledAccount& account, NetworkClient* client,
               const ApiEndpoints& endpoints)
        : socket(runtime, generation, account.profile().userId, account.deviceId(), account.authentication(), 2,
                 WebSocketTimings{}, {}, client->tlsConfigurationFor(endpointPath(endpoints, QStringLiteral("v1/ws")))) {
        socket.setEventHandler([this](const WebSocketEvent& event) { events.append(event); });
    }

    bool connect(const ApiEndpoints& endpoints) {
        Task<void> attempt = socket.connectSocket(endpointPath(endpoints, QStringLiteral("v1/ws")), true);
        return testing::runTask(attempt, kLiveInboxDeadlineMs, "connect") && !attempt.exception() &&
               socket.state().kind == WebSocketStateKind::Ready;
    }

    // The payload object of the first delivered event of `type`, or none.
    std::optional<QJsonObject> event(const char* type) const {
        for (const WebSocketEvent& delivered : events) {
            if (delivered.type == QLatin1String(type)) {
                return parseJsonObject(delivered.payload)
                    .value_or(QJsonObject())
                    .value(QLatin1String("payload"))
                    .toObject();
            }
        }
        return std::nullopt;
    }

    WebSocket socket;
    QList<WebSocketEvent> events;
};

class AccountInboxLiveTest : public testing::LiveServiceTest {
protected:
    AccountInboxLiveTest() {
        capturedInboxLines = &logLines;
        previousHandler_ = qInstallMessageHandler(captureInboxNetLog);
    }
    ~AccountInboxLiveTest() override {
        qInstallMessageHandler(previousHandler_);
        capturedInboxLines = nullptr;
    }

    template <typename T>
    std::optional<T> run(Task<T> task, const char* step) {
        if (!testing::runTask(task, kLiveInboxDeadlineMs, step) || task.exception() || !task.result()) {
            ADD_FAILURE() << step << " did not end with a value";
            return std::nullopt;
        }
        return *task.result();
    }

    // A full pass from 0 every time: these inboxes stay far below the drain's overall page cap.
    std::optional<AccountInboxDrainOutcome> drain(Runtime& runtime, RuntimeGeneration generation, WebSocket& socket) {
        AccountInboxFetchResume fromZero;
        return run(drainAccountInbox(runtime, socket, generation, KeyLookupContext{&endpoints(), client()}, fromZero,
                                     64, 64, 32),
                   "the drain");
    }

    // The lookups of a chat's account capability by key generation ("generation=%1") the service
    // received so far.
    int generationLookups(const QString& chatId) {
        const std::optional<HttpAnswer> answer = control("GET", QStringLiteral("received"));
        if (!answer || answer->status != 200) return -1;
        const QString path = QStringLiteral("/v1/chats/%1/account-capability").arg(chatId);
        int count = 0;
        const QJsonArray items =
            parseJsonObject(answer->body).value_or(QJsonObject()).value(QLatin1String("items")).toArray();
        for (const QJsonValue& item : items) {
            const QJsonObject request = item.toObject();
            if (request.value(QLatin1String("path")).toString() == path &&
                request.value(QLatin1String("query")).toString().startsWith(QLatin1String("generation="))) {
                ++count;
            }
        }
        return count;
    }

    QStringList logLines;

private:
    QtMessageHandler previousHandler_ = nullptr;
};

TEST_F(AccountInboxLiveTest, BDrainsATextOfANewSenderAndADrainsItsOwnCopy) {
    const std::unique_ptr<testing::EnrolledAccount> bob =
        testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Bob"));
    ASSERT_TRUE(bob);
    const std::unique_ptr<testing::EnrolledAccount> alice =
        testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Alice"));
    ASSERT_TRUE(alice);

    // A asks B, B approves: their chat exists and both may send.
    ASSERT_TRUE(testing::makeContacts(endpoints(), client(), *alice, *bob));

    RuntimeGeneration aliceGeneration;
    std::unique_ptr<Runtime> aliceRuntime = alice->openRuntime(aliceGeneration);
    ASSERT_TRUE(aliceRuntime);
    QString chatId;
    QString messageId;
    {
        // A's connection stores the chat's decision, then A's outbox pass sends the text.
        Connection aliceConnection(*aliceRuntime, aliceGeneration, *alice, client(), endpoints());
        ASSERT_TRUE(aliceConnection.connect(endpoints()));
        ASSERT_TRUE(testing::runUntil([&] { return aliceConnection.event("chat.message_send_decision").has_value(); },
                                      kLiveInboxDeadlineMs, "A's decision"));
        chatId = aliceConnection.event("chat.message_send_decision")->value(QLatin1String("chatId")).toString();
        const RuntimeResult<DirectRelationDecisionRead> decision =
            aliceRuntime->readDirectRelationDecision(chatId, aliceGeneration);
        ASSERT_TRUE(decision.value);

        OutboundIntent intent;
        intent.clientMessageId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        intent.chatId = chatId;
        intent.senderUserId = alice->profile().userId;
        intent.senderNumber = alice->profile().userNumber;
        intent.senderDeviceId = alice->deviceId();
        intent.recipientNumber = bob->profile().userNumber;
        intent.text = QStringLiteral("hello from A");
        intent.relationRevision = static_cast<std::uint64_t>(decision.value->relationRevision);
        const RuntimeResult<AccountOutboundAnswer> created =
            aliceRuntime->runAccountOutbound(AccountOutboundRequest::create(intent), aliceGeneration);
        ASSERT_TRUE(created.value && created.value->row);
        ASSERT_TRUE(run(dispatchAccountOutbox(*aliceRuntime, aliceConnection.socket, aliceGeneration,
                                              KeyLookupContext{&endpoints(), client()}, 64, 32),
                        "A's outbox pass"));
        ASSERT_FALSE(aliceRuntime->pendingAccountOutbound(aliceGeneration)) << "the text was acknowledged";
    }

    {
        // B's part, under B's protection key.
        windows_platform::testing::ScopedEnvironment bobsKey("XDG_CONFIG_HOME", bob->configHome().c_str());
        RuntimeGeneration bobGeneration;
        std::unique_ptr<Runtime> bobRuntime = bob->openRuntime(bobGeneration);
        ASSERT_TRUE(bobRuntime);
        {
            Connection bobConnection(*bobRuntime, bobGeneration, *bob, client(), endpoints());
            ASSERT_TRUE(bobConnection.connect(endpoints()));
            const std::optional<AccountInboxDrainOutcome> drained =
                drain(*bobRuntime, bobGeneration, bobConnection.socket);
            ASSERT_TRUE(drained);
            EXPECT_FALSE(drained->keyLookupDeferred);
            EXPECT_EQ(generationLookups(chatId), 1) << "one lookup resolves A's trust";
            EXPECT_TRUE(logLines.contains(QStringLiteral("account inbox received count=1")));
            EXPECT_FALSE(logLines.contains(QStringLiteral("account inbox skips envelope-scoped failure")));

            const RuntimeResult<LocalItemPage> history = bobRuntime->readHistoryPage(chatId, QString(), bobGeneration);
            ASSERT_TRUE(history.value);
            ASSERT_EQ(history.value->items.size(), 1u);
            EXPECT_EQ(history.value->items.front().body, QStringLiteral("hello from A"));
            EXPECT_EQ(history.value->items.front().direction, ItemDirection::Incoming);
            messageId = history.value->items.front().messageId;

            // B's answer was confirmed: a second drain finds nothing to answer.
            const qsizetype received = logLines.size();
            ASSERT_TRUE(drain(*bobRuntime, bobGeneration, bobConnection.socket));
            for (qsizetype i = received; i < logLines.size(); ++i) {
                EXPECT_FALSE(logLines[i].startsWith(QStringLiteral("account inbox received")));
            }
        }
        bobRuntime.reset();
    }

    {
        // A hears that B received the text, and drains and acknowledges its own copy.
        Connection aliceConnection(*aliceRuntime, aliceGeneration, *alice, client(), endpoints());
        ASSERT_TRUE(aliceConnection.connect(endpoints()));
        ASSERT_TRUE(testing::runUntil([&] { return aliceConnection.event("message.delivered").has_value(); },
                                      kLiveInboxDeadlineMs, "message.delivered"));
        EXPECT_EQ(aliceConnection.event("message.delivered")->value(QLatin1String("messageId")).toString(), messageId);
        const std::optional<AccountInboxDrainOutcome> drained =
            drain(*aliceRuntime, aliceGeneration, aliceConnection.socket);
        ASSERT_TRUE(drained);
        EXPECT_EQ(logLines.count(QStringLiteral("account inbox received count=1")), 2) << "A's own copy adopted";
        EXPECT_TRUE(testing::runUntil(
            [&] {
                const RuntimeResult<AccountInboxAnswer> due = aliceRuntime->pendingAccountInbox(
                    aliceGeneration, 0, static_cast<std::uint8_t>(AccountInboxQueue::Answers));
                return due.value && due.value->status == numberOf(AccountStatus::NotFound);
            },
            kLiveInboxDeadlineMs, "A's copy confirmed"));
    }
    aliceRuntime.reset();
}

}  // namespace
}  // namespace vesk::kit
