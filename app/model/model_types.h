// The application model's types as the QML module sees them: `AppModel` and `RowsModel` as
// elements QML cannot create, the namespace `Peer` with its five enumerations, the enumerations'
// meta-types, and `NumberValidator` (the validator of a field that takes a person's number), which
// QML creates. QML reaches every value from its one definition in app_model.h and peer.h
// ("AppModel.Home", "Peer.Preview.Text").
#pragma once

namespace vesk::app {

// The module and version the interface imports.
inline constexpr char kQmlModule[] = "Halvo";
inline constexpr int kQmlMajorVersion = 254;

// Registers the types above in the module; call once, before the engine loads the interface.
void registerModelTypes();

}  // namespace vesk::app
