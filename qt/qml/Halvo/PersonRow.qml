// PersonRow: one person of a list: picture, name and grouped number at the left, the host's
// controls at the right. The row keeps no data and never calls the model; it shows what the host
// sets and announces clicks.
// Contracts:
// - Items declared inside the row become children of its action row, left to right in the order of
//   declaration; a hidden child takes neither room nor a gap.
// - `clicked()` comes only from a left click on the row itself while `clickable` is true; the
//   action row lies above the pointer area, so a click on one of its buttons reaches that button
//   alone. Not clickable, the row shows no hover colour.
// - Name and number are plain text; the text column never runs under the controls.
import QtQuick
import Halvo

Rectangle {
    id: row

    property string personTitle: ""
    property string personNumber: ""
    property string personAvatar: ""
    property bool personOnline: false
    property bool clickable: false
    default property alias actions: actionRow.children

    signal clicked()

    height: 56
    radius: Theme.rowRadius
    color: row.clickable && pointer.containsMouse ? Theme.hover : "transparent"

    MouseArea {
        id: pointer
        objectName: "personPointer"
        anchors.fill: parent
        hoverEnabled: true
        enabled: row.clickable
        onClicked: row.clicked()
    }

    Avatar {
        id: picture
        objectName: "personPicture"
        size: 40
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        title: row.personTitle
        seed: row.personNumber
        imageSource: row.personAvatar
        online: row.personOnline
    }

    Column {
        id: texts
        objectName: "personTexts"
        anchors.left: picture.right
        anchors.leftMargin: 8
        anchors.right: actionRow.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3

        Text {
            objectName: "personName"
            width: texts.width
            text: row.personTitle
            textFormat: Text.PlainText
            color: Theme.ink
            font.pixelSize: 14
            font.weight: Font.Medium
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        Text {
            objectName: "personNumber"
            width: texts.width
            text: Strings.groupedNumber(row.personNumber)
            textFormat: Text.PlainText
            color: Theme.secondaryText
            font.pixelSize: 13
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    Row {
        id: actionRow
        objectName: "actions"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
    }
}
