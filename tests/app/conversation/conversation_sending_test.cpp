// Sending from the open conversation over a real session and runtime without a network: the
// composer's text is sent trimmed and the composer cleared, a refused text keeps the draft, the
// gates of "submit" hold, files and photos give the notice their answer names (or a row and a
// scroll), and what a chat without a send decision refuses.
#include "app/conversation/conversation_command_fixture.h"

#include "app/photos/image_samples.h"
#include "app/photos/photo_encoder.h"
#include "kit/support/event_loop.h"

#include <QFile>

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

using testing::ConversationCommandTest;

// A missing role converts to an empty string, so two absent roles compare equal. Comparing ids
// proves something only when one of them is known to be non-empty.
QString roleText(const QVariantMap& row, const char* role) { return row.value(QLatin1String(role)).toString(); }

class ConversationSending : public ConversationCommandTest {
protected:
    // Returns the first match in the newest view, or an empty map when no row has that body; roles
    // read from the empty map give an empty string, 0 or false. The loop may run over a member of
    // the temporary that last() returns, because binding the range to that member keeps the whole
    // view alive.
    QVariantMap rowWithBody(const char* body) const {
        for (const QVariantMap& row : last().rows) {
            if (roleText(row, "body") == QLatin1String(body)) return row;
        }
        return {};
    }

    // Busy can rise and fall within one command, so the newest view alone would not show it. The
    // recorded views from index `from` on are searched instead; callers take that index just
    // before the command.
    bool anyBusyView(qsizetype from) const {
        for (qsizetype i = from; i < views.size(); ++i) {
            if (views[i].header.value(QStringLiteral("busy")).toBool()) return true;
        }
        return false;
    }
};

// Follows one text from draft to pending row, then checks that a submit with nothing to send stays
// silent. The commands are answered before they return, so no event loop is run between a command
// and its checks.
TEST_F(ConversationSending, SubmitSendsTheTrimmedDraftAndClearsTheComposer) {
    ConversationProjection& chat = open();
    chat.command(QStringLiteral("draft"), QString(), QStringLiteral("  two words \n\t"), 1);
    // Taken after the draft command, so that the view published for the draft is not among those
    // searched for busy.
    const qsizetype before = views.size();
    chat.command(QStringLiteral("submit"), QString(), QString(), 2);

    ASSERT_EQ(bodies(), QStringList{QStringLiteral("two words")});
    // Copied rather than bound by reference: last() returns a view by value, and a reference into
    // its rows would dangle after this statement.
    const QVariantMap row = last().rows.last();
    EXPECT_TRUE(row.value(QStringLiteral("outgoing")).toBool());
    EXPECT_EQ(row.value(QStringLiteral("messageState")).toInt(), 1) << "pending until the service accepts it";
    EXPECT_EQ(row.value(QStringLiteral("kind")).toInt(), static_cast<int>(Peer::Preview::Text));
    EXPECT_TRUE(anyBusyView(before)) << "the interface is shown the submission running";
    EXPECT_FALSE(last().header.value(QStringLiteral("busy")).toBool());
    EXPECT_EQ(last().header.value(QStringLiteral("draft")).toString(), QString());
    EXPECT_EQ(last().sequence, 1U) << "only context commands move the sequence";
    EXPECT_EQ(scrolls, 1);
    EXPECT_TRUE(notices.isEmpty());

    // An emptied composer, or one of white space only, sends nothing.
    const qsizetype settled = views.size();
    // The first submit emptied the composer, so this one finds no text. The next draft is accepted
    // as typed, and only the submit after it sees that nothing is left once it is trimmed.
    chat.command(QStringLiteral("submit"), QString(), QString(), 3);
    chat.command(QStringLiteral("draft"), QString(), QStringLiteral(" \n\t "), 4);
    chat.command(QStringLiteral("submit"), QString(), QString(), 5);
    EXPECT_EQ(views.size(), settled + 1) << "only the draft was published";
    EXPECT_EQ(bodies().size(), 1);
    EXPECT_EQ(scrolls, 1);
}

// A sent text changes only its chat's newest item: the chat list's preview follows from the local
// runtime, and neither the lists nor anyone's picture is asked of the service again.
TEST_F(ConversationSending, ASentTextRefreshesThePreviewWithoutAskingTheService) {
    ConversationProjection& chat = open();
    // Lets requests started by signing in and opening the chat be counted first; one that came
    // later would look as if the sent text had caused it.
    kit::testing::runFor(100);
    const qsizetype before = requests().size();
    chat.command(QStringLiteral("draft"), QString(), QStringLiteral("fresh preview"), 1);
    chat.command(QStringLiteral("submit"), QString(), QString(), 2);
    // The predicate reads row 0 through value(), which gives a default row while the list is
    // empty, so polling is harmless before any row exists.
    ASSERT_TRUE(kit::testing::runUntil(
        [&] { return !chatViews.isEmpty() && chatViews.last().rows.value(0).previewText == "fresh preview"; }, 10000,
        "the chat list's preview"));
    // The preview can arrive before a request that the same change might trigger. Waiting on after
    // it gives such a request time to show up in the count.
    kit::testing::runFor(300);
    EXPECT_EQ(requests().size(), before);
}

// A refusal must leave everything needed for another try: the draft, the reply context and a
// composer that is not busy. The second half uses that state, sending a shorter text that still
// answers the same message.
TEST_F(ConversationSending, ATextTheServiceRefusesKeepsTheDraftAndEndsNotBusy) {
    ASSERT_TRUE(sendText(QStringLiteral("earlier text")));
    ConversationProjection& chat = open();
    const QString itemId = roleText(last().rows.value(0), "itemId");
    chat.command(QStringLiteral("reply"), itemId, QString(), 1);
    ASSERT_EQ(last().header.value(QStringLiteral("context")).toString(), itemId);

    // An ASCII letter takes one byte in UTF-8, so 4869 characters are 4869 bytes. A letter outside
    // ASCII would move the text further past the limit and no longer test its edge.
    const QString tooLong(4869, u'a');  // one byte past what a message may hold
    chat.command(QStringLiteral("draft"), QString(), tooLong, 2);
    chat.command(QStringLiteral("submit"), QString(), QString(), 3);

    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].code, QStringLiteral("invalidText"));
    EXPECT_TRUE(notices[0].error);
    EXPECT_EQ(last().header.value(QStringLiteral("draft")).toString(), tooLong);
    EXPECT_EQ(last().header.value(QStringLiteral("context")).toString(), itemId) << "the reply context stays";
    EXPECT_FALSE(last().header.value(QStringLiteral("busy")).toBool());
    EXPECT_EQ(bodies(), QStringList{QStringLiteral("earlier text")});
    EXPECT_EQ(scrolls, 0);

    // Busy is clear again: the next acceptable text goes.
    chat.command(QStringLiteral("draft"), QString(), QStringLiteral("short"), 4);
    chat.command(QStringLiteral("submit"), QString(), QString(), 5);
    EXPECT_EQ(bodies(), (QStringList{QStringLiteral("earlier text"), QStringLiteral("short")}));
    // Guards the comparison below, which would also pass if both ids were empty.
    ASSERT_FALSE(roleText(last().rows.first(), "messageId").isEmpty());
    EXPECT_EQ(roleText(last().rows.last(), "replyId"), roleText(last().rows.first(), "messageId"))
        << "the reply target travelled with the text";
    EXPECT_EQ(last().header.value(QStringLiteral("context")).toString(), QString());
}

// The hide holds the conversation busy for as long as its answer is outstanding. Commands given
// meanwhile are dropped without a notice, except the draft, which is still published; losing the
// connection then ends the wait.
TEST_F(ConversationSending, WhileAHideWaitsForTheServiceOnlyTheComposerWorksAndItEndsPendingNotBusy) {
    ASSERT_TRUE(sendText(QStringLiteral("to hide")));
    ASSERT_TRUE(sendText(QStringLiteral("to keep")));
    ConversationProjection& chat = open();
    // Both rows are found by body, not by position, because their order is not fixed when their
    // times are equal.
    const QString hidden = roleText(rowWithBody("to hide"), "itemId");
    const QString kept = roleText(rowWithBody("to keep"), "itemId");
    ASSERT_TRUE(rowWithBody("to hide").value(QStringLiteral("canHide")).toBool());

    // Connected without network work behind it: the hide waits for a delivery round that never comes.
    chat.command(QStringLiteral("hide"), hidden, QString(), 0);
    // The rest depends on this: if the hide had already ended, the commands below would be carried
    // out instead of dropped.
    ASSERT_TRUE(last().header.value(QStringLiteral("busy")).toBool());
    // A readable, non-empty file, so that being busy is the only reason left for it not to be
    // sent.
    const QString file = writeFile("notes.txt", QByteArray("text"));
    chat.command(QStringLiteral("draft"), QString(), QStringLiteral("still typing"), 1);
    chat.command(QStringLiteral("submit"), QString(), QString(), 0);
    chat.command(QStringLiteral("sendFile"), QString(), file, 0);
    chat.command(QStringLiteral("hide"), kept, QString(), 0);
    chat.command(QStringLiteral("revoke"), kept, QString(), 0);
    EXPECT_EQ(last().header.value(QStringLiteral("draft")).toString(), QStringLiteral("still typing"));
    EXPECT_TRUE(last().header.value(QStringLiteral("busy")).toBool());
    QStringList shown = bodies();
    shown.sort();  // the two texts may share a millisecond, and then their order is their ids'
    EXPECT_EQ(shown, (QStringList{QStringLiteral("to hide"), QStringLiteral("to keep")})) << "nothing new was sent";
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(scrolls, 0);

    // The connection drops: the wait ends unsettled, the hide stays queued and is reported pending.
    setState(kit::NetworkStateKind::WaitingToRetry);
    ASSERT_TRUE(kit::testing::runUntil([&] { return !notices.isEmpty(); }, 10000, "the hide's answer"));
    // Exactly one notice also shows that the commands dropped while busy were not kept and
    // answered later.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].code, QStringLiteral("pending"));
    EXPECT_FALSE(notices[0].error) << "saved and retried: not an error";
    EXPECT_FALSE(last().header.value(QStringLiteral("busy")).toBool());
    EXPECT_EQ(last().header.value(QStringLiteral("draft")).toString(), QStringLiteral("still typing"));
    // State 1 is pending, as for a freshly sent text. Had the row gone, the empty map would read
    // as 0, so this also checks that the row is still there.
    EXPECT_TRUE(rowWithBody("to keep").value(QStringLiteral("messageState")).toInt() == 1) << "only one removal ran";
}

// Runs four refusals and then one admitted file against the same reply context and draft. The
// final row must still answer the question, which shows that no refusal used up the context.
TEST_F(ConversationSending, FilesGiveARowAndAScrollOrTheNoticeTheirAnswerNames) {
    ASSERT_TRUE(sendText(QStringLiteral("question")));
    ConversationProjection& chat = open();
    // The file answers the question; the draft is not the file's and stays.
    const QVariantMap question = rowWithBody("question");
    chat.command(QStringLiteral("reply"), roleText(question, "itemId"), QString(), 1);
    chat.command(QStringLiteral("draft"), QString(), QStringLiteral("typed"), 2);
    const QString empty = writeFile("empty.txt", QByteArray());
    const QString good = writeFile("notes.txt", QByteArray("the file's text\n"));
    // A sparse file one byte over the limit: nothing of it is read.
    const QString large = writeFile("large.bin", QByteArray());
    // 100 × 1024 × 1024 is 104857600 bytes; the extra one makes 104857601, the smallest size over
    // that limit.
    ASSERT_TRUE(QFile::resize(large, 104857601));

    // The admitted case stays last: sending clears the reply context, so a refusal placed after it
    // would no longer be tested with a context to keep.
    const struct {
        const char* name;
        QString path;
        const char* notice;  // nullptr: admitted
    } cases[] = {
        {"missing", QString::fromStdString(files.path("absent.txt")), "invalidFile"},
        {"empty", empty, "invalidFile"},
        {"relative", QStringLiteral("notes.txt"), "invalidFile"},
        {"over the limit", large, "fileTooLarge"},
        {"readable", good, nullptr},
    };
    for (const auto& c : cases) {
        // Notices are emptied so that index 0 belongs to this case. The scroll count keeps running
        // and is compared with its value before the command.
        notices.clear();
        const int scrolled = scrolls;
        chat.command(QStringLiteral("sendFile"), QString(), c.path, 0);
        if (c.notice) {
            ASSERT_EQ(notices.size(), 1) << c.name;
            EXPECT_EQ(notices[0].code, QLatin1String(c.notice)) << c.name;
            EXPECT_TRUE(notices[0].error) << c.name;
            EXPECT_EQ(scrolls, scrolled) << c.name;
        } else {
            EXPECT_TRUE(notices.isEmpty()) << c.name;
            EXPECT_EQ(scrolls, scrolled + 1) << c.name;
        }
    }
    // The question and the one admitted file; the four refused files left no row.
    ASSERT_EQ(last().rows.size(), 2);
    const QVariantMap row = last().rows[1];
    EXPECT_EQ(row.value(QStringLiteral("kind")).toInt(), static_cast<int>(Peer::Preview::File));
    EXPECT_EQ(roleText(row, "replyId"), roleText(question, "messageId"));
    EXPECT_EQ(roleText(row, "replyText"), QStringLiteral("question"));
    EXPECT_EQ(last().header.value(QStringLiteral("context")).toString(), QString()) << "the reply was sent";
    EXPECT_EQ(last().header.value(QStringLiteral("draft")).toString(), QStringLiteral("typed"));
    EXPECT_EQ(roleText(row, "fileName"), QStringLiteral("notes.txt"));
    // Fifteen characters of text and the newline make 16 bytes.
    EXPECT_EQ(row.value(QStringLiteral("fileBytes")).toLongLong(), 16);
    EXPECT_TRUE(row.value(QStringLiteral("outgoing")).toBool());
}

// Covers both ways in, a path given to the command and an image passed directly, first with input
// that cannot be encoded and then with usable pictures.
TEST_F(ConversationSending, PhotosAreEncodedBeforeTheyAreSentAndAnUnreadablePictureIsNotSent) {
    ConversationProjection& chat = open();
    const QString picture = writeFile("picture.png", testing::encoded(testing::gradient(1200, 800), "PNG"));
    // The name ends in .jpg but the bytes are text, so the content has to decide, not the
    // extension.
    const QString text = writeFile("not-a-picture.jpg", QByteArray("plain text, not a picture"));

    chat.command(QStringLiteral("sendPhoto"), QString(), text, 0);
    chat.sendPhoto(QString(), QImage());
    EXPECT_EQ(noticeCodes(), (QStringList{QStringLiteral("photoFailed"), QStringLiteral("photoFailed")}));
    EXPECT_TRUE(last().rows.isEmpty());

    notices.clear();
    chat.command(QStringLiteral("sendPhoto"), QString(), picture, 0);
    chat.sendPhoto(QString(), testing::gradient(300, 600));
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(scrolls, 2);
    ASSERT_EQ(last().rows.size(), 2);
    for (const QVariantMap& row : last().rows) {
        EXPECT_EQ(row.value(QStringLiteral("kind")).toInt(), static_cast<int>(Peer::Preview::Photo));
        // The first picture was written as PNG, so a JPEG thumbnail shows that it was encoded anew
        // rather than passed through.
        EXPECT_TRUE(roleText(row, "thumbnail").startsWith(QStringLiteral("data:image/jpeg")));
    }
    // The sender's own copy is shown from the encoded photo, its shape kept.
    EXPECT_NEAR(last().rows[0].value(QStringLiteral("photoAspect")).toDouble(), 1.5, 0.02);
    EXPECT_NEAR(last().rows[1].value(QStringLiteral("photoAspect")).toDouble(), 0.5, 0.02);
}

// The chat loads and reports ready, yet is not allowed. Submit is dropped in silence, while a
// photo and a file each give a notice.
TEST_F(ConversationSending, AChatWithoutASendDecisionSendsNothing) {
    ConversationProjection& chat = openUnlisted();
    ASSERT_TRUE(last().header.value(QStringLiteral("ready")).toBool());
    EXPECT_FALSE(last().header.value(QStringLiteral("allowed")).toBool());
    const QString good = writeFile("notes.txt", QByteArray("text"));
    const QString picture = writeFile("picture.png", testing::encoded(testing::gradient(64, 64), "PNG"));

    // With real text in the composer, the silent submit below cannot be put down to an empty
    // draft.
    chat.command(QStringLiteral("draft"), QString(), QStringLiteral("hello"), 1);
    const qsizetype before = views.size();
    chat.command(QStringLiteral("submit"), QString(), QString(), 2);
    EXPECT_EQ(views.size(), before) << "a submit that may not start publishes nothing";
    EXPECT_TRUE(notices.isEmpty());

    // The photo is refused before it is prepared; the file reaches the service, which refuses it.
    chat.command(QStringLiteral("sendPhoto"), QString(), picture, 0);
    chat.command(QStringLiteral("sendFile"), QString(), good, 0);
    // The picture is readable, so the code is fileFailed and not the photoFailed of a picture that
    // cannot be encoded.
    EXPECT_EQ(noticeCodes(), (QStringList{QStringLiteral("fileFailed"), QStringLiteral("fileFailed")}));
    EXPECT_TRUE(last().rows.isEmpty());
    EXPECT_EQ(scrolls, 0);
}

}  // namespace
}  // namespace vesk::app
