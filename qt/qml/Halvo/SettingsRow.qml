// SettingsRow: one line of the settings with its drawn icon: an entry of the list of settings
// parts (`selected` marks the open one, `compact` shows only the icon and the words as a tooltip)
// or an action inside a part (`danger` for the ones that take something away).
// Contracts: the row keeps no data and calls nothing; its owner acts on `clicked()` (a click, or
// the space key while the row has keyboard focus). A disabled row is dimmed and never shows the
// hover fill. Words start 42 px from the left edge whether or not an icon is set.
import QtQuick
import QtQuick.Controls.Basic
import Halvo

AbstractButton {
    id: row

    property url iconSource: ""
    property bool selected: false
    property bool danger: false
    property bool compact: false

    implicitHeight: 40
    hoverEnabled: true
    padding: 0
    Accessible.name: row.text

    background: Rectangle {
        objectName: "rowFill"
        radius: Theme.rowRadius
        color: row.selected ? Theme.selected
             : (row.hovered && row.enabled) ? Theme.hover : "transparent"
        border.width: row.visualFocus ? 1 : 0
        border.color: Theme.focus
    }

    contentItem: Item {
        Image {
            id: picture
            objectName: "rowIcon"
            width: 24
            height: 24
            // Halves round upwards: Math.round does that for the positive widths seen here.
            x: row.compact ? Math.round((parent.width - 24) / 2) : 8
            anchors.verticalCenter: parent.verticalCenter
            source: row.iconSource
            sourceSize.width: 48
            sourceSize.height: 48
            opacity: row.enabled ? 1 : 0.5
        }

        Text {
            objectName: "rowText"
            visible: !row.compact
            x: 8 + 24 + 10
            width: parent.width - x - 8
            anchors.verticalCenter: parent.verticalCenter
            text: row.text
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: row.selected ? Font.DemiBold : Font.Medium
            color: !row.enabled ? Theme.secondaryText : row.danger ? Theme.danger : Theme.ink
            elide: Text.ElideRight
        }
    }

    ToolTip.visible: row.compact && row.hovered
    ToolTip.delay: 400
    ToolTip.text: row.text
}
