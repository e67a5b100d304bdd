// The open conversation over a real session and runtime: the first view and its header, a load
// that fails (before and after a good one), the 50 ms refresh that a burst of events starts once
// and never restarts, commands whose gate fails doing nothing at all, the composer's sequence, the
// context check, photo passes of four reads 10 ms apart, a photo whose file keeps failing given up
// after three loads, and the busy hold on every way out of a coroutine.
#include "app/conversation/conversation_fixture.h"
#include "app/conversation/conversation_probe.h"

#include "kit/runtime/runtime_event_hub.h"
#include "kit/catalog/chat_catalog.h"
#include "kit/session/application_session.h"
#include "kit/support/event_loop.h"
#include "kit/websocket/websocket_records.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace vesk::app {
namespace {

using kit::testing::runFor;
using kit::testing::runUntil;
using testing::ConversationSessionTest;
using testing::loadedPhotos;

// An id that no item in these tests carries, for commands and contexts that must find nothing.
const QString kItemless = QStringLiteral("no-such-item");

// A key that is missing from the header also reads as an empty string, so an emptiness check alone
// does not prove that the key is there.
QString headerText(const ConversationView& view, const char* key) {
    return view.header.value(QString::fromLatin1(key)).toString();
}
// A missing key reads as false here, in the same way.
bool headerFlag(const ConversationView& view, const char* key) {
    return view.header.value(QString::fromLatin1(key)).toBool();
}

using ConversationProjectionTest = ConversationSessionTest;

// Both texts are queued before the projection exists, so they can only come from its first load,
// and the test needs no wait.
TEST_F(ConversationProjectionTest, TheFirstViewShowsTheLoadedTextsUnderTheChatListsTitle) {
    ASSERT_TRUE(sendText(QStringLiteral("first")));
    ASSERT_TRUE(sendText(QStringLiteral("second")));
    open();
    ASSERT_EQ(views.size(), 1);  // start publishes at once
    const ConversationView& view = views.first();
    EXPECT_EQ(view.selection, kSelection);
    // No context command has been given yet, so the composer's sequence still has its starting
    // value.
    EXPECT_EQ(view.sequence, 0U);
    // The exact number of header keys: adding or removing one has to change this line as well,
    // which the checks on single keys would not notice.
    EXPECT_EQ(view.header.size(), 19);
    EXPECT_EQ(headerText(view, "chatId"), QString::fromLatin1(kChat));
    EXPECT_EQ(headerText(view, "title"), QStringLiteral("Bea"));  // the list's, not the one opened with
    EXPECT_EQ(headerText(view, "peer"), QString::fromLatin1(kPeer));
    EXPECT_TRUE(headerFlag(view, "ready"));
    EXPECT_FALSE(headerFlag(view, "failed"));
    EXPECT_FALSE(headerFlag(view, "hasEarlier"));
    EXPECT_TRUE(headerFlag(view, "allowed"));
    // The decision goes out as a number. Here 1 comes with sending allowed; the tests below see 0
    // when no decision is known and 5 for a deleted account, both with sending off.
    EXPECT_EQ(view.header.value(QStringLiteral("decision")).toInt(), 1);
    EXPECT_FALSE(headerFlag(view, "peerDeleted"));
    EXPECT_FALSE(headerFlag(view, "busy"));
    ASSERT_EQ(view.rows.size(), 2);
    EXPECT_EQ(view.rows[0].value(QStringLiteral("body")).toString(), QStringLiteral("first"));
    EXPECT_EQ(view.rows[1].value(QStringLiteral("body")).toString(), QStringLiteral("second"));
    EXPECT_EQ(view.rows[1].value(QStringLiteral("messageState")).toInt(), 1);  // pending: nothing delivers
    EXPECT_TRUE(view.rows[1].value(QStringLiteral("outgoing")).toBool());
    // The edge is the oldest loaded key, published with the view.
    ASSERT_TRUE(view.edge.has_value());
    // The items are held oldest first, so the front one carries the key the edge must equal.
    EXPECT_EQ(*view.edge, ConversationProjectionProbe(*projection).items().front().orderKey);
}

TEST_F(ConversationProjectionTest, TheHeaderFollowsTheChatListAndADeletedPeer) {
    ASSERT_TRUE(sendText(QStringLiteral("before the account went")));
    // A chat the list does not show: the title it was opened with, no picture, presence unknown.
    projection = std::make_unique<ConversationProjection>(session(), *peers, kSelection,
                                                          QStringLiteral("0e0e0e0e-0000-4000-8000-00000000000e"),
                                                          QStringLiteral("Opened as"), QString::fromLatin1(kPeer),
                                                          std::nullopt, photoStore, timings);
    // Connected by hand because this projection is also built by hand, and before start(), which
    // publishes its first view at once.
    QObject::connect(projection.get(), &ConversationProjection::changed,
                     [this](const ConversationView& view) { views.append(view); });
    projection->start();
    EXPECT_EQ(headerText(views.last(), "title"), QStringLiteral("Opened as"));
    EXPECT_TRUE(headerText(views.last(), "peerAvatarSource").isEmpty());
    EXPECT_FALSE(headerFlag(views.last(), "peerPresenceKnown"));
    EXPECT_FALSE(headerFlag(views.last(), "peerOnline"));
    EXPECT_EQ(views.last().header.value(QStringLiteral("decision")).toInt(), 0);  // no decision stored

    // The peer's account is deleted: no title, nothing to report or revoke, sending off.
    const std::optional<kit::LocalRuntime> local = session().localRuntime(false);
    ASSERT_TRUE(local);
    // The decision is written straight into the catalogue, as nothing delivers one in this test.
    // It is read back before the chat is opened, so a wrong header afterwards points to the
    // projection and not to the stored decision.
    session().chatCatalog().adoptSendDecisions(
        *local, {kit::ChatDecisionEntry{QString::fromLatin1(kChat), kit::SendDecisionCode::AccountDeleted, 5, 6}},
        QStringLiteral("chats"));
    ASSERT_EQ(session().conversations().sendDecision(QString::fromLatin1(kChat)), kit::SendDecisionCode::AccountDeleted);
    open();
    const ConversationView& view = views.last();
    EXPECT_TRUE(headerFlag(view, "peerDeleted"));
    EXPECT_TRUE(headerText(view, "title").isEmpty());
    EXPECT_TRUE(headerText(view, "peerAvatarSource").isEmpty());
    EXPECT_FALSE(headerFlag(view, "peerPresenceKnown"));
    EXPECT_FALSE(headerFlag(view, "allowed"));
    EXPECT_EQ(view.header.value(QStringLiteral("decision")).toInt(), 5);
    // The history stays when the account is gone; what changes is what may be done with its rows.
    ASSERT_EQ(view.rows.size(), 1);
    EXPECT_FALSE(view.rows[0].value(QStringLiteral("canHide")).toBool());  // pending, not failed
    EXPECT_FALSE(view.rows[0].value(QStringLiteral("canRevoke")).toBool());
    EXPECT_FALSE(view.rows[0].value(QStringLiteral("canReply")).toBool());
}

TEST_F(ConversationProjectionTest, TheKeyPollRepublishesWithoutReloading) {
    // Has to be set before open(), which builds the projection with these timings.
    timings.conversationKeyPollMs = 20;
    open();
    ConversationProjectionProbe probe(*projection);
    EXPECT_TRUE(probe.keyTimer().isActive());
    // Loads and views are counted from the same moment. Three polls and one refresh from elsewhere
    // give 1 load against 4 views, which passes; if each poll reloaded, the loads would grow as
    // fast as the views and the comparison at the end would fail.
    const qint64 loads = probe.loadGeneration();
    const qsizetype seen = views.size();
    ASSERT_TRUE(awaitViews(static_cast<int>(seen) + 3));
    EXPECT_FALSE(headerFlag(views.last(), "keyNotice"));
    // Other refreshes (the session's own events) may add loads; the poll adds views beyond them.
    EXPECT_LT(probe.loadGeneration() - loads, views.size() - seen);
}

TEST_F(ConversationProjectionTest, AFailedLoadKeepsTheRowsAndAFileCommandThenOnlyReportsFileFailed) {
    ASSERT_TRUE(sendText(QStringLiteral("kept")));
    open();
    ASSERT_EQ(views.last().rows.size(), 1);
    const QString itemId = views.last().rows[0].value(QStringLiteral("itemId")).toString();

    // With the runtime closed the next load fails, while the projection still holds the row from
    // the good load before.
    session().closeLocalRuntime();
    projection->command(QStringLiteral("refresh"), {}, {}, 0);
    ASSERT_EQ(views.size(), 2);
    EXPECT_TRUE(headerFlag(views.last(), "failed"));
    EXPECT_TRUE(headerFlag(views.last(), "ready"));  // never goes back
    EXPECT_EQ(views.last().rows.size(), 1);
    EXPECT_EQ(views.last().header.value(QStringLiteral("decision")).toInt(), 0);  // unknown now: sending disabled
    EXPECT_FALSE(headerFlag(views.last(), "allowed"));

    // The row is still loaded, so the command gets past the item lookup and fails only for want of
    // a runtime. That gives fileFailed, whereas a save that fails with the runtime open gives
    // fileSaveFailed.
    projection->command(QStringLiteral("saveFile"), itemId, QStringLiteral("/tmp/out.bin"), 3);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].code, QStringLiteral("fileFailed"));
    EXPECT_TRUE(notices[0].error);
    EXPECT_EQ(views.last().rows.size(), 1);

    // A projection whose first load fails shows nothing and cannot page back.
    views.clear();
    // The runtime is still closed, so this time there are no rows from an earlier load to fall
    // back on.
    open();
    ASSERT_EQ(views.size(), 1);
    EXPECT_FALSE(headerFlag(views[0], "ready"));
    EXPECT_TRUE(headerFlag(views[0], "failed"));
    EXPECT_FALSE(headerFlag(views[0], "hasEarlier"));
    EXPECT_TRUE(views[0].rows.isEmpty());
    // The title comes from the chat list and so does not depend on the load of the items.
    EXPECT_EQ(headerText(views[0], "title"), QStringLiteral("Bea"));
    projection->command(QStringLiteral("earlier"), {}, {}, 0);
    EXPECT_EQ(views.size(), 1);
}

TEST_F(ConversationProjectionTest, ABurstOfEventsFromEverySourceGivesOneRefreshAndALaterEventASecond) {
    open();
    ConversationProjectionProbe probe(*projection);
    runFor(3 * timings.conversationRefreshMs);  // whatever the set-up left in the queue
    // Both counts are taken after the queue has settled, so a refresh left from the set-up is not
    // charged to the burst.
    const int before = static_cast<int>(views.size());
    const qint64 loads = probe.loadGeneration();

    // Two rounds over five sources, with no run of the event loop in between. The first event
    // starts the refresh timer and the later ones find it running, so a single load has to answer
    // them all.
    for (int round = 0; round < 2; ++round) {
        emit session().runtimeEvent(kit::RuntimeEvent{});
        emit session().applicationEvent(kit::WebSocketEvent{QStringLiteral("test.unlisted"), "{}"});
        emit session().stateChanged();
        peers->publishChats();
        peers->publishContacts();
    }
    ASSERT_TRUE(awaitViews(before + 1));
    EXPECT_EQ(probe.loadGeneration(), loads + 1);
    // Four quiet intervals are enough for a second refresh to show itself if the burst had left
    // one behind.
    runFor(4 * timings.conversationRefreshMs);
    EXPECT_EQ(views.size(), before + 1);
    EXPECT_EQ(probe.loadGeneration(), loads + 1);

    // One event after the timer has fired must start it again; a timer that worked only once would
    // leave the chat stale from here on.
    emit session().runtimeEvent(kit::RuntimeEvent{});
    ASSERT_TRUE(awaitViews(before + 2));
    EXPECT_EQ(probe.loadGeneration(), loads + 2);
}

TEST_F(ConversationProjectionTest, EventsDuringTheRefreshWaitDoNotPushItBack) {
    // Long enough for the timer to be still running when the second event arrives after 400 ms.
    timings.conversationRefreshMs = 2000;
    open();
    ConversationProjectionProbe probe(*projection);
    emit session().runtimeEvent(kit::RuntimeEvent{});
    ASSERT_TRUE(probe.refreshTimer().isActive());
    QElapsedTimer clock;
    clock.start();
    runFor(400);
    emit session().runtimeEvent(kit::RuntimeEvent{});
    // The limit below works out at 1898 ms. A timer left alone has about 1600 ms to go at this
    // point, while one restarted by the second event would still have 1900 ms or more.
    const qint64 waited = clock.elapsed();
    // A restarted timer would have its whole interval (less the coarse timer's 5 %) ahead again.
    EXPECT_LT(probe.refreshTimer().remainingTime(), 2000 * 95 / 100 - 2);
    // The wait itself must have lasted at least 378 ms, or the remaining time would say nothing
    // about whether the timer was restarted.
    EXPECT_GE(waited, 400 * 95 / 100 - 2);
}

TEST_F(ConversationProjectionTest, CommandsWhoseGateFailsChangeNothingAndRaiseNoNotice) {
    ASSERT_TRUE(sendText(QStringLiteral("pending one")));
    open();
    ConversationProjectionProbe probe(*projection);
    const QString pending = views.last().rows[0].value(QStringLiteral("itemId")).toString();
    // Blank but not empty: it gives the submit case nothing to send, and the loop can tell after
    // each case that the draft was left exactly as it was.
    projection->command(QStringLiteral("draft"), {}, QStringLiteral(" \n\t "), 4);

    struct Case {
        const char* name;
        QString word;
        QString item;
        QString text;
        bool busy;
        // Above 0 the loop plants an edit of the pending message at this revision; with 0 it
        // clears the context.
        std::uint32_t editRevision;
    };
    const std::vector<Case> cases = {
        {"earlier without older items", QStringLiteral("earlier"), {}, {}, false, 0},
        {"dismissKey without a notice", QStringLiteral("dismissKey"), {}, {}, false, 0},
        {"submit with a blank draft", QStringLiteral("submit"), {}, {}, false, 0},
        {"reply to an item not loaded", QStringLiteral("reply"), kItemless, {}, false, 0},
        {"read of an item not loaded", QStringLiteral("read"), kItemless, {}, false, 0},
        {"edit of a pending message", QStringLiteral("edit"), pending, {}, false, 0},
        {"revoke of a pending message", QStringLiteral("revoke"), pending, {}, false, 0},
        {"hide while busy", QStringLiteral("hide"), pending, {}, true, 0},
        {"sendFile while busy", QStringLiteral("sendFile"), {}, QStringLiteral("/tmp/x.bin"), true, 0},
        {"sendFile while editing", QStringLiteral("sendFile"), {}, QStringLiteral("/tmp/x.bin"), false, 2},
        {"a word in the wrong case", QStringLiteral("Draft"), {}, QStringLiteral("typed"), false, 0},
        {"an unknown word", QStringLiteral("forward"), pending, {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probe.setBusy(c.busy);
        // Set anew for each case, since the edit planted for one would otherwise still be in force
        // for the next.
        probe.setContext(c.editRevision ? pending : QString(), c.editRevision);
        const qsizetype seen = views.size();
        const qint64 loads = probe.loadGeneration();
        projection->command(c.word, c.item, c.text, 9);
        // Each possible effect is checked by itself, because a command could start a load or a
        // task without publishing anything. For the word in the wrong case the draft is what
        // counts: "draft" with the same text would have replaced it.
        EXPECT_EQ(views.size(), seen);
        EXPECT_EQ(probe.loadGeneration(), loads);
        EXPECT_TRUE(notices.isEmpty());
        EXPECT_FALSE(probe.taskRunning());
        EXPECT_EQ(probe.draft(), QStringLiteral(" \n\t "));
    }

    // "submit" while busy does nothing either, even with words to send.
    probe.setBusy(true);
    probe.setContext({}, 0);
    // A draft is accepted even while busy. There are now words to send and no edit is open, so the
    // busy flag is what holds the submit back.
    projection->command(QStringLiteral("draft"), {}, QStringLiteral("words"), 10);
    const qint64 loads = probe.loadGeneration();
    projection->command(QStringLiteral("submit"), {}, {}, 11);
    EXPECT_EQ(probe.loadGeneration(), loads);
    EXPECT_FALSE(probe.taskRunning());
    // Still the number of the draft command; the 11 given to the refused submit appears nowhere.
    EXPECT_EQ(views.last().sequence, 10U);
}

TEST_F(ConversationProjectionTest, OnlyContextCommandsMoveTheSequenceThatEveryLaterViewRepeats) {
    ASSERT_TRUE(sendText(QStringLiteral("hello")));
    open();
    projection->command(QStringLiteral("draft"), {}, QStringLiteral("typing"), 5);
    EXPECT_EQ(views.last().sequence, 5U);
    EXPECT_EQ(headerText(views.last(), "draft"), QStringLiteral("typing"));

    // The refresh is given 6, but it is no context command, so its view repeats the 5 of the
    // draft. A composer that compares numbers can then tell which of its own commands a view
    // already reflects.
    projection->command(QStringLiteral("refresh"), {}, {}, 6);
    EXPECT_EQ(views.last().sequence, 5U);
    EXPECT_EQ(headerText(views.last(), "draft"), QStringLiteral("typing"));

    // Plants a reply, which is a context with revision 0, so that the discard has both a draft and
    // a context to clear.
    ConversationProjectionProbe(*projection).setContext(views.last().rows[0].value(QStringLiteral("itemId")).toString(), 0);
    projection->command(QStringLiteral("discard"), {}, {}, 7);
    // The number is adopted as given and not counted up: 5 is followed by 7, and the 6 of the
    // refresh leaves no trace.
    EXPECT_EQ(views.last().sequence, 7U);
    EXPECT_TRUE(headerText(views.last(), "draft").isEmpty());
    EXPECT_TRUE(headerText(views.last(), "context").isEmpty());
    EXPECT_FALSE(headerFlag(views.last(), "editing"));
}

TEST_F(ConversationProjectionTest, TheRefreshDropsAContextWhoseTargetIsGoneOrNoLongerAllowsIt) {
    ASSERT_TRUE(sendText(QStringLiteral("target")));
    open();
    ConversationProjectionProbe probe(*projection);
    // A copy, because each refresh below loads the items anew and a reference into the old ones
    // might not survive that.
    const kit::LocalItem target = probe.items().front();

    struct Case {
        const char* name;
        QString context;
        std::uint32_t editRevision;
        bool kept;
    };
    // A pending message may be replied to (once it has its id) but not edited.
    const bool replyable = projection->canReply(target);
    // The last case takes its expectation from canReply, so it holds whether or not the pending
    // message has its id yet. The other four must be dropped either way.
    const std::vector<Case> cases = {
        {"reply to an item no longer loaded", kItemless, 0, false},
        {"edit of an item no longer loaded", kItemless, 1, false},
        {"edit of a message that cannot be edited", target.itemId, target.revision, false},
        {"edit whose revision changed", target.itemId, target.revision + 1, false},
        {"reply to a loaded message", target.itemId, 0, replyable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probe.setContext(c.context, c.editRevision);
        projection->command(QStringLiteral("refresh"), {}, {}, 0);
        EXPECT_EQ(probe.context().isEmpty(), !c.kept);
        // Holds for the kept context too: that one is a reply, and only an edit has a revision
        // above 0.
        EXPECT_EQ(probe.editRevision(), 0U);
        EXPECT_EQ(headerText(views.last(), "context"), c.kept ? c.context : QString());
        // The preview is the body of the message replied to, and it has to disappear together with
        // the context.
        EXPECT_EQ(headerText(views.last(), "contextPreview"), c.kept ? QStringLiteral("target") : QString());
    }
}

TEST_F(ConversationProjectionTest, TenPhotosLoadInPassesOfFourFourAndTwoEachPublished) {
    for (int seed = 0; seed < 10; ++seed) ASSERT_TRUE(sendPhoto(seed));
    // Lets the events caused by sending run out before the chat is opened, so they are less likely
    // to add a refresh between the photo passes.
    runFor(2 * timings.conversationRefreshMs);
    open();
    ConversationProjectionProbe probe(*projection);
    ASSERT_EQ(views.size(), 1);
    ASSERT_EQ(views[0].rows.size(), 10);
    // The first pass belongs to the load itself, so the first view already has four photos. The
    // other six follow as four and two, which makes the totals 4, 8 and 10.
    EXPECT_EQ(loadedPhotos(views[0]), 4);
    for (const QVariantMap& row : views[0].rows) {
        EXPECT_EQ(row.value(QStringLiteral("kind")).toInt(), 2);
        // The thumbnail comes with the row and not from a photo pass, so all ten rows have one
        // while six photos are still unread.
        EXPECT_TRUE(row.value(QStringLiteral("thumbnail")).toString().startsWith(QStringLiteral("data:image/jpeg")));
        EXPECT_GT(row.value(QStringLiteral("photoAspect")).toDouble(), 1.0);
    }
    // Six photos are left, so the next pass must already be scheduled.
    EXPECT_TRUE(probe.photoTimer().isActive());

    ASSERT_TRUE(awaitViews(3));
    EXPECT_EQ(loadedPhotos(views[1]), 8);
    EXPECT_EQ(loadedPhotos(views[2]), 10);
    // A refresh that the session's own events cause may still be under way as the third view
    // lands (seen on a loaded machine); once it is done no pass is left.
    EXPECT_TRUE(runUntil([&probe] { return !probe.photoTimer().isActive(); }, 20 * timings.conversationPhotoPassMs,
                         "the photo passes end"));
    for (const QVariantMap& row : views[2].rows) {
        // A row names its photo by the key the store keeps it under; a name the store does not
        // know would leave the row without a picture.
        EXPECT_TRUE(photoStore->contains(row.value(QStringLiteral("photo")).toString()));
    }
    // Nothing is left to load: no further pass is scheduled (refreshes that the session's own
    // events cause may still publish).
    runFor(5 * timings.conversationPhotoPassMs);
    EXPECT_FALSE(probe.photoTimer().isActive());
    // Views past the third come from refreshes and not from passes. A refresh must not lose photos
    // that are already loaded, so each of them still shows ten.
    for (qsizetype later = 3; later < views.size(); ++later) EXPECT_EQ(loadedPhotos(views[later]), 10);
}

TEST_F(ConversationProjectionTest, APhotoWhoseFileKeepsFailingIsReadOncePerLoadAndGivenUpAfterThree) {
    const std::optional<QByteArray> jpeg = sendPhoto(3);
    ASSERT_TRUE(jpeg);
    // Damage the media cache's copy: its content no longer matches, so every read fails.
    const std::string name = QCryptographicHash::hash(*jpeg, QCryptographicHash::Sha256).toHex().toStdString() + ".bin";
    std::filesystem::path stored;
    // The file is looked up by name, the SHA-256 of the photo in hex with .bin added, through the
    // whole data folder, so the test does not depend on the layout of the cache.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dataRoot())) {
        if (entry.path().filename() == name) stored = entry.path();
    }
    ASSERT_FALSE(stored.empty());
    QFile file(QString::fromStdString(stored.string()));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // The exclusive or with a value other than zero is certain to change the byte. The length
    // stays the same, so only a check of the content can notice the damage.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
    // Reading the whole file left the position at its end; without going back the bytes would be
    // appended instead of replacing the old ones.
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();

    open();
    ConversationProjectionProbe probe(*projection);
    ASSERT_EQ(probe.photoStates().size(), 1);
    const QString transfer = probe.photoStates().keys().front();
    // Opening the chat has already made the first attempt, which is why the loop below starts at
    // load 2.
    EXPECT_EQ(probe.photoStates()[transfer].attempts, 1);
    for (int load = 2; load <= 5; ++load) {
        projection->command(QStringLiteral("refresh"), {}, {}, 0);
        // Loads 2 and 3 raise the count to 2 and 3. Loads 4 and 5 leave it at 3, which shows that
        // the file is no longer read.
        EXPECT_EQ(probe.photoStates()[transfer].attempts, std::min(load, 3)) << "load " << load;
    }
    const QVariantMap row = views.last().rows[0];
    EXPECT_TRUE(row.value(QStringLiteral("photo")).toString().isEmpty());
    EXPECT_FALSE(row.value(QStringLiteral("thumbnail")).toString().isEmpty());  // the row keeps its thumbnail
    // A photo that was given up must not count as work left, or the passes would go on for as long
    // as the chat is open.
    EXPECT_FALSE(probe.photoTimer().isActive());
}

TEST_F(ConversationProjectionTest, APhotoTheStoreDroppedIsNotReadAgainAndShowsItsThumbnail) {
    ASSERT_TRUE(sendPhoto(5));
    open();
    ConversationProjectionProbe probe(*projection);
    // The photo has to be loaded before the store is emptied, otherwise the test would show a
    // photo not yet read and not one that was dropped.
    ASSERT_EQ(loadedPhotos(views.last()), 1);
    // Empties the store alone; what the projection remembers about the photo is not touched, and
    // that memory is what keeps it from reading the file again.
    photoStore->clear();
    for (int load = 0; load < 2; ++load) {
        projection->command(QStringLiteral("refresh"), {}, {}, 0);
        const QVariantMap row = views.last().rows[0];
        EXPECT_TRUE(row.value(QStringLiteral("photo")).toString().isEmpty());
        EXPECT_FALSE(row.value(QStringLiteral("thumbnail")).toString().isEmpty());
        // The aspect is known without the picture, so the row can keep its shape while it shows
        // the thumbnail.
        EXPECT_GT(row.value(QStringLiteral("photoAspect")).toDouble(), 0.0);
    }
    const PhotoState state = probe.photoStates().begin().value();
    EXPECT_TRUE(state.settled);
    // The photo was read once and the count is still 0: a read that works is not counted, unlike
    // the failing ones in the test above.
    EXPECT_EQ(state.attempts, 0);
    EXPECT_EQ(loadedPhotos(views.last()), 0);
}

TEST_F(ConversationProjectionTest, TheBusyHoldClearsBusyOnEveryWayOut) {
    open();
    ConversationProjectionProbe probe(*projection);
    kit::Completion<bool> gate;
    // The coroutine reaches the gate through the lambda's capture, so the callable has to outlive
    // the wait. runHeld sees to that by keeping it as a parameter of its own coroutine.
    const auto pause = [&gate]() -> kit::Task<> { co_await gate; };

    // An exception escapes after the await: busy is cleared and the cleared state is published.
    probe.runHeld(pause, [] { throw std::runtime_error("send failed hard"); }, false);
    // runHeld comes back as soon as its coroutine waits at the gate, so the checks here see the
    // hold in force.
    EXPECT_TRUE(probe.busy());
    EXPECT_TRUE(headerFlag(views.last(), "busy"));
    EXPECT_TRUE(probe.taskRunning());
    const qsizetype during = views.size();
    gate.complete(true);
    // The end is waited for through the event loop, so the test holds whether completing the gate
    // resumes the coroutine at once or later.
    ASSERT_TRUE(runUntil([&] { return !probe.taskRunning(); }, 5000, "the coroutine ends"));
    EXPECT_FALSE(probe.busy());
    // The one extra view comes from the hold going out of scope during the exception, as release
    // was not reached. Without it the last view would go on showing the chat as busy.
    ASSERT_EQ(views.size(), during + 1);
    EXPECT_FALSE(headerFlag(views.last(), "busy"));

    // The normal end releases without publishing: the refresh that follows it publishes.
    const qsizetype beforeNormal = views.size();
    // With nothing to wait for and nothing to run, the coroutine goes from taking the hold to
    // releasing it without a stop and is over when this call returns.
    probe.runHeld({}, {}, true);
    EXPECT_FALSE(probe.busy());
    EXPECT_EQ(views.size(), beforeNormal + 1);  // only the hold's own "busy" view

    // Destroyed while waiting: busy goes with it and nothing more is published.
    kit::Completion<bool> never;
    // The release asked for here is not reached, since nothing completes this gate; the hold can
    // end only with the coroutine itself.
    probe.runHeld([&never]() -> kit::Task<> { co_await never; }, {}, true);
    EXPECT_TRUE(probe.busy());
    const qsizetype beforeClose = views.size();
    // Destroying the projection destroys the waiting coroutine and its hold as well, and a view
    // sent from there would come from an object already being taken apart. The probe refers to the
    // projection and must not be used after this.
    projection.reset();
    EXPECT_EQ(views.size(), beforeClose);
}

}  // namespace
}  // namespace vesk::app
