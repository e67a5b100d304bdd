// Toast: a passing word that something was done. `show(text)` fades it in and (re)starts the
// 2600 ms stay, so the toast goes 2600 ms after the last call; the owner positions it, it sizes
// itself, never wider than its parent less 32 pixels.
import QtQuick
import Halvo

Rectangle {
    id: toast

    function show(text) {
        said.text = text
        opacity = 1
        fade.restart()
    }

    width: Math.min((parent ? parent.width : 0) - 32, said.implicitWidth + 32)
    height: 36
    radius: 6
    color: Theme.ink
    opacity: 0
    visible: opacity > 0

    Behavior on opacity {
        NumberAnimation { duration: 180 }
    }

    Text {
        id: said
        objectName: "toastText"
        anchors.centerIn: parent
        width: toast.width - 24
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 13
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
    }

    Timer {
        id: fade
        interval: 2600
        repeat: false
        onTriggered: toast.opacity = 0
    }
}
