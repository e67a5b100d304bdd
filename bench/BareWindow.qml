// The start-up benchmark's baseline: a bare window with one Text, loaded from a resource.
import QtQuick

Window {
    width: 800
    height: 680
    visible: true
    Text {
        anchors.centerIn: parent
        text: "Halvo"
    }
}
