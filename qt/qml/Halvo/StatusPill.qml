// StatusPill: what stands between a contact and writing to them, as a word on a coloured pill.
// Contracts: the pill grows with its word (8 px either side, never elided); it centres itself
// vertically on its parent when it has one. The word is plain text.
import QtQuick
import Halvo

Rectangle {
    id: pill

    property alias text: label.text
    property color tint: Theme.secondaryText
    property color surface: Theme.hover

    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    width: label.implicitWidth + 16
    height: 24
    radius: 4
    color: pill.surface

    Text {
        id: label
        objectName: "pillLabel"
        anchors.centerIn: parent
        textFormat: Text.PlainText
        color: pill.tint
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }
}
