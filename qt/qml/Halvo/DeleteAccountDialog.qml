// DeleteAccountDialog: says what deleting the account means and asks for the password that
// confirms it.
// Contracts: `outcome` is this dialog's own copy of how its last attempt ended, since the model's
// message is replaced by later news. An attempt's end is only the first state without busy after
// it was seen busy (`started`): a message that arrives before the busy phase may be older news
// and is never taken for this attempt's. When no busy phase comes within `guardMs` (the attempt
// could not begin; the model's own message line says why), `waiting` ends without an outcome. The password lives only
// in its field, which every opening and closing empties. While the model is busy nothing closes the
// dialog except the root leaving Home.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Halvo

Popup {
    id: dialog
    objectName: "deleteAccountDialog"

    required property AppModel model
    property bool waiting: false
    property bool started: false
    property int outcome: AppModel.Message.None
    // How long an attempt may stay without its busy phase before it is given up.
    property int guardMs: 2000

    function confirm() {
        if (password.text.length === 0 || dialog.model.busy)
            return
        dialog.outcome = AppModel.Message.None
        dialog.waiting = true
        dialog.started = false
        busyGuard.restart()
        dialog.model.deleteAccount(password.text)
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(420, parent.width - 32) : 380
    height: Math.min(parent ? parent.height - 32 : 480, form.implicitHeight + topPadding + bottomPadding)
    modal: true
    focus: true
    padding: 16
    closePolicy: dialog.model.busy ? Popup.NoAutoClose : Popup.CloseOnEscape

    background: Rectangle {
        color: Theme.card
        radius: 6
    }

    onOpened: {
        password.text = ""
        dialog.waiting = false
        dialog.started = false
        dialog.outcome = AppModel.Message.None
        busyGuard.stop()
        password.forceActiveFocus()
    }

    onClosed: {
        password.text = ""
        busyGuard.stop()
    }

    Timer {
        id: busyGuard
        objectName: "deletionGuard"
        interval: dialog.guardMs
        onTriggered: {
            if (dialog.waiting && !dialog.started)
                dialog.waiting = false
        }
    }

    Connections {
        target: dialog.model

        function onChanged() {
            const model = dialog.model
            if (model.root !== AppModel.Home) {
                dialog.close()
                return
            }
            if (dialog.waiting && model.busy) {
                dialog.started = true
                busyGuard.stop()
            }
            if (dialog.waiting && dialog.started && !model.busy) {
                dialog.waiting = false
                busyGuard.stop()
                dialog.outcome = model.message
            }
        }
    }

    contentItem: ScrollView {
        id: view
        clip: true
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        Column {
            id: form
            width: view.availableWidth
            spacing: 10

            Text {
                text: Strings.accountDeleteTitle
                textFormat: Text.PlainText
                color: Theme.ink
                font.pixelSize: 18
                font.bold: true
            }

            Text {
                width: form.width
                text: Strings.accountDeletePermanent
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.ink
                font.pixelSize: 14
                font.weight: Font.Medium
            }

            Repeater {
                model: Strings.accountDeleteMeans

                delegate: Text {
                    required property string modelData
                    width: form.width
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    color: Theme.secondaryText
                    font.pixelSize: 13
                }
            }

            Label { text: Strings.accountDeletePassword; color: Theme.secondaryText; textFormat: Text.PlainText }

            HalvoTextField {
                id: password
                objectName: "deletionPassword"
                width: form.width
                enabled: !dialog.model.busy
                echoMode: TextInput.Password
                onAccepted: dialog.confirm()
            }

            Text {
                objectName: "deletionOutcome"
                width: form.width
                text: Strings.message(dialog.outcome)
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.danger
                visible: text.length > 0
            }

            Row {
                spacing: 8

                HalvoButton {
                    objectName: "deletionConfirm"
                    danger: true
                    text: Strings.accountDeleteConfirm
                    busy: dialog.model.busy
                    enabled: !dialog.model.busy && password.text.length > 0
                    onClicked: dialog.confirm()
                }

                HalvoButton {
                    objectName: "deletionCancel"
                    quiet: true
                    text: Strings.cancel
                    enabled: !dialog.model.busy
                    onClicked: dialog.close()
                }
            }
        }
    }
}
