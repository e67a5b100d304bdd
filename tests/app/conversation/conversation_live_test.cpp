// Two people's workers against the loopback service (see conversation_pair_live.h): texts go both
// ways and each side's rows follow (pending, then delivered; read marks clear the unread count);
// A edits, revokes and hides, and B sees each change that concerns B; while A's edit waits for the
// service the composer stays usable and nothing else is sent; A sends a photo and a file, B's rows
// show both (the file under the name it was sent with, from which the model makes a name Windows
// accepts), B's photo loads, and B saves and opens the file byte for byte, owner-only and never
// executable; the media cache is measured and cleared with the chat open; a file name built to hide
// its extension arrives without the characters that hide it. A revoke of the newest text leaves
// both chat rows for the text before it, its words and its time, also after a chat list pass
// that brings the service's last-message time, which is still the revoked text's.
#include "app/conversation/conversation_pair_live.h"

#include "app/model/attachment_save_name.h"
#include "app/model/chats_view.h"
#include "app/peers/peer_probe.h"
#include "app/photos/image_samples.h"
#include "kit/http/value_checks.h"
#include "kit/support/event_loop.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vesk::app {
namespace {

using testing::ConversationPairLive;
using testing::LiveParty;
using testing::noticesOf;
using testing::roleOf;
using testing::rowWithBody;
using testing::shownRemoved;
using testing::rowWithFile;
using testing::stateOf;
using testing::waitForBody;

QVariantMap photoRow(const ConversationView& view) {
    for (const QVariantMap& row : view.rows) {
        if (row.value(QStringLiteral("kind")).toInt() == static_cast<int>(Peer::Preview::Photo)) return row;
    }
    return {};
}

constexpr int kChatRowDeadlineMs = 30000;

// The row of `party`'s chat in its last published chat list; none before one.
std::optional<ChatRow> chatRowOf(const LiveParty& party) {
    const QSignalSpy& views = party.run->seen().spy("chatsChanged");
    if (views.isEmpty()) return std::nullopt;
    for (const ChatRow& row : views.last().at(0).value<ChatsView>().rows) {
        if (row.conversationId == party.chat) return row;
    }
    return std::nullopt;
}

// The preview text of `party`'s chat in its last published chat list ("<none>" before one).
QString chatPreviewOf(const LiveParty& party) {
    const std::optional<ChatRow> row = chatRowOf(party);
    return row ? row->previewText : QStringLiteral("<none>");
}

bool waitForChatPreview(const LiveParty& party, const QString& text, const std::string& step) {
    const bool reached = kit::testing::runUntil([&] { return chatPreviewOf(party) == text; }, kChatRowDeadlineMs, step);
    if (!reached) ADD_FAILURE() << step << ": the row shows \"" << chatPreviewOf(party).toStdString() << '"';
    return reached;
}

// The activity of `party`'s chat row once it shows `text`; -1 when it never does.
std::int64_t activityShowing(const LiveParty& party, const QString& text, const std::string& step) {
    if (!waitForChatPreview(party, text, step)) return -1;
    return chatRowOf(party)->activity;
}

// The service's last-message time of `party`'s chat entry and the activity of the row the
// projection publishes for that entry, read in one turn of the worker; {0, -1} without the entry.
struct EntryTimes {
    std::int64_t service = 0;
    std::int64_t activity = -1;
};
EntryTimes entryTimesOf(const LiveParty& party) {
    return party.run->onWorker([&party](SessionWorker& worker) {
        for (const kit::ChatSummary& entry : PeerProjectionProbe(*SessionWorkerProbe::peers(worker)).chatEntries()) {
            if (entry.chatId != party.chat) continue;
            return EntryTimes{kit::parseRfc3339(entry.lastMessageAt).value_or(0),
                              PeerProjection::buildChatRow(entry, false).activity};
        }
        return EntryTimes{};
    });
}

class ConversationLive : public ConversationPairLive {
protected:
    // Runs one conversation command on `party`'s worker and counts the views it published while it
    // ran (timers and events cannot interleave with the call, so the count is exact).
    static int viewsDuring(LiveParty& party, const QString& word, const QString& item) {
        const qulonglong open = party.selection;
        return party.run->onWorker([&](SessionWorker& worker) {
            int published = 0;
            const QMetaObject::Connection counting =
                QObject::connect(&worker, &SessionWorker::conversationChanged, [&published] { ++published; });
            worker.conversationCommand(open, word, item, QString(), 0);
            QObject::disconnect(counting);
            return published;
        });
    }

    // `from` sends `text` through the composer and waits until the service has taken it.
    void send(LiveParty& from, const QString& text) {
        from.command(QStringLiteral("draft"), QString(), text);
        from.command(QStringLiteral("submit"));
        ASSERT_TRUE(waitForBody(from, text.trimmed(), 2, "delivered: " + text.toStdString()));
    }
};

TEST_F(ConversationLive, TextsEditsRevokesAndHidesReachThePeer) {
    alice.command(QStringLiteral("draft"), QString(), QStringLiteral("  hello Bob \n"));
    alice.command(QStringLiteral("submit"));
    ASSERT_TRUE(waitForBody(alice, QStringLiteral("hello Bob"), 2, "A's text delivered"));
    // Before the service took it, the row was pending; the composer was cleared at once.
    for (const ConversationView& view : alice.views()) {
        const QVariantMap row = rowWithBody(view, QStringLiteral("hello Bob"));
        if (row.isEmpty()) continue;
        EXPECT_EQ(stateOf(row), 1) << "the first view of the text shows it pending";
        EXPECT_EQ(view.header.value(QStringLiteral("draft")).toString(), QString());
        break;
    }
    EXPECT_EQ(alice.run->seen().count("conversationScroll"), 1);

    // B receives it unread, marks it read, and answers.
    ASSERT_TRUE(waitForBody(bob, QStringLiteral("hello Bob"), 2, "B receives the text"));
    const QVariantMap received = rowWithBody(bob.last(), QStringLiteral("hello Bob"));
    EXPECT_FALSE(received.value(QStringLiteral("outgoing")).toBool());
    ASSERT_TRUE(bob.waitForView([](const ConversationView& view) { return view.header.value("unread").toLongLong() == 1; },
                                "B's unread count"));
    bob.command(QStringLiteral("read"), roleOf(received, "itemId"));
    ASSERT_TRUE(bob.waitForView([](const ConversationView& view) { return view.header.value("unread").toLongLong() == 0; },
                                "read"));
    send(bob, QStringLiteral("hi Alice"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForBody(alice, QStringLiteral("hi Alice"), 2, "A receives B's answer"));

    // A edits its text. While the edit waits for the service, the person keeps typing, and a second
    // submit and a hide are ignored.
    const QString first = roleOf(rowWithBody(alice.last(), QStringLiteral("hello Bob")), "itemId");
    alice.command(QStringLiteral("edit"), first);
    ASSERT_TRUE(alice.waitForView(
        [&](const ConversationView& view) {
            return view.sequence == alice.sequence && view.header.value("editing").toBool() &&
                   view.header.value("draft").toString() == QStringLiteral("hello Bob");
        },
        "editing"));
    alice.command(QStringLiteral("draft"), QString(), QStringLiteral("hello again"));
    const qulonglong editSequence = alice.sequence;
    const qsizetype viewsBefore = alice.views().size();
    const qulonglong open = alice.selection;
    alice.run->onWorker([&](SessionWorker& worker) {
        worker.conversationCommand(open, QStringLiteral("submit"), QString(), QString(), 0);
        worker.conversationCommand(open, QStringLiteral("draft"), QString(), QStringLiteral("typed meanwhile"),
                                   editSequence + 1);
        worker.conversationCommand(open, QStringLiteral("submit"), QString(), QString(), 0);
        worker.conversationCommand(open, QStringLiteral("hide"), first, QString(), 0);
    });
    alice.sequence = editSequence + 1;
    ASSERT_TRUE(waitForBody(bob, QStringLiteral("hello again"), 2, "B sees the edit"));
    EXPECT_TRUE(rowWithBody(bob.last(), QStringLiteral("hello again")).value(QStringLiteral("edited")).toBool());
    ASSERT_TRUE(alice.waitForView(
        [](const ConversationView& view) {
            return !view.header.value("busy").toBool() && !rowWithBody(view, QStringLiteral("hello again")).isEmpty();
        },
        "A's edit settled"));
    {
        const QList<ConversationView> seen = alice.views();
        bool busyWhileTyping = false;
        for (qsizetype i = viewsBefore; i < seen.size(); ++i) {
            if (seen[i].sequence == editSequence + 1 && seen[i].header.value("busy").toBool()) busyWhileTyping = true;
        }
        EXPECT_TRUE(busyWhileTyping) << "the newer draft arrived while the edit was in flight";
    }
    EXPECT_EQ(alice.last().header.value(QStringLiteral("draft")).toString(), QStringLiteral("typed meanwhile"))
        << "a draft typed during the edit survives its completion";
    EXPECT_EQ(stateOf(rowWithBody(alice.last(), QStringLiteral("hello again"))), 2) << "the hide was ignored";

    // A revokes a text for both; B sees it removed.
    alice.command(QStringLiteral("discard"));
    send(alice, QStringLiteral("to revoke"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForBody(bob, QStringLiteral("to revoke"), 2, "B receives the text to revoke"));

    // Read marks: only a message newer than the last one marked makes a call (and a refresh).
    const QString older = roleOf(rowWithBody(bob.last(), QStringLiteral("hello again")), "itemId");
    const QString newer = roleOf(rowWithBody(bob.last(), QStringLiteral("to revoke")), "itemId");
    const QString own = roleOf(rowWithBody(bob.last(), QStringLiteral("hi Alice")), "itemId");
    EXPECT_EQ(viewsDuring(bob, QStringLiteral("read"), older), 0) << "already marked";
    EXPECT_EQ(viewsDuring(bob, QStringLiteral("read"), own), 0) << "an outgoing message is not marked";
    EXPECT_EQ(viewsDuring(bob, QStringLiteral("read"), newer), 1) << "a newer message is marked";
    EXPECT_EQ(viewsDuring(bob, QStringLiteral("read"), newer), 0) << "marked once";
    EXPECT_EQ(viewsDuring(bob, QStringLiteral("read"), older), 0) << "older than the mark";
    ASSERT_TRUE(bob.waitForView([](const ConversationView& view) { return view.header.value("unread").toLongLong() == 0; },
                                "all read"));
    alice.command(QStringLiteral("revoke"), roleOf(rowWithBody(alice.last(), QStringLiteral("to revoke")), "itemId"));
    ASSERT_TRUE(bob.waitForView(
        [](const ConversationView& view) { return shownRemoved(view, QStringLiteral("to revoke")); },
        "B sees the revoke"));

    // The revoke holds A's conversation busy until the service settled it.
    ASSERT_TRUE(alice.waitForView(
        [](const ConversationView& view) {
            return !view.header.value("busy").toBool() && shownRemoved(view, QStringLiteral("to revoke"));
        },
        "A's revoke settled"));

    // A hides B's answer for itself only; B (who sends a marker after it) still has it.
    alice.command(QStringLiteral("hide"), roleOf(rowWithBody(alice.last(), QStringLiteral("hi Alice")), "itemId"));
    ASSERT_TRUE(alice.waitForView(
        [](const ConversationView& view) { return shownRemoved(view, QStringLiteral("hi Alice")); },
        "A's hide"));
    send(bob, QStringLiteral("marker"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForBody(alice, QStringLiteral("marker"), 2, "A receives the marker"));
    EXPECT_EQ(stateOf(rowWithBody(bob.last(), QStringLiteral("hi Alice"))), 2);
    for (const ConversationView& view : bob.views()) {
        EXPECT_TRUE(rowWithBody(view, QStringLiteral("typed meanwhile")).isEmpty()) << "the ignored submit sent nothing";
    }
    for (const QString& code : noticesOf(alice)) EXPECT_FALSE(code.endsWith(u'!')) << code.toStdString();
}

// The name as written on A's disk (Linux takes any character but "/" and NUL) would show as
// "report.pdf" in a one-line file card: the line separator and the zero-width space go on both
// sides, from the shown name and from the name B is offered for saving.
TEST_F(ConversationLive, AFileNameArrivesWithoutTheCharactersThatHideItsExtension) {
    windows_platform::testing::PlatformFolder folder;
    const QString file = testing::writeFile(folder.root(), "report.pdf\u2028\u200B.desktop", "[Desktop Entry]\n");
    const QString shown = QStringLiteral("report.pdf.desktop");

    alice.command(QStringLiteral("sendFile"), QString(), file);
    for (LiveParty* party : {&bob, &alice}) {
        ASSERT_TRUE(party->waitForView([&](const ConversationView& view) { return !rowWithFile(view, shown).isEmpty(); },
                                       "the file listed as it reads"));
        EXPECT_EQ(party->last().rows.size(), 1);
    }
    EXPECT_EQ(attachmentSaveName(roleOf(rowWithFile(bob.last(), shown), "fileName")), shown);
}

TEST_F(ConversationLive, APhotoAndAFileReachThePeerWhoSavesAndOpensTheFile) {
    static constexpr char kSentName[] = "plan \"v2\" final?.bin";
    windows_platform::testing::PlatformFolder folder;
    const QString picture = testing::writeFile(folder.root(), "picture.png",
                                               testing::encoded(testing::gradient(900, 600), "PNG"));
    QByteArray content(300000, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& byte : content) byte = static_cast<char>(generator.bounded(256));
    // A name this system allows and Windows does not: it arrives as sent, and the model makes the
    // name it suggests for saving from it.
    const QString file = testing::writeFile(folder.root(), kSentName, content);
    const QString sentName = QString::fromUtf8(kSentName);

    alice.command(QStringLiteral("sendPhoto"), QString(), picture);
    alice.command(QStringLiteral("sendFile"), QString(), file);
    ASSERT_TRUE(bob.waitForView(
        [&](const ConversationView& view) {
            return view.rows.size() == 2 && !roleOf(photoRow(view), "photo").isEmpty() &&
                   !rowWithFile(view, sentName).isEmpty();
        },
        "B's photo loaded and the file listed"));
    const ConversationView shown = bob.last();
    const QVariantMap photo = photoRow(shown);
    EXPECT_EQ(photo.value(QStringLiteral("kind")).toInt(), static_cast<int>(Peer::Preview::Photo));
    EXPECT_TRUE(roleOf(photo, "thumbnail").startsWith(QStringLiteral("data:image/jpeg")));
    EXPECT_NEAR(photo.value(QStringLiteral("photoAspect")).toDouble(), 1.5, 0.02);
    QVariantMap row = rowWithFile(shown, sentName);
    EXPECT_EQ(row.value(QStringLiteral("kind")).toInt(), static_cast<int>(Peer::Preview::File));
    EXPECT_FALSE(row.value(QStringLiteral("outgoing")).toBool());
    const QString item = roleOf(row, "itemId");

    // The attachment work fetches B's copy by itself; B saves it over an executable file.
    ASSERT_TRUE(bob.waitForView(
        [&](const ConversationView& view) {
            return rowWithFile(view, sentName).value(QStringLiteral("fileReady")).toBool();
        },
        "B's copy of the file"));
    EXPECT_EQ(rowWithFile(bob.last(), sentName).value(QStringLiteral("fileBytes")).toLongLong(), content.size());
    const QString suggested = attachmentSaveName(roleOf(row, "fileName"));
    EXPECT_EQ(suggested, QStringLiteral("plan _v2_ final_.bin"));
    windows_platform::testing::PlatformFolder downloads;
    const std::string saved = downloads.path(suggested.toStdString());
    windows_platform::testing::writeFile(saved, "an older program", 0755);
    bob.command(QStringLiteral("saveFile"), item, QString::fromStdString(saved), 41);
    ASSERT_TRUE(kit::testing::runUntil([&] { return bob.run->seen().count("conversationFileSaved") == 1; }, 30000,
                                       "saved"));
    QList<QVariant> answer = bob.run->seen().spy("conversationFileSaved").at(0);
    EXPECT_EQ(answer.at(0).toULongLong(), bob.selection);
    EXPECT_EQ(answer.at(1).toString(), QString::fromStdString(saved));
    EXPECT_FALSE(answer.at(2).toBool());
    EXPECT_EQ(answer.at(3).toULongLong(), 41U) << "the request generation comes back unchanged";
    EXPECT_EQ(QByteArray::fromStdString(windows_platform::testing::contentOf(saved)), content);
    struct stat status {};
    ASSERT_EQ(::stat(saved.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600U) << "owner-only, never executable";

    const std::string opened = folder.path("opened.bin");
    bob.command(QStringLiteral("openFile"), item, QString::fromStdString(opened), 42);
    ASSERT_TRUE(kit::testing::runUntil([&] { return bob.run->seen().count("conversationFileSaved") == 2; }, 30000,
                                       "opened"));
    answer = bob.run->seen().spy("conversationFileSaved").at(1);
    EXPECT_TRUE(answer.at(2).toBool());
    EXPECT_EQ(answer.at(3).toULongLong(), 42U);
    EXPECT_EQ(QByteArray::fromStdString(windows_platform::testing::contentOf(opened)), content);
    // Nothing is left to fetch or cancel: each word ends after the refresh it starts with.
    EXPECT_EQ(viewsDuring(bob, QStringLiteral("requestFile"), item), 1);
    EXPECT_EQ(viewsDuring(bob, QStringLiteral("cancelFile"), item), 1);
    EXPECT_TRUE(noticesOf(bob).isEmpty()) << noticesOf(bob).join(u' ').toStdString();

    // The media cache with the chat open: measured, then cleared, the chat refreshed, measured.
    bob.run->post([](SessionWorker& worker) { worker.cacheCommand(false); });
    ASSERT_TRUE(kit::testing::runUntil([&] { return bob.run->seen().count("cacheMeasured") == 1; }, 30000, "measured"));
    EXPECT_GT(bob.run->seen().spy("cacheMeasured").at(0).at(0).toLongLong(), 0);
    const qsizetype from = bob.run->seen().order().size();
    bob.run->post([](SessionWorker& worker) { worker.cacheCommand(true); });
    ASSERT_TRUE(kit::testing::runUntil([&] { return bob.run->seen().count("cacheMeasured") == 2; }, 30000, "cleared"));
    // Other signals (list passes, the key poll's views) may interleave; the three keep their order.
    const QStringList after = bob.run->seen().order().mid(from);
    const qsizetype cleared = after.indexOf(QStringLiteral("cacheCleared"));
    const qsizetype measured = after.indexOf(QStringLiteral("cacheMeasured"));
    ASSERT_GE(cleared, 0);
    ASSERT_GT(measured, cleared);
    EXPECT_TRUE(after.mid(cleared + 1, measured - cleared - 1).contains(QStringLiteral("conversationChanged")))
        << "the open chat is refreshed between the two: " << after.join(u' ').toStdString();
    EXPECT_TRUE(bob.run->seen().spy("cacheCleared").at(0).at(0).toBool());
    EXPECT_GE(bob.run->seen().spy("cacheMeasured").at(1).at(0).toLongLong(), 0);
}

TEST_F(ConversationLive, ARevokedNewestTextLeavesBothChatRowsForTheTextBeforeIt) {
    // No chat list pass of A's comes late enough to mend a stale row: what A shows after its
    // revoke is what the local re-read made of it.
    alice.run->onWorker([](SessionWorker& worker) {
        PeerProjectionProbe(*SessionWorkerProbe::peers(worker)).timings().peerListPassDelayMs = 600000;
    });
    send(alice, QStringLiteral("words kept"));
    if (HasFatalFailure()) return;
    // B's rows carry the service's times of the texts (its item came with them).
    const std::int64_t keptTime = activityShowing(bob, QStringLiteral("words kept"), "B's row shows the first text");
    send(alice, QStringLiteral("words revoked"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForBody(bob, QStringLiteral("words revoked"), 2, "B receives the text"));
    ASSERT_TRUE(waitForChatPreview(alice, QStringLiteral("words revoked"), "A's row shows the newest text"));
    const std::int64_t revokedTime =
        activityShowing(bob, QStringLiteral("words revoked"), "B's row shows the newest text");
    ASSERT_GT(keptTime, 0);
    ASSERT_LT(keptTime, revokedTime);

    alice.command(QStringLiteral("revoke"),
                  roleOf(rowWithBody(alice.last(), QStringLiteral("words revoked")), "itemId"));
    ASSERT_TRUE(alice.waitForView(
        [](const ConversationView& view) {
            return !view.header.value("busy").toBool() && rowWithBody(view, QStringLiteral("words revoked")).isEmpty();
        },
        "A's revoke settled"));
    ASSERT_TRUE(bob.waitForView(
        [](const ConversationView& view) { return rowWithBody(view, QStringLiteral("words revoked")).isEmpty(); },
        "B sees the revoke"));
    // Both rows fall back to the newest text still shown, without a restart.
    EXPECT_TRUE(waitForChatPreview(alice, QStringLiteral("words kept"), "the sender's row after the revoke"));
    EXPECT_TRUE(waitForChatPreview(bob, QStringLiteral("words kept"), "the recipient's row after the revoke"));

    // A chat list pass on each side, now (a run still in its pause before a pass is dropped),
    // fetches the service's last-message time, still the revoked text's; both rows keep the time
    // of the text still shown.
    for (LiveParty* party : {&alice, &bob}) {
        const std::string side = party == &alice ? "the sender's" : "the recipient's";
        party->run->onWorker([](SessionWorker& worker) {
            PeerProjection& peers = *SessionWorkerProbe::peers(worker);
            PeerProjectionProbe(peers).chatsRefresh().cancel();
            peers.refreshLists();
        });
        EntryTimes times;
        EXPECT_TRUE(kit::testing::runUntil(
            [&] {
                times = entryTimesOf(*party);
                return times.service == revokedTime;
            },
            kChatRowDeadlineMs, side + " chat list pass"));
        EXPECT_EQ(times.activity, keptTime) << side << " row's time after the revoke";
        EXPECT_EQ(chatPreviewOf(*party), QStringLiteral("words kept")) << side;
    }
}

}  // namespace
}  // namespace vesk::app
