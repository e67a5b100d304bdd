// The order of the people lists under the real collator (ICU) with the locale pinned to English
// (United States): chats by activity, contacts by script group, heading, collated title and number.
#include "app/peers/peer_list_order.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>

namespace vesk::app {
namespace {

class PeerListOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(previous_); }

private:
    QLocale previous_;
};

ChatRow chat(const char* id, std::int64_t activity) {
    ChatRow row;
    row.conversationId = QString::fromLatin1(id);
    row.activity = activity;
    return row;
}

ContactRow contact(const QString& title, const char* number) {
    ContactRow row;
    row.title = title;
    row.userNumber = QString::fromLatin1(number);
    row.section = contactSection(title);
    return row;
}

QStringList chatIds(const QList<ChatRow>& rows) {
    QStringList ids;
    for (const ChatRow& row : rows) ids.append(row.conversationId);
    return ids;
}

QStringList titles(const QList<ContactRow>& rows) {
    QStringList out;
    for (const ContactRow& row : rows) out.append(row.title);
    return out;
}

TEST_F(PeerListOrderTest, ChatsGoByLatestActivityWithUnknownTimesLastAndTiesByConversationId) {
    // Negative is a known time before 1970: after every positive one, before every unknown (0).
    const QList<ChatRow> rows{chat("c", 0), chat("b", 5000), chat("a", 0), chat("e", -10), chat("d", 9000),
                              chat("g", 5000), chat("f", 5000)};
    const QStringList expected{"d", "b", "f", "g", "e", "a", "c"};
    QList<ChatRow> sorted = rows;
    sortChatRows(sorted);
    EXPECT_EQ(chatIds(sorted), expected);
    // The order is total: any starting order gives the same list.
    QList<ChatRow> reversed(rows.rbegin(), rows.rend());
    sortChatRows(reversed);
    EXPECT_EQ(chatIds(reversed), expected);
}

TEST_F(PeerListOrderTest, SectionsFollowTheFirstLetterAndItsScript) {
    struct Case {
        QString title;
        QString section;
        int group;
    };
    const QList<Case> cases{
        {QStringLiteral("Émile"), QStringLiteral("E"), 0},
        {QStringLiteral("anna"), QStringLiteral("A"), 0},
        {QStringLiteral("Zoë"), QStringLiteral("Z"), 0},
        {QStringLiteral("ßtraße"), QStringLiteral("SS"), 0},
        {QStringLiteral("Борис"), QStringLiteral("Б"), 1},
        {QStringLiteral("ёж"), QStringLiteral("Е"), 1},
        {QStringLiteral("Ёлка"), QStringLiteral("Е"), 1},
        {QStringLiteral("Ελένη"), QStringLiteral("Ε"), 2},
        {QStringLiteral("42"), QStringLiteral("#"), 3},
        {QStringLiteral("(x)"), QStringLiteral("#"), 3},
        {QStringLiteral("😀 Smile"), QStringLiteral("#"), 3},
        {QString(), QStringLiteral("#"), 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(contactSection(c.title), c.section) << c.title.toStdString();
        EXPECT_EQ(sectionScriptGroup(contactSection(c.title)), c.group) << c.title.toStdString();
    }
    EXPECT_EQ(sectionScriptGroup(QString()), 3) << "an empty heading reads as #";
}

TEST_F(PeerListOrderTest, ContactsGoByScriptGroupHeadingAndCollatedTitle) {
    const QList<ContactRow> rows{
        contact(QStringLiteral("42"), "42"),         contact(QStringLiteral("Ελένη"), "6"),
        contact(QStringLiteral("ёж"), "5"),          contact(QStringLiteral("Zoë"), "3"),
        contact(QStringLiteral("100"), "100"),       contact(QStringLiteral("Борис"), "4"),
        contact(QStringLiteral("Émile"), "1"),       contact(QStringLiteral("anna"), "2"),
        contact(QStringLiteral("Ежевика"), "7"),
    };
    // "ёж" and "Ежевика" share the heading Е and go by collated title; the two "#" rows by
    // collated title with numeric mode off ("100" before "42").
    const QStringList expected{"anna", "Émile", "Zoë", "Борис", "ёж", "Ежевика", "Ελένη", "100", "42"};
    QList<ContactRow> sorted = rows;
    sortContactRows(sorted);
    EXPECT_EQ(titles(sorted), expected);

    // The sort keys give the comparison form's order, from any starting order.
    QList<ContactRow> byComparison(rows.rbegin(), rows.rend());
    const QCollator collator = contactCollator();
    std::stable_sort(byComparison.begin(), byComparison.end(),
                     [&collator](const ContactRow& a, const ContactRow& b) { return contactRowOrder(a, b, collator); });
    EXPECT_EQ(titles(byComparison), expected);
}

TEST_F(PeerListOrderTest, TitlesThatCollateAsEqualGoByNumberText) {
    QList<ContactRow> rows{contact(QStringLiteral("anna"), "99"), contact(QStringLiteral("Anna"), "100"),
                           contact(QStringLiteral("ANNA"), "1000")};
    sortContactRows(rows);
    QStringList numbers;
    for (const ContactRow& row : rows) numbers.append(row.userNumber);
    EXPECT_EQ(numbers, (QStringList{"100", "1000", "99"}));
}

TEST_F(PeerListOrderTest, EmptyAndSingleListsComeOutUnchanged) {
    QList<ContactRow> none;
    sortContactRows(none);
    EXPECT_TRUE(none.isEmpty());
    QList<ContactRow> one{contact(QStringLiteral("Only"), "7")};
    sortContactRows(one);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one.front().title, QStringLiteral("Only"));
}

}  // namespace
}  // namespace vesk::app
