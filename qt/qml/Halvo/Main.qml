// The program's one window. A plain stand-in for the interface still to come: it shows which page
// the model asks for, so that the start, the model and the window can be seen working together.
import QtQuick
import QtQuick.Controls
import Halvo

ApplicationWindow {
    id: window

    required property AppModel model
    property QtObject desktop: null

    width: 800
    height: 680
    minimumWidth: 480
    minimumHeight: 520
    visible: true
    title: "Halvo"

    Label {
        objectName: "rootLabel"
        anchors.centerIn: parent
        textFormat: Text.PlainText
        font.pixelSize: 20
        text: {
            switch (window.model.root) {
            case AppModel.Restoring: return "Restoring"
            case AppModel.RestoreFailed: return "RestoreFailed"
            case AppModel.SignedOut: return "SignedOut"
            case AppModel.RecoveryKey: return "RecoveryKey"
            case AppModel.RegistrationKey: return "RegistrationKey"
            case AppModel.Home: return "Home"
            }
            return ""
        }
    }
}
