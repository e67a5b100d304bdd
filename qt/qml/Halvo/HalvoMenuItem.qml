// HalvoMenuItem: one choice of a HalvoMenu. A choice that is not `offered` is hidden and 0 pixels
// high, so it leaves no gap between the others.
import QtQuick
import QtQuick.Controls.Basic
import Halvo

MenuItem {
    id: item

    property bool danger: false
    property bool offered: true

    visible: offered
    // The pointer highlights a choice on every desktop, whatever the platform's style hints say.
    hoverEnabled: true
    implicitHeight: offered ? 32 : 0
    height: implicitHeight
    leftPadding: 10
    rightPadding: 10
    topPadding: 0
    bottomPadding: 0
    font.pixelSize: 13

    contentItem: Text {
        objectName: "menuItemLabel"
        text: item.text
        textFormat: Text.PlainText
        font: item.font
        color: item.danger ? Theme.danger : Theme.ink
        opacity: item.enabled ? 1 : 0.5
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: 4
        color: item.highlighted ? Theme.hover : "transparent"
    }
}
