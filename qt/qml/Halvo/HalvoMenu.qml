// HalvoMenu: a row's choices as a card. Modal without dimming, so a click beside the card only
// closes it and never also acts on what lies under the pointer; Escape closes it. It keeps 8
// pixels from the window's edges wherever it is opened.
import QtQuick
import QtQuick.Controls.Basic
import Halvo

Menu {
    id: menu

    // Opens the menu under `item`: right edges aligned, top 4 pixels below the item's bottom.
    function openUnder(item) {
        popup(item, item.width - width, item.height + 4)
    }

    modal: true
    dim: false
    padding: 6
    margins: 8
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        implicitWidth: 230
        color: Theme.card
        radius: Theme.rowRadius
        border.width: 1
        border.color: Theme.divider
    }
}
