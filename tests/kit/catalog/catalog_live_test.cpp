// The people and chat calls against the loopback service with two enrolled accounts: A looks B
// up and adds B; B sees the request and approves it; both see the other as an allowed contact
// with one shared chat; B's message in that chat is marked read by A; A blocks and unblocks B.
#include "kit/catalog/chat_client.h"
#include "kit/catalog/contact_client.h"
#include "kit/catalog/relation_changes.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"
#include "kit/support/live_fixture.h"
#include "kit/support/live_message.h"

#include <gtest/gtest.h>

namespace vesk::kit {
namespace {

constexpr int kLiveCatalogDeadlineMs = 30000;

class CatalogLiveTest : public testing::LiveServiceTest {
protected:
    template <typename T>
    T run(Task<T> task) {
        if (!testing::runTask(task, kLiveCatalogDeadlineMs, "catalogue call") || !task.result()) return T{};
        return *task.result();
    }

    ContactClient contactsOf(testing::EnrolledAccount& account) {
        return ContactClient{&endpoints(), client(), &account.authentication(), false};
    }
    ChatClient chatsOf(testing::EnrolledAccount& account) {
        return ChatClient{&endpoints(), client(), &account.authentication(), false};
    }
};

const ContactRecord* find(const std::optional<QList<ContactRecord>>& contacts, const QString& number) {
    if (!contacts) return nullptr;
    for (const ContactRecord& record : *contacts) {
        if (record.userNumber == number) return &record;
    }
    return nullptr;
}

TEST_F(CatalogLiveTest, TwoEnrolledAccountsBecomeContactsShareAChatAndBlock) {
    const std::unique_ptr<testing::EnrolledAccount> alice =
        testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Alice"));
    ASSERT_TRUE(alice);
    const std::unique_ptr<testing::EnrolledAccount> bob =
        testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Bob"));
    ASSERT_TRUE(bob);
    const QString aliceNumber = alice->profile().userNumber;
    const QString bobNumber = bob->profile().userNumber;
    ContactClient aliceContacts = contactsOf(*alice);
    ContactClient bobContacts = contactsOf(*bob);
    ChatClient aliceChats = chatsOf(*alice);
    ChatClient bobChats = chatsOf(*bob);

    // A finds B without a relation and sends a request with revision 0.
    const UserLookupResult found = run(lookUpUserByNumber(aliceContacts, bobNumber));
    ASSERT_TRUE(found.success) << numberOf(found.outcome);
    ASSERT_EQ(found.user, (FoundUser{bobNumber, QStringLiteral("Bob"), false, 0}));
    const ContactChangeResult added = run(addContactByNumber(aliceContacts, bobNumber, found.user->relationRevision));
    ASSERT_TRUE(added.success) << numberOf(added.outcome);

    // B sees the request and approves it with the revision it carries.
    const ContactRequestListResult requests = run(fetchContactRequests(bobContacts));
    ASSERT_TRUE(requests.requests) << numberOf(requests.outcome);
    ASSERT_EQ(requests.requests->size(), 1);
    const ContactRequestRecord request = requests.requests->front();
    EXPECT_EQ(request.userNumber, aliceNumber);
    EXPECT_EQ(request.displayName, QLatin1String("Alice"));
    const ContactChangeResult approved = run(approveContactRequest(bobContacts, aliceNumber, request.relationRevision));
    ASSERT_TRUE(approved.success) << numberOf(approved.outcome);

    // Both see the other as an allowed contact, with the one chat they share.
    const ContactListResult aliceList = run(fetchContacts(aliceContacts));
    const ContactListResult bobList = run(fetchContacts(bobContacts));
    const ContactRecord* bobForAlice = find(aliceList.contacts, bobNumber);
    const ContactRecord* aliceForBob = find(bobList.contacts, aliceNumber);
    ASSERT_TRUE(bobForAlice && aliceForBob);
    EXPECT_EQ(bobForAlice->decision, PeerDecision::Allowed);
    EXPECT_EQ(aliceForBob->decision, PeerDecision::Allowed);
    const QString chatId = bobForAlice->conversationId;
    EXPECT_FALSE(chatId.isEmpty());
    EXPECT_EQ(aliceForBob->conversationId, chatId);

    const ChatListResult bobChatList = run(fetchChats(bobChats));
    ASSERT_TRUE(bobChatList.chats) << numberOf(bobChatList.failure);
    ASSERT_EQ(bobChatList.chats->size(), 1);
    EXPECT_EQ(bobChatList.chats->front().chatId, chatId);
    EXPECT_EQ(bobChatList.chats->front().peerNumber, aliceNumber);
    ASSERT_TRUE(bobChatList.chats->front().sendDecision);
    EXPECT_EQ(bobChatList.chats->front().sendDecision->code, SendDecisionCode::Allowed);

    // B writes in the chat; A reads up to that message and the list shows it.
    const std::optional<QString> message =
        testing::sendLiveMessage(*client(), service().baseUrl(), bob->token(),
                                 testing::LiveMessageRoute{chatId, bobNumber, alice->profile().userId, aliceNumber});
    ASSERT_TRUE(message);
    const ChatReadResult read = run(markChatRead(aliceChats, chatId, alice->deviceId(), *message));
    EXPECT_EQ(read.accepted, std::optional<bool>(true)) << numberOf(read.failure);
    const ChatListResult aliceChatList = run(fetchChats(aliceChats));
    ASSERT_TRUE(aliceChatList.chats) << numberOf(aliceChatList.failure);
    ASSERT_EQ(aliceChatList.chats->size(), 1);
    const ChatListItem& chat = aliceChatList.chats->front();
    EXPECT_EQ(chat.chatId, chatId);
    EXPECT_EQ(chat.peerNumber, bobNumber);
    EXPECT_EQ(chat.sendDecision->code, SendDecisionCode::Allowed);
    EXPECT_EQ(chat.unreadCount, 0);
    ASSERT_TRUE(chat.readUpTo);
    EXPECT_EQ(chat.readUpTo->messageId, *message);
    EXPECT_FALSE(chat.lastMessageAt.isNull());

    // A blocks B (twice: the second is already done) and unblocks B.
    EXPECT_TRUE(run(setUserBlocked(aliceContacts, true, bobNumber)).success);
    EXPECT_TRUE(run(setUserBlocked(aliceContacts, true, bobNumber)).success);
    const BlockedUserListResult blocked = run(fetchBlockedUsers(aliceContacts));
    ASSERT_TRUE(blocked.blocked) << numberOf(blocked.outcome);
    ASSERT_EQ(blocked.blocked->size(), 1);
    EXPECT_EQ(blocked.blocked->front().userNumber, bobNumber);
    EXPECT_TRUE(run(setUserBlocked(aliceContacts, false, bobNumber)).success);
    EXPECT_TRUE(alice->authentication().currentProfile());
    EXPECT_TRUE(bob->authentication().currentProfile());
}

}  // namespace
}  // namespace vesk::kit
