// SettingSwitch: one on/off setting: its words and a switch at their end.
// Contracts: the value belongs to the owner. A click anywhere on the switch, or the space key
// while it has active focus, emits `toggled(!checked)` and changes nothing here; the owner stores
// the asked value where `checked` is bound from, and only then the knob slides (100 ms).
// Return and Enter are not handled: they pass on to the owner.
import QtQuick
import Halvo

Item {
    id: control

    property string text: ""
    property bool checked: false

    signal toggled(bool on)

    implicitHeight: Math.max(28, label.implicitHeight + 8)
    activeFocusOnTab: true
    Accessible.role: Accessible.CheckBox
    Accessible.name: control.text
    Accessible.checkable: true
    Accessible.checked: control.checked

    Keys.onSpacePressed: event => {
        event.accepted = true
        control.toggled(!control.checked)
    }

    Text {
        id: label
        objectName: "switchLabel"
        anchors.left: parent.left
        anchors.right: track.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: control.text
        textFormat: Text.PlainText
        color: Theme.ink
        font.pixelSize: 13
        wrapMode: Text.WordWrap
    }

    Rectangle {
        id: track
        objectName: "switchTrack"
        width: 34
        height: 20
        radius: 10
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        color: control.checked ? Theme.accent : Theme.field
        border.width: control.activeFocus ? 1 : 0
        border.color: Theme.secondaryText

        Rectangle {
            objectName: "switchKnob"
            width: 16
            height: 16
            radius: 8
            color: Theme.card
            anchors.verticalCenter: parent.verticalCenter
            x: control.checked ? track.width - width - 2 : 2

            Behavior on x {
                NumberAnimation { duration: 100; easing.type: Easing.Linear }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: control.toggled(!control.checked)
    }
}
