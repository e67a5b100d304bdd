// The page of a new account whose recovery key has not been confirmed: it shows the key, copies
// it on request and passes the person's confirmation that it was saved to the model.
//
// The key is copied as a secret (AppModel::copySecretToClipboard): marked for clipboard
// histories to skip, and taken off the clipboard after a minute or when this root goes, unless
// something else was copied since. Copying works while the model is busy; the label says
// "Copied" for the rest of the page's life. The key is shown as the model gives it, selectable
// but not editable.
import QtQuick
import Halvo

Column {
    id: page

    required property AppModel model
    property bool copied: false

    spacing: 12

    Text {
        width: page.width
        textFormat: Text.PlainText
        text: Strings.registrationKeyTitle
        color: Theme.ink
        font.pixelSize: 20
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }

    Text {
        width: page.width
        textFormat: Text.PlainText
        text: Strings.registrationKeyMessage
        color: Theme.secondaryText
        font.pixelSize: 14
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }

    Rectangle {
        width: page.width
        height: 64
        radius: 5
        color: Theme.card
        border.width: 1
        border.color: Theme.divider

        TextEdit {
            objectName: "key"
            anchors.centerIn: parent
            textFormat: TextEdit.PlainText
            text: page.model.registrationKey
            readOnly: true
            selectByMouse: true
            color: Theme.ink
            selectionColor: Theme.accent
            font.family: Theme.monoFamily
            font.pixelSize: 20
            font.letterSpacing: 1
        }
    }

    Text {
        objectName: "error"
        width: page.width
        visible: page.model.message !== AppModel.None
        textFormat: Text.PlainText
        text: Strings.message(page.model.message)
        color: Theme.danger
        font.pixelSize: 13
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }

    HalvoButton {
        objectName: "copy"
        width: page.width
        quiet: true
        text: page.copied ? Strings.registrationKeyCopied : Strings.registrationKeyCopy
        // Not tied to `busy`: the key can be copied while the confirmation runs.
        enabled: true
        onClicked: {
            page.model.copySecretToClipboard(page.model.registrationKey)
            page.copied = true
        }
    }

    HalvoButton {
        objectName: "continue"
        width: page.width
        text: Strings.registrationKeySaved
        busy: page.model.busy
        onClicked: page.model.confirmRegistrationKeySaved()
    }
}
