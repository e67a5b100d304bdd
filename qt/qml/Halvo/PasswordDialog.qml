// PasswordDialog: changes the account's password in two phases: the current and the new password
// (typed twice), then the six-digit code the server e-mailed.
// Contracts: the phase follows `model.password` (`coded` while it holds a challenge). The new
// password is checked here first, in this order: under 8 UTF-8 bytes, over 72, differs from the
// repeated one; only a passing request reaches the model. Every opening and every closing empties
// all four fields, and closing makes the model forget the pending change. While a request runs
// nothing closes the dialog except the root leaving Home. `changed()` is emitted once per change.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Halvo

Popup {
    id: dialog
    objectName: "passwordDialog"

    required property AppModel model
    readonly property var state: dialog.model.password
    readonly property bool busy: !!dialog.state.busy
    readonly property bool coded: !!dialog.state.challenge
    property string localError: ""
    property int resendIn: 0

    signal changed()

    function request() {
        const bytes = dialog.model.passwordBytes(fresh.text)
        if (bytes < 8)
            dialog.localError = Strings.passwordNewTooShort
        else if (bytes > 72)
            dialog.localError = Strings.passwordNewTooLong
        else if (fresh.text !== repeated.text)
            dialog.localError = Strings.passwordMismatch
        else
            dialog.localError = ""
        if (dialog.localError === "")
            dialog.model.requestPasswordChange(current.text, fresh.text)
    }

    function _confirm() {
        if (code.text.length === 6)
            dialog.model.confirmPasswordChange(code.text)
    }

    function _empty() {
        current.text = ""
        fresh.text = ""
        repeated.text = ""
        code.text = ""
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(400, parent.width - 32) : 380
    height: Math.min(parent ? parent.height - 32 : 440, form.implicitHeight + topPadding + bottomPadding)
    modal: true
    focus: true
    padding: 16
    closePolicy: dialog.busy ? Popup.NoAutoClose : Popup.CloseOnEscape

    background: Rectangle {
        color: Theme.card
        radius: 6
    }

    onOpened: {
        dialog._empty()
        dialog.localError = ""
        dialog.resendIn = 0
        dialog.model.openPassword()
        current.forceActiveFocus()
    }

    onClosed: {
        dialog._empty()
        dialog.model.closePassword()
    }

    Connections {
        target: dialog.model

        function onPasswordChanged() {
            const state = dialog.model.password
            if (state.sent) {
                code.text = ""
                dialog.resendIn = 60
                code.forceActiveFocus()
            }
            if (state.changed) {
                dialog.changed()
                dialog.close()
            }
        }

        function onChanged() {
            if (dialog.model.root !== AppModel.Home)
                dialog.close()
        }
    }

    Timer {
        objectName: "resendTimer"
        interval: 1000
        repeat: true
        running: dialog.visible && dialog.coded && dialog.resendIn > 0
        onTriggered: dialog.resendIn = Math.max(0, dialog.resendIn - 1)
    }

    contentItem: Column {
        id: form
        spacing: 10

        Text {
            text: Strings.passwordTitle
            textFormat: Text.PlainText
            color: Theme.ink
            font.pixelSize: 18
            font.bold: true
        }

        Column {
            width: form.width
            spacing: 10
            visible: !dialog.coded

            Label { text: Strings.passwordCurrent; color: Theme.secondaryText; textFormat: Text.PlainText }

            HalvoTextField {
                id: current
                objectName: "passwordCurrent"
                width: form.width
                enabled: !dialog.busy
                echoMode: TextInput.Password
            }

            Label { text: Strings.passwordNew; color: Theme.secondaryText; textFormat: Text.PlainText }

            HalvoTextField {
                id: fresh
                objectName: "passwordNew"
                width: form.width
                enabled: !dialog.busy
                echoMode: TextInput.Password
            }

            Label { text: Strings.passwordRepeat; color: Theme.secondaryText; textFormat: Text.PlainText }

            HalvoTextField {
                id: repeated
                objectName: "passwordRepeat"
                width: form.width
                enabled: !dialog.busy
                echoMode: TextInput.Password
                onAccepted: dialog.request()
            }

            Text {
                width: form.width
                text: Strings.passwordHint
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.secondaryText
                font.pixelSize: 12
            }
        }

        Column {
            width: form.width
            spacing: 10
            visible: dialog.coded

            Text {
                objectName: "passwordCodeSent"
                width: form.width
                text: Strings.passwordCodeSent.arg(dialog.model.email)
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.ink
                font.pixelSize: 14
            }

            Label { text: Strings.passwordCode; color: Theme.secondaryText; textFormat: Text.PlainText }

            HalvoTextField {
                id: code
                objectName: "passwordCode"
                width: form.width
                enabled: !dialog.busy
                maximumLength: 6
                inputMethodHints: Qt.ImhDigitsOnly
                validator: RegularExpressionValidator { regularExpression: /[0-9]{0,6}/ }
                font.pixelSize: 18
                font.letterSpacing: 4
                onAccepted: dialog._confirm()
            }
        }

        Text {
            objectName: "passwordError"
            width: form.width
            wrapMode: Text.WordWrap
            color: Theme.danger
            textFormat: Text.PlainText
            text: dialog.localError !== ""
                ? dialog.localError
                : Strings.passwordError(dialog.state.error || "", dialog.model.passwordBytes(fresh.text))
            visible: text.length > 0
        }

        Row {
            spacing: 8

            HalvoButton {
                objectName: "passwordSubmit"
                visible: !dialog.coded
                text: Strings.passwordChange
                busy: dialog.busy
                enabled: !dialog.busy && current.text.length > 0 && fresh.text.length > 0
                         && repeated.text.length > 0
                onClicked: dialog.request()
            }

            HalvoButton {
                objectName: "passwordConfirm"
                visible: dialog.coded
                text: Strings.passwordConfirm
                busy: dialog.busy
                enabled: !dialog.busy && code.text.length === 6
                onClicked: dialog._confirm()
            }

            HalvoButton {
                objectName: "passwordCancel"
                quiet: true
                text: Strings.cancel
                enabled: !dialog.busy
                onClicked: dialog.close()
            }
        }

        HalvoButton {
            objectName: "passwordResend"
            quiet: true
            textAlignment: Text.AlignLeft
            visible: dialog.coded
            enabled: !dialog.busy && dialog.resendIn === 0
            text: dialog.resendIn > 0 ? Strings.passwordResendIn.arg(dialog.resendIn) : Strings.passwordResend
            onClicked: {
                dialog.localError = ""
                dialog.model.requestPasswordChange(current.text, fresh.text)
            }
        }
    }
}
