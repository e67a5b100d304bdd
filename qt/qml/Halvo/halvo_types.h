// The C++ types of the module `Halvo`, registered from where they live (halvo_app):
// - AppModel: an element QML cannot create; the program makes the one model and hands it to the
//   window as "model". Its enumerations reach QML unqualified (AppModel.Home) and qualified.
// - Peer: the namespace of the five enumerations the interface names qualified
//   (Peer.Preview.Text).
// The registration runs from the module's registration function, before any file of the module
// is created.
#pragma once

#include "app/model/app_model.h"
#include "app/model/peer.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vesk::app::qml {

struct AppModelForeign {
    Q_GADGET
    QML_FOREIGN(vesk::app::AppModel)
    QML_NAMED_ELEMENT(AppModel)
    QML_UNCREATABLE("The program creates its model itself.")
};

namespace PeerForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(vesk::app::Peer)
QML_NAMED_ELEMENT(Peer)
}  // namespace PeerForeign

}  // namespace vesk::app::qml
