// The orders of the people lists and the contact headings (see the header).
#include "app/peers/peer_list_order.h"

#include <QChar>
#include <QCollatorSortKey>
#include <QHash>

#include <algorithm>
#include <numeric>
#include <vector>

namespace vesk::app {

namespace {

constexpr char16_t kCyrillicSmallIo = 0x0451;
constexpr char16_t kCyrillicCapitalIo = 0x0401;
constexpr char16_t kCyrillicCapitalIe = 0x0415;

// The numbers are the sort rank: both contact orders compare them with `<`, so renumbering the
// groups reorders the list.
enum class ScriptGroup : int {
    Latin = 0,
    Cyrillic = 1,
    OtherLetter = 2,
    NotALetter = 3,
};

// Code-unit order, case-sensitive, a proper prefix first.
int codeUnitCompare(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseSensitive);
}

}  // namespace

// Only the first UTF-16 code unit decides, and the title is not trimmed, so a title that begins
// with a space or a digit is listed under "#".
QString contactSection(const QString& title) {
    if (title.isEmpty()) return QStringLiteral("#");
    const QChar first = title.front();
    // A surrogate (a character beyond the Basic Multilingual Plane) is not a letter here.
    if (!first.isLetter()) return QStringLiteral("#");
    // Both cases of Ё are caught before the general rule, which would only upper-case them and so
    // give Ё a heading of its own.
    if (first.unicode() == kCyrillicSmallIo || first.unicode() == kCyrillicCapitalIo) {
        return QString(QChar(kCyrillicCapitalIe));
    }
    if (first.script() == QChar::Script_Latin) {
        // Canonical decomposition puts the base letter first: É becomes E followed by a combining
        // accent, and front() keeps the E. The upper-casing works on a string because the result
        // can be longer than one character, as with ß.
        const QString base = QString(first).normalized(QString::NormalizationForm_D);
        return QString(base.front()).toUpper();
    }
    // Letters of other scripts are not decomposed: й would split into и and a breve and end up
    // under И instead of Й.
    return QString(first).toUpper();
}

int sectionScriptGroup(const QString& section) {
    const QChar first = section.isEmpty() ? QChar(u'#') : section.front();
    if (!first.isLetter()) return static_cast<int>(ScriptGroup::NotALetter);
    if (first.script() == QChar::Script_Latin) return static_cast<int>(ScriptGroup::Latin);
    if (first.script() == QChar::Script_Cyrillic) return static_cast<int>(ScriptGroup::Cyrillic);
    return static_cast<int>(ScriptGroup::OtherLetter);
}

QCollator contactCollator() {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

bool chatRowOrder(const ChatRow& a, const ChatRow& b) {
    const bool aKnown = a.activity != 0;
    const bool bKnown = b.activity != 0;
    // Without this step a time of 0 would beat a negative one: for activities -5 and 0 the known
    // -5 goes first, although 0 is greater.
    if (aKnown != bKnown) return aKnown;
    if (a.activity != b.activity) return a.activity > b.activity;
    return codeUnitCompare(a.conversationId, b.conversationId) < 0;
}

bool contactRowOrder(const ContactRow& a, const ContactRow& b, const QCollator& collator) {
    const int groupA = sectionScriptGroup(a.section);
    const int groupB = sectionScriptGroup(b.section);
    if (groupA != groupB) return groupA < groupB;
    if (a.section == b.section) {
        const int titles = collator.compare(a.title, b.title);
        // The collator ignores case, so "anna" and "Anna" can tie here and the numbers decide.
        if (titles != 0) return titles < 0;
        return codeUnitCompare(a.userNumber, b.userNumber) < 0;
    }
    return collator.compare(a.section, b.section) < 0;
}

void sortChatRows(QList<ChatRow>& rows) {
    std::sort(rows.begin(), rows.end(), chatRowOrder);
}

void sortContactRows(QList<ContactRow>& rows) {
    if (rows.size() < 2) return;
    const QCollator collator = contactCollator();
    // One key per title and one per distinct heading, made once for this sort.
    struct Keys {
        int group;
        // An index stays valid while sectionKeys grows; a pointer or reference into the vector
        // would dangle after a reallocation.
        qsizetype section;  // index into sectionKeys
        QCollatorSortKey title;
    };
    std::vector<QCollatorSortKey> sectionKeys;
    QHash<QString, qsizetype> sectionIndex;
    std::vector<Keys> keys;
    keys.reserve(static_cast<std::size_t>(rows.size()));
    for (const ContactRow& row : rows) {
        auto found = sectionIndex.constFind(row.section);
        if (found == sectionIndex.constEnd()) {
            // The size is read before the key is appended, so it is the position that key is about
            // to take. Headings A, B, A get the indexes 0, 1, 0 and two keys.
            found = sectionIndex.insert(row.section, static_cast<qsizetype>(sectionKeys.size()));
            sectionKeys.push_back(collator.sortKey(row.section));
        }
        keys.push_back(Keys{sectionScriptGroup(row.section), *found, collator.sortKey(row.title)});
    }
    std::vector<qsizetype> order(static_cast<std::size_t>(rows.size()));
    // Positions are sorted instead of rows, so keys[i] keeps belonging to row i throughout the
    // sort. They start in ascending order, which lets the stable sort leave tied rows as they
    // came.
    std::iota(order.begin(), order.end(), qsizetype{0});
    const QList<ContactRow>& unsorted = rows;
    // This repeats the steps of contactRowOrder on prepared keys; a change to one has to be made
    // in the other, or the two orders drift apart.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype i, qsizetype j) {
        const Keys& a = keys[static_cast<std::size_t>(i)];
        const Keys& b = keys[static_cast<std::size_t>(j)];
        if (a.group != b.group) return a.group < b.group;
        const ContactRow& rowA = unsorted.at(i);
        const ContactRow& rowB = unsorted.at(j);
        if (rowA.section == rowB.section) {
            const int titles = a.title.compare(b.title);
            if (titles != 0) return titles < 0;
            return codeUnitCompare(rowA.userNumber, rowB.userNumber) < 0;
        }
        return sectionKeys[static_cast<std::size_t>(a.section)].compare(sectionKeys[static_cast<std::size_t>(b.section)]) < 0;
    });
    QList<ContactRow> sorted;
    sorted.reserve(rows.size());
    // An order of 2, 0, 1 puts the former row 2 first. The rows are copied into a new list because
    // `unsorted` is only another name for `rows`, and writing in place would overwrite rows still
    // to be read.
    for (const qsizetype index : order) sorted.append(unsorted.at(index));
    rows = std::move(sorted);
}

}  // namespace vesk::app
