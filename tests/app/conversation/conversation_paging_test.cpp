// Paging of the open conversation over a real runtime history: a short chat shows everything
// without "earlier", each "earlier" adds one page of 50, a refresh keeps the reached edge while new
// items add at the newest end, and a chat opened again with the published edge loads the same
// range at once. Also the file words on a sender's own file, which has no local copy to save.
#include "app/conversation/conversation_command_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

using testing::ConversationCommandTest;

class ConversationPaging : public ConversationCommandTest {
protected:
    void queueTexts(int count) {
        for (int n = 1; n <= count; ++n) {
            ASSERT_TRUE(sendText(QStringLiteral("text %1").arg(n)));
        }
    }
    bool hasEarlier() const { return last().header.value(QStringLiteral("hasEarlier")).toBool(); }
};

TEST_F(ConversationPaging, AShortChatHasNothingEarlier) {
    queueTexts(30);
    ConversationProjection& chat = open();
    EXPECT_EQ(last().rows.size(), 30);
    EXPECT_FALSE(hasEarlier());
    const qsizetype before = views.size();
    chat.command(QStringLiteral("earlier"), QString(), QString(), 0);
    EXPECT_EQ(views.size(), before) << "\"earlier\" without older items does nothing";
}

TEST_F(ConversationPaging, EachEarlierAddsAPageAndTheEdgeHoldsAcrossRefreshesAndReopening) {
    queueTexts(175);
    ConversationProjection& chat = open();
    ASSERT_EQ(last().rows.size(), 100) << "two pages first";
    EXPECT_TRUE(hasEarlier());
    EXPECT_TRUE(bodies().contains(QStringLiteral("text 175")));
    EXPECT_FALSE(bodies().contains(QStringLiteral("text 1")));

    const struct {
        qsizetype rows;
        bool earlier;
    } steps[] = {{150, true}, {175, false}};
    for (const auto& step : steps) {
        const std::optional<kit::TimelineOrderKey> edgeBefore = last().edge;
        chat.command(QStringLiteral("earlier"), QString(), QString(), 0);
        ASSERT_EQ(last().rows.size(), step.rows);
        EXPECT_EQ(hasEarlier(), step.earlier);
        ASSERT_TRUE(last().edge && edgeBefore);
        EXPECT_LT(kit::compareOrderKeys(*last().edge, *edgeBefore), 0) << "the edge moved back";
    }
    EXPECT_TRUE(bodies().contains(QStringLiteral("text 1")));
    const std::optional<kit::TimelineOrderKey> edge = last().edge;

    // A refresh keeps the reached range; a new item adds at the newest end.
    ASSERT_TRUE(sendText(QStringLiteral("newest")));
    chat.command(QStringLiteral("refresh"), QString(), QString(), 0);
    ASSERT_EQ(last().rows.size(), 176);
    EXPECT_TRUE(bodies().contains(QStringLiteral("text 1")));
    EXPECT_TRUE(bodies().contains(QStringLiteral("newest")));
    EXPECT_EQ(last().edge, edge);

    // Opened again with the edge it published: the same range in the first load.
    open(edge);
    EXPECT_EQ(views.last().rows.size(), 176);
    EXPECT_EQ(last().edge, edge);
    // Without one: the newest two pages.
    open();
    EXPECT_EQ(last().rows.size(), 100);
}

TEST_F(ConversationPaging, FileWordsOnTheSendersOwnFileAndOnItemsNotLoaded) {
    ConversationProjection& chat = open();
    chat.command(QStringLiteral("sendFile"), QString(), writeFile("notes.txt", QByteArray("text")), 0);
    ASSERT_EQ(last().rows.size(), 1);
    const QString file = last().rows[0].value(QStringLiteral("itemId")).toString();
    const QString target = QString::fromStdString(files.path("saved.txt"));

    // The sender keeps no downloadable copy: saving or opening it fails, requesting it does nothing.
    for (const char* word : {"saveFile", "openFile"}) {
        notices.clear();
        chat.command(QLatin1String(word), file, target, 4);
        EXPECT_EQ(noticeCodes(), QStringList{QStringLiteral("fileSaveFailed")}) << word;
    }
    EXPECT_TRUE(saves.isEmpty());
    EXPECT_FALSE(QFile::exists(target));
    notices.clear();
    chat.command(QStringLiteral("requestFile"), file, QString(), 0);
    EXPECT_TRUE(notices.isEmpty());

    // A word naming no loaded item does nothing at all.
    chat.command(QStringLiteral("saveFile"), QStringLiteral("no such item"), target, 5);
    chat.command(QStringLiteral("read"), QStringLiteral("no such item"), QString(), 0);
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(saves.isEmpty());

    // An upload that can still be cancelled is cancelled; the word then names nothing loaded.
    ASSERT_TRUE(last().rows[0].value(QStringLiteral("canCancel")).toBool());
    chat.command(QStringLiteral("cancelFile"), file, QString(), 0);
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(last().rows.isEmpty()) << "a cancelled upload leaves the history";
    chat.command(QStringLiteral("cancelFile"), file, QString(), 0);
    EXPECT_TRUE(notices.isEmpty());
}

}  // namespace
}  // namespace vesk::app
