// RowsModel: how a new list is published (per-row changes or a reset), the search filter, and the
// reads of shown and hidden rows. Qt's model tester watches every model for broken contracts.
#include "app/model/rows_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::app {
namespace {

// The tests feed lists of maps to a RowsModel and check what it shows and which signals it sends.
// person() builds one row, WatchedRows wraps a model with its tester and spies, and shownKeys()
// reads back the visible rows in order. The usual course is to publish a first list, clear the
// spies, make one call and count the signals of that call alone. Rows that keep their keys are
// updated in place, while a change in the sequence of keys resets the model.
QVariantMap person(const QString& id, const QString& title, const QString& number = {}) {
    return {{"id", id}, {"title", title}, {"number", number}};
}

QStringList shownKeys(const RowsModel& model) {
    QStringList keys;
    for (int i = 0; i < model.count(); ++i) {
        keys.append(model.row(i).value("id").toString());
    }
    return keys;
}

// A model with two filter roles, the model tester attached, and a spy on every notification.
struct WatchedRows {
    explicit WatchedRows(QStringList filterRoles = {"title", "number"})
        : model({"id", "title", "number"}, "id", std::move(filterRoles)),
          tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal),
          dataChanged(&model, &QAbstractItemModel::dataChanged),
          reset(&model, &QAbstractItemModel::modelReset),
          inserted(&model, &QAbstractItemModel::rowsInserted),
          removed(&model, &QAbstractItemModel::rowsRemoved),
          moved(&model, &QAbstractItemModel::rowsMoved),
          counted(&model, &RowsModel::countChanged),
          filtered(&model, &RowsModel::filterChanged) {}

    // Called after the preparing steps, so that later counts cover only the call under test.
    void clearSpies() {
        for (QSignalSpy* spy : {&dataChanged, &reset, &inserted, &removed, &moved, &counted, &filtered}) {
            spy->clear();
        }
    }

    // Declared first because members are built in this order and destroyed in reverse: the tester
    // and the spies attach to a finished model and are gone before it is.
    RowsModel model;
    // In Fatal mode a broken model contract ends the whole test program instead of failing one
    // expectation.
    QAbstractItemModelTester tester;
    QSignalSpy dataChanged;
    QSignalSpy reset;
    QSignalSpy inserted;
    QSignalSpy removed;
    QSignalSpy moved;
    QSignalSpy counted;
    QSignalSpy filtered;
};

const QList<QVariantMap> kThree = {person("a", "Ann", "111"), person("b", "Bob", "222"), person("c", "Cid", "333")};

TEST(RowsModelReplace, EqualRowsEmitOnlyTheCount) {
    WatchedRows rows;
    rows.model.replaceRows(kThree);
    rows.clearSpies();

    rows.model.replaceRows(kThree);

    EXPECT_EQ(rows.dataChanged.size(), 0);
    EXPECT_EQ(rows.reset.size(), 0);
    // countChanged is sent for every replacement in these tests, even when the count stays at 3.
    EXPECT_EQ(rows.counted.size(), 1);
    EXPECT_EQ(rows.model.count(), 3);
}

TEST(RowsModelReplace, OneChangedFieldEmitsOneRowChangeForAllRoles) {
    WatchedRows rows;
    rows.model.replaceRows(kThree);
    rows.clearSpies();

    QList<QVariantMap> next = kThree;
    // Changing the copy leaves kThree as it was. The key "b" stays, so this is a change within row
    // 1 and not a change of keys.
    next[1]["title"] = "Robert";
    rows.model.replaceRows(next);

    ASSERT_EQ(rows.dataChanged.size(), 1);
    const auto topLeft = rows.dataChanged[0][0].value<QModelIndex>();
    const auto bottomRight = rows.dataChanged[0][1].value<QModelIndex>();
    EXPECT_EQ(topLeft.row(), 1);
    EXPECT_EQ(bottomRight.row(), 1);
    EXPECT_EQ(topLeft.column(), 0);
    // In dataChanged, an empty role list means that all roles may have changed.
    EXPECT_TRUE(rows.dataChanged[0][2].value<QList<int>>().isEmpty());
    EXPECT_EQ(rows.reset.size(), 0);
    EXPECT_EQ(rows.counted.size(), 1);
    EXPECT_EQ(rows.model.row(1).value("title"), "Robert");
    // Roles follow the order given to the constructor, starting at Qt::UserRole: "id" is +0,
    // "title" is +1.
    EXPECT_EQ(rows.model.data(rows.model.index(1), Qt::UserRole + 1), "Robert");
}

TEST(RowsModelReplace, AnyChangeOfKeysResetsTheModel) {
    const QList<QVariantMap> inserted = {kThree[0], person("x", "Xia"), kThree[1], kThree[2]};
    const QList<QVariantMap> removed = {kThree[0], kThree[2]};
    const QList<QVariantMap> reordered = {kThree[1], kThree[0], kThree[2]};
    // The middle row has no "id" entry at all. The list still has 3 rows, but the key at position
    // 1 is no longer "b".
    const QList<QVariantMap> keyLost = {kThree[0], {{"title", "Bob"}}, kThree[2]};
    const struct {
        const char* name;
        QList<QVariantMap> next;
    } cases[] = {{"insert", inserted}, {"removal", removed}, {"reorder", reordered}, {"missing key", keyLost}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        WatchedRows rows;
        rows.model.replaceRows(kThree);
        rows.clearSpies();

        rows.model.replaceRows(each.next);

        EXPECT_EQ(rows.reset.size(), 1);
        EXPECT_EQ(rows.dataChanged.size(), 0);
        // Even a plain insertion or a swap of two rows is not reported as such; the reset stands
        // for all of it.
        EXPECT_EQ(rows.inserted.size() + rows.removed.size() + rows.moved.size(), 0);
        EXPECT_EQ(rows.counted.size(), 1);
        EXPECT_EQ(rows.model.count(), each.next.size());
    }
}

TEST(RowsModelFilter, MatchesWholeTextIgnoringCaseOrCompactTextRespectingCase) {
    const QList<QVariantMap> all = {person("joined", "x", "1234"),   person("spaced", "x", "12 34"),
                                    person("lower", "ab", ""),        person("upper", "AB", ""),
                                    person("other", "Zed", "999")};
    // A row shows when a filter role holds the filter as typed, in any case, or the filter without
    // its spaces, in exact case. "12 34" is found as typed in "spaced" and as "1234" in "joined".
    // Spaces alone count as no filter.
    const struct {
        const char* filter;
        QStringList shown;
    } cases[] = {
        {"12 34", {"joined", "spaced"}},
        {"a b", {"lower"}},  // the compact "ab" is found, with its case
        {"A B", {"upper"}},  // "ab" holds neither "A B" nor, case respected, "AB"
        {"ab", {"lower", "upper"}},
        {"   ", {"joined", "spaced", "lower", "upper", "other"}},
        {"zed", {"other"}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.filter);
        WatchedRows rows;
        rows.model.replaceRows(all);

        rows.model.setFilter(QString::fromLatin1(each.filter));

        EXPECT_EQ(shownKeys(rows.model), each.shown);
        // total() also counts the rows that the filter hides.
        EXPECT_EQ(rows.model.total(), all.size());
    }
}

// With no role to search, no text can match, so 0 of 3 rows show. An empty filter searches nothing
// and shows them all.
TEST(RowsModelFilter, WithoutFilterRolesATextHidesEveryRow) {
    WatchedRows rows(QStringList{});
    rows.model.replaceRows(kThree);

    rows.model.setFilter("x");
    EXPECT_EQ(rows.model.count(), 0);
    EXPECT_EQ(rows.model.total(), 3);

    rows.model.setFilter("");
    EXPECT_EQ(rows.model.count(), 3);
}

TEST(RowsModelFilter, TheSameFilterWithSpacesAroundItChangesNothing) {
    WatchedRows rows;
    rows.model.replaceRows(kThree);
    rows.model.setFilter("bo");
    EXPECT_EQ(rows.model.filter(), "bo");
    EXPECT_EQ(shownKeys(rows.model), QStringList{"b"});
    rows.clearSpies();

    // Trimmed, this is "bo" again, so the model sees no change and sends nothing.
    rows.model.setFilter("  bo \t");

    EXPECT_EQ(rows.filtered.size(), 0);
    EXPECT_EQ(rows.counted.size(), 0);
    EXPECT_EQ(rows.reset.size(), 0);
    EXPECT_EQ(rows.dataChanged.size(), 0);
}

TEST(RowsModelFilter, NewRowsAreFilteredAndAFilterChangeRepublishes) {
    WatchedRows rows;
    // Set while the model is still empty: the filter is kept and applied to the rows that arrive
    // later, where "ci" finds "Cid".
    rows.model.setFilter("ci");
    rows.model.replaceRows(kThree);
    EXPECT_EQ(shownKeys(rows.model), QStringList{"c"});
    rows.clearSpies();

    rows.model.setFilter("");

    EXPECT_EQ(rows.filtered.size(), 1);
    // The shown keys go from "c" to "a", "b", "c", and that is published as a reset, just like a
    // new list with other keys.
    EXPECT_EQ(rows.reset.size(), 1);
    EXPECT_EQ(rows.counted.size(), 1);
    EXPECT_EQ(shownKeys(rows.model), (QStringList{"a", "b", "c"}));
}

TEST(RowsModelReads, OutOfRangeAndUnknownRolesGiveNothing) {
    WatchedRows rows;
    // The second row has only an "id", which serves the "entry missing" case below: row 1, role
    // 257.
    rows.model.replaceRows({person("a", "Ann"), {{"id", "b"}}});
    RowsModel& model = rows.model;

    const QHash<int, QByteArray> names = model.roleNames();
    EXPECT_EQ(names, (QHash<int, QByteArray>{{256, "id"}, {257, "title"}, {258, "number"}}));

    const struct {
        const char* name;
        int row;
        int role;
    } invalid[] = {
        {"role below the first", 0, 255}, {"role past the last", 0, 259}, {"negative row", -1, 256},
        {"row past the end", 2, 256},     {"entry missing", 1, 257},
    };
    for (const auto& each : invalid) {
        SCOPED_TRACE(each.name);
        // For rows -1 and 2, index() itself returns an invalid index, so data() has to cope with
        // one.
        EXPECT_FALSE(model.data(model.index(each.row, 0), each.role).isValid());
    }
    EXPECT_EQ(model.data(model.index(0), 256), "a");
    EXPECT_TRUE(model.row(-1).isEmpty());
    EXPECT_TRUE(model.row(model.count()).isEmpty());
    // The model is a flat list, so a valid row used as a parent has no children.
    EXPECT_EQ(model.rowCount(model.index(0)), 0);
}

TEST(RowsModelReads, HiddenKeysAreKnownButNotShown) {
    WatchedRows rows;
    // The last key is a number, not a string; it is looked up below as "42".
    rows.model.replaceRows({person("a", "Ann"), person("b", "Bob"), {{"id", 42}, {"title", "Numbered"}}});
    rows.model.setFilter("ann");

    // indexOfKey() gives a position among the shown rows, so a hidden key has none. hasKey() and
    // rowForKey() search all rows.
    EXPECT_EQ(rows.model.indexOfKey("b"), -1);
    EXPECT_TRUE(rows.model.hasKey("b"));
    EXPECT_EQ(rows.model.rowForKey("b").value("title"), "Bob");
    EXPECT_EQ(rows.model.indexOfKey("a"), 0);

    rows.model.setFilter("");
    // Keys compare as text, exactly.
    EXPECT_EQ(rows.model.indexOfKey("42"), 2);
    EXPECT_TRUE(rows.model.hasKey("42"));
    EXPECT_FALSE(rows.model.hasKey("A"));
    EXPECT_TRUE(rows.model.rowForKey("zz").isEmpty());
}

}  // namespace
}  // namespace vesk::app
