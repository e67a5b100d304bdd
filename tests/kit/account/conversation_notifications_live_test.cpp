// The chats' notification settings client against the loopback service: a chat's setting starts
// at revision 0, a change from the current revision moves it on by one, a change from an old
// revision is a conflict, the same mutation id repeated for the same change gives the same answer
// and reused for another change is a conflict; a chat the account is not in is refused.
#include "kit/account/conversation_notifications.h"
#include "kit/catalog/chat_client.h"
#include "kit/support/contact_pair.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"
#include "kit/support/live_fixture.h"

#include <gtest/gtest.h>

#include <QUuid>

namespace vesk::kit {
namespace {

constexpr int kLiveNotificationDeadlineMs = 30000;

QString freshMutationId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

class ConversationNotificationsLiveTest : public testing::LiveServiceTest {
protected:
    template <typename T>
    T run(Task<T> task) {
        if (!testing::runTask(task, kLiveNotificationDeadlineMs, "settings call") || !task.result()) return T{};
        return *task.result();
    }
};

TEST_F(ConversationNotificationsLiveTest, RevisionsMoveOnByOneAndGuardEveryChange) {
    std::unique_ptr<testing::EnrolledAccount> bob =
        testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Bob"));
    ASSERT_TRUE(bob);
    std::unique_ptr<testing::EnrolledAccount> alice =
        testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Alice"));
    ASSERT_TRUE(alice);
    ASSERT_TRUE(testing::makeContacts(endpoints(), client(), *alice, *bob));
    ChatClient chats{&endpoints(), client(), &alice->authentication(), false};
    const ChatListResult listed = run(fetchChats(chats));
    ASSERT_TRUE(listed.chats && listed.chats->size() == 1);
    const QString chat = listed.chats->front().chatId;

    ConversationNotifications notifications(&endpoints(), client(), alice->authentication());
    const NotificationResult never = run(readNotificationSettings(notifications, chat));
    ASSERT_TRUE(never.setting) << numberOf(never.failure);
    EXPECT_EQ(never.setting->chatId, chat);
    EXPECT_FALSE(never.setting->muted);
    EXPECT_EQ(never.setting->revision, 0);

    const QString mute = freshMutationId();
    const NotificationResult muted = run(writeNotificationSettings(notifications, chat, true, 0, mute));
    ASSERT_TRUE(muted.setting) << numberOf(muted.failure);
    EXPECT_TRUE(muted.setting->muted);
    EXPECT_EQ(muted.setting->revision, 1);

    const NotificationResult reread = run(readNotificationSettings(notifications, chat));
    ASSERT_TRUE(reread.setting);
    EXPECT_TRUE(reread.setting->muted);
    EXPECT_EQ(reread.setting->revision, 1);

    // Another change made from the old revision meets the newer one.
    const NotificationResult stale = run(writeNotificationSettings(notifications, chat, false, 0, freshMutationId()));
    EXPECT_FALSE(stale.setting);
    EXPECT_EQ(stale.failure, NotificationFailure::Conflict);

    // The same change under the same mutation id (a retry after a lost answer) is answered as before.
    const NotificationResult replayed = run(writeNotificationSettings(notifications, chat, true, 0, mute));
    ASSERT_TRUE(replayed.setting) << numberOf(replayed.failure);
    EXPECT_TRUE(replayed.setting->muted);
    EXPECT_EQ(replayed.setting->revision, 1);

    // The mutation id may not name another change.
    const NotificationResult reused = run(writeNotificationSettings(notifications, chat, false, 1, mute));
    EXPECT_FALSE(reused.setting);
    EXPECT_EQ(reused.failure, NotificationFailure::Conflict);

    // Bob's own setting of the same chat is his own, still never written.
    ConversationNotifications bobNotifications(&endpoints(), client(), bob->authentication());
    const NotificationResult bobs = run(readNotificationSettings(bobNotifications, chat));
    ASSERT_TRUE(bobs.setting);
    EXPECT_FALSE(bobs.setting->muted);
    EXPECT_EQ(bobs.setting->revision, 0);

    const NotificationResult stranger = run(readNotificationSettings(notifications, freshMutationId()));
    EXPECT_FALSE(stranger.setting);
    EXPECT_EQ(stranger.failure, NotificationFailure::AccessDenied);
    EXPECT_FALSE(notifications.inFlight);
}

}  // namespace
}  // namespace vesk::kit
