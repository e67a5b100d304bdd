// HalvoTextField: the single-line field of every page; `search` gives the filled variant with a
// magnifier and no border until it has focus. A plain field always has a border.
import QtQuick
import QtQuick.Controls.Basic
import Halvo

TextField {
    id: field

    property bool search: false

    implicitHeight: 36
    leftPadding: search ? 32 : 10
    rightPadding: 10
    color: Theme.ink
    placeholderTextColor: Theme.secondaryText
    selectionColor: Theme.accent
    selectedTextColor: "white"
    selectByMouse: true
    font.pixelSize: 14

    Image {
        objectName: "searchIcon"
        visible: field.search
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 14
        height: 14
        sourceSize.width: 14
        sourceSize.height: 14
        source: "icons/search.svg"
    }

    background: Rectangle {
        objectName: "fieldBackground"
        radius: Theme.controlRadius
        color: field.search ? Theme.field : Theme.card
        border.width: !field.search || field.activeFocus ? 1 : 0
        border.color: field.activeFocus ? Theme.focus : Theme.divider
    }
}
