// HalvoButton: the page's prominent action; `quiet` makes it a text-only secondary action, `danger`
// one that takes something away. Contracts: `enabled` follows `!busy` unless the owner binds it;
// while busy the label gives way to a busy indicator and the width stays that of the label, so
// the row does not jump. The focus border shows only for keyboard focus, never after a click.
import QtQuick
import QtQuick.Controls.Basic
import Halvo

Button {
    id: control

    property bool busy: false
    property bool quiet: false
    property bool danger: false
    property int textAlignment: Text.AlignHCenter

    enabled: !busy
    // The hover fill is part of the look on every desktop, whatever the platform's style hints say.
    hoverEnabled: true
    implicitHeight: 36
    implicitWidth: Math.max(72, label.implicitWidth + leftPadding + rightPadding)
    leftPadding: 12
    rightPadding: 12
    topPadding: 0
    bottomPadding: 0
    font.pixelSize: 13
    font.weight: Font.Medium

    // The label's colour by the first matching row of the state table.
    readonly property color _labelColour: {
        if (quiet) {
            if (!enabled && !busy)
                return Theme.secondaryText
            return danger ? Theme.danger : Theme.accent
        }
        if (!enabled && !busy)
            return Theme.secondaryText
        return "white"
    }
    readonly property color _fillColour: {
        if (quiet)
            return enabled && hovered ? Theme.hover : "transparent"
        if (!enabled && !busy)
            return Theme.field
        if (danger)
            return down ? Qt.darker(Theme.danger, 1.15) : Theme.danger
        return down ? Theme.accentPressed : Theme.accent
    }

    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight

        Text {
            id: label
            objectName: "buttonLabel"
            anchors.fill: parent
            visible: !control.busy
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control._labelColour
            horizontalAlignment: control.textAlignment
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }

        BusyIndicator {
            objectName: "buttonBusy"
            anchors.centerIn: parent
            width: 24
            height: 24
            visible: control.busy
            running: control.busy
        }
    }

    background: Rectangle {
        objectName: "buttonBackground"
        radius: Theme.controlRadius
        color: control._fillColour
        border.width: control.visualFocus ? 1 : 0
        border.color: Theme.focus
    }
}
