// Registration of the application model's types in the QML module.
#include "app/model/model_types.h"

#include "app/model/app_model.h"
#include "app/model/number_validator.h"
#include "app/model/peer.h"
#include "app/model/rows_model.h"

#include <QMetaType>
#include <QtQml/qqml.h>

namespace vesk::app {

// Must run before QML that names these types is loaded, since the engine resolves an import
// against what is registered by then.
void registerModelTypes() {
    qmlRegisterUncreatableType<AppModel>(kQmlModule, kQmlMajorVersion, 0, "AppModel",
                                         QString::fromLatin1(AppModel::kUncreatableReason));
    // A namespace has no C++ type to pass as a template argument, so it is registered through the
    // meta-object that Q_NAMESPACE gives it.
    qmlRegisterUncreatableMetaObject(Peer::staticMetaObject, kQmlModule, kQmlMajorVersion, 0, "Peer",
                                     QStringLiteral("Peer holds enumerations only."));
    qmlRegisterUncreatableType<RowsModel>(kQmlModule, kQmlMajorVersion, 0, "RowsModel",
                                          QString::fromLatin1(RowsModel::kUncreatableReason));
    qmlRegisterType<NumberValidator>(kQmlModule, kQmlMajorVersion, 0, "NumberValidator");
    // These make the enumerations known by type name at run time; the element registrations above
    // are what let QML name their values.
    qRegisterMetaType<AppModel::Root>();
    qRegisterMetaType<AppModel::Message>();
    qRegisterMetaType<AppModel::Connection>();
    qRegisterMetaType<Peer::ListKind>();
    qRegisterMetaType<Peer::Preview>();
    qRegisterMetaType<Peer::Decision>();
    qRegisterMetaType<Peer::LookupKind>();
    qRegisterMetaType<Peer::Relation>();
}

}  // namespace vesk::app
