// The chat catalogue over a scripted service and a real runtime: the merge of the service's list
// with read points, removals and stored decisions, the chats of deleted peers, the failures of the
// fetch, a runtime that changes during it, and the removal of a chat.
#include "kit/catalog/catalog_runtime_fixture.h"

#include "kit/runtime/crafted_history.h"
#include "kit/support/conversation_pair.h"

#include <gtest/gtest.h>

namespace vesk::kit {
namespace {

using testing::CraftedPage;
using testing::errorBody;
using testing::historyScript;
using testing::list;
using testing::RecordedRequest;
using testing::serviceChat;
using testing::uuidText;

// Later than the removal cutoffs of 10 January used below, which in turn are later than
// serviceChat's default of 2 January.
constexpr char kLater[] = "2026-02-01T00:00:00.000000Z";

// Runs the catalogue calls to their end and gives the tests three chat ids to work with. Lists are
// mostly compared as id lists, which checks the order of the chats along with their presence.
class ChatCatalogTest : public testing::CatalogRuntimeFixture {
protected:
    CatalogResult<ChatCatalogSnapshot> refresh() { return run(chatCatalog.refresh()); }
    CatalogResult<ChatCatalogSnapshot> remove(const QString& chatId) { return run(chatCatalog.removeChat(chatId)); }

    // A missing list and an empty one both give no ids, so a test that cares about the difference
    // has to look at the optional itself.
    static QStringList idsOf(const std::optional<QList<ChatSummary>>& chats) {
        QStringList ids;
        if (chats) {
            for (const ChatSummary& chat : *chats) ids.append(chat.chatId);
        }
        return ids;
    }
    // The pointer leads into the given list and is valid only until the result holding that list
    // is reassigned or destroyed.
    static const ChatSummary* find(const std::optional<QList<ChatSummary>>& chats, const QString& chatId) {
        if (!chats) return nullptr;
        for (const ChatSummary& chat : *chats) {
            if (chat.chatId == chatId) return &chat;
        }
        return nullptr;
    }
    // Asks the cache and not the catalogue, so a test sees what was written down for the next
    // refresh.
    QList<DeletedPeerChat> remembered() const { return cache.readDeletedPeerChats(); }

    const QString chat_ = uuidText('c', 1);
    const QString gone_ = uuidText('c', 2);
    const QString other_ = uuidText('c', 3);
};

// This value comes with successes, but also with results that have no value because the runtime is
// gone. It does not prove success on its own, so the tests check the value too.
const CatalogFailure kNeutral{};
const QString kCrafted = QString::fromLatin1(testing::kCraftedChat);

// The crafted chat's newest page: two settled incoming texts, "i2" the newer.
void craftTwoTexts() {
    // The newest page sits under the empty key, and operator[] creates it when the script has none
    // yet.
    CraftedPage& page = historyScript().pages[QByteArray()];
    page.message("i1", "k1", "m1");
    page.message("i2", "k2", "m2");
}

TEST_F(ChatCatalogTest, ARefreshMergesAdoptsAndCachesTheServicesList) {
    ASSERT_FALSE(HasFatalFailure());
    answer(200, list({serviceChat(chat_, "4200002", "allowed", "2026-01-02T03:04:05.000000Z", uuidText('e', 1).toUtf8()),
                      serviceChat(other_, "4200003", "blocked")}));
    const CatalogResult<ChatCatalogSnapshot> result = refresh();
    ASSERT_TRUE(result.value);
    EXPECT_EQ(result.failure, kNeutral);
    EXPECT_TRUE(result.value->cacheCurrent);
    ASSERT_EQ(idsOf(result.value->chats), (QStringList{chat_, other_}));
    const ChatSummary& first = result.value->chats->front();
    EXPECT_EQ(first.peerNumber, QLatin1String("4200002"));
    EXPECT_EQ(first.peerDisplayName, QLatin1String("Peer 4200002"));
    EXPECT_EQ(first.unreadCount, 2) << "no local message: the service's count";
    EXPECT_EQ(first.lastMessageAt, QLatin1String("2026-01-02T03:04:05.000000Z"));
    EXPECT_EQ(first.decision, PeerDecision::Allowed);
    EXPECT_EQ(result.value->chats->at(1).decision, PeerDecision::Blocked);

    // The runtime had no decision for either chat before, so the service's version 3 is taken over
    // for both.
    EXPECT_EQ(storedDecision(chat_), SendDecisionCode::Allowed);
    EXPECT_EQ(storedDecision(other_), SendDecisionCode::Blocked);
    const std::optional<QList<ChatListItem>> cached = cache.readChatListCache();
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->size(), 2);
    // The file is written even when there is nothing to remember, so the empty list below comes
    // from an existing file.
    EXPECT_TRUE(fileExists(kDeletedPeerChatsName));
    EXPECT_EQ(remembered(), QList<DeletedPeerChat>{});
    EXPECT_EQ(unauthorizedReports, 0);
    EXPECT_EQ(logLines(), QStringList{}) << "the read point was stored, both decisions adopted";

    // The same list again: identical decisions count as adopted; an older one is logged.
    storeDecision(uuidText('c', 4), SendDecisionCode::Allowed, 9);
    // For the second chat the service's version 3 meets version 9 in the runtime, and the log line
    // names the refused 3. The first chat's equal version 3 adds no line.
    answer(200, list({serviceChat(chat_, "4200002"), serviceChat(uuidText('c', 4), "4200004")}));
    ASSERT_TRUE(refresh().value);
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("send decision not adopted source=chats outcome=3 version=3")});
    EXPECT_EQ(storedDecision(uuidText('c', 4)), SendDecisionCode::Allowed);
}

// Whether a chat missing from the service's list is still shown depends on the decision in the
// runtime: AccountDeleted brings it back, Blocked does not.
TEST_F(ChatCatalogTest, ChatsOfDeletedPeersStayAndAreForgottenWhenListedAgain) {
    ASSERT_FALSE(HasFatalFailure());
    answer(200, list({serviceChat(chat_, "4200002"), serviceChat(gone_, "4200005"), serviceChat(other_, "4200003")}));
    ASSERT_TRUE(refresh().value);
    // Afterwards the runtime learns that gone_'s peer was deleted and other_'s peer blocked.
    storeDecision(gone_, SendDecisionCode::AccountDeleted, 4);
    // Version 4 is above the 3 adopted by the first refresh, so the runtime accepts both writes.
    storeDecision(other_, SendDecisionCode::Blocked, 4);

    answer(200, list({serviceChat(chat_, "4200002")}));
    CatalogResult<ChatCatalogSnapshot> result = refresh();
    ASSERT_TRUE(result.value);
    EXPECT_EQ(idsOf(result.value->chats), (QStringList{chat_, gone_}));
    // A remembered entry consists of id, number and last message time. Name, unread count and
    // online state have no source, so they come back empty, 0 and false; the decision is the
    // runtime's.
    const ChatSummary* restored = find(result.value->chats, gone_);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->peerNumber, QLatin1String("4200005"));
    EXPECT_TRUE(restored->peerDisplayName.isEmpty());
    EXPECT_EQ(restored->unreadCount, 0);
    EXPECT_FALSE(restored->peerOnline);
    EXPECT_EQ(restored->decision, PeerDecision::AccountDeleted);
    const QString at = QStringLiteral("2026-01-02T03:04:05.000000Z");
    // The blocked peer's chat is remembered although the merged list leaves it out: being
    // remembered is not the same as being shown.
    EXPECT_EQ(remembered(), (QList<DeletedPeerChat>{{gone_, QStringLiteral("4200005"), at},
                                                    {other_, QStringLiteral("4200003"), at}}));
    ASSERT_TRUE(cache.readChatListCache());
    EXPECT_EQ(cache.readChatListCache()->size(), 1) << "only the service's items are cached";

    // Still missing: remembered from the file, restored again.
    result = refresh();
    ASSERT_TRUE(result.value);
    EXPECT_EQ(idsOf(result.value->chats), (QStringList{chat_, gone_}));
    EXPECT_EQ(remembered().size(), 2);
    // The cached view restores the deleted peer's chat as well, without a request, so it shows the
    // same chats as the last refresh.
    const CatalogResult<std::optional<QList<ChatSummary>>> cached = chatCatalog.cachedChats();
    ASSERT_TRUE(cached.value && *cached.value);
    EXPECT_EQ(idsOf(*cached.value), (QStringList{chat_, gone_}));

    // Listed again: forgotten.
    answer(200, list({serviceChat(chat_, "4200002"), serviceChat(other_, "4200003", "blocked")}));
    result = refresh();
    ASSERT_TRUE(result.value);
    // The blocked chat is back because the service lists it again, whereas gone_ is still restored
    // from memory and follows the service's items.
    EXPECT_EQ(idsOf(result.value->chats), (QStringList{chat_, other_, gone_}));
    EXPECT_EQ(remembered(), (QList<DeletedPeerChat>{{gone_, QStringLiteral("4200005"), at}}));
}

TEST_F(ChatCatalogTest, AFailedFetchReportsItsCauseAndWritesNothing) {
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        int status;
        ChatFailure failure;
    } cases[] = {{429, ChatFailure::RateLimited}, {503, ChatFailure::Unavailable}, {200, ChatFailure::Invalid}};
    for (const auto& entry : cases) {
        // The 200 case covers an answer that arrives but cannot be read: items is the number 7
        // where a list is due, which gives Invalid.
        answer(entry.status, entry.status == 200 ? QByteArray("{\"items\":7}") : errorBody("X"));
        const CatalogResult<ChatCatalogSnapshot> result = refresh();
        EXPECT_FALSE(result.value);
        // The source says which half of the failure counts. For a chat request it is the chat
        // cause, while the contact half is Protocol in all three cases.
        EXPECT_EQ(result.failure, (CatalogFailure{CatalogSource::ChatRequest, entry.failure, ContactOutcome::Protocol}))
            << entry.status;
    }
    EXPECT_EQ(unauthorizedReports, 0) << "only an unusable token is reported by the catalogue";
    // No refresh has succeeded in this test, so the absence of both files shows that a failed
    // fetch creates neither.
    EXPECT_FALSE(fileExists(kChatListCacheName));
    EXPECT_FALSE(fileExists(kDeletedPeerChatsName));

    // A 401 is reported by the chat client itself, to the authentication.
    answer(401, errorBody("UNAUTHORIZED"));
    const CatalogResult<ChatCatalogSnapshot> refused = refresh();
    EXPECT_EQ(refused.failure, (CatalogFailure{CatalogSource::ChatRequest, ChatFailure::Unauthorized, ContactOutcome::Protocol}));
    EXPECT_FALSE(signedIn());
    EXPECT_EQ(unauthorizedReports, 0);
    // Signed out, nothing is sent.
    EXPECT_EQ(refresh().failure.chat, ChatFailure::Unauthorized);
    // Three cases and the 401 make four requests; the fifth refresh ended before sending one.
    EXPECT_EQ(requests().size(), 4);
}

TEST_F(ChatCatalogTest, ARuntimeThatChangesDuringTheFetchEndsTheRefreshWithoutTrace) {
    ASSERT_FALSE(HasFatalFailure());
    const QByteArray body = list({serviceChat(chat_, "4200002")});
    // The callback runs once the request has arrived, so the refresh has already passed its check
    // at the start and meets the change when it resumes with the answer.
    answerWith([this, body](const RecordedRequest&) {
        current = false;  // closed between the request and its answer
        return testing::httpResponse(200, body, {{"Content-Type", "application/json"}});
    });
    const CatalogResult<ChatCatalogSnapshot> result = refresh();
    EXPECT_FALSE(result.value);
    EXPECT_EQ(result.failure, kNeutral);
    EXPECT_EQ(requests().size(), 1);
    EXPECT_FALSE(fileExists(kChatListCacheName));
    EXPECT_FALSE(fileExists(kDeletedPeerChatsName));
    // The runtime itself is still open and readable, since the switch alters only what the
    // catalogue is told. That is why the missing decision can be checked at all.
    EXPECT_EQ(storedDecision(chat_), std::nullopt) << "nothing adopted";

    // Without a runtime, or before the device session is bound, nothing is asked.
    EXPECT_EQ(refresh().failure, kNeutral);
    current = true;
    bound = false;
    // The runtime is current again, but a refresh requires a bound session, so the environment
    // still hands out nothing.
    EXPECT_FALSE(refresh().value);
    EXPECT_EQ(requests().size(), 1);
}

TEST_F(ChatCatalogTest, CachedChatsLeaveOutRemovedChatsWhileARefreshRetiresTheRemoval) {
    ASSERT_FALSE(HasFatalFailure());
    // std::in_place builds an outer optional that holds an empty inner one. Comparing with nullopt
    // would test for no value at all, which is the other case, checked at the end of this test.
    EXPECT_EQ(chatCatalog.cachedChats().value, std::optional<std::optional<QList<ChatSummary>>>(std::in_place))
        << "a value without a list before any file";
    answer(200, list({serviceChat(chat_, "4200002"), serviceChat(other_, "4200003")}));
    ASSERT_TRUE(refresh().value);
    // A true result would be a failure. The cutoff of 10 January lies between the default last
    // message of 2 January and kLater, so the two refreshes below fall on either side of it.
    ASSERT_FALSE(runtime().recordConversationRemoval(chat_, QStringLiteral("2026-01-10T00:00:00.000000Z"), QString(),
                                                     generation()));

    // The cache still holds both items from the refresh; it is the removal recorded in the runtime
    // that hides chat_.
    CatalogResult<std::optional<QList<ChatSummary>>> cached = chatCatalog.cachedChats();
    ASSERT_TRUE(cached.value && *cached.value);
    EXPECT_EQ(idsOf(*cached.value), (QStringList{other_}));

    // The service's last message is older than the cutoff: listed, the removal stays.
    ASSERT_TRUE(refresh().value);
    EXPECT_TRUE(removed(chat_));
    // Newer: listed, and the removal is retired.
    answer(200, list({serviceChat(chat_, "4200002", "allowed", kLater), serviceChat(other_, "4200003")}));
    const CatalogResult<ChatCatalogSnapshot> result = refresh();
    ASSERT_TRUE(result.value);
    EXPECT_EQ(idsOf(result.value->chats), (QStringList{chat_, other_}));
    EXPECT_FALSE(removed(chat_));
    cached = chatCatalog.cachedChats();
    ASSERT_TRUE(cached.value && *cached.value);
    EXPECT_EQ(idsOf(*cached.value), (QStringList{chat_, other_}));

    // Without a cache: a value without a list; without a runtime: no value.
    cacheOn = false;
    EXPECT_EQ(chatCatalog.cachedChats().value, std::optional<std::optional<QList<ChatSummary>>>(std::in_place));
    current = false;
    EXPECT_FALSE(chatCatalog.cachedChats().value);
}

TEST_F(ChatCatalogTest, ARefusedServerReadPointKeepsTheItemAndLogsOnce) {
    ASSERT_FALSE(HasFatalFailure());
    const QString refused = QString::fromLatin1(testing::kRefusedReadChat);
    // Both chats carry a read point but only the first one is refused, so the test also shows that
    // the refusal costs neither chat its place in the list.
    answer(200, list({serviceChat(refused, "4200002", "allowed", "2026-01-02T03:04:05.000000Z",
                                  uuidText('e', 2).toUtf8()),
                      serviceChat(chat_, "4200003", "allowed", "2026-01-02T03:04:05.000000Z", uuidText('e', 3).toUtf8())}));
    const CatalogResult<ChatCatalogSnapshot> result = refresh();
    ASSERT_TRUE(result.value);
    EXPECT_EQ(idsOf(result.value->chats), (QStringList{refused, chat_}));
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("server read point refused")});
}

TEST_F(ChatCatalogTest, RemovingADeletedPeersChatSendsNothingAndReturnsTheList) {
    ASSERT_FALSE(HasFatalFailure());
    answer(200, list({serviceChat(chat_, "4200002"), serviceChat(gone_, "4200005")}));
    ASSERT_TRUE(refresh().value);
    storeDecision(gone_, SendDecisionCode::AccountDeleted, 4);
    answer(200, list({serviceChat(chat_, "4200002")}));
    // The service has stopped listing gone_, so from this step it is shown only as a restored
    // chat, which is the state the removal starts from.
    ASSERT_EQ(idsOf(refresh().value->chats), (QStringList{chat_, gone_}));

    const qsizetype before = requests().size();
    // With AccountDeleted stored, the removal records itself in the runtime without a DELETE and
    // then refreshes to build the list it returns.
    const CatalogResult<ChatCatalogSnapshot> result = remove(gone_);
    ASSERT_TRUE(result.value);
    EXPECT_EQ(result.failure, kNeutral);
    EXPECT_EQ(idsOf(result.value->chats), (QStringList{chat_}));
    EXPECT_TRUE(result.value->cacheCurrent);
    ASSERT_EQ(requests().size(), before + 1) << "only the refresh's list";
    EXPECT_EQ(requests().back().method, "GET");
    EXPECT_TRUE(removed(gone_));
    // The entry is forgotten too, which leaves later refreshes nothing to restore the chat from.
    EXPECT_EQ(remembered(), QList<DeletedPeerChat>{});
}

TEST_F(ChatCatalogTest, ARemovalTheServiceConfirmedStandsEvenWithoutAList) {
    ASSERT_FALSE(HasFatalFailure());
    const QByteArray removal = "{\"chatId\":\"" + chat_.toUtf8() +
                               "\",\"removedUpToAt\":\"2026-01-10T00:00:00.000000Z\",\"removedUpToMessageId\":null}";
    // Answering DELETE with 200 and the list with 503 separates the two steps of a removal: the
    // confirmation succeeds and the refresh after it fails.
    answerWith([removal](const RecordedRequest& request) {
        if (request.method == "DELETE") return testing::httpResponse(200, removal, {{"Content-Type", "application/json"}});
        return testing::httpResponse(503, errorBody("X"), {{"Content-Type", "application/json"}});
    });
    const CatalogResult<ChatCatalogSnapshot> result = remove(chat_);
    ASSERT_TRUE(result.value) << "the service removed the chat";
    // The 503 is not passed on. A caller learns that the list is missing from the empty optional
    // alone, and must not read that as a failed removal.
    EXPECT_FALSE(result.value->chats);
    EXPECT_EQ(result.failure, kNeutral);
    ASSERT_EQ(requests().size(), 2);
    EXPECT_EQ(requests().front().method, "DELETE");
    EXPECT_EQ(requests().front().target, "/v1/chats/" + chat_.toUtf8());
    EXPECT_TRUE(removed(chat_));
    // The listed message is from 2 January, before the confirmed cutoff of 10 January; a later one
    // would retire the removal.
    answer(200, list({serviceChat(chat_, "4200002")}));
    ASSERT_TRUE(refresh().value);
    EXPECT_TRUE(removed(chat_)) << "the confirmed cutoff is later than the last message";

    // A refused removal is the service's failure; the presumed record stays.
    answer(404, errorBody("CHAT_NOT_FOUND"));
    const CatalogResult<ChatCatalogSnapshot> refused = remove(other_);
    EXPECT_FALSE(refused.value);
    // The 404 is reported as Invalid, the same cause a malformed list gets, so the failure alone
    // does not tell the two apart.
    EXPECT_EQ(refused.failure, (CatalogFailure{CatalogSource::ChatRequest, ChatFailure::Invalid, ContactOutcome::Protocol}));
}

TEST_F(ChatCatalogTest, RemovingDuringARefreshIsBusyAndARuntimeChangeDropsTheList) {
    ASSERT_FALSE(HasFatalFailure());
    // With no answer coming, the refresh stays suspended and keeps the catalogue busy while the
    // removal is tried.
    stall();
    Task<CatalogResult<ChatCatalogSnapshot>> pending = chatCatalog.refresh();
    pending.start();
    // Waiting for the request to reach the server makes sure that the refresh is under way, not
    // merely started.
    ASSERT_TRUE(testing::runUntil([this] { return requests().size() == 1; }, testing::kCatalogDeadlineMs, "list request"));
    const CatalogResult<ChatCatalogSnapshot> busy = remove(chat_);
    EXPECT_FALSE(busy.value);
    EXPECT_EQ(busy.failure, (CatalogFailure{CatalogSource::ChatRequest, ChatFailure::Busy, ContactOutcome::Protocol}));
    EXPECT_EQ(requests().size(), 1) << "nothing sent";
    // Assigning an empty task destroys the suspended refresh and with it ends the busy state;
    // otherwise the next removal would be refused as well.
    pending = Task<CatalogResult<ChatCatalogSnapshot>>();

    const QByteArray removal = "{\"chatId\":\"" + chat_.toUtf8() + "\"}";
    answerWith([this, removal](const RecordedRequest&) {
        current = false;
        return testing::httpResponse(200, removal, {{"Content-Type", "application/json"}});
    });
    const CatalogResult<ChatCatalogSnapshot> changed = remove(chat_);
    // The service confirmed the removal, so there is a value, but without a current runtime no
    // list can follow.
    ASSERT_TRUE(changed.value);
    EXPECT_FALSE(changed.value->chats);
    // One request is the abandoned refresh's, the other is the removal.
    EXPECT_EQ(requests().size(), 2) << "no refresh after the runtime changed";

    // current is still false from the callback, so these two calls end before anything is sent.
    EXPECT_EQ(remove(chat_).failure, kNeutral) << "no runtime at the start";
    EXPECT_FALSE(remove(chat_).value);
}

}  // namespace
}  // namespace vesk::kit

namespace vesk::kit {
namespace {

// Sets a chat with local history beside one without: the first gets its newest item, the second
// none.
TEST_F(ChatCatalogTest, EachSummaryCarriesTheChatsLatestLocalItem) {
    ASSERT_FALSE(HasFatalFailure());
    craftTwoTexts();
    answer(200, list({serviceChat(kCrafted, "4200002"), serviceChat(chat_, "4200003")}));
    const CatalogResult<ChatCatalogSnapshot> result = refresh();
    ASSERT_TRUE(result.value);
    const ChatSummary* crafted = find(result.value->chats, kCrafted);
    ASSERT_NE(crafted, nullptr);
    ASSERT_TRUE(crafted->latestItem);
    EXPECT_EQ(crafted->latestItem->itemId, QLatin1String("i2"));
    const ChatSummary* empty = find(result.value->chats, chat_);
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->latestItem);
    // An empty history is an ordinary case and stays silent, unlike a history that cannot be read.
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(ChatCatalogTest, AnUnreadableHistoryKeepsTheServicesCountAndAGoneRuntimeStops) {
    ASSERT_FALSE(HasFatalFailure());
    craftTwoTexts();
    // FAILED concerns one chat's history: the refresh goes on, logs the failure and keeps the chat
    // without a local item.
    historyScript().status = VESK_RUNTIME_HISTORY_FAILED;
    answer(200, list({serviceChat(kCrafted, "4200002")}));
    CatalogResult<ChatCatalogSnapshot> result = refresh();
    ASSERT_TRUE(result.value);
    ASSERT_EQ(idsOf(result.value->chats), QStringList{kCrafted});
    EXPECT_FALSE(result.value->chats->front().latestItem);
    // 2 is the count that serviceChat sends, kept because no local count could be made.
    EXPECT_EQ(result.value->chats->front().unreadCount, 2);
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("chat read failed")});

    // STALE is treated as the runtime being gone and not as one bad chat, so the whole refresh
    // ends without a value and with the neutral failure.
    historyScript().status = VESK_RUNTIME_HISTORY_STALE;
    answer(200, list({serviceChat(kCrafted, "4200002")}));
    result = refresh();
    EXPECT_FALSE(result.value);
    EXPECT_EQ(result.failure, kNeutral);
}

TEST_F(ChatCatalogTest, LocalSummariesReadEachChatOnceAndLeaveOutUnreadableOnes) {
    ASSERT_FALSE(HasFatalFailure());
    craftTwoTexts();
    const QString upper = chat_.toUpper();
    const CatalogResult<QHash<QString, ChatLocalSummary>> result =
        chatCatalog.localSummaries({kCrafted, chat_, kCrafted, upper});
    ASSERT_TRUE(result.value);
    EXPECT_EQ(result.failure, kNeutral);
    EXPECT_EQ(historyScript().firstCalls, 2);  // the crafted chat once, chat_ once, the upper-case id never
    ASSERT_TRUE(result.value->contains(kCrafted));
    ASSERT_TRUE(result.value->value(kCrafted).latestItem);
    EXPECT_EQ(result.value->value(kCrafted).latestItem->itemId, QLatin1String("i2"));
    ASSERT_TRUE(result.value->contains(chat_));
    // An entry without an item means that the history was read and is empty, while an unreadable
    // chat has no entry at all. Callers need contains() to tell them apart, as value() gives a
    // default summary for both.
    EXPECT_FALSE(result.value->value(chat_).latestItem);
    EXPECT_FALSE(result.value->contains(upper));
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("chat read failed")});

    current = false;
    // Without a runtime there is no value at all, not an empty map.
    EXPECT_FALSE(chatCatalog.localSummaries({kCrafted}).value);
}

}  // namespace
}  // namespace vesk::kit
