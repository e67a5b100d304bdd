// RowsModel: the filter test, publishing a new list of shown rows, and the list model's reads.
#include "app/model/rows_model.h"

#include <utility>

namespace vesk::app {

namespace {

constexpr int kFirstRole = Qt::UserRole;  // 256

}  // namespace

RowsModel::RowsModel(QStringList roles, QString key, QStringList filterRoles, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)), key_(std::move(key)), filterRoles_(std::move(filterRoles)) {}

RowsModel::~RowsModel() = default;

void RowsModel::replaceRows(QList<QVariantMap> rows) {
    all_ = std::move(rows);
    if (filter_.isEmpty()) {
        publish(all_);  // every row passes: share the list instead of copying it row by row
        return;
    }
    QList<QVariantMap> next;
    next.reserve(all_.size());
    for (const QVariantMap& row : std::as_const(all_)) {
        if (passes(row)) {
            next.append(row);
        }
    }
    publish(std::move(next));
}

void RowsModel::setFilter(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed == filter_) {
        return;
    }
    // Set before the signal, so a handler already reads the new filter, though the shown rows and
    // count are still the old ones until replaceRows has run.
    filter_ = trimmed;
    emit filterChanged();
    // The list is moved out into the parameter and back into all_, so the same rows are filtered
    // again without a copy.
    replaceRows(std::move(all_));
}

bool RowsModel::passes(const QVariantMap& row) const {
    if (filter_.isEmpty()) {
        return true;
    }
    // Lets a number typed in groups find ungrouped digits: "12 34" is not in "512345", but "1234"
    // is.
    QString compact = filter_;
    compact.remove(QLatin1Char(' '));
    for (const QString& role : filterRoles_) {
        const QString text = row.value(role).toString();
        if (text.contains(filter_, Qt::CaseInsensitive)) {
            return true;
        }
        if (!compact.isEmpty() && text.contains(compact, Qt::CaseSensitive)) {
            return true;
        }
    }
    return false;
}

// One pass over both lists, reading each pair of rows once: the work stays linear in the number
// of rows, as the conversation's rows are republished with every view. Equal rows have equal
// keys; only rows that differ have their keys compared.
void RowsModel::publish(QList<QVariantMap> next) {
    // A different length rules out a per-row update, so the loop is skipped and the model resets.
    bool sameKeys = next.size() == shown_.size();
    QList<qsizetype> changed;
    for (qsizetype i = 0; sameKeys && i < next.size(); ++i) {
        const QVariantMap& fresh = next.at(i);
        const QVariantMap& current = shown_.at(i);
        if (fresh == current) {
            continue;
        }
        if (fresh.value(key_) != current.value(key_)) {
            sameKeys = false;
        } else {
            changed.append(i);
        }
    }
    if (sameKeys) {
        for (const qsizetype i : std::as_const(changed)) {
            // Stored before the signal, because views read the row back through data() while
            // handling it. Rows later in the list may still hold their old values at that moment.
            shown_[i] = next.at(i);
            const QModelIndex row = index(static_cast<int>(i), 0);
            emit dataChanged(row, row, {});
        }
    } else {
        // The swap has to stay between these two calls: views drop their indexes and read the
        // model afresh once the reset ends.
        beginResetModel();
        shown_ = std::move(next);
        endResetModel();
    }
    // Needed even when the shown rows are unchanged: total shares this signal, and a newly added
    // row hidden by the filter changes total alone.
    emit countChanged();
}

QVariantMap RowsModel::row(int index) const {
    if (index < 0 || index >= shown_.size()) {
        return {};
    }
    return shown_[index];
}

int RowsModel::indexOfKey(const QString& key) const {
    for (qsizetype i = 0; i < shown_.size(); ++i) {
        // Compared as text, so a key stored as a number matches its decimal form; with duplicate
        // keys the first row wins.
        if (shown_[i].value(key_).toString() == key) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool RowsModel::hasKey(const QString& key) const {
    for (const QVariantMap& row : all_) {
        if (row.value(key_).toString() == key) {
            return true;
        }
    }
    return false;
}

QVariantMap RowsModel::rowForKey(const QString& key) const {
    for (const QVariantMap& row : all_) {
        if (row.value(key_).toString() == key) {
            return row;
        }
    }
    return {};
}

int RowsModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant RowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= shown_.size()) {
        return {};
    }
    // Role 258 gives position 2, the third role name; Qt's built-in roles below 256, such as
    // DisplayRole, go negative and yield an invalid value.
    const int position = role - kFirstRole;
    if (position < 0 || position >= roles_.size()) {
        return {};
    }
    const QVariantMap& row = shown_[index.row()];
    const auto found = row.constFind(roles_[position]);
    return found == row.cend() ? QVariant() : found.value();
}

QHash<int, QByteArray> RowsModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (qsizetype i = 0; i < roles_.size(); ++i) {
        // Must number the roles as data() does, or a delegate would read another role's value
        // under this name.
        names.insert(kFirstRole + static_cast<int>(i), roles_[i].toUtf8());
    }
    return names;
}

}  // namespace vesk::app
