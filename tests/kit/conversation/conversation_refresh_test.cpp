// The conversation service's refresh and marks: windows read page by page from real profiles
// (A's outgoing texts created through the facade, B's incoming copies and an edit), the merge
// rules on pages made by hand, crafted pages for what the real runtime never answers, read marks
// and the send decision on the real runtime, and the key notice's dismissal through a recorded
// trust entry.
#include "kit/conversation/conversation_service.h"
#include "kit/runtime/crafted_history.h"
#include "kit/runtime/runtime_fixture.h"
#include "kit/support/conversation_pair.h"

#include <gtest/gtest.h>

#include <vector>

namespace vesk::kit::testing {
namespace {

// The coroutine awaits nothing, so once it runs it finishes with Unsettled. It only fills the
// awaitDelivery slot, since no test here makes a change that waits for delivery.
Task<Delivery> neverSettled() { co_return Delivery::Unsettled; }

// The session's side: the local runtime and a count of read reports.
struct RefreshSession {
    // The environment hands out a copy of this on every call, so a test can change or clear it
    // after the service has been built.
    std::optional<LocalRuntime> local;
    int readReports = 0;

    // The callbacks capture `this`, so the session must stay at its address and outlive any
    // service built from the environment. The user id is copied in, so changing profile needs a
    // new environment.
    ConversationEnvironment environment(const QString& userId) {
        ConversationEnvironment e;
        e.localRuntime = [this] { return local; };
        e.ownNumber = [] { return QString(); };
        e.userId = userId;
        // Loading windows, marking reads and asking for decisions must not start a delivery round,
        // so a call here fails the test instead of being counted.
        e.requestDelivery = [] { ADD_FAILURE() << "no delivery here"; };
        e.reportReads = [this] { ++readReports; };
        e.deliveryEpoch = [] { return std::uint64_t{0}; };
        e.awaitDelivery = [](QString, bool, std::uint64_t) { return neverSettled(); };
        e.wakeAttachmentWork = [] { ADD_FAILURE() << "no attachment work here"; };
        return e;
    }
};

class ConversationRefresh : public ::testing::Test {
protected:
    void SetUp() override {
        // The script is shared by all tests in the program, so counts and pages left by an earlier
        // test have to go before the profiles open.
        historyScript().reset();
        pair_.open();
        // A fatal assertion inside open() returns only from open(), so SetUp has to ask for it
        // before it touches the profiles.
        ASSERT_FALSE(HasFatalFailure());
        use(pair_.alice());
    }

    // Points the session at another profile and builds a new service, because the service's user
    // id is fixed by its environment while the runtime is asked for again on each call.
    void use(RoadProfile& profile) {
        session_.local = LocalRuntime{&profile.runtime(), profile.generation(), profile.deviceId()};
        service_ = std::make_unique<ConversationService>(session_.environment(profile.userId()));
    }
    // `count` outgoing texts of A in `chat`, created (not sent) through the facade.
    void createTexts(const QString& chat, int count) {
        RoadProfile& alice = pair_.alice();
        for (int index = 0; index < count; ++index) {
            OutboundIntent intent = alice.intentTo(pair_.bob(), 0, QStringLiteral("text %1").arg(index));
            // Overrides the chat set by intentTo, so that each test fills a chat of its own and
            // page counts depend only on `count`.
            intent.chatId = chat;
            const RuntimeResult<AccountOutboundAnswer> created =
                alice.runtime().runAccountOutbound(AccountOutboundRequest::create(intent), alice.generation());
            // This assertion leaves only the helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
            // to stop the test as well.
            ASSERT_TRUE(created.value && created.value->row) << index;
        }
    }
    // The pages of `chat` on A, newest first, read one by one.
    std::vector<LocalItemPage> pages(const QString& chat) {
        std::vector<LocalItemPage> read;
        // An empty cursor asks for the newest page.
        QString cursor;
        RoadProfile& alice = pair_.alice();
        for (;;) {
            RuntimeResult<LocalItemPage> page = alice.runtime().readHistoryPage(chat, cursor, alice.generation());
            EXPECT_TRUE(page.value);
            // The expectation above has already failed the test; returning here avoids moving from
            // an absent value.
            if (!page.value) return read;
            read.push_back(std::move(*page.value));
            if (!read.back().hasMore) return read;
            // Items inside a page run oldest first, so the front id is the oldest one read so far
            // and the next read continues before it.
            cursor = read.back().itemIds.front();
        }
    }
    RuntimeResult<ConversationWindow> load(const QString& chat, const std::optional<TimelineOrderKey>& anchor,
                                           std::int32_t extraPages) {
        // Clears the counts left by pages() or an earlier load, so that firstCalls afterwards
        // tells how many pages this load alone has read.
        historyScript().reset();
        return service_->loadConversation(chat, anchor, extraPages);
    }

    // Both profiles get the counting entries, since use() may point the service at either one. The
    // service is declared after the pair and the session and so is destroyed before them, while
    // what it refers to still exists.
    ConversationPair pair_{countedHistoryEntries(), countedHistoryEntries()};
    RefreshSession session_;
    std::unique_ptr<ConversationService> service_;
};

// The items of `pages` (newest first) from the `count`-th page on, oldest first.
std::vector<LocalItem> oldestFirst(const std::vector<LocalItemPage>& pages, std::size_t count) {
    std::vector<LocalItem> items;
    // The test compares before it decrements, so the unsigned index never wraps inside the body:
    // with count 2 it visits pages 1 and 0. `count` must not exceed the number of pages.
    for (std::size_t index = count; index-- > 0;) {
        items.insert(items.end(), pages[index].items.begin(), pages[index].items.end());
    }
    return items;
}

TEST_F(ConversationRefresh, AnEmptyChatIsAnEmptyWindow) {
    const RuntimeResult<ConversationWindow> window = load(uuidText('c', 9), std::nullopt, 0);
    ASSERT_TRUE(window.value) << numberOf(window.failure.kind) << "/" << window.failure.code;
    EXPECT_TRUE(window.value->items.empty());
    EXPECT_FALSE(window.value->hasMore);
    EXPECT_FALSE(window.value->oldestOrderKey);
    // A load without an anchor normally reads two pages; here the first one already says there is
    // nothing more, so the second read is not made.
    EXPECT_EQ(historyScript().firstCalls, 1);
}

TEST_F(ConversationRefresh, WindowsReadPagesDownToTheAnchorAndThenExtraPages) {
    const QString chat = uuidText('c', 1);
    // 220 texts make five pages with 20 items in the oldest one, enough to stop in the middle, at
    // a page border and at the very end.
    ASSERT_NO_FATAL_FAILURE(createTexts(chat, 220));
    const std::vector<LocalItemPage> all = pages(chat);
    ASSERT_EQ(all.size(), 5u);
    ASSERT_EQ(all[4].items.size(), 20u);

    const RuntimeResult<ConversationWindow> first = load(chat, std::nullopt, 0);
    ASSERT_TRUE(first.value) << numberOf(first.failure.kind) << "/" << first.failure.code;
    // Without an anchor the window is the two newest pages, although three more exist.
    EXPECT_EQ(historyScript().firstCalls, 2);
    EXPECT_EQ(first.value->items, oldestFirst(all, 2));
    EXPECT_TRUE(first.value->hasMore);
    // The key comes from the oldest page that was read, not from the oldest item of the chat.
    EXPECT_EQ(first.value->oldestOrderKey, all[1].items.front().orderKey);

    struct Case {
        const char* name;
        std::optional<TimelineOrderKey> anchor;
        std::int32_t extraPages;
        // The expected number of pages counted from the newest. The call count, the items, hasMore
        // and the oldest key are all derived from it below.
        std::size_t pages;
    };
    // An anchor in page 3 needs three pages, and one extra makes 4. Negative extra pages count as
    // none, so the base of 2 stays. An anchor equal to a page's oldest key is already reached
    // there. A single zero byte sorts before the real keys, so all 5 pages are read and extra
    // pages have nothing left to add.
    const Case cases[] = {
        {"no anchor, one extra page", std::nullopt, 1, 3},
        {"no anchor, negative extra pages", std::nullopt, -3, 2},
        {"anchor in the newest page", all[0].items[10].orderKey, 0, 1},
        {"anchor inside page 3, one extra page", all[2].items[25].orderKey, 1, 4},
        {"anchor equal to page 2's oldest key", all[1].items.front().orderKey, 0, 2},
        {"anchor older than everything", QByteArray(1, '\0'), 0, 5},
        {"anchor older than everything, extra pages", QByteArray(1, '\0'), 3, 5},
    };
    for (const Case& c : cases) {
        const RuntimeResult<ConversationWindow> window = load(chat, c.anchor, c.extraPages);
        ASSERT_TRUE(window.value) << c.name;
        EXPECT_EQ(historyScript().firstCalls, static_cast<int>(c.pages)) << c.name;
        EXPECT_EQ(window.value->items, oldestFirst(all, c.pages)) << c.name;
        // Only a load that stopped before the fifth page may claim there is more.
        EXPECT_EQ(window.value->hasMore, c.pages < all.size()) << c.name;
        EXPECT_EQ(window.value->oldestOrderKey, all[c.pages - 1].items.front().orderKey) << c.name;
    }
}

TEST_F(ConversationRefresh, AnEditedMessageIsOneItemAtItsLatestRevision) {
    const QString chat = uuidText('c', 2);
    const std::optional<QString> message = pair_.deliverText(chat, QStringLiteral("first"));
    ASSERT_TRUE(message);
    ASSERT_TRUE(pair_.deliverText(chat, QStringLiteral("second")));
    ASSERT_TRUE(pair_.deliverEdit(chat, *message, QStringLiteral("first, edited"), 1));
    // Both ends are checked because A holds the message as an outgoing text and B as an incoming
    // copy, and the edit has to fold into either one.
    for (RoadProfile* profile : {&pair_.alice(), &pair_.bob()}) {
        use(*profile);
        const RuntimeResult<ConversationWindow> window = load(chat, std::nullopt, 0);
        ASSERT_TRUE(window.value) << numberOf(window.failure.kind) << "/" << window.failure.code;
        std::vector<const LocalItem*> edited;
        for (const LocalItem& item : window.value->items) {
            // Collecting every match, instead of stopping at the first, is what would expose the
            // original and its edit as two items.
            if (item.messageId == *message) edited.push_back(&item);
        }
        ASSERT_EQ(edited.size(), 1u) << profile->userId().toStdString();
        EXPECT_EQ(edited[0]->revision, 2u);
        EXPECT_EQ(edited[0]->body, QStringLiteral("first, edited"));
    }
}

// Order keys are short byte strings here, so "k1" sorts before "k2". An empty message id stands
// for an item that has none yet and is not merged with others by message.
LocalItem item(const char* itemId, const char* orderKey, const char* messageId, std::uint32_t revision,
               const char* body) {
    LocalItem value;
    value.itemId = QString::fromLatin1(itemId);
    value.orderKey = QByteArray(orderKey);
    value.messageId = QString::fromLatin1(messageId);
    value.revision = revision;
    value.body = QString::fromLatin1(body);
    return value;
}

LocalItemPage page(std::vector<LocalItem> items, bool hasMore) {
    LocalItemPage value;
    // The ids have to be collected before the items are moved out on the next line.
    for (const LocalItem& i : items) value.itemIds.push_back(i.itemId);
    value.items = std::move(items);
    value.hasMore = hasMore;
    return value;
}

TEST(ConversationWindowMerge, OneItemPerItemIdAndPerMessageId) {
    // Pages newest first, as read.
    std::vector<LocalItemPage> pages;
    // x3 appears on both pages, m1 under x1 and x3, and m3 under x5 and x6, so both the item rule
    // and the message rule have work to do. x4 has no message id.
    pages.push_back(page({item("x3", "k5", "m1", 1, "m1 before the edit, newer copy"), item("x4", "k6", "", 1, "unsent"),
                          item("x5", "k7", "m3", 1, "m3 newer")},
                         true));
    pages.push_back(page({item("x1", "k1", "m1", 2, "m1 edited"), item("x2", "k2", "m2", 1, "m2"),
                          item("x6", "k3", "m3", 1, "m3 older"), item("x3", "k4", "m1", 1, "x3 older copy")},
                         false));
    const ConversationWindow window = mergeConversationPages(pages);
    // The merge takes the pages by reference and leaves the vector empty, so a caller must not
    // read them afterwards.
    EXPECT_TRUE(pages.empty());
    std::vector<QString> bodies;
    for (const LocalItem& i : window.items) bodies.push_back(i.body);
    // m1: revision 2 beats both copies of x3 (the newer page's copy of x3 replaced the older);
    // m3: equal revisions, the first met walking from the oldest page stays.
    EXPECT_EQ(bodies, (std::vector<QString>{QStringLiteral("m1 edited"), QStringLiteral("m2"), QStringLiteral("m3 older"),
                                            QStringLiteral("unsent")}));
    EXPECT_FALSE(window.hasMore) << "the oldest page's flag";
    EXPECT_EQ(window.oldestOrderKey, QByteArray("k1"));

    std::vector<LocalItemPage> twice;
    twice.push_back(page({item("x1", "k9", "", 1, "newer page")}, true));
    twice.push_back(page({item("x1", "k1", "", 1, "older page"), item("x2", "k2", "", 1, "kept")}, true));
    // x1 takes the newer page's copy together with its key k9, so it now stands after x2 at k2 and
    // not at its old place k1.
    const ConversationWindow same = mergeConversationPages(twice);
    ASSERT_EQ(same.items.size(), 2u);
    EXPECT_EQ(same.items[0].body, QStringLiteral("kept"));
    EXPECT_EQ(same.items[1].body, QStringLiteral("newer page"));
    EXPECT_TRUE(same.hasMore);

    std::vector<LocalItemPage> none;
    // With no pages there is no oldest item to take a key from, so the key stays unset.
    const ConversationWindow empty = mergeConversationPages(none);
    EXPECT_TRUE(empty.items.empty());
    EXPECT_FALSE(empty.oldestOrderKey);
}

// Crafted pages through the service.
class CraftedRefresh : public ::testing::Test {
protected:
    void SetUp() override {
        historyScript().reset();
        // Opening fills generation_, which the session needs on the next line; the crafted entries
        // make history reads answer from the script instead of a database.
        runtime_ = folder_.openWithGeneration(generation_, craftedHistoryEntries());
        ASSERT_TRUE(runtime_);
        session_.local = LocalRuntime{runtime_.get(), generation_, uuidText('d', 1)};
        service_ = std::make_unique<ConversationService>(session_.environment(QString::fromLatin1(kProfileUser)));
    }

    // Members are destroyed in reverse order: the service first, then the session and the runtime
    // it points to, and the folder last.
    RuntimeProfileFolder folder_;
    RuntimeGeneration generation_;
    std::unique_ptr<Runtime> runtime_;
    RefreshSession session_;
    std::unique_ptr<ConversationService> service_;
};

TEST_F(CraftedRefresh, AnyFailedPageFailsTheWholeWindow) {
    ASSERT_TRUE(runtime_);
    const QString chat = QString::fromLatin1(kCraftedChat);
    // Script pages are found by the cursor of the read, and the empty cursor is the newest page.
    CraftedPage& newest = historyScript().pages[QByteArray()];
    newest.message("n1", "key-5", "a0000000-0000-4000-8000-000000000005");
    // Makes the load go on to a second read with cursor n1, since a window without an anchor wants
    // two pages.
    newest.hasMore = true;
    // The page before n1 is not in the script: the runtime's refusal.
    EXPECT_EQ(service_->loadConversation(chat, std::nullopt, 0).failure,
              runtimeFailure(RuntimeFailureKind::UnexpectedStatus, 4));

    // A page before n1 whose oldest item is not older than n1 would read forever.
    CraftedPage& older = historyScript().pages[QByteArray("n1")];
    older.message("o1", "key-5", "a0000000-0000-4000-8000-000000000001");
    older.hasMore = true;
    // An anchor older than every key keeps the load asking for more. o1 carries key-5 just like
    // n1, so the page makes no progress backwards and is refused.
    EXPECT_EQ(service_->loadConversation(chat, QByteArray(1, '\0'), 0).failure.kind, RuntimeFailureKind::MalformedAnswer);
    // message() adds to the page, so the row with the bad key has to be removed before the page is
    // filled again.
    older.rows.clear();
    older.text.clear();
    older.message("o1", "key-4", "a0000000-0000-4000-8000-000000000001");
    // Overlap with the newer page is allowed: the oldest item, at key-4, is older than n1, which
    // is all the progress check needs.
    older.message("n1", "key-5", "a0000000-0000-4000-8000-000000000005");
    older.hasMore = false;
    const RuntimeResult<ConversationWindow> window = service_->loadConversation(chat, std::nullopt, 0);
    ASSERT_TRUE(window.value) << numberOf(window.failure.kind);
    EXPECT_EQ(window.value->items.size(), 2u) << "n1 on both pages is one item";

    historyScript().calls = 0;
    // An upper-case chat id is refused, not folded to lower case, and the check comes before any
    // runtime call.
    EXPECT_EQ(service_->loadConversation(chat.toUpper(), std::nullopt, 0).failure.kind, RuntimeFailureKind::InvalidInput);
    EXPECT_EQ(historyScript().calls, 0);
}

TEST_F(CraftedRefresh, WithoutALocalRuntimeNothingIsCalled) {
    ASSERT_TRUE(runtime_);
    // The service built in SetUp sees this at once, because it asks the environment for the
    // runtime on each call.
    session_.local = std::nullopt;
    const QString chat = QString::fromLatin1(kCraftedChat);
    const RuntimeFailure stale = runtimeFailure(RuntimeFailureKind::StaleGeneration);
    EXPECT_EQ(service_->loadConversation(chat, std::nullopt, 0).failure, stale);
    // This method returns a bare optional with no room for a failure, so a missing runtime looks
    // the same as no stored decision.
    EXPECT_EQ(service_->sendDecision(chat), std::nullopt);
    EXPECT_EQ(service_->hasUnread(chat).failure, stale);
    EXPECT_EQ(service_->readPeerTrust(QStringLiteral("2002")).failure, stale);
    EXPECT_EQ(service_->dismissKeyNotice(QStringLiteral("2002"), PeerKeyNotice{uuidText('b', 2), 3, 12}).failure, stale);
    EXPECT_EQ(service_->recordMessageRead(chat, uuidText('a', 1)).failure, stale);
    EXPECT_EQ(historyScript().calls, 0);
    EXPECT_EQ(session_.readReports, 0);
}

TEST_F(ConversationRefresh, ReadMarksAndTheSendDecisionOnTheRealRuntime) {
    const QString chat = uuidText('c', 3);
    const std::optional<QString> message = pair_.deliverText(chat, QStringLiteral("read me"));
    ASSERT_TRUE(message);
    // Only the receiver has something unread, so the service is moved to B's profile.
    use(pair_.bob());
    // The outer optional says whether the call succeeded, the inner one holds the count.
    EXPECT_EQ(service_->hasUnread(chat).value, std::optional<std::optional<std::int64_t>>(1));
    const RuntimeResult<bool> unknown = service_->recordMessageRead(chat, uuidText('a', 77));
    ASSERT_TRUE(unknown.value) << numberOf(unknown.failure.kind);
    // An unknown message is a successful call that recorded nothing, so no read report is asked
    // for either.
    EXPECT_FALSE(*unknown.value);
    EXPECT_EQ(session_.readReports, 0);
    const RuntimeResult<bool> read = service_->recordMessageRead(chat, *message);
    ASSERT_TRUE(read.value);
    EXPECT_TRUE(*read.value);
    EXPECT_EQ(session_.readReports, 1);
    EXPECT_EQ(service_->hasUnread(chat).value, std::optional<std::optional<std::int64_t>>(0));
    EXPECT_EQ(service_->recordMessageRead(chat.toUpper(), *message).failure.kind, RuntimeFailureKind::InvalidInput);

    EXPECT_EQ(service_->sendDecision(chat), std::nullopt) << "no stored decision";
    RoadProfile& bob = pair_.bob();
    const RuntimeResult<std::uint32_t> written = bob.runtime().writeDirectRelationDecision(
        SendDecision{2, 1, 1}, chat, bob.userId(), bob.deviceId(), bob.generation());
    ASSERT_TRUE(written.value);
    // The code 2 written above as the decision's first field is read back as RequestPending.
    EXPECT_EQ(service_->sendDecision(chat), SendDecisionCode::RequestPending);

    const RuntimeResult<std::optional<PeerKeyNotice>> notice = service_->readPeerTrust(pair_.alice().number());
    ASSERT_TRUE(notice.value) << numberOf(notice.failure.kind);
    // The call succeeded and its value is an empty notice, which differs from a failed call.
    EXPECT_EQ(*notice.value, std::nullopt) << "A's keys are the acknowledged ones";
}

VeskRuntimeAccountTrustRequestV2 lastTrustCommand{};
QByteArray lastTrustAccount;  // the request's views end with the call
// These are globals because the runtime entry is a plain function pointer and cannot capture a
// test's state.
int trustCommands = 0;

std::uint32_t recordedRefreshTrustCommand(VeskRuntimeHandle*, const VeskRuntimeAccountTrustRequestV2* request,
                                   VeskRuntimeAccountTrustResultV2* result) {
    ++trustCommands;
    // The copy still holds the request's pointers, so later only its number fields may be read
    // from it.
    lastTrustCommand = *request;
    lastTrustAccount = QByteArray(request->userId.data, static_cast<qsizetype>(request->userId.length));
    result->status = VESK_RUNTIME_ACCOUNT_OK;
    return 0;
}

TEST(ConversationKeyNotice, ADismissalSendsTheNoticeItWasGiven) {
    RuntimeProfileFolder folder;
    RuntimeGeneration generation;
    RuntimeEntries entries;
    // The entry must be set before the runtime opens, because the entries are handed over at
    // opening.
    entries.accountTrustCommandV2 = &recordedRefreshTrustCommand;
    trustCommands = 0;
    std::unique_ptr<Runtime> runtime = folder.openWithGeneration(generation, entries);
    ASSERT_TRUE(runtime);
    RefreshSession session;
    session.local = LocalRuntime{runtime.get(), generation, uuidText('d', 1)};
    ConversationService service(session.environment(QString::fromLatin1(kProfileUser)));
    // Generation 7 and revision 31 differ so that swapping the two on the way to the command would
    // show.
    const PeerKeyNotice notice{uuidText('b', 2), 7, 31};
    const RuntimeResult<bool> dismissed = service.dismissKeyNotice(QStringLiteral("2002"), notice);
    ASSERT_TRUE(dismissed.value) << numberOf(dismissed.failure.kind);
    EXPECT_TRUE(*dismissed.value);
    EXPECT_EQ(trustCommands, 1);
    EXPECT_EQ(lastTrustCommand.kind, static_cast<std::uint32_t>(VESK_RUNTIME_TRUST_DISMISS_NOTICE));
    EXPECT_EQ(lastTrustCommand.keyGeneration, 7u);
    EXPECT_EQ(lastTrustCommand.expectedRevision, 31u);
    // The generation comes from the session's local runtime, not from the notice.
    EXPECT_EQ(lastTrustCommand.generation, generation.value);
    EXPECT_EQ(lastTrustAccount, uuidText('b', 2).toUtf8());
}

}  // namespace
}  // namespace vesk::kit::testing
