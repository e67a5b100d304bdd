// RoundAction: one answer to a row as a small square sign (accept, decline), with the answer in
// words as tooltip and accessible name. Contracts: disabled it is drawn at half opacity and emits
// no click; a filled one shows the pressed accent only while pressed; it centres itself vertically
// on its parent when it has one.
import QtQuick
import QtQuick.Controls.Basic
import Halvo

RoundButton {
    id: action

    property string glyph: ""
    property string hint: ""
    property bool filled: false

    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    // The pointer lights the button on every desktop, whatever the platform's style hints say.
    hoverEnabled: true
    implicitWidth: 28
    implicitHeight: 28
    width: 28
    height: 28
    opacity: action.enabled ? 1 : 0.5

    ToolTip.visible: action.hovered && action.hint.length > 0
    ToolTip.text: action.hint
    ToolTip.delay: 400
    Accessible.name: action.hint

    contentItem: Text {
        objectName: "actionGlyph"
        text: action.glyph
        textFormat: Text.PlainText
        color: action.filled ? "white" : Theme.ink
        font.pixelSize: 15
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        objectName: "actionBackground"
        radius: Theme.controlRadius
        border.color: Theme.divider
        border.width: action.filled ? 0 : 1
        color: action.filled ? (action.down ? Theme.accentPressed : Theme.accent)
                             : (action.down || action.hovered ? Theme.hover : Theme.card)
    }
}
