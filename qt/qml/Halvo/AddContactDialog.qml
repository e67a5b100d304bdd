// AddContactDialog: the new-contact popup. The person types a number; after a pause in typing the
// model is asked who has it, and the dialog says what that person is to this account with the one
// action that fits (send a request, unblock, accept their request, or write to them).
// Contracts: the dialog keeps only the typed digits and its pause timer; the answer lives in the
// model's lookup properties. The field holds digits only, at most a user number's 19: a number
// typed or pasted in the groups the window shows it in loses its blanks (NumberValidator). An answer is shown only while `model.lookupQuery` equals the digits on
// screen (`answered`), so an answer about other digits never shows, whenever it arrives. Fewer than
// `minimumDigits` digits are never asked about: the pause then clears the model's lookup instead.
// Closing, by any means, stops the pause and clears the model's lookup, so nothing is asked after
// the dialog has gone. The dialog never changes its panels after an action; the model's recomputed
// relation and `peerBusy` show what followed.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Halvo

Popup {
    id: dialog

    required property AppModel model

    signal chatChosen(string conversationId, string title, string userNumber)

    readonly property int minimumDigits: 5
    readonly property string digits: number.text
    readonly property bool answered: dialog.model.lookupQuery === dialog.digits
    // The pause after the last keystroke; tests shorten it.
    property int pauseInterval: 450

    readonly property bool _long: dialog.digits.length >= dialog.minimumDigits

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 48, 420) : 400
    modal: true
    focus: true
    padding: 16
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onOpened: {
        number.text = ""
        number.forceActiveFocus()
    }
    onClosed: {
        pause.stop()
        dialog.model.findContact("")
    }

    background: Rectangle {
        color: Theme.card
        radius: 6
    }

    T.Overlay.modal: Rectangle {
        color: "#663D405B"
    }

    Timer {
        id: pause
        interval: dialog.pauseInterval
        repeat: false
        onTriggered: dialog.model.findContact(dialog._long ? dialog.digits : "")
    }

    contentItem: Column {
        id: content
        spacing: 14
        width: dialog.availableWidth

        Item {
            width: content.width
            height: 28

            Text {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: Strings.addContactTitle
                textFormat: Text.PlainText
                color: Theme.ink
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }

            Text {
                id: closeGlyph
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "✕"
                textFormat: Text.PlainText
                color: Theme.secondaryText
                font.pixelSize: 16

                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -8
                    onClicked: dialog.close()
                }
            }
        }

        HalvoTextField {
            id: number
            width: content.width
            implicitHeight: 56
            horizontalAlignment: TextInput.AlignHCenter
            font.pixelSize: 24
            font.weight: Font.DemiBold
            font.letterSpacing: 2
            placeholderText: Strings.addContactHint
            inputMethodHints: Qt.ImhDigitsOnly
            // Takes the number as the window shows it, in groups, and keeps its digits; no
            // length limit of its own, which would cut a grouped number before its blanks go.
            validator: NumberValidator {}
            onTextChanged: pause.restart()
        }

        Column {
            width: content.width
            spacing: 6
            visible: dialog.digits.length === 0

            Text {
                width: parent.width
                text: Strings.addContactHero
                textFormat: Text.PlainText
                color: Theme.ink
                font.pixelSize: 15
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
            }
            Text {
                width: parent.width
                text: Strings.addContactOwnNumber
                textFormat: Text.PlainText
                color: Theme.secondaryText
                font.pixelSize: 14
                wrapMode: Text.WordWrap
            }
            Text {
                text: Strings.groupedNumber(dialog.model.userNumber)
                textFormat: Text.PlainText
                color: Theme.ink
                font.pixelSize: 22
                font.weight: Font.DemiBold
            }
        }

        Text {
            width: content.width
            visible: dialog.digits.length > 0 && !dialog._long
            text: Strings.addContactMinDigits
            textFormat: Text.PlainText
            color: Theme.secondaryText
            font.pixelSize: 14
            wrapMode: Text.WordWrap
        }

        BusyIndicator {
            width: 28
            height: 28
            anchors.horizontalCenter: parent.horizontalCenter
            visible: dialog._long && (!dialog.answered
                || dialog.model.lookupKind === Peer.LookupKind.Searching
                || dialog.model.lookupKind === Peer.LookupKind.Idle)
            running: visible
        }

        Column {
            width: content.width
            spacing: 6
            visible: dialog.answered && dialog.model.lookupKind === Peer.LookupKind.NotFound

            Text {
                width: parent.width
                text: Strings.addContactNotFoundTitle
                textFormat: Text.PlainText
                color: Theme.ink
                font.pixelSize: 15
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            Text {
                width: parent.width
                text: Strings.addContactNotFoundBody
                textFormat: Text.PlainText
                color: Theme.secondaryText
                font.pixelSize: 14
                wrapMode: Text.WordWrap
            }
        }

        Column {
            width: content.width
            spacing: 8
            visible: dialog.answered && dialog.model.lookupKind === Peer.LookupKind.LookupFailed

            Text {
                width: parent.width
                text: dialog.model.lookupMessage
                textFormat: Text.PlainText
                color: Theme.ink
                font.pixelSize: 15
                wrapMode: Text.WordWrap
            }
            HalvoButton {
                quiet: true
                text: Strings.retry
                enabled: !dialog.model.peerBusy
                onClicked: dialog.model.findContact(dialog.digits)
            }
        }

        Column {
            id: found
            width: content.width
            spacing: 12
            visible: dialog.answered && dialog.model.lookupKind === Peer.LookupKind.Found

            readonly property int relation: dialog.model.lookupRelation
            readonly property bool sendable: relation === Peer.Relation.Stranger
                || relation === Peer.Relation.ContactNoAccess
            readonly property string relationText: {
                switch (relation) {
                case Peer.Relation.Own: return Strings.addContactOwn
                case Peer.Relation.BlockedByMe: return Strings.addContactYouBlocked
                case Peer.Relation.Incoming: return Strings.addContactIncoming
                case Peer.Relation.ContactAlready: return Strings.addContactAlready
                case Peer.Relation.ContactPending: return Strings.addContactPending
                case Peer.Relation.ContactNoAccess: return Strings.addContactNoAccess
                case Peer.Relation.ContactUnavailable: return Strings.addContactUnavailable
                case Peer.Relation.Stranger: return Strings.addContactStranger
                default: return ""
                }
            }

            Row {
                spacing: 12

                Avatar {
                    title: dialog.model.lookupTitle
                    seed: dialog.digits
                    online: dialog.model.lookupOnline
                }
                Column {
                    spacing: 3
                    anchors.verticalCenter: parent.verticalCenter

                    Text {
                        text: dialog.model.lookupTitle
                        textFormat: Text.PlainText
                        color: Theme.ink
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                    Text {
                        text: Strings.groupedNumber(dialog.digits)
                            + (dialog.model.lookupOnline ? " · " + Strings.addContactOnline : "")
                        textFormat: Text.PlainText
                        color: Theme.secondaryText
                        font.pixelSize: 13
                    }
                }
            }

            Text {
                width: found.width
                visible: text.length > 0
                text: found.relationText
                textFormat: Text.PlainText
                color: found.relation === Peer.Relation.Stranger ? Theme.secondaryText : Theme.ink
                font.pixelSize: 14
                wrapMode: Text.WordWrap
            }

            HalvoButton {
                width: found.width
                visible: found.sendable
                text: Strings.addContactSend
                busy: dialog.model.peerBusy
                onClicked: dialog.model.addContact(dialog.digits)
            }
            HalvoButton {
                width: found.width
                visible: found.relation === Peer.Relation.BlockedByMe
                text: Strings.unblock
                busy: dialog.model.peerBusy
                onClicked: dialog.model.setBlocked(dialog.digits, false)
            }
            HalvoButton {
                width: found.width
                visible: found.relation === Peer.Relation.Incoming
                text: Strings.accept
                enabled: dialog.model.lookupActionable && !dialog.model.peerBusy
                onClicked: dialog.model.approveRequest(dialog.digits)
            }
            HalvoButton {
                width: found.width
                visible: found.relation === Peer.Relation.ContactOpen
                text: Strings.addContactWrite
                onClicked: {
                    dialog.chatChosen(dialog.model.lookupConversationId, dialog.model.lookupTitle,
                                      dialog.digits)
                    dialog.close()
                }
            }
        }
    }
}
