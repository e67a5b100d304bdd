// The chat catalogue against the loopback service: after A and B became contacts, A's refresh
// lists their chat as allowed, A's runtime holds that decision, and a new catalogue over the same
// profile shows the same view from the cache file before asking the service.
#include "kit/catalog/catalog_cache.h"
#include "kit/catalog/chat_catalog.h"
#include "kit/catalog/contact_client.h"
#include "kit/catalog/relation_changes.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"
#include "kit/support/live_fixture.h"

#include <gtest/gtest.h>

namespace vesk::kit {
namespace {

// The limit applies to one awaited call, not to the whole test.
constexpr int kLiveChatCatalogDeadlineMs = 30000;

class ChatCatalogLiveTest : public testing::LiveServiceTest {
protected:
    template <typename T>
    T run(Task<T> task) {
        // A call without a result gives a default T, for example a CatalogResult without a value,
        // so the caller's ASSERT ends the test before anything is dereferenced.
        if (!testing::runTask(task, kLiveChatCatalogDeadlineMs, "catalogue call") || !task.result()) return T{};
        return *task.result();
    }
};

// The contact has to exist on the service before the refresh, as that is what gives the two
// accounts their shared chat. The checks then follow the data: the returned snapshot, the decision
// held by the runtime, and the list that a second catalogue reads.
TEST_F(ChatCatalogLiveTest, AsRefreshListsTheSharedChatAsAllowedAndCachesIt) {
    std::unique_ptr<testing::EnrolledAccount> alice =
        testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Alice"));
    ASSERT_TRUE(alice);
    std::unique_ptr<testing::EnrolledAccount> bob =
        testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Bob"));
    ASSERT_TRUE(bob);
    const QString bobNumber = bob->profile().userNumber;
    ContactClient aliceContacts{&endpoints(), client(), &alice->authentication(), false};
    ContactClient bobContacts{&endpoints(), client(), &bob->authentication(), false};
    // Both accounts are new and have no relation yet, so revision 0 fits and no lookup is needed.
    ASSERT_TRUE(run(addContactByNumber(aliceContacts, bobNumber, 0)).success);
    const ContactRequestListResult requests = run(fetchContactRequests(bobContacts));
    // The size is checked before front() is used, and the approval must carry the revision of this
    // very request.
    ASSERT_TRUE(requests.requests && requests.requests->size() == 1);
    ASSERT_TRUE(run(approveContactRequest(bobContacts, alice->profile().userNumber,
                                          requests.requests->front().relationRevision))
                    .success);
    // Bob's last call is done. bobContacts still points to his authentication, so it must not be
    // used from this line on, and the reset has to stay ahead of opening Alice's runtime.
    bob.reset();  // A's protection key is the process's again

    RuntimeGeneration generation;
    const std::unique_ptr<Runtime> runtime = alice->openRuntime(generation);
    ASSERT_TRUE(runtime);
    const LocalRuntime local{runtime.get(), generation, alice->deviceId()};
    const CatalogCache cache(alice->profileFolder(), alice->profile().userId);
    // The functions capture local and cache by reference, so both must outlive the catalogues;
    // they are declared earlier in the same scope and therefore destroyed later. The device
    // session flag is ignored because this runtime is handed out in either case.
    const CatalogEnvironment environment{
        [&cache]() -> const CatalogCache* { return &cache; },
        [&local](bool) -> std::optional<LocalRuntime> { return local; },
        [&local](const LocalRuntime& runtime) { return runtime.runtime == local.runtime && runtime.generation == local.generation; },
        [] { ADD_FAILURE() << "nothing is unauthorised"; }};
    ChatClient aliceChats{&endpoints(), client(), &alice->authentication(), false};

    ChatCatalog catalog(&aliceChats, environment);
    const CatalogResult<ChatCatalogSnapshot> refreshed = run(catalog.refresh());
    ASSERT_TRUE(refreshed.value) << numberOf(refreshed.failure.source) << "/" << numberOf(refreshed.failure.chat);
    ASSERT_TRUE(refreshed.value->chats);
    ASSERT_EQ(refreshed.value->chats->size(), 1);
    const ChatSummary& chat = refreshed.value->chats->front();
    EXPECT_EQ(chat.peerNumber, bobNumber);
    EXPECT_EQ(chat.peerDisplayName, QLatin1String("Bob"));
    EXPECT_EQ(chat.decision, PeerDecision::Allowed);
    EXPECT_TRUE(refreshed.value->cacheCurrent);

    // Asking the runtime itself shows that the decision is held there and does not merely appear
    // in the returned list.
    const RuntimeResult<DirectRelationDecisionRead> stored = runtime->readDirectRelationDecision(chat.chatId, generation);
    ASSERT_TRUE(stored.value);
    EXPECT_EQ(stored.value->outcome, static_cast<std::int32_t>(DecisionReadOutcome::Found));
    EXPECT_EQ(stored.value->decision, numberOf(SendDecisionCode::Allowed));

    // This catalogue has not refreshed, so its list has to come from what the first one left
    // behind.
    ChatCatalog restarted(&aliceChats, environment);
    const CatalogResult<std::optional<QList<ChatSummary>>> cached = restarted.cachedChats();
    // The outer optional tells whether the catalogue could answer, the inner one whether a cached
    // list exists; both are needed before the double dereference below.
    ASSERT_TRUE(cached.value && *cached.value);
    EXPECT_EQ(**cached.value, *refreshed.value->chats);
}

}  // namespace
}  // namespace vesk::kit
