// The open conversation over the real AppModel and a scripted worker: openings and their views,
// commands with their sequences and tokens, reading positions, attachments with real files, the
// real clipboard, and opening saved files through an intercepted desktop handler. Rows a view
// replaces are released on the session thread, not the interface's.
#include "app/model/app_model.h"
#include "app/model/system_opener_probe.h"
#include "app/photos/image_samples.h"
#include "app/support/scripted_model.h"
#include "kit/support/event_loop.h"
#include "platform_test_support.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>

#include <sys/stat.h>

namespace vesk::app {
namespace {

using testing::OpenedUrls;
using testing::ScriptedModel;
using testing::ScriptedWorker;
using testing::WorkerCall;

// Follows one open conversation through the model: each new opening gets a selection number, the
// worker's views carry that number back, and the model applies those that match. Conversation
// commands carry the selection and a rising sequence, which decides whether a view may replace the
// typed draft. Attachment calls carry a token made of the selection and a generation that a logout
// raises, so work from an earlier chat or sign-in is dropped. Tests call the model, queue a marker
// to be sure the worker has seen everything, then read its log. The attachment tests add a
// temporary folder and an open chat with two rows.
const QString kOpen = QStringLiteral("openConversation");
const QString kCommand = QStringLiteral("conversationCommand");
const QString kPhoto = QStringLiteral("conversationPhoto");

// A view with an empty header closes the conversation, so a view meant to keep it open needs one
// of these. Writing is allowed and no edit is running, which pasting requires; tests override
// single keys from there.
QVariantMap header(const QString& chat, bool ready = true) {
    return {{QStringLiteral("chatId"), chat},
            {QStringLiteral("title"), QStringLiteral("Title ") + chat},
            {QStringLiteral("ready"), ready},
            {QStringLiteral("allowed"), true},
            {QStringLiteral("editing"), false},
            {QStringLiteral("draft"), QString()}};
}

// Two calls with the same arguments give equal rows, which lets a test send an unchanged list
// without keeping the first one.
QVariantMap messageRow(const char* itemId, const QString& fileName = QString()) {
    return {{QStringLiteral("itemId"), QString::fromLatin1(itemId)}, {QStringLiteral("fileName"), fileName}};
}

class ModelConversation : public ::testing::Test {
protected:
    // Conversations open at Home only, so the root comes first; the attachment fixture has to
    // repeat this step through its own SetUp.
    void SetUp() override { ASSERT_TRUE(scripted_.sendRoot(AppModel::Root::Home)); }

    AppModel& model() { return scripted_.model(); }

    // The token reads "selection/generation", so "3/1" gives 3. Taking it from the model spares
    // the tests from counting openings.
    qulonglong selection() { return model().conversationToken().section(QLatin1Char('/'), 0, 0).toULongLong(); }

    bool sendView(ConversationView view) {
        return scripted_.send([view](ScriptedWorker& worker) { emit worker.conversationChanged(view); });
    }

    // Opens `chat` and applies a ready view of it for the new selection.
    bool openReady(const QString& chat, const QByteArray& edge = {}, QList<QVariantMap> rows = {}) {
        // Opening comes before the view is built, because a new opening changes the selection and
        // a view with the previous number would be dropped.
        model().openConversation(chat, QStringLiteral("Title ") + chat, QStringLiteral("peer"));
        ConversationView view;
        view.selection = selection();
        view.header = header(chat);
        // An empty argument leaves the view's edge at its default, for chats whose history edge
        // does not matter to the test.
        if (!edge.isEmpty()) view.edge = edge;
        view.rows = std::move(rows);
        return sendView(view);
    }

    // Everything the worker received after the calls counted so far, for `slot`.
    QList<WorkerCall> callsOf(const QString& slot) { return scripted_.log().callsOf(slot); }

    // Lets every request queued so far reach the worker: a marker request is queued last.
    bool settle() {
        // The marker is counted from the calls already logged, so the helper can be used
        // repeatedly within a test. It returns a bool, which lets the caller ASSERT it and stop
        // there.
        const qsizetype marks = scripted_.log().count(QStringLiteral("refreshPeers"));
        model().refreshPeers();
        return scripted_.waitForCalls(QStringLiteral("refreshPeers"), marks + 1);
    }

    ScriptedModel scripted_;
};

TEST_F(ModelConversation, OpeningTheOpenChatAgainDoesNothing) {
    QSignalSpy changing(&model(), &AppModel::conversationRowsChanging);
    model().openConversation(QStringLiteral("a"), QStringLiteral("Anna"), QStringLiteral("111"));
    model().openConversation(QStringLiteral("a"), QStringLiteral("Anna"), QStringLiteral("111"));
    ASSERT_TRUE(settle());
    // The second call must not announce a row change either: a view resetting its list on this
    // signal would lose its place.
    EXPECT_EQ(changing.count(), 1);
    const QList<WorkerCall> opens = callsOf(kOpen);
    ASSERT_EQ(opens.size(), 1);
    // Selections start at 1. The fifth argument is an optional inside a QVariant and is checked
    // separately; it is empty since this chat has no remembered edge.
    EXPECT_EQ(opens.front().arguments.mid(0, 4),
              (QVariantList{qulonglong{1}, QStringLiteral("a"), QStringLiteral("Anna"), QStringLiteral("111")}));
    EXPECT_FALSE(opens.front().arguments.at(4).value<std::optional<kit::TimelineOrderKey>>().has_value());
    // Until the first view arrives, the map holds what the caller passed plus an empty draft and
    // an empty place, and no "ready" key.
    EXPECT_EQ(model().conversation(),
              (QVariantMap{{QStringLiteral("chatId"), QStringLiteral("a")},
                           {QStringLiteral("title"), QStringLiteral("Anna")},
                           {QStringLiteral("peer"), QStringLiteral("111")},
                           {QStringLiteral("draft"), QString()},
                           {QStringLiteral("viewport"), QVariantMap()}}));

    // Away from Home even a chat that is not open is refused, so the count stays at the one
    // opening from before.
    ASSERT_TRUE(scripted_.sendRoot(AppModel::Root::SignedOut));
    model().openConversation(QStringLiteral("b"), QString(), QString());
    ASSERT_TRUE(settle());
    EXPECT_EQ(callsOf(kOpen).size(), 1);
}

TEST_F(ModelConversation, ReturningToAChatRestoresItsPlaceAndHistoryEdge) {
    ASSERT_TRUE(openReady(QStringLiteral("a"), "edge-a"));
    // Accepted because the view has made the chat ready and the id names the open chat.
    model().saveConversationPosition(QStringLiteral("a"), QStringLiteral("item-7"), 12.5, false);
    const QVariantMap place{{QStringLiteral("item"), QStringLiteral("item-7")},
                            {QStringLiteral("offset"), 12.5},
                            {QStringLiteral("bottom"), false}};
    EXPECT_EQ(model().conversation().value(QStringLiteral("viewport")).toMap(), place);

    ASSERT_TRUE(openReady(QStringLiteral("b")));
    // The new chat starts with an empty place and does not inherit the one of the chat just left.
    EXPECT_EQ(model().conversation().value(QStringLiteral("viewport")).toMap(), QVariantMap());
    // Opened directly, without a view, so the place seen next can only come from what the model
    // remembered.
    model().openConversation(QStringLiteral("a"), QStringLiteral("Title a"), QStringLiteral("peer"));
    EXPECT_EQ(model().conversation().value(QStringLiteral("viewport")).toMap(), place);
    ASSERT_TRUE(settle());
    const QList<WorkerCall> opens = callsOf(kOpen);
    ASSERT_EQ(opens.size(), 3);
    // The remembered edge goes out with the opening request. The three openings are a, b and a
    // again, and the last one carries it.
    EXPECT_EQ(opens.back().arguments.at(4).value<std::optional<kit::TimelineOrderKey>>(),
              std::optional<kit::TimelineOrderKey>(QByteArray("edge-a")));

    // The place survives the views that follow (the projection does not know it).
    ConversationView view;
    view.selection = selection();
    view.header = header(QStringLiteral("a"));
    // This header has no "viewport" key, so the model has to put the place back when it takes over
    // the new header.
    ASSERT_TRUE(sendView(view));
    EXPECT_EQ(model().conversation().value(QStringLiteral("viewport")).toMap(), place);
}

TEST_F(ModelConversation, PositionsAreKeptForTheEightLatestChatsOnlyWhenReady) {
    // Nine chats are one more than the model remembers: storing chat-8 pushes out chat-0 and
    // leaves chat-1 to chat-8. The offset equals the index, so each place can be told apart.
    for (int index = 0; index < 9; ++index) {
        const QString chat = QStringLiteral("chat-%1").arg(index);
        ASSERT_TRUE(openReady(chat));
        model().saveConversationPosition(chat, QStringLiteral("item"), index, false);
    }
    // A position for another chat, or before the conversation is ready, is not kept.
    model().saveConversationPosition(QStringLiteral("chat-1"), QStringLiteral("wrong"), 99, true);
    model().openConversation(QStringLiteral("late"), QString(), QString());
    // No view has made this chat ready. If its place were kept, it would also push out chat-1,
    // which is still expected below.
    model().saveConversationPosition(QStringLiteral("late"), QStringLiteral("item"), 1, false);

    // The model shows the place of the open chat alone, so each check has to open the chat it asks
    // about.
    model().openConversation(QStringLiteral("chat-0"), QString(), QString());
    EXPECT_EQ(model().conversation().value(QStringLiteral("viewport")).toMap(), QVariantMap());
    model().openConversation(QStringLiteral("late"), QString(), QString());
    EXPECT_EQ(model().conversation().value(QStringLiteral("viewport")).toMap(), QVariantMap());
    model().openConversation(QStringLiteral("chat-1"), QString(), QString());
    EXPECT_EQ(model().conversation().value(QStringLiteral("viewport")).toMap().value(QStringLiteral("offset")), 1.0);
    model().openConversation(QStringLiteral("chat-8"), QString(), QString());
    EXPECT_EQ(model().conversation().value(QStringLiteral("viewport")).toMap().value(QStringLiteral("offset")), 8.0);
}

TEST_F(ModelConversation, DraftFollowsTypingAndOnlyNewerViewsReplaceIt) {
    ASSERT_TRUE(openReady(QStringLiteral("a")));
    QSignalSpy changed(&model(), &AppModel::conversationChanged);
    model().conversationCommand(QStringLiteral("draft"), QString(), QStringLiteral("typed"));
    EXPECT_EQ(model().conversation().value(QStringLiteral("draft")), QStringLiteral("typed"));
    // The typed text goes into the map without a change signal; the text came from the interface,
    // which already shows it.
    EXPECT_EQ(changed.count(), 0);
    ASSERT_TRUE(settle());
    const QList<WorkerCall> commands = callsOf(kCommand);
    ASSERT_EQ(commands.size(), 1);
    // The last argument is the sequence of the command, 1 for the first one in this conversation.
    EXPECT_EQ(commands.front().arguments, (QVariantList{selection(), QStringLiteral("draft"), QString(),
                                                        QStringLiteral("typed"), qulonglong{1}}));

    struct Case {
        qulonglong viewSequence;
        const char* draftAfter;
    };
    // Each command raises the sequence by one: the draft's sequence is the number of commands sent.
    qulonglong sequence = 1;
    // Traced: the draft's sequence becomes 2, 3 and 4, and the views carry 1, 3 and 5. The first
    // is older than the draft and leaves "typed"; the equal one already includes the draft and may
    // replace it, as may the newer one.
    for (const Case& c : {Case{0, "typed"}, Case{1, "from view"}, Case{2, "from view"}}) {
        // Typing again in each round puts "typed" back, so the result does not depend on the round
        // before.
        model().conversationCommand(QStringLiteral("draft"), QString(), QStringLiteral("typed"));
        ++sequence;
        ConversationView view;
        view.selection = selection();
        view.sequence = sequence - 1 + c.viewSequence;  // lower, equal, higher than the draft's
        view.header = header(QStringLiteral("a"));
        view.header.insert(QStringLiteral("draft"), QStringLiteral("from view"));
        ASSERT_TRUE(sendView(view));
        EXPECT_EQ(model().conversation().value(QStringLiteral("draft")), QString::fromLatin1(c.draftAfter))
            << c.viewSequence;
    }

    // "refresh" alone is the full call with empty item and text, and leaves the draft sequence.
    model().conversationCommand(QStringLiteral("refresh"));
    ASSERT_TRUE(settle());
    const WorkerCall refresh = callsOf(kCommand).back();
    EXPECT_EQ(refresh.arguments.mid(1, 3), (QVariantList{QStringLiteral("refresh"), QString(), QString()}));
    // Five commands have gone out by now, the first draft, three in the loop and this refresh, so
    // the sequence must be 5.
    EXPECT_EQ(refresh.arguments.at(4).toULongLong(), callsOf(kCommand).size());
}

TEST_F(ModelConversation, CommandsNeedAnOpenConversation) {
    model().conversationCommand(QStringLiteral("read"), QStringLiteral("i1"));
    // The marker reaches the worker after the command would have, so an empty list below means it
    // was never queued.
    ASSERT_TRUE(settle());
    EXPECT_TRUE(callsOf(kCommand).isEmpty());
}

TEST_F(ModelConversation, ViewsOfAnEarlierOpeningAreDropped) {
    ASSERT_TRUE(openReady(QStringLiteral("a"), {}, {messageRow("a1")}));
    const qulonglong first = selection();
    model().openConversation(QStringLiteral("b"), QStringLiteral("Title b"), QString());
    // Created after the opening, so that the signals of the opening itself are not counted.
    QSignalSpy changed(&model(), &AppModel::conversationChanged);
    ConversationView late;
    late.selection = first;
    late.header = header(QStringLiteral("a"));
    // Two rows where the earlier opening had one: applying this view by mistake would show up in
    // the row count.
    late.rows = {messageRow("a1"), messageRow("a2")};
    ASSERT_TRUE(sendView(late));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(model().conversation().value(QStringLiteral("chatId")), QStringLiteral("b"));
    // Opening b has already removed the row of a, and the late view must not bring it back.
    EXPECT_EQ(model().messages()->count(), 0);

    QSignalSpy notices(&model(), &AppModel::conversationNotice);
    QSignalSpy scrolls(&model(), &AppModel::conversationScroll);
    // Notices and scroll requests carry a selection too and pass the same check, so a failure in
    // the chat just left is not shown in this one.
    ASSERT_TRUE(scripted_.send([first](ScriptedWorker& worker) {
        emit worker.conversationNotice(first, QStringLiteral("sendFailed"), true);
        emit worker.conversationScroll(first);
    }));
    EXPECT_EQ(notices.count() + scrolls.count(), 0);
}

TEST_F(ModelConversation, RowsAreReplacedOnlyWhenTheyChanged) {
    ASSERT_TRUE(openReady(QStringLiteral("a"), {}, {messageRow("a1")}));
    QList<const char*> order;
    QObject::connect(&model(), &AppModel::conversationRowsChanging, [&order] { order.append("changing"); });
    QObject::connect(&model(), &AppModel::conversationChanged, [&order] { order.append("changed"); });
    QObject::connect(&model(), &AppModel::conversationRowsChanged, [&order] { order.append("rowsChanged"); });

    ConversationView same;
    same.selection = selection();
    same.header = header(QStringLiteral("a"));
    same.rows = {messageRow("a1")};
    // The header is taken over with every matching view, but equal rows are left in place and the
    // two row signals stay silent.
    ASSERT_TRUE(sendView(same));
    EXPECT_EQ(order, (QList<const char*>{"changed"}));

    order.clear();
    ConversationView more = same;
    more.rows.append(messageRow("a2"));
    ASSERT_TRUE(sendView(more));
    // The row signals enclose the replacement: listeners can note their position before the rows
    // change and restore it afterwards.
    EXPECT_EQ(order, (QList<const char*>{"changing", "changed", "rowsChanged"}));
    EXPECT_EQ(model().messages()->count(), 2);

    // The chat was deleted: an empty header closes it and clears the rows.
    ConversationView closed;
    // The selection still has to match, or the closing view would be dropped like any other late
    // one.
    closed.selection = selection();
    ASSERT_TRUE(sendView(closed));
    EXPECT_TRUE(model().conversation().isEmpty());
    EXPECT_EQ(model().messages()->count(), 0);
}

// Records the name of the thread that drops the last row holding it.
struct ReleaseProbe {
    // Static because the probe is gone by the time a test reads the result, and atomic because one
    // thread writes it while another reads it.
    static inline std::atomic<QThread*> releasedOn{nullptr};
    // The rows hold the probe through a shared pointer, so copying a row does not run this; it
    // runs once, when the last copy goes.
    ~ReleaseProbe() { releasedOn = QThread::currentThread(); }
};

}  // namespace
}  // namespace vesk::app

// The macro specializes a Qt template and has to stand at global scope, so both namespaces are
// closed before it and reopened after it. It must also come before the first QVariant that stores
// the type.
Q_DECLARE_METATYPE(std::shared_ptr<vesk::app::ReleaseProbe>)

namespace vesk::app {
namespace {

TEST_F(ModelConversation, ReplacedRowsAreReleasedOnTheSessionThread) {
    model().openConversation(QStringLiteral("a"), QStringLiteral("Title a"), QStringLiteral("peer"));
    const qulonglong current = selection();
    // Builds the view inside the lambda that emits it, so the test never holds the probed row or
    // its pointer. A reference kept here could be the last one and would move the release to this
    // thread.
    const auto viewWith = [current](bool probed) {
        return [current, probed](ScriptedWorker& worker) {
            ConversationView view;
            view.selection = current;
            view.header = header(QStringLiteral("a"));
            QVariantMap row = messageRow(probed ? "a1" : "a2");
            if (probed) row.insert(QStringLiteral("probe"), QVariant::fromValue(std::make_shared<ReleaseProbe>()));
            view.rows = {row};
            emit worker.conversationChanged(view);
        };
    };
    // The pointer is static and outlives a test, so it is cleared before the first probe exists.
    ReleaseProbe::releasedOn = nullptr;
    ASSERT_TRUE(scripted_.send(viewWith(true)));
    ASSERT_EQ(model().messages()->count(), 1);
    EXPECT_EQ(ReleaseProbe::releasedOn.load(), nullptr) << "the shown row is alive";

    ASSERT_TRUE(scripted_.send(viewWith(false)));
    // The old row is handed over for release and may outlive send(), so the event loop runs until
    // the probe reports, for up to five seconds.
    ASSERT_TRUE(kit::testing::runUntil([] { return ReleaseProbe::releasedOn.load() != nullptr; }, 5000, "the old row released"));
    // Threads are told apart by object name; the interface's thread here would mean that the rows
    // were freed where painting happens.
    EXPECT_EQ(ReleaseProbe::releasedOn.load()->objectName(), QStringLiteral("session"));
}

// The first number rises with an opening, the second with a logout. The logout leaves the first at
// 1, so a token has to be compared as a whole to notice it.
TEST_F(ModelConversation, TokensFollowOpeningsAndSignOuts) {
    EXPECT_EQ(model().conversationToken(), QStringLiteral("0/0"));
    model().openConversation(QStringLiteral("a"), QString(), QString());
    EXPECT_EQ(model().conversationToken(), QStringLiteral("1/0"));
    model().logout();
    EXPECT_EQ(model().conversationToken(), QStringLiteral("1/1"));
}

class ModelAttachments : public ModelConversation {
protected:
    void SetUp() override {
        // gtest calls the overriding SetUp alone, so the base version is called by hand, and
        // first: the chat opened below needs Home.
        ModelConversation::SetUp();
        ASSERT_TRUE(folder_.isValid());
        // The rows supply the file names that a save suggestion is made from.
        ASSERT_TRUE(openReady(QStringLiteral("a"), {},
                              {messageRow("doc", QStringLiteral("con.txt")), messageRow("run", QStringLiteral("x.sh"))}));
    }

    QString write(const char* name, const QByteArray& bytes) {
        return testing::writeFile(folder_.path().toStdString(), name, bytes);
    }
    // Builds the URL without creating the file, so it can also name a place to save that does not
    // exist yet.
    QUrl url(const char* name) const { return QUrl::fromLocalFile(folder_.filePath(QString::fromUtf8(name))); }

    bool sendSaved(qulonglong selection, const QString& path, bool open, qulonglong generation) {
        // Everything is captured by value; "selection" is the parameter here and hides the
        // fixture's method of that name, which lets a test pass an outdated number.
        return scripted_.send([=](ScriptedWorker& worker) {
            emit worker.conversationFileSaved(selection, path, open, generation);
        });
    }

    QTemporaryDir folder_;
};

TEST_F(ModelAttachments, OnlyCurrentCommandsWithLocalFilesReachTheWorker) {
    const QString token = model().conversationToken();
    const QString photo = write("photo.jpg", "jpeg");
    // Opening a FIFO for reading blocks until something opens it for writing, so it must be
    // refused before anyone tries to read it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder_.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);

    // Refused: an old token, an unknown or differently spelt verb, an http URL, a remote share, a
    // FIFO to read, a folder to write.
    model().attachmentCommand(QStringLiteral("0/0"), QStringLiteral("sendFile"), QString(), QUrl::fromLocalFile(photo));
    model().attachmentCommand(token, QStringLiteral("deleteFile"), QString(), QUrl::fromLocalFile(photo));
    model().attachmentCommand(token, QStringLiteral("SendFile"), QString(), QUrl::fromLocalFile(photo));
    // The path in this URL exists on disk, so the scheme alone can be the reason for refusing it.
    model().attachmentCommand(token, QStringLiteral("sendFile"), QString(), QUrl(QStringLiteral("http://localhost") + photo));
    model().attachmentCommand(token, QStringLiteral("sendFile"), QString(), QUrl(QStringLiteral("file://host/x")));
    model().attachmentCommand(token, QStringLiteral("sendFile"), QString(), url("fifo"));
    model().attachmentCommand(token, QStringLiteral("saveFile"), QStringLiteral("doc"), QUrl::fromLocalFile(folder_.path()));
    ASSERT_TRUE(settle());
    // The seven calls above were all refused, and none left a trace in the log.
    EXPECT_TRUE(callsOf(kCommand).isEmpty());

    // Accepted: a photo to send, and a place to save that does not exist yet. The last argument is
    // the request generation; the command sequence is left alone.
    model().attachmentCommand(token, QStringLiteral("sendPhoto"), QString(), QUrl::fromLocalFile(photo));
    model().attachmentCommand(token, QStringLiteral("saveFile"), QStringLiteral("doc"), url("new.txt"));
    model().conversationCommand(QStringLiteral("read"), QStringLiteral("doc"));
    ASSERT_TRUE(settle());
    const QList<WorkerCall> calls = callsOf(kCommand);
    ASSERT_EQ(calls.size(), 3);
    // The path arrives as a plain local path, and the generation is 0 because there has been no
    // logout yet.
    EXPECT_EQ(calls.at(0).arguments,
              (QVariantList{selection(), QStringLiteral("sendPhoto"), QString(), photo, qulonglong{0}}));
    EXPECT_EQ(calls.at(1).arguments, (QVariantList{selection(), QStringLiteral("saveFile"), QStringLiteral("doc"),
                                                   folder_.filePath(QStringLiteral("new.txt")), qulonglong{0}}));
    // The first conversation command still gets sequence 1, although two attachment commands went
    // out before it.
    EXPECT_EQ(calls.at(2).arguments.at(4).toULongLong(), 1u);

    // After a sign-out the token of the earlier sign-in is refused.
    model().logout();
    // The same chat is still selected, but the token says "1/0" while the model is at "1/1".
    model().attachmentCommand(token, QStringLiteral("sendPhoto"), QString(), QUrl::fromLocalFile(photo));
    ASSERT_TRUE(settle());
    EXPECT_EQ(callsOf(kCommand).size(), 3);
}

TEST_F(ModelAttachments, SavedFilesOpenOnlyWhenCurrentAndSafe) {
    // Takes the place of the desktop handler for this test, so nothing is really opened and the
    // requested URLs can be read back.
    OpenedUrls opened;
    QSignalSpy notices(&model(), &AppModel::conversationNotice);
    const QString text = write("notes.txt", "shopping list\n");
    const QString script = write("x.sh", "echo hi\n");
    const QString launcher = write("x.desktop", "[Desktop Entry]\nExec=sh\n");

    ASSERT_TRUE(sendSaved(selection(), text, false, 0));  // saved, not to be opened
    // One less than the current selection, as if the file had been saved for the chat opened
    // before.
    ASSERT_TRUE(sendSaved(selection() - 1, text, true, 0));
    ASSERT_TRUE(sendSaved(selection(), text, true, 1));  // from before a logout that has not happened
    EXPECT_TRUE(opened.urls().isEmpty());
    // Answers that are outdated or not meant for opening are dropped silently; a notice would
    // concern something the person is no longer doing.
    EXPECT_EQ(notices.count(), 0);

    // From here the selection and generation are current, so a refusal is due to the kind of file
    // and has to be reported.
    ASSERT_TRUE(sendSaved(selection(), script, true, 0));
    ASSERT_TRUE(sendSaved(selection(), launcher, true, 0));
    EXPECT_TRUE(opened.urls().isEmpty());
    ASSERT_EQ(notices.count(), 2);
    EXPECT_EQ(notices.at(0), (QVariantList{QStringLiteral("fileOpenFailed"), true}));
    EXPECT_EQ(notices.at(1), (QVariantList{QStringLiteral("fileOpenFailed"), true}));

    ASSERT_TRUE(sendSaved(selection(), text, true, 0));
    EXPECT_EQ(opened.urls(), (QList<QUrl>{QUrl::fromLocalFile(text)}));
    // A successful opening adds no notice; the two counted are those of the script and the
    // launcher.
    EXPECT_EQ(notices.count(), 2);

    // A file saved for a request made before the logout is not opened.
    model().logout();
    // The selection is unchanged by the logout, so the generation is what stops this one: 0 was
    // sent and the model is at 1.
    ASSERT_TRUE(sendSaved(selection(), text, true, 0));
    EXPECT_EQ(opened.urls().size(), 1);
}

TEST_F(ModelAttachments, SaveSuggestionUsesTheRowsFileName) {
    // In a home of the test's own: the suggestion makes the download folder when it is missing.
    const QByteArray home = QFile::encodeName(folder_.path());
    windows_platform::testing::ScopedEnvironment homeVariable("HOME", home.constData());
    windows_platform::testing::ScopedEnvironment configVariable("XDG_CONFIG_HOME", home.constData());
    // Asked for after the environment was changed; asked earlier, it would name the download
    // folder of the person running the tests.
    const QDir downloads(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    // The name con.txt gets a prefix because CON is a reserved device name on Windows, even with
    // an extension.
    EXPECT_EQ(model().attachmentSaveSuggestion(QStringLiteral("doc")),
              QUrl::fromLocalFile(downloads.filePath(QStringLiteral("attachment_con.txt"))));
    // An item that is not among the rows still gets a usable name, without an extension.
    EXPECT_EQ(model().attachmentSaveSuggestion(QStringLiteral("missing")),
              QUrl::fromLocalFile(downloads.filePath(QStringLiteral("attachment"))));
}

TEST_F(ModelAttachments, PastedPicturesAreSentWithinTheSizeLimit) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString token = model().conversationToken();
    QSignalSpy notices(&model(), &AppModel::conversationNotice);

    clipboard->setText(QStringLiteral("just text"));
    // False means that no picture was taken, so the caller can go on and paste the clipboard as
    // text.
    EXPECT_FALSE(model().pasteConversationImage(token));

    // One line more than is accepted: 12000 by 10001 is 120,012,000 pixels against 120,000,000.
    // One bit per pixel keeps such an image near 15 MB, where 32 bits would need about 480 MB.
    QImage tooLarge(12000, 10001, QImage::Format_Mono);
    ASSERT_FALSE(tooLarge.isNull());
    clipboard->setImage(tooLarge);
    // Drops the test's own reference to the pixels; the clipboard keeps what it needs.
    tooLarge = QImage();
    // True although nothing is sent: the picture was dealt with, by a notice, and must not be
    // pasted in another form.
    EXPECT_TRUE(model().pasteConversationImage(token));
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.front(), (QVariantList{QStringLiteral("photoFailed"), true}));

    QImage largest(12000, 10000, QImage::Format_Mono);
    // QImage leaves the pixels of a new image uninitialized, so they are filled before the image
    // is used.
    largest.fill(1);
    clipboard->setImage(largest);
    // An outdated token is refused even with a picture that is acceptable, and without adding a
    // notice.
    EXPECT_FALSE(model().pasteConversationImage(QStringLiteral("0/0")));
    EXPECT_TRUE(model().pasteConversationImage(token));
    ASSERT_TRUE(scripted_.waitForCalls(kPhoto, 1));
    const WorkerCall sent = callsOf(kPhoto).front();
    EXPECT_EQ(sent.arguments.at(0).toULongLong(), selection());
    // A picture exactly at the limit goes through at its full size.
    EXPECT_EQ(sent.arguments.at(1).value<QImage>().size(), QSize(12000, 10000));
    EXPECT_EQ(notices.count(), 1);

    // Not while editing a message, nor where the person may not write.
    ConversationView editing;
    // Views leave the token as it is, so the same one stays current and the header alone decides
    // the next two refusals.
    editing.selection = selection();
    editing.header = header(QStringLiteral("a"));
    editing.header.insert(QStringLiteral("editing"), true);
    ASSERT_TRUE(sendView(editing));
    EXPECT_FALSE(model().pasteConversationImage(token));
    // The editing mark is taken back first, so that the missing permission is the one reason left.
    editing.header.insert(QStringLiteral("editing"), false);
    editing.header.insert(QStringLiteral("allowed"), false);
    ASSERT_TRUE(sendView(editing));
    EXPECT_FALSE(model().pasteConversationImage(token));
    // The clipboard belongs to the application and outlives the test, so the large picture is
    // taken out of it again.
    clipboard->clear();
    ASSERT_TRUE(settle());
    // The one picture counted is the accepted one from before the header changed.
    EXPECT_EQ(callsOf(kPhoto).size(), 1);
}

TEST_F(ModelAttachments, CopiedTextReachesTheClipboard) {
    model().copyToClipboard(QStringLiteral("copied words"));
    // Read back from Qt's own clipboard and not from the worker's log, since copying is done
    // without the worker.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copied words"));
}

}  // namespace
}  // namespace vesk::app
