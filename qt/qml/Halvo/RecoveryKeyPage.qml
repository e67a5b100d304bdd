// The page shown while the account can be entered on this computer only with its recovery key:
// it names the account, takes the key and hands it to the model, or gives the account up.
//
// The key goes out exactly as typed (case, dashes and spaces kept; the field shows capitals only
// on screen); the page refuses only a key that is blank, and keeps at most 64 characters of
// whatever is typed or pasted. Reading and checking the key is the model's work. The account line
// is plain text: the name is the person's own.
import QtQuick
import Halvo

Column {
    id: page

    required property AppModel model
    readonly property bool keyGiven: key.text.trim() !== ""

    spacing: 12

    function enter() {
        if (page.keyGiven)
            page.model.enterRecoveryKey(key.text)
    }

    Text {
        width: page.width
        textFormat: Text.PlainText
        text: Strings.entryTitle
        color: Theme.ink
        font.pixelSize: 20
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }

    Text {
        objectName: "account"
        width: page.width
        textFormat: Text.PlainText
        text: page.model.displayName !== ""
              ? page.model.displayName + " \u00B7 " + page.model.userNumber
              : page.model.userNumber
        color: Theme.secondaryText
        font.pixelSize: 14
        horizontalAlignment: Text.AlignHCenter
        maximumLineCount: 1
        elide: Text.ElideRight
    }

    Text {
        width: page.width
        textFormat: Text.PlainText
        text: Strings.entryMessage
        color: Theme.secondaryText
        font.pixelSize: 14
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }

    HalvoTextField {
        id: key
        objectName: "key"
        width: page.width
        placeholderText: Strings.entryKeyHint
        font.family: Theme.monoFamily
        font.pixelSize: 17
        font.capitalization: Font.AllUppercase
        horizontalAlignment: TextInput.AlignHCenter
        maximumLength: 64
        enabled: !page.model.busy
        onAccepted: page.enter()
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
        objectName: "continue"
        width: page.width
        text: Strings.entryContinue
        busy: page.model.busy
        enabled: !page.model.busy && page.keyGiven
        onClicked: page.enter()
    }

    HalvoButton {
        objectName: "otherAccount"
        width: page.width
        quiet: true
        text: Strings.entryOtherAccount
        enabled: !page.model.busy
        onClicked: page.model.cancelEntry()
    }
}
