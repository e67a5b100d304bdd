// The keyed replace of the list model on 1,000, 10,000 and 100,000 rows in which one field of one
// row changed, beside a plain model reset of the same rows (a list model that takes the rows one
// by one between beginResetModel and endResetModel), in the same run. The messages list is
// replaced with every conversation view, so the keyed comparison must stay linear: the counter
// "per_row" (time per row) must not grow with the size, and BM_KeyedReplace / BM_PlainReset at
// one size is the price of telling a one-row change from a new list.
//
// Every version of the rows is built separately, as the worker's views are, so the comparison
// reads the maps' contents rather than finding shared copies; the model keeps the rows it
// already had, so of the three versions cycled through, two differ in storage from what it holds.
#include "app/model/rows_model.h"

#include <benchmark/benchmark.h>

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>

namespace {

const QStringList kRoles{"itemId", "body", "outgoing", "messageState", "timestamp", "edited"};

// `count` message-like rows; the middle row's body is `variant`, so versions differ in one field.
QList<QVariantMap> rows(qsizetype count, int variant) {
    QList<QVariantMap> made;
    made.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        QVariantMap row;
        row.insert("itemId", QString::number(i));
        row.insert("body", i == count / 2 ? QString("edited %1").arg(variant) : QString("message %1").arg(i));
        row.insert("outgoing", i % 2 == 0);
        row.insert("messageState", 2);
        row.insert("timestamp", QString::number(1700000000000 + i));
        row.insert("edited", false);
        made.append(row);
    }
    return made;
}

std::array<QList<QVariantMap>, 3> versions(qsizetype count) {
    return {rows(count, 0), rows(count, 1), rows(count, 2)};
}

// The baseline: a list model that is simply reset with the new rows.
class PlainRows : public QAbstractListModel {
public:
    void reset(const QList<QVariantMap>& next) {
        beginResetModel();
        rows_.clear();
        rows_.reserve(next.size());
        for (const QVariantMap& row : next) {
            rows_.append(row);
        }
        endResetModel();
    }
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        return rows_.value(index.row()).value(kRoles.value(role - Qt::UserRole));
    }

private:
    QList<QVariantMap> rows_;
};

void perRow(benchmark::State& state) {
    state.counters["per_row"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void BM_KeyedReplace(benchmark::State& state) {
    const auto lists = versions(state.range(0));
    vesk::app::RowsModel model(kRoles, "itemId", {});
    model.replaceRows(lists[0]);
    std::size_t next = 1;
    for (auto _ : state) {
        model.replaceRows(lists[next]);
        next = (next + 1) % lists.size();
    }
    if (model.count() != state.range(0)) {
        state.SkipWithError("rows were lost");
    }
    perRow(state);
}
BENCHMARK(BM_KeyedReplace)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_PlainReset(benchmark::State& state) {
    const auto lists = versions(state.range(0));
    PlainRows model;
    model.reset(lists[0]);
    std::size_t next = 1;
    for (auto _ : state) {
        model.reset(lists[next]);
        next = (next + 1) % lists.size();
    }
    perRow(state);
}
BENCHMARK(BM_PlainReset)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
