// Two roads of an attachment against the loopback service, with two enrolled accounts that share a
// direct chat. A picks a three-chunk file and a photo: sendFile and sendPhoto admit them, A's
// attachment work uploads every chunk (receipted by the service) and hands both on as account
// messages, whose dispatched records carry the sealed attachment messages. B's copies of those
// records are made by the relay helper (the WebSocket road is not part of this test) and adopted
// by B's runtime; B's attachment work downloads and assembles them, and B reads the photo and
// saves the file with A's bytes.
//
// Each account keeps its runtime secrets under its own protection key, so the process points
// XDG_CONFIG_HOME at the account whose runtime works, for as long as it works.
#include "kit/attachment/attachment_work.h"
#include "kit/conversation/conversation_service.h"
#include "kit/json/json_document.h"
#include "kit/limits.h"
#include "kit/support/account_road.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"
#include "kit/support/live_fixture.h"

#include "platform_test_support.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::kit {
namespace {

constexpr int kLiveAttachmentWorkDeadlineMs = 60000;
constexpr std::uint64_t kFileBytes = 2 * kAttachmentChunkPlaintextBytes + 1000;

QByteArray patternedWorkBytes(qsizetype size, char seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 13 + i / 251);
    return bytes;
}

// One party: its account, its runtime with the conversation service and the attachment work.
struct Party {
    std::unique_ptr<testing::EnrolledAccount> account;
    std::unique_ptr<Runtime> runtime;
    RuntimeGeneration generation;
    std::unique_ptr<AttachmentHttpContext> context;
    std::unique_ptr<AttachmentWork> work;
    std::unique_ptr<ConversationService> service;
    int handedOn = 0;

    void open(ApiEndpoints& endpoints, NetworkClient* client) {
        runtime = account->openRuntime(generation);
        ASSERT_TRUE(runtime);
        context = std::make_unique<AttachmentHttpContext>(
            AttachmentHttpContext{&endpoints, client, account->authentication()});
        work = std::make_unique<AttachmentWork>(
            runtime.get(), generation, account->deviceId(), context.get(), [] { return true; },
            [this] { ++handedOn; });
        ConversationEnvironment environment;
        environment.localRuntime = [this] {
            return std::optional<LocalRuntime>(LocalRuntime{runtime.get(), generation, account->deviceId()});
        };
        environment.ownNumber = [this] { return account->profile().userNumber; };
        environment.userId = account->profile().userId;
        environment.wakeAttachmentWork = [this] { work->wake(false); };
        service = std::make_unique<ConversationService>(std::move(environment));
    }

    // The local items of the chat, newest page only.
    std::vector<LocalItem> items(const QString& chatId) {
        const RuntimeResult<LocalItemPage> page = runtime->readHistoryPage(chatId, QString(), generation);
        return page.value ? page.value->items : std::vector<LocalItem>{};
    }
};

class AttachmentWorkLiveTest : public testing::LiveServiceTest {
protected:
    // The other member's capability bundle in the chat, asked with `party`'s device token.
    QString peerBundle(Party& party, const QString& chatId) {
        const std::optional<HttpAnswer> answer =
            call("GET", QStringLiteral("v1/chats/%1/account-capability").arg(chatId), std::nullopt,
                 party.account->token());
        EXPECT_TRUE(answer && answer->status == 200) << "capability";
        if (!answer) return {};
        const std::optional<QJsonObject> body = parseJsonObject(answer->body);
        return body ? body->value(QLatin1String("capabilityBundle")).toString() : QString();
    }
};

TEST_F(AttachmentWorkLiveTest, AFileAndAPhotoSentByAAreDownloadedAndReadByB) {
    Party alice;
    Party bob;
    alice.account = testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Alice"));
    ASSERT_TRUE(alice.account);
    bob.account = testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Bob"));
    ASSERT_TRUE(bob.account);
    const AuthenticatedProfile& a = alice.account->profile();
    const AuthenticatedProfile& b = bob.account->profile();
    QJsonObject seed;
    seed.insert(QStringLiteral("members"), QJsonArray{a.userId, b.userId});
    seed.insert(QStringLiteral("decision"), QStringLiteral("allowed"));
    const std::optional<HttpAnswer> seeded = control("POST", QStringLiteral("chats"), seed);
    ASSERT_TRUE(seeded && seeded->status == 200);
    const QString chatId = parseJsonObject(seeded->body).value_or(QJsonObject{}).value(QLatin1String("chatId")).toString();
    ASSERT_FALSE(chatId.isEmpty());
    const QString aliceBundle = peerBundle(bob, chatId);
    const QString bobBundle = peerBundle(alice, chatId);
    ASSERT_FALSE(aliceBundle.isEmpty());
    ASSERT_FALSE(bobBundle.isEmpty());

    const QByteArray file = patternedWorkBytes(static_cast<qsizetype>(kFileBytes), 'f');
    const QByteArray photo = patternedWorkBytes(100000, 'p');
    windows_platform::testing::PlatformFolder picked;
    const QString path = QString::fromStdString(picked.path("three-chunks.bin"));
    windows_platform::testing::writeFile(path.toStdString(), file.toStdString());

    testing::AccountRelay relay;
    std::vector<QJsonObject> copies;
    {
        const windows_platform::testing::ScopedEnvironment keys("XDG_CONFIG_HOME", alice.account->configHome().c_str());
        alice.open(endpoints(), client());
        ASSERT_FALSE(HasFatalFailure());
        const RuntimeResult<AccountTrustAnswer> trusted =
            alice.runtime->commandAccountTrust(b.userId, b.userNumber, bobBundle, 1, 0, 0, alice.generation);
        ASSERT_TRUE(trusted.value);
        const RuntimeResult<std::uint32_t> decided = alice.runtime->writeDirectRelationDecision(
            SendDecision{static_cast<std::int32_t>(numberOf(SendDecisionCode::Allowed)), 1, 1}, chatId, a.userId,
            alice.account->deviceId(), alice.generation);
        ASSERT_TRUE(decided.value);

        ASSERT_EQ(alice.service->sendFile(chatId, b.userNumber, path, QString(),
                                          QStringLiteral("a1f00000-0000-4000-8000-000000000001")),
                  AttachmentSendOutcome::Queued);
        ASSERT_EQ(alice.service->sendPhoto(chatId, b.userNumber, photo, patternedWorkBytes(300, 't'), QString(),
                                           QStringLiteral("a1f00000-0000-4000-8000-000000000002")),
                  AttachmentSendOutcome::Queued);
        ASSERT_TRUE(testing::runUntil([&] { return alice.handedOn == 2; }, kLiveAttachmentWorkDeadlineMs,
                                      "both handed on"));
        alice.work->stop();
        // Every chunk was receipted before the attachment was handed on.
        for (const LocalItem& item : alice.items(chatId)) {
            ASSERT_TRUE(item.attachment);
            ASSERT_TRUE(item.attachment->progress);
            EXPECT_EQ(item.attachment->progress->done, item.attachment->progress->total);
        }

        // Both attachment messages wait in A's outbox; the account sync's road seals and dispatches them.
        QString cursor;
        for (;;) {
            const RuntimeResult<AccountOutboundAnswer> next =
                alice.runtime->runAccountOutbound(AccountOutboundRequest::pending(cursor), alice.generation);
            if (!next.value || !next.value->row) break;
            const AccountOutboundRow row = *next.value->row;
            cursor = row.outboxId;
            EXPECT_EQ(row.kind, numberOf(AccountOutboundKind::Attachment));
            const std::optional<AccountOutboundRow> dispatched =
                testing::prepareAndDispatch(*alice.runtime, alice.generation, row, aliceBundle, bobBundle);
            ASSERT_TRUE(dispatched);
            const std::optional<QJsonObject> submission = parseJsonObject(dispatched->payload);
            ASSERT_TRUE(submission);
            EXPECT_EQ(submission->value(QLatin1String("kind")).toString(), QLatin1String("attachment"));
            const std::optional<testing::RelayedSubmission> relayed =
                relay.accept(dispatched->payload, testing::RelaySender{a.userId, alice.account->deviceId()});
            ASSERT_TRUE(relayed);
            copies.push_back(relayed->recipientCopy);
        }
        ASSERT_EQ(copies.size(), 2u);
        alice.work.reset();
        alice.runtime.reset();
    }

    const windows_platform::testing::ScopedEnvironment keys("XDG_CONFIG_HOME", bob.account->configHome().c_str());
    bob.open(endpoints(), client());
    ASSERT_FALSE(HasFatalFailure());
    const RuntimeResult<AccountTrustAnswer> trusted =
        bob.runtime->commandAccountTrust(a.userId, a.userNumber, aliceBundle, 1, 0, 0, bob.generation);
    ASSERT_TRUE(trusted.value);
    std::int64_t inboxCursor = 0;
    for (const QJsonObject& copy : copies) {
        ASSERT_TRUE(testing::receiveCopy(*bob.runtime, bob.generation, inboxCursor, copy));
    }

    // Both incoming transfers have no stored file yet; asking for them wakes B's work.
    for (const LocalItem& item : bob.items(chatId)) {
        if (item.attachment && item.attachment->canRequestFile()) {
            const RuntimeResult<bool> requested = bob.service->requestFile(item);
            EXPECT_TRUE(requested.value);
        }
    }
    bob.work->wake(false);
    const auto ready = [&] {
        int files = 0;
        for (const LocalItem& item : bob.items(chatId)) files += item.attachment && item.attachment->fileReady() ? 1 : 0;
        return files == 2;
    };
    ASSERT_TRUE(testing::runUntil(ready, kLiveAttachmentWorkDeadlineMs, "both downloaded and assembled"));

    for (const LocalItem& item : bob.items(chatId)) {
        ASSERT_TRUE(item.attachment);
        if (item.attachment->metadata.kind == AttachmentKind::Image) {
            const AttachmentFileRead read = bob.service->readFile(item);
            EXPECT_EQ(read.status, AttachmentFileStatus::Ready);
            EXPECT_TRUE(read.bytes == photo);
        } else {
            EXPECT_EQ(item.attachment->metadata.fileName, QLatin1String("three-chunks.bin"));
            const QString saved = QString::fromStdString(picked.path("saved.bin"));
            const RuntimeResult<bool> written = bob.service->saveFile(item, saved);
            ASSERT_TRUE(written.value && *written.value);
            QFile copy(saved);
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
            EXPECT_TRUE(copy.readAll() == file);
        }
    }
    bob.work.reset();
    bob.runtime.reset();
}

}  // namespace
}  // namespace vesk::kit
