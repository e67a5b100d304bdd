// RowsModel: the one list model the interface reads. Each row is a map from role name to value;
// one role is the row's key; an optional search text filters the rows over fixed filter roles.
//
// Contract:
// - Role ids are 256 + i for the i-th role name (Qt::UserRole + i); the names, the key role and
//   the filter roles are fixed at construction.
// - `replaceRows` and a filter change publish the new shown rows as per-row `dataChanged` (with an
//   empty role list) when the shown rows keep their keys position by position, and as one model
//   reset otherwise; `countChanged` is emitted last in every case. No insert, remove or move
//   notifications are ever emitted.
// - The filter is stored trimmed. A row passes when a filter role's text contains the filter
//   ignoring case, or contains the filter without its spaces with case respected.
// - `hasKey` and `rowForKey` look at all rows; `indexOfKey`, `row`, `count` and `data` at the
//   shown rows only.
//
// Concurrency: GUI thread only, no lock.
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace vesk::app {

class RowsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int total READ total NOTIFY countChanged)

public:
    // The reason QML gives when an interface file tries to create one.
    static constexpr char kUncreatableReason[] = "The program's model creates its lists.";

    RowsModel(QStringList roles, QString key, QStringList filterRoles, QObject* parent = nullptr);
    ~RowsModel() override;

    // Replaces all rows; keys need not be unique.
    void replaceRows(QList<QVariantMap> rows);
    // All rows, shown or hidden by the filter (a shared copy, not a deep one).
    QList<QVariantMap> allRows() const { return all_; }

    QString filter() const { return filter_; }
    void setFilter(const QString& text);
    int count() const { return static_cast<int>(shown_.size()); }
    int total() const { return static_cast<int>(all_.size()); }

    // The shown row at `index`; an empty map out of range.
    Q_INVOKABLE QVariantMap row(int index) const;
    // The position among the shown rows of the first row whose key text equals `key`; -1 if none.
    Q_INVOKABLE int indexOfKey(const QString& key) const;
    // Whether any row, shown or hidden by the filter, has this key text.
    Q_INVOKABLE bool hasKey(const QString& key) const;
    // The first of all rows (the filter ignored) with this key text; an empty map if none.
    QVariantMap rowForKey(const QString& key) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void filterChanged();
    void countChanged();

private:
    bool passes(const QVariantMap& row) const;
    void publish(QList<QVariantMap> next);

    QStringList roles_;
    QString key_;
    QStringList filterRoles_;
    QString filter_;
    QList<QVariantMap> all_;
    QList<QVariantMap> shown_;
};

}  // namespace vesk::app
