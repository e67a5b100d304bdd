// The history page of the facade: real histories made on two real profiles (outgoing texts, B's
// incoming copies, an edit), and the rows the real runtime cannot produce through the scripted
// read_history_page_v1 entry. One broken row refuses the whole page.
#include "kit/runtime/crafted_history.h"
#include "kit/runtime/runtime_fixture.h"
#include "kit/support/conversation_pair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace vesk::kit::testing {
namespace {

// The crafted tests ask for this chat, and the row "foreign conversation" shows why it matters: a
// row that names a different conversation refuses the page. The script behind historyScript() is
// one shared object that the fixtures set up and the entry functions consult, so a test arranges
// it first, reads through the facade, and then checks both the answer and how many calls it took.
const QString kHistoryChat = QString::fromLatin1(kCraftedChat);

class HistoryPageOnRealProfiles : public ::testing::Test {
protected:
    // The script is shared by the tests of this program, so it is reset before the pair opens;
    // otherwise a call count or page left by an earlier test would leak into this one.
    void SetUp() override {
        historyScript().reset();
        pair_.open();
    }

    ConversationPair pair_{countedHistoryEntries(), countedHistoryEntries()};
};

// Builds one chat with three kinds of history: a text that was edited, a plain text, and a text
// the sender has queued but not delivered. Bob must see two items and Alice three, because the
// queued text exists on her side only.
TEST_F(HistoryPageOnRealProfiles, TextsEditsAndPendingSendsReadBackAsItems) {
    ASSERT_FALSE(HasFatalFailure());
    const QString chat = uuidText('c', 1);
    const std::optional<QString> first = pair_.deliverText(chat, QStringLiteral("one"));
    const std::optional<QString> second = pair_.deliverText(chat, QStringLiteral("two"));
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(pair_.deliverEdit(chat, *first, QStringLiteral("one, edited"), 1));
    RoadProfile& alice = pair_.alice();
    OutboundIntent pending = alice.intentTo(pair_.bob(), 0, QStringLiteral("not yet sent"));
    // The chat id is set by hand so that the pending text lands in the same chat as the two
    // delivered ones; Alice's page for this chat is expected to contain it.
    pending.chatId = chat;
    ASSERT_TRUE(alice.runtime().runAccountOutbound(AccountOutboundRequest::create(pending), alice.generation()).value);

    RoadProfile& bob = pair_.bob();
    // Delivering the texts may have used the counted entries too, so the count starts again here
    // and covers Bob's read alone.
    historyScript().reset();
    const RuntimeResult<LocalItemPage> bobs = bob.runtime().readHistoryPage(chat, QString(), bob.generation());
    ASSERT_TRUE(bobs.value) << numberOf(bobs.failure.kind) << "/" << bobs.failure.code;
    // A page with rows takes two calls: the first has no room and only learns how many rows and
    // how much text are needed, the second fills buffers of that size.
    EXPECT_EQ(historyScript().calls, 2) << "sizing, then the page";
    EXPECT_FALSE(bobs.value->hasMore);
    ASSERT_EQ(bobs.value->items.size(), 2u);
    const LocalItem& edited = bobs.value->items[0];
    EXPECT_EQ(edited.messageId, *first);
    EXPECT_EQ(edited.body, QStringLiteral("one, edited"));
    // An edit raises the revision from 1 to 2 and brings an edit time, while the item keeps its
    // message id and its place before the second text. The untouched text below stays at revision
    // 1 with an empty edit time.
    EXPECT_EQ(edited.revision, 2u);
    EXPECT_FALSE(edited.editedAt.isEmpty());
    EXPECT_EQ(edited.direction, ItemDirection::Incoming);
    EXPECT_EQ(edited.messageState, ItemState::Settled);
    EXPECT_EQ(edited.conversationId, chat);
    EXPECT_FALSE(edited.attachment);
    const LocalItem& plain = bobs.value->items[1];
    EXPECT_EQ(plain.messageId, *second);
    EXPECT_EQ(plain.revision, 1u);
    EXPECT_TRUE(plain.editedAt.isEmpty());
    // Items come oldest first, in strictly rising order key. The edit does not move the first text
    // behind the second, although it happened later.
    EXPECT_LT(compareOrderKeys(edited.orderKey, plain.orderKey), 0);
    EXPECT_EQ(bobs.value->itemIds, (QList<QString>{edited.itemId, plain.itemId}));

    const RuntimeResult<LocalItemPage> alices = alice.runtime().readHistoryPage(chat, QString(), alice.generation());
    ASSERT_TRUE(alices.value) << numberOf(alices.failure.kind) << "/" << alices.failure.code;
    // The pending item is looked up by its text instead of by index, so the test does not depend
    // on where an unsent message sorts. The end check that follows must stay before the iterator
    // is dereferenced.
    const auto unsentAt = std::find_if(alices.value->items.begin(), alices.value->items.end(),
                                       [&](const LocalItem& item) { return item.body == pending.text; });
    ASSERT_NE(unsentAt, alices.value->items.end());
    const LocalItem& unsent = *unsentAt;
    EXPECT_EQ(unsent.body, QStringLiteral("not yet sent"));
    EXPECT_EQ(unsent.direction, ItemDirection::Outgoing);
    EXPECT_EQ(unsent.messageState, ItemState::Pending);
    EXPECT_FALSE(unsent.clientMessageId.isEmpty());
    EXPECT_EQ(alices.value->items.size(), 3u) << "one item per message on the sender's side too";

    // The page before the newest item holds the older ones only.
    const RuntimeResult<LocalItemPage> older =
        bob.runtime().readHistoryPage(chat, plain.itemId, bob.generation());
    // The cursor is exclusive. With the items [edited, plain] and plain's id as cursor, the page
    // holds edited alone, and it must equal the item read before field by field.
    ASSERT_TRUE(older.value);
    ASSERT_EQ(older.value->items.size(), 1u);
    EXPECT_EQ(older.value->items[0], edited);
}

// With no rows to fetch, the sizing call already tells the whole answer, so there is no second
// call. An empty chat is a success with an empty page, not a failure.
TEST_F(HistoryPageOnRealProfiles, AnEmptyChatIsOneCallAndAnEmptyPage) {
    ASSERT_FALSE(HasFatalFailure());
    RoadProfile& bob = pair_.bob();
    historyScript().reset();
    const RuntimeResult<LocalItemPage> page = bob.runtime().readHistoryPage(uuidText('c', 9), QString(), bob.generation());
    ASSERT_TRUE(page.value);
    EXPECT_TRUE(page.value->items.empty());
    EXPECT_TRUE(page.value->itemIds.isEmpty());
    EXPECT_FALSE(page.value->hasMore);
    EXPECT_EQ(historyScript().calls, 1);
}

// The order of the checks matters: bad arguments give InvalidInput, then a wrong generation gives
// StaleGeneration, and neither reaches the runtime. The chat id must be a lower-case UUID text. A
// cursor of 1025 characters is refused, whereas one of 1024 passes the length check and gets as
// far as the generation check.
TEST_F(HistoryPageOnRealProfiles, ArgumentsAndGenerationAreCheckedBeforeAnyCall) {
    ASSERT_FALSE(HasFatalFailure());
    RoadProfile& bob = pair_.bob();
    Runtime& runtime = bob.runtime();
    historyScript().reset();
    const QString chat = uuidText('c', 1);
    EXPECT_EQ(runtime.readHistoryPage(chat.toUpper(), QString(), bob.generation()).failure.kind,
              RuntimeFailureKind::InvalidInput);
    EXPECT_EQ(runtime.readHistoryPage(QStringLiteral("chat"), QString(), bob.generation()).failure.kind,
              RuntimeFailureKind::InvalidInput);
    EXPECT_EQ(runtime.readHistoryPage(chat, QString(1025, QLatin1Char('x')), bob.generation()).failure.kind,
              RuntimeFailureKind::InvalidInput);
    EXPECT_EQ(runtime.readHistoryPage(chat, QString(1024, QLatin1Char('x')), RuntimeGeneration{}).failure.kind,
              RuntimeFailureKind::StaleGeneration);
    EXPECT_EQ(historyScript().calls, 0);
    // A cursor the timeline does not hold: the runtime's refusal, status 4.
    EXPECT_EQ(runtime.readHistoryPage(chat, QString(1024, QLatin1Char('x')), bob.generation()).failure,
              runtimeFailure(RuntimeFailureKind::UnexpectedStatus, 4));
}

// Crafted pages on a profile whose history entry is the script.
class CraftedHistoryPage : public ::testing::Test {
protected:
    void SetUp() override {
        historyScript().reset();
        // Opening the profile also fills generation_, which read() passes on later. A read made
        // with the default generation would be answered as stale before the script is asked.
        runtime_ = folder_.openWithGeneration(generation_, craftedHistoryEntries());
        ASSERT_TRUE(runtime_);
    }

    // The newest page, as the script answers it.
    RuntimeResult<LocalItemPage> read() { return runtime_->readHistoryPage(kHistoryChat, QString(), generation_); }
    // Pages are stored under their cursor, and the newest page is the one asked for without a
    // cursor, hence the empty key. Indexing creates the page when it is missing, so this also
    // works right after pages.clear().
    CraftedPage& newest() { return historyScript().pages[QByteArray()]; }
    // A page of two settled texts "m1" < "m2", changed by `change`.
    RuntimeResult<LocalItemPage> readTwo(const std::function<void(CraftedPage&)>& change) {
        // Only the pages are dropped, so two reads in one test do not pile up rows. The call count
        // and the other script settings stay as they are, which is why callers that check the
        // count set it to zero themselves.
        historyScript().pages.clear();
        CraftedPage& page = newest();
        page.message("m1", "key-1", "a0000000-0000-4000-8000-000000000001");
        page.message("m2", "key-2", "a0000000-0000-4000-8000-000000000002");
        // The change runs after both rows are in place, so it may index rows[0] and rows[1] and
        // add further text through span().
        change(page);
        return read();
    }
    // A page of one attachment row, changed by `change`.
    RuntimeResult<LocalItemPage> readAttachment(const std::function<void(CraftedPage&, VeskRuntimeHistoryItemV1&)>& change,
                                                const QByteArray& metadata = QByteArray(R"({"kind":"file","fileName":"a.txt"})")) {
        historyScript().pages.clear();
        CraftedPage& page = newest();
        // The reference points into the page's own rows, so a change can edit the row directly.
        // Changes should set fields and add spans, but not add rows while they still use this
        // reference.
        VeskRuntimeHistoryItemV1& row = page.attachment("f1", "key-1", "a0000000-0000-4000-8000-00000000000f", metadata);
        change(page, row);
        return read();
    }

    // Members are destroyed in reverse order, so runtime_ goes before folder_ and the profile is
    // closed while its folder object still exists. Keep the folder declared first.
    RuntimeProfileFolder folder_;
    RuntimeGeneration generation_;
    std::unique_ptr<Runtime> runtime_;
};

TEST_F(CraftedHistoryPage, EveryBrokenRowRefusesTheWholePage) {
    ASSERT_TRUE(runtime_);
    // The unchanged page is read first. Without this, a mistake in the crafted rows themselves
    // would make the refusals below pass for the wrong reason.
    const RuntimeResult<LocalItemPage> good = readTwo([](CraftedPage&) {});
    ASSERT_TRUE(good.value) << "the unchanged page reads";
    EXPECT_EQ(good.value->items.size(), 2u);
    EXPECT_EQ(good.value->items[1].body, QStringLiteral("body m2"));

    struct Case {
        const char* name;
        std::function<void(CraftedPage&)> change;
    };
    // Spans are {offset, length} pairs, and {0, 0} means absent. Order keys must rise strictly in
    // byte order, where a prefix sorts first: with "key-2x" in row 0 and "key-2" in row 1 the
    // second key is smaller, so the page is refused. The flag bits must agree with the spans they
    // announce, and the message state is sent plus one, so both 0 and 5 fall outside its range.
    const Case cases[] = {
        {"equal order key", [](CraftedPage& p) { p.rows[1].orderKey = p.rows[0].orderKey; }},
        {"smaller order key", [](CraftedPage& p) { p.rows[1].orderKey = p.span("key-0"); }},
        {"a key after its own prefix", [](CraftedPage& p) { p.rows[0].orderKey = p.span("key-2x"); }},
        {"empty order key", [](CraftedPage& p) { p.rows[0].orderKey = {0, 0}; }},
        {"duplicate item id",
         [](CraftedPage& p) {
             // Both ids are copied together. An item id that differs from its projection id is
             // refused on its own, as the next case shows, so copying just one would not test the
             // duplicate.
             p.rows[1].itemId = p.rows[0].itemId;
             p.rows[1].projectionId = p.rows[0].projectionId;
         }},
        {"projection id differs", [](CraftedPage& p) { p.rows[1].projectionId = p.span("m3"); }},
        {"foreign conversation",
         [](CraftedPage& p) { p.rows[1].conversationId = p.span("c7000000-0000-4000-8000-000000000002"); }},
        {"message with an empty body span", [](CraftedPage& p) { p.rows[0].body = {0, 0}; }},
        {"message with a transfer id", [](CraftedPage& p) { p.rows[0].transferId = p.span("t"); }},
        {"message with a transfer direction", [](CraftedPage& p) { p.rows[0].transferDirection = 1; }},
        {"message id span with flag bit 0 clear", [](CraftedPage& p) { p.rows[0].flags = 0; }},
        {"flag bit 0 without a message id span", [](CraftedPage& p) { p.rows[0].messageId = {0, 0}; }},
        {"client id flag without its span", [](CraftedPage& p) { p.rows[0].flags |= 2; }},
        {"edit time flag with revision 1",
         [](CraftedPage& p) {
             // The flag and its span are both present, so they agree with each other. What is
             // wrong is the revision, which is still 1, the value of a text that was not edited.
             p.rows[0].flags |= 16;
             p.rows[0].editedAt = p.span("2026-12-18T11:00:00.000000Z");
         }},
        {"revision 2 without an edit time", [](CraftedPage& p) { p.rows[0].revision = 2; }},
        {"revision 0", [](CraftedPage& p) { p.rows[0].revision = 0; }},
        {"flags above 31", [](CraftedPage& p) { p.rows[0].flags |= 32; }},
        {"direction 3", [](CraftedPage& p) { p.rows[0].direction = 3; }},
        {"state plus one 5", [](CraftedPage& p) { p.rows[0].state = 5; }},
        {"state plus one 0", [](CraftedPage& p) { p.rows[0].state = 0; }},
        {"kind 3", [](CraftedPage& p) { p.rows[0].kind = 3; }},
        {"reserved word after the kind", [](CraftedPage& p) { p.rows[0].reserved0 = 1; }},
        {"reserved word after the flags", [](CraftedPage& p) { p.rows[0].reserved1 = 1; }},
        {"reserved word after the revision", [](CraftedPage& p) { p.rows[0].reserved2 = 1; }},
        {"another generation", [](CraftedPage& p) { p.rows[0].generation = 999; }},
        {"span beyond the text", [](CraftedPage& p) { p.rows[0].body.length = p.text.size(); }},
        {"absent span with an offset", [](CraftedPage& p) { p.rows[0].replyTargetMessageId = {3, 0}; }},
        {"body not UTF-8", [](CraftedPage& p) { p.rows[0].body = p.span("\xC3\x28"); }},
        {"body with NUL", [](CraftedPage& p) { p.rows[0].body = p.span(QByteArray("a\0b", 3)); }},
        {"item id of 1025 bytes",
         [](CraftedPage& p) {
             // Both ids get the same long span, which leaves the length of 1025 bytes as the only
             // thing wrong and not a mismatch between them.
             p.rows[0].itemId = p.span(QByteArray(1025, 'i'));
             p.rows[0].projectionId = p.rows[0].itemId;
         }},
    };
    for (const Case& c : cases) {
        // readTwo() clears only the pages, so the count is set to zero here to hold for one case
        // at a time.
        historyScript().calls = 0;
        const RuntimeResult<LocalItemPage> page = readTwo(c.change);
        EXPECT_EQ(page.failure, runtimeFailure(RuntimeFailureKind::MalformedAnswer, 1)) << c.name;
        // Two calls show where the refusal happens: sizing succeeded, the rows were fetched, and
        // the facade then rejected them. The intact row of the pair is not handed out either,
        // since the failure replaces the whole page.
        EXPECT_EQ(historyScript().calls, 2) << c.name;
    }
}

TEST_F(CraftedHistoryPage, MessageFlagsMapToTheItem) {
    ASSERT_TRUE(runtime_);
    const RuntimeResult<LocalItemPage> page = readTwo([](CraftedPage& p) {
        VeskRuntimeHistoryItemV1& row = p.rows[0];
        // The row already has bit 0 for its message id, so adding 2, 4, 8 and 16 gives 31, the
        // highest value that is accepted. The fields set below are needed with it: a client id
        // flag without its span, or an edit flag with revision 1, would refuse the page.
        row.flags |= 2 | 4 | 8 | 16;
        row.revision = 2;
        row.editedAt = p.span("2026-12-18T11:00:00.000000Z");
        row.clientMessageId = p.span("e0000000-0000-4000-8000-000000000001");
        row.replyTargetMessageId = p.span("a0000000-0000-4000-8000-000000000000");
        row.direction = VESK_RUNTIME_HISTORY_DIRECTION_OUTGOING;
        row.state = 3;
        // The explicit length 7 keeps the NUL and the "x". If the key were cut at the NUL it would
        // equal row 0's "key-1", and the page would be refused as not rising.
        p.rows[1].orderKey = p.span(QByteArray("key-1\0x", 7));  // bytes after a NUL still count
    });
    ASSERT_TRUE(page.value) << numberOf(page.failure.kind);
    const LocalItem& item = page.value->items[0];
    EXPECT_EQ(item.revision, 2u);
    EXPECT_EQ(item.editedAt, QStringLiteral("2026-12-18T11:00:00.000000Z"));
    EXPECT_EQ(item.clientMessageId, QStringLiteral("e0000000-0000-4000-8000-000000000001"));
    EXPECT_EQ(item.replyToMessageId, QStringLiteral("a0000000-0000-4000-8000-000000000000"));
    EXPECT_TRUE(item.retryPending);
    EXPECT_EQ(item.direction, ItemDirection::Outgoing);
    EXPECT_EQ(item.messageState, ItemState::Failed);
    EXPECT_EQ(item.createdAt, QStringLiteral("2026-12-18T10:00:00.000000Z"));
    EXPECT_EQ(page.value->items[1].orderKey, QByteArray("key-1\0x", 7));
}

TEST_F(CraftedHistoryPage, AttachmentRowsAreCheckedAndTheirStateDerived) {
    ASSERT_TRUE(runtime_);
    // An incoming row with no stored file is the starting point. It can be requested and replied
    // to, but is neither ready nor hideable, and it has no progress because upload figures belong
    // to outgoing rows.
    const RuntimeResult<LocalItemPage> incoming = readAttachment([](CraftedPage&, VeskRuntimeHistoryItemV1&) {});
    ASSERT_TRUE(incoming.value) << numberOf(incoming.failure.kind);
    const LocalItem& item = incoming.value->items[0];
    ASSERT_TRUE(item.attachment);
    const LocalAttachment& file = *item.attachment;
    EXPECT_TRUE(item.body.isEmpty());
    EXPECT_EQ(file.transferId, QStringLiteral("transfer-f1"));
    EXPECT_EQ(file.state, LocalAttachmentState::Incoming);
    EXPECT_FALSE(file.terminal);
    EXPECT_FALSE(file.artifact);
    EXPECT_FALSE(file.progress);
    EXPECT_TRUE(file.canRequestFile());
    EXPECT_TRUE(file.canReply());
    EXPECT_FALSE(file.fileReady() || file.canHide() || file.canRevoke() || file.canCancelFile());
    EXPECT_EQ(file.byteLength, 4096);
    EXPECT_EQ(file.metadata.kind, AttachmentKind::File);
    EXPECT_EQ(file.metadata.fileName, QStringLiteral("a.txt"));

    const QByteArray identity(64, 'a');
    // A stored file needs the storage key and the content identity together. The action flags are
    // assigned, not added to, so what the row allowed before is replaced: the file becomes ready
    // and hideable and can no longer be requested.
    const RuntimeResult<LocalItemPage> stored = readAttachment([&](CraftedPage& p, VeskRuntimeHistoryItemV1& row) {
        row.storageKey = p.span("files/f1");
        row.contentIdentity = p.span(identity);
        row.actionFlags = 1 | 4;
        row.transferState = 13;
    });
    ASSERT_TRUE(stored.value) << numberOf(stored.failure.kind);
    const LocalAttachment& ready = *stored.value->items[0].attachment;
    // The artifact takes its length from the row's source byte length, 4096 here, so the key, the
    // identity and the size travel as one value.
    EXPECT_EQ(ready.artifact, (AttachmentArtifact{QStringLiteral("files/f1"), QString::fromLatin1(identity), 4096}));
    EXPECT_TRUE(ready.fileReady() && ready.canHide());
    EXPECT_FALSE(ready.canRequestFile());

    const RuntimeResult<LocalItemPage> notJson = readAttachment([](CraftedPage&, VeskRuntimeHistoryItemV1&) {},
                                                                QByteArray("not json"));
    ASSERT_TRUE(notJson.value) << "metadata never refuses a row";
    // Metadata that does not parse falls back to default values and the attachment stays readable.
    // Its length is a separate check: 16385 bytes refuse the row in the table of bad cases.
    EXPECT_EQ(notJson.value->items[0].attachment->metadata, AttachmentMetadata{});

    struct StateCase {
        const char* name;
        bool outgoing;
        std::uint32_t transferState;
        std::uint32_t retry;
        std::uint32_t messageState;
        LocalAttachmentState expected;
        bool terminal;
    };
    // For outgoing rows the result combines three inputs. Transfer state 14 or the retry flag
    // gives RetryPending, yet the same state 14 with message state 3 gives Failed, because a
    // failed message outranks a pending retry. Incoming rows stay Incoming whatever happens to the
    // transfer; 15 and 16 only mark them terminal.
    const StateCase states[] = {
        {"sending", true, 5, 0, 2, LocalAttachmentState::Sending, false},
        {"announced", true, 8, 0, 2, LocalAttachmentState::Sent, false},
        {"completed", true, 13, 0, 2, LocalAttachmentState::Sent, false},
        {"retry pending by state", true, 14, 0, 2, LocalAttachmentState::RetryPending, false},
        {"retry pending by flag", true, 5, 1, 2, LocalAttachmentState::RetryPending, false},
        {"retry pending, message failed", true, 14, 0, 3, LocalAttachmentState::Failed, false},
        {"failed", true, 15, 0, 2, LocalAttachmentState::Failed, false},
        {"cancelled", true, 16, 0, 2, LocalAttachmentState::Cancelled, false},
        {"incoming failed", false, 15, 0, 2, LocalAttachmentState::Incoming, true},
        {"incoming cancelled", false, 16, 0, 2, LocalAttachmentState::Incoming, true},
    };
    for (const StateCase& c : states) {
        const RuntimeResult<LocalItemPage> page = readAttachment([&](CraftedPage&, VeskRuntimeHistoryItemV1& row) {
            // makeOutgoing() comes first so that the values assigned after it win. The transfer
            // state is set once more below because incoming rows skip this step.
            if (c.outgoing) CraftedPage::makeOutgoing(row, c.transferState);
            row.transferState = c.transferState;
            row.transferRetryPending = c.retry;
            row.state = c.messageState;
        });
        ASSERT_TRUE(page.value) << c.name;
        const LocalAttachment& attachment = *page.value->items[0].attachment;
        EXPECT_EQ(attachment.state, c.expected) << c.name;
        EXPECT_EQ(attachment.terminal, c.terminal) << c.name;
        if (c.outgoing) {
            // The progress comes from the upload figures of makeOutgoing(), so it is the same for
            // all outgoing states, including failed and cancelled ones.
            EXPECT_EQ(attachment.progress, (AttachmentProgress{4125, 1000, 3})) << c.name;
            // On the sender's side a request is possible only while a retry is pending. The row
            // whose message failed has transfer state 14 as well, but its state is Failed, so it
            // offers none.
            EXPECT_EQ(attachment.canRequestFile(), c.expected == LocalAttachmentState::RetryPending) << c.name;
        } else {
            EXPECT_FALSE(attachment.canRequestFile()) << c.name;
        }
    }

    struct BadCase {
        const char* name;
        std::function<void(CraftedPage&, VeskRuntimeHistoryItemV1&)> change;
    };
    // The rules depend on the direction: incoming rows need a sender and must have no upload
    // progress, outgoing rows must have no sender. The length ~0ULL is -1 when read as a signed
    // 64-bit number, hence its name. Several cases set more than one field so that the row breaks
    // just the rule in its name.
    const BadCase bad[] = {
        {"a body span", [](CraftedPage& p, VeskRuntimeHistoryItemV1& r) { r.body = p.span("text"); }},
        {"no message id",
         [](CraftedPage&, VeskRuntimeHistoryItemV1& r) {
             // The flags are cleared along with the span. A text without both is not tested here;
             // the point is that an attachment must have a message id.
             r.messageId = {0, 0};
             r.flags = 0;
         }},
        {"revision 2",
         [](CraftedPage& p, VeskRuntimeHistoryItemV1& r) {
             // Revision, flag and edit time agree, so this would be a proper edit on a text. It is
             // refused because the row is an attachment.
             r.revision = 2;
             r.flags |= 16;
             r.editedAt = p.span("2026-12-18T11:00:00.000000Z");
         }},
        {"incoming with action bit 0 and no storage key",
         [](CraftedPage&, VeskRuntimeHistoryItemV1& r) { r.actionFlags |= 1; }},
        {"content identity without a storage key",
         [](CraftedPage& p, VeskRuntimeHistoryItemV1& r) { r.contentIdentity = p.span(QByteArray(64, 'a')); }},
        {"content identity in capitals",
         [](CraftedPage& p, VeskRuntimeHistoryItemV1& r) {
             // The storage key is present, so the missing-key rule of the case before does not
             // apply and only the capital letters are left to refuse.
             r.storageKey = p.span("k");
             r.contentIdentity = p.span(QByteArray(64, 'A'));
         }},
        {"storage key of 513 bytes",
         [](CraftedPage& p, VeskRuntimeHistoryItemV1& r) {
             r.storageKey = p.span(QByteArray(513, 'k'));
             r.contentIdentity = p.span(QByteArray(64, 'a'));
         }},
        {"stored file of 0 bytes",
         [](CraftedPage& p, VeskRuntimeHistoryItemV1& r) {
             r.storageKey = p.span("k");
             r.contentIdentity = p.span(QByteArray(64, 'a'));
             r.sourceByteLength = 0;
         }},
        {"incoming without a sender", [](CraftedPage&, VeskRuntimeHistoryItemV1& r) { r.senderDeviceId = {0, 0}; }},
        {"incoming with upload progress", [](CraftedPage&, VeskRuntimeHistoryItemV1& r) { r.bytesTransferred = 1; }},
        {"transfer generation 0", [](CraftedPage&, VeskRuntimeHistoryItemV1& r) { r.transferGeneration = 0; }},
        {"transfer state plus one 17", [](CraftedPage&, VeskRuntimeHistoryItemV1& r) { r.transferState = 17; }},
        {"transfer state plus one 0", [](CraftedPage&, VeskRuntimeHistoryItemV1& r) { r.transferState = 0; }},
        {"retry flag 2", [](CraftedPage&, VeskRuntimeHistoryItemV1& r) { r.transferRetryPending = 2; }},
        {"action bits 32", [](CraftedPage&, VeskRuntimeHistoryItemV1& r) { r.actionFlags = 32; }},
        {"no transfer id", [](CraftedPage&, VeskRuntimeHistoryItemV1& r) { r.transferId = {0, 0}; }},
        {"transfer id of 257 bytes",
         [](CraftedPage& p, VeskRuntimeHistoryItemV1& r) { r.transferId = p.span(QByteArray(257, 't')); }},
        {"metadata of 16385 bytes",
         [](CraftedPage& p, VeskRuntimeHistoryItemV1& r) { r.metadata = p.span(QByteArray(16385, ' ')); }},
        {"negative byte length", [](CraftedPage&, VeskRuntimeHistoryItemV1& r) { r.sourceByteLength = ~0ULL; }},
        {"transfer direction 3", [](CraftedPage&, VeskRuntimeHistoryItemV1& r) { r.transferDirection = 3; }},
        {"outgoing with a sender",
         [](CraftedPage& p, VeskRuntimeHistoryItemV1& r) {
             CraftedPage::makeOutgoing(r, 5);
             r.senderUserId = p.span("b2200000-0000-4000-8000-00000000000b");
         }},
        {"outgoing total below the size",
         [](CraftedPage&, VeskRuntimeHistoryItemV1& r) {
             CraftedPage::makeOutgoing(r, 5);
             // The total may not be smaller than the 4096 bytes of the source, so 4095 is one too
             // few. The bytes done are set to 0 to keep them within that total.
             r.totalCiphertextBytes = 4095;
             r.bytesTransferred = 0;
         }},
        {"outgoing done above total",
         [](CraftedPage&, VeskRuntimeHistoryItemV1& r) {
             CraftedPage::makeOutgoing(r, 5);
             // One more than the total of 4125 that makeOutgoing() sets.
             r.bytesTransferred = 4126;
         }},
        {"outgoing unsized in state plus one 5",
         [](CraftedPage&, VeskRuntimeHistoryItemV1& r) {
             CraftedPage::makeOutgoing(r, 5);
             r.sourceByteLength = 0;
             r.totalCiphertextBytes = 0;
             r.bytesTransferred = 0;
         }},
        {"outgoing attempt number without a state",
         [](CraftedPage&, VeskRuntimeHistoryItemV1& r) {
             CraftedPage::makeOutgoing(r, 5);
             // The attempt number from makeOutgoing() stays while its state is taken away. The two
             // go together, which is why the accepted unsized row at the end clears both.
             r.uploadAttemptState = 0;
         }},
        {"outgoing attempt state 5",
         [](CraftedPage&, VeskRuntimeHistoryItemV1& r) {
             CraftedPage::makeOutgoing(r, 5);
             r.uploadAttemptState = 5;
         }},
    };
    for (const BadCase& c : bad) {
        EXPECT_EQ(readAttachment(c.change).failure.kind, RuntimeFailureKind::MalformedAnswer) << c.name;
    }

    // An outgoing attachment whose size is not known yet has no progress.
    const RuntimeResult<LocalItemPage> unsized = readAttachment([](CraftedPage& p, VeskRuntimeHistoryItemV1& r) {
        // Transfer state 1 is early enough for the size to be unknown, so zeros are accepted here,
        // and progress is absent rather than 0 of 0. The row also carries a correctly flagged
        // client id, which shows that the id is dropped from the item and does not refuse the row.
        CraftedPage::makeOutgoing(r, 1);
        r.sourceByteLength = 0;
        r.totalCiphertextBytes = 0;
        r.bytesTransferred = 0;
        r.uploadAttemptState = 0;
        r.uploadAttemptSequence = 0;
        r.flags |= 2;
        r.clientMessageId = p.span("e0000000-0000-4000-8000-000000000001");
    });
    ASSERT_TRUE(unsized.value) << numberOf(unsized.failure.kind);
    EXPECT_FALSE(unsized.value->items[0].attachment->progress);
    EXPECT_TRUE(unsized.value->items[0].clientMessageId.isEmpty()) << "attachments carry no client id";
}

TEST_F(CraftedHistoryPage, AnswersOutsideTheProtocolAreFailures) {
    ASSERT_TRUE(runtime_);
    HistoryScript& script = historyScript();
    // The reset comes first and the row is added after it, so a case starts with one good row,
    // default settings and a zero call count. The change is applied last and spoils only what it
    // names.
    const auto readWith = [&](const std::function<void(HistoryScript&)>& change) {
        script.reset();
        newest().message("m1", "key-1", "a0000000-0000-4000-8000-000000000001");
        change(script);
        return read();
    };
    struct Case {
        const char* name;
        std::function<void(HistoryScript&)> change;
        RuntimeFailure expected;
        int calls;
    };
    // The call count tells at which step the facade stops. A sizing answer above 50 rows or above
    // 1572864 bytes (1.5 × 1048576) ends after one call, without a fetch. A buffer that is still
    // too small the second time ends after two, so a growing answer cannot loop. The generation
    // echo and hasMore are judged only on the filled page, and "written" in reply to the sizing
    // call is malformed at once.
    const Case cases[] = {
        {"51 rows asked for", [](HistoryScript& s) { s.rowsNeeded = 51; },
         runtimeFailure(RuntimeFailureKind::UnexpectedStatus, 2), 1},
        {"text beyond 1.5 MiB", [](HistoryScript& s) { s.textBytes = 1572865; },
         runtimeFailure(RuntimeFailureKind::UnexpectedStatus, 2), 1},
        {"still too small", [](HistoryScript& s) { s.growing = true; },
         runtimeFailure(RuntimeFailureKind::UnexpectedStatus, 2), 2},
        {"stale", [](HistoryScript& s) { s.status = 3; }, runtimeFailure(RuntimeFailureKind::StaleGeneration), 1},
        {"refused", [](HistoryScript& s) { s.status = 4; }, runtimeFailure(RuntimeFailureKind::UnexpectedStatus, 4), 1},
        {"failed", [](HistoryScript& s) { s.status = 5; }, runtimeFailure(RuntimeFailureKind::UnexpectedStatus, 5), 1},
        {"return code", [](HistoryScript& s) { s.returnCode = 2; },
         runtimeFailure(RuntimeFailureKind::InterfaceError, 2), 1},
        {"another generation echoed", [](HistoryScript& s) { s.generationEcho = 999; },
         runtimeFailure(RuntimeFailureKind::MalformedAnswer, 1), 2},
        {"hasMore 2", [](HistoryScript& s) { s.hasMore = 2; }, runtimeFailure(RuntimeFailureKind::MalformedAnswer, 1),
         2},
        {"written with no text", [](HistoryScript& s) { s.status = 1; },
         runtimeFailure(RuntimeFailureKind::MalformedAnswer, 1), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readWith(c.change).failure, c.expected) << c.name;
        EXPECT_EQ(script.calls, c.calls) << c.name;
    }
    // The counterpart to the hasMore 2 case: 1 is a legal value and becomes true, so the field is
    // a strict 0 or 1.
    const RuntimeResult<LocalItemPage> fine = readWith([](HistoryScript& s) { s.hasMore = 1; });
    ASSERT_TRUE(fine.value);
    EXPECT_TRUE(fine.value->hasMore);
    EXPECT_EQ(script.calls, 2);
}

}  // namespace
}  // namespace vesk::kit::testing
