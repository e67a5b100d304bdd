// The outbox pass against the loopback service: A and B become contacts; A's text is prepared with
// A's own keys and B's chat capability fetched from the service, sent with "message.send",
// accepted and completed; B's copy, fetched raw on B's own connection, passes the envelope checks
// and is adopted by B's runtime.
#include "kit/account_sync/outbox_dispatch.h"
#include "kit/json/json_document.h"
#include "kit/runtime/account_envelope.h"
#include "kit/runtime/account_status.h"
#include "kit/support/contact_pair.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"
#include "kit/support/live_fixture.h"
#include "kit/websocket/websocket.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QUuid>

namespace vesk::kit {
namespace {

constexpr int kLiveOutboxDeadlineMs = 30000;

class OutboxLiveTest : public testing::LiveServiceTest {
protected:
    // Connects a WebSocket of `account` over `runtime`; a gtest failure when it is not Ready.
    std::unique_ptr<WebSocket> connected(testing::EnrolledAccount& account, Runtime& runtime, RuntimeGeneration generation) {
        auto socket = std::make_unique<WebSocket>(runtime, generation, account.profile().userId, account.deviceId(),
                                                  account.authentication(), 2, WebSocketTimings{}, nullptr,
                                                  client()->tlsConfigurationFor(service().baseUrl()));
        // Durable records of the replay reach a handler before they are acknowledged.
        socket->setEventHandler([](const WebSocketEvent&) {});
        Task<void> connect = socket->connectSocket(endpointPath(endpoints(), QStringLiteral("v1/ws")), true);
        EXPECT_TRUE(testing::runTask(connect, kLiveOutboxDeadlineMs, "connect"));
        EXPECT_FALSE(connect.exception());
        EXPECT_EQ(socket->state().kind, WebSocketStateKind::Ready);
        return socket;
    }

    // Requests of the service after `after` whose path starts with `path`.
    qsizetype receivedOf(const QString& method, const QString& path, std::int64_t after) {
        const std::optional<HttpAnswer> answer = control("GET", QStringLiteral("received?after=%1").arg(after));
        if (!answer || answer->status != 200) return -1;
        qsizetype count = 0;
        for (const QJsonValue& item : parseJsonObject(answer->body).value_or(QJsonObject()).value(QLatin1String("items")).toArray()) {
            const QJsonObject request = item.toObject();
            if (request.value(QLatin1String("method")).toString() == method &&
                request.value(QLatin1String("path")).toString().startsWith(path)) {
                ++count;
            }
        }
        return count;
    }

    std::int64_t lastReceived() {
        const std::optional<HttpAnswer> answer = control("GET", QStringLiteral("received"));
        if (!answer || answer->status != 200) return -1;
        return parseJsonObject(answer->body).value_or(QJsonObject()).value(QLatin1String("last")).toInteger();
    }
};

TEST_F(OutboxLiveTest, ATextReachesTheServiceAndBsRuntimeAdoptsItsCopy) {
    // B first: each account makes its own protection key the current one for its life; A's runtime
    // needs A's while it is open, B's runtime B's after A has ended.
    std::unique_ptr<testing::EnrolledAccount> bob =
        testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Bob"));
    ASSERT_TRUE(bob);
    std::unique_ptr<testing::EnrolledAccount> alice =
        testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Alice"));
    ASSERT_TRUE(alice);
    ASSERT_TRUE(testing::makeContacts(endpoints(), client(), *alice, *bob));
    const std::optional<HttpAnswer> chat =
        control("POST", QStringLiteral("chats"),
                QJsonObject{{"members", QJsonArray{alice->profile().userId, bob->profile().userId}}});
    ASSERT_TRUE(chat && chat->status == 200);
    const QString chatId =
        parseJsonObject(chat->body).value_or(QJsonObject()).value(QLatin1String("chatId")).toString();
    ASSERT_FALSE(chatId.isEmpty());

    QString messageId;
    {
        RuntimeGeneration generation;
        std::unique_ptr<Runtime> runtime = alice->openRuntime(generation);
        ASSERT_TRUE(runtime);
        {
            std::unique_ptr<WebSocket> socket = connected(*alice, *runtime, generation);
            ASSERT_EQ(socket->state().kind, WebSocketStateKind::Ready);
            // The replay stores A's decision for the chat; the text carries its relation revision.
            std::int64_t relationRevision = 0;
            ASSERT_TRUE(testing::runUntil(
                [&] {
                    const RuntimeResult<DirectRelationDecisionRead> read = runtime->readDirectRelationDecision(chatId, generation);
                    relationRevision = read.value ? read.value->relationRevision : 0;
                    return relationRevision > 0;
                },
                kLiveOutboxDeadlineMs, "the chat's decision"));

            OutboundIntent intent;
            intent.clientMessageId = QUuid::createUuid().toString(QUuid::WithoutBraces);
            intent.chatId = chatId;
            intent.senderUserId = alice->profile().userId;
            intent.senderNumber = alice->profile().userNumber;
            intent.senderDeviceId = alice->deviceId();
            intent.recipientNumber = bob->profile().userNumber;
            intent.text = QStringLiteral("hello over the relay");
            intent.relationRevision = static_cast<std::uint64_t>(relationRevision);
            const RuntimeResult<AccountOutboundAnswer> created =
                runtime->runAccountOutbound(AccountOutboundRequest::create(intent), generation);
            ASSERT_TRUE(created.value && created.value->row) << numberOf(created.failure.kind);
            messageId = created.value->row->messageId;

            const std::int64_t before = lastReceived();
            Task<bool> pass = dispatchAccountOutbox(*runtime, *socket, generation,
                                                    KeyLookupContext{&endpoints(), client()}, 64, 32);
            ASSERT_TRUE(testing::runTask(pass, kLiveOutboxDeadlineMs, "outbox pass"));
            ASSERT_FALSE(pass.exception());
            EXPECT_EQ(pass.result(), false);
            EXPECT_FALSE(runtime->pendingAccountOutbound(generation)) << "the row is completed";
            EXPECT_EQ(receivedOf(QStringLiteral("GET"), QStringLiteral("/v1/account/keys"), before), 1);
            EXPECT_EQ(receivedOf(QStringLiteral("GET"), QStringLiteral("/v1/chats/%1/account-capability").arg(chatId), before), 1);
        }
        runtime.reset();
    }
    alice.reset();

    // B's connection fetches its copy raw; it is the one submission's recipient copy.
    RuntimeGeneration generation;
    std::unique_ptr<Runtime> runtime = bob->openRuntime(generation);
    ASSERT_TRUE(runtime);
    {
        std::unique_ptr<WebSocket> socket = connected(*bob, *runtime, generation);
        Task<CommandReply> fetch = socket->sendCommand(QStringLiteral("account.fetch"),
                                                       QByteArray("{\"afterSeq\":0,\"limit\":32}"), socket->acquireLease());
        ASSERT_TRUE(testing::runTask(fetch, kLiveOutboxDeadlineMs, "account.fetch"));
        ASSERT_TRUE(fetch.result());
        const QJsonArray envelopes = fetch.result()->payload.value(QLatin1String("envelopes")).toArray();
        ASSERT_EQ(envelopes.size(), 1) << "exactly one submission reached the service";
        const std::optional<AccountEnvelope> envelope = parseAccountEnvelope(envelopes.first().toObject());
        ASSERT_TRUE(envelope);
        EXPECT_EQ(envelope->messageId, messageId);
        EXPECT_TRUE(isValidAccountEnvelope(*envelope, bob->profile().userId));
        const RuntimeResult<AccountAdoptOutcome> adopted = runtime->adoptAccountEnvelope(*envelope, false, generation);
        ASSERT_TRUE(adopted.value) << numberOf(adopted.failure.kind);
        EXPECT_EQ(adopted.value->status, numberOf(AccountStatus::Done));
        EXPECT_EQ(adopted.value->entryState, AccountInboxState::Admitted);
    }
    runtime.reset();
}

}  // namespace
}  // namespace vesk::kit
