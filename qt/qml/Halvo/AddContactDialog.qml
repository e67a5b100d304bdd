// AddContactDialog: the new-contact popup in its plain first form: a number field that looks the
// number up on Enter, and the write action for a person found who is already an open contact.
// Contracts: `open()` starts with an empty field that has keyboard focus; closing stops the
// pending look-up (the model is asked to look up nothing). `chatChosen` carries the look-up's
// chat id and title and the typed number, and the popup closes itself right after.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Halvo

Popup {
    id: dialog

    required property AppModel model

    signal chatChosen(string conversationId, string title, string userNumber)

    readonly property bool _writable: dialog.model.lookupKind === Peer.LookupKind.Found
        && dialog.model.lookupRelation === Peer.Relation.ContactOpen

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 48, 420) : 420
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 16

    onAboutToShow: number.text = ""
    onOpened: number.forceActiveFocus()
    onClosed: dialog.model.findContact("")

    background: Rectangle {
        color: Theme.card
        radius: 6
    }

    contentItem: Column {
        spacing: 12

        Text {
            width: parent.width
            text: Strings.addContactTitle
            textFormat: Text.PlainText
            color: Theme.ink
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }

        HalvoTextField {
            id: number
            objectName: "addContactNumber"
            width: parent.width
            placeholderText: Strings.addContactHint
            onAccepted: dialog.model.findContact(text)
        }

        Text {
            width: parent.width
            visible: dialog.model.lookupKind === Peer.LookupKind.Found
            text: dialog.model.lookupTitle
            textFormat: Text.PlainText
            color: Theme.ink
            font.pixelSize: 14
            elide: Text.ElideRight
        }

        HalvoButton {
            objectName: "addContactWrite"
            visible: dialog._writable
            text: Strings.addContactWrite
            onClicked: {
                const conversationId = dialog.model.lookupConversationId
                const title = dialog.model.lookupTitle
                const typed = number.text
                dialog.chatChosen(conversationId, title, typed)
                dialog.close()
            }
        }
    }
}
