// The page of the signed-out program: signing in with a number or e-mail address and a password,
// or signing up with a name, an e-mail address and a password typed twice.
//
// The page checks only what it can by itself: in sign-up mode that both passwords are equal and
// that the password is 8 to 72 bytes long in UTF-8 (equality first); in sign-in mode that the
// identifier is not blank and the password not empty (silently). Everything else is the model's:
// texts go out as typed (the identifier untrimmed), and the outcome comes back as `busy`,
// `message` and a new root. The page keeps no copy of the model's state and never guards against
// a repeated request; it lives only while the root is SignedOut.
import QtQuick
import Halvo

Column {
    id: page

    required property AppModel model
    property bool registering: false
    property string localError: ""
    readonly property string shownError: localError !== "" ? localError : Strings.message(model.message)

    spacing: 12

    function submit() {
        page.localError = ""
        if (!page.registering) {
            if (login.text.trim() === "" || password.text === "")
                return
            page.model.login(login.text, password.text)
            return
        }
        if (password.text !== repeated.text) {
            page.localError = Strings.passwordsDiffer
            return
        }
        const bytes = page.model.passwordBytes(password.text)
        if (bytes < 8 || bytes > 72) {
            page.localError = Strings.passwordLength
            return
        }
        page.model.registerAccount(email.text, password.text, name.text)
    }

    Row {
        objectName: "modeSwitch"
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 4

        Repeater {
            model: [Strings.modeSignIn, Strings.modeRegister]

            Rectangle {
                id: tab

                required property int index
                required property string modelData
                readonly property bool chosen: (index === 1) === page.registering

                objectName: "modeTab" + index
                width: 150
                height: 36
                radius: 5
                color: chosen ? Theme.card : "transparent"
                border.width: chosen ? 1 : 0
                border.color: Theme.divider

                Text {
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: tab.modelData
                    font.pixelSize: 14
                    font.weight: tab.chosen ? Font.DemiBold : Font.Normal
                    color: tab.chosen ? Theme.ink : Theme.secondaryText
                }

                MouseArea {
                    anchors.fill: parent
                    enabled: !page.model.busy
                    onClicked: {
                        page.registering = tab.index === 1
                        page.localError = ""
                    }
                }
            }
        }
    }

    HalvoTextField {
        id: name
        objectName: "name"
        width: page.width
        visible: page.registering
        enabled: !page.model.busy
        placeholderText: Strings.name
        onAccepted: email.forceActiveFocus()
    }

    HalvoTextField {
        id: email
        objectName: "email"
        width: page.width
        visible: page.registering
        enabled: !page.model.busy
        placeholderText: Strings.email
        inputMethodHints: Qt.ImhEmailCharactersOnly
        onAccepted: password.forceActiveFocus()
    }

    HalvoTextField {
        id: login
        objectName: "login"
        width: page.width
        visible: !page.registering
        enabled: !page.model.busy
        placeholderText: Strings.login
        onAccepted: password.forceActiveFocus()
    }

    HalvoTextField {
        id: password
        objectName: "password"
        width: page.width
        enabled: !page.model.busy
        placeholderText: Strings.password
        echoMode: TextInput.Password
        onAccepted: {
            if (page.registering)
                repeated.forceActiveFocus()
            else
                page.submit()
        }
    }

    HalvoTextField {
        id: repeated
        objectName: "repeated"
        width: page.width
        visible: page.registering
        enabled: !page.model.busy
        placeholderText: Strings.repeatPassword
        echoMode: TextInput.Password
        onAccepted: page.submit()
    }

    Text {
        objectName: "error"
        width: page.width
        visible: page.shownError !== ""
        textFormat: Text.PlainText
        text: page.shownError
        color: Theme.danger
        font.pixelSize: 13
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }

    HalvoButton {
        objectName: "submit"
        width: page.width
        text: page.registering ? Strings.createAccount : Strings.signIn
        busy: page.model.busy
        onClicked: page.submit()
    }
}
