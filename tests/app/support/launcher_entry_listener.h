// LauncherEntryListener: records the launcher-entry updates ("com.canonical.Unity.LauncherEntry"
// Update signals) that reach a bus connection, as a dock would see them.
#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariantMap>

namespace vesk::app::testing {

class LauncherEntryListener : public QObject {
    Q_OBJECT

public:
    QList<QPair<QString, QVariantMap>> updates;  // application URI, properties

public Q_SLOTS:
    void update(const QString& application, const QVariantMap& properties) {
        updates.append({application, properties});
    }
};

}  // namespace vesk::app::testing
