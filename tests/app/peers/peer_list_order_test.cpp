// The order of the people lists under the real collator (ICU) with the locale pinned to English
// (United States): chats by activity, contacts by script group, heading, collated title and number.
#include "app/peers/peer_list_order.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>

namespace vesk::app {
namespace {

// Checks the order of chat and contact rows by sorting small hand-built lists and comparing the
// resulting ids, titles or numbers with literal lists. Row builders fill just the fields that the
// order depends on, and two helpers reduce the sorted rows to strings so that a failure prints
// readably. The fixture swaps the process-wide default locale before each test and puts the old
// one back afterwards, so the expected order does not depend on the machine and later tests are
// not affected.
class PeerListOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be read before setDefault: a default-constructed QLocale copies the current
        // default, so the reverse order would save the pinned locale and TearDown would restore
        // that.
        previous_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(previous_); }

private:
    QLocale previous_;
};

ChatRow chatRow(const char* id, std::int64_t activity) {
    ChatRow row;
    row.conversationId = QString::fromLatin1(id);
    row.activity = activity;
    return row;
}

// The heading is derived from the title, not passed in, so a row cannot carry a section that
// disagrees with its title: "Émile" gets "E".
ContactRow contactRow(const QString& title, const char* number) {
    ContactRow row;
    row.title = title;
    row.userNumber = QString::fromLatin1(number);
    row.section = contactSection(title);
    return row;
}

QStringList conversationIds(const QList<ChatRow>& rows) {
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
    const QList<ChatRow> rows{chatRow("c", 0),    chatRow("b", 5000), chatRow("a", 0),   chatRow("e", -10),
                              chatRow("d", 9000), chatRow("g", 5000), chatRow("f", 5000)};
    // d (9000) leads, then the three rows at 5000 by id, then e (-10), then the unknown a and c by
    // id. A plain descending sort on the number would put the zeros ahead of e.
    const QStringList expected{"d", "b", "f", "g", "e", "a", "c"};
    QList<ChatRow> sorted = rows;
    sortChatRows(sorted);
    EXPECT_EQ(conversationIds(sorted), expected);
    // The order is total: any starting order gives the same list.
    QList<ChatRow> reversed(rows.rbegin(), rows.rend());
    sortChatRows(reversed);
    EXPECT_EQ(conversationIds(reversed), expected);
}

TEST_F(PeerListOrderTest, SectionsFollowTheFirstLetterAndItsScript) {
    struct Case {
        QString title;
        QString section;
        int group;
    };
    // Accents and case fold away, and a heading can be longer than one character ("ß" gives "SS").
    // The Cyrillic Е and Greek Ε headings look like Latin E but are different characters, which is
    // why they land in groups 1 and 2.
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
    // The table never reaches this input, because an empty title has already become "#" before its
    // group is asked for.
    EXPECT_EQ(sectionScriptGroup(QString()), 3) << "an empty heading reads as #";
}

TEST_F(PeerListOrderTest, ContactsGoByScriptGroupHeadingAndCollatedTitle) {
    const QList<ContactRow> rows{
        contactRow(QStringLiteral("42"), "42"),     contactRow(QStringLiteral("Ελένη"), "6"),
        contactRow(QStringLiteral("ёж"), "5"),      contactRow(QStringLiteral("Zoë"), "3"),
        contactRow(QStringLiteral("100"), "100"),   contactRow(QStringLiteral("Борис"), "4"),
        contactRow(QStringLiteral("Émile"), "1"),   contactRow(QStringLiteral("anna"), "2"),
        contactRow(QStringLiteral("Ежевика"), "7"),
    };
    // "ёж" and "Ежевика" share the heading Е and go by collated title; the two "#" rows by
    // collated title with numeric mode off ("100" before "42").
    const QStringList expected{"anna", "Émile", "Zoë", "Борис", "ёж", "Ежевика", "Ελένη", "100", "42"};
    // The numbers play no part here since no two titles collate as equal: "anna" (2) still
    // precedes "Émile" (1).
    QList<ContactRow> sorted = rows;
    sortContactRows(sorted);
    EXPECT_EQ(titles(sorted), expected);

    // The sort keys give the comparison form's order, from any starting order.
    QList<ContactRow> byComparison(rows.rbegin(), rows.rend());
    const QCollator collator = contactCollator();
    // The comparator borrows the collator, so one instance serves the whole sort and must outlive
    // it.
    std::stable_sort(byComparison.begin(), byComparison.end(),
                     [&collator](const ContactRow& a, const ContactRow& b) { return contactRowOrder(a, b, collator); });
    EXPECT_EQ(titles(byComparison), expected);
}

// Numbers compare as text: "100" is a prefix of "1000" and comes first, and both precede "99"
// because '1' sorts before '9'. The input is in numeric order, so a sort that left it alone would
// fail.
TEST_F(PeerListOrderTest, TitlesThatCollateAsEqualGoByNumberText) {
    QList<ContactRow> rows{contactRow(QStringLiteral("anna"), "99"), contactRow(QStringLiteral("Anna"), "100"),
                           contactRow(QStringLiteral("ANNA"), "1000")};
    sortContactRows(rows);
    QStringList numbers;
    for (const ContactRow& row : rows) numbers.append(row.userNumber);
    EXPECT_EQ(numbers, (QStringList{"100", "1000", "99"}));
}

TEST_F(PeerListOrderTest, EmptyAndSingleListsComeOutUnchanged) {
    QList<ContactRow> none;
    sortContactRows(none);
    EXPECT_TRUE(none.isEmpty());
    QList<ContactRow> one{contactRow(QStringLiteral("Only"), "7")};
    sortContactRows(one);
    // Stops the test on a wrong size, since front() on an empty list is undefined.
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one.front().title, QStringLiteral("Only"));
}

}  // namespace
}  // namespace vesk::app
