// MoreButton: the round "⋯" button that opens what else can be done with a row. The host declares
// the row's menu inside it and opens the menu on `clicked()`. It centres itself vertically on its
// parent when it has one.
import QtQuick
import QtQuick.Controls.Basic
import Halvo

RoundButton {
    id: more

    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    // The pointer lights the button on every desktop, whatever the platform's style hints say.
    hoverEnabled: true
    implicitWidth: 28
    implicitHeight: 28
    width: 28
    height: 28
    text: "⋯"
    font.pixelSize: 18

    contentItem: Text {
        objectName: "moreGlyph"
        text: more.text
        textFormat: Text.PlainText
        font: more.font
        color: Theme.ink
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        objectName: "moreBackground"
        radius: 5
        border.width: 1
        border.color: Theme.divider
        color: more.down || more.hovered ? Theme.hover : Theme.card
    }
}
