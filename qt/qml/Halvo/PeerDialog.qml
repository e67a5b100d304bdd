// PeerDialog: the person card of the open chat: picture, name and number, the chat's notification
// setting, a report of the person and blocking or unblocking.
// Contracts: the notification setting belongs to the service; the card shows only what the service
// confirmed. A change counts as done only when the service shows the asked value one revision on.
// A change whose answer never came stays owed and Retry repeats it exactly (same value, base revision
// and mutation id) so the service can recognise it; a refused change is dropped and Retry reloads.
// The card speaks about the chat it was opened in (`about`): when the open chat changes, the card,
// its block question and its report dialog close together. Closing, by any means, tells the model to
// forget the setting's state, so late answers are dropped. A deleted account's card loads nothing
// and offers no controls.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Halvo

Popup {
    id: dialog
    objectName: "peerDialog"

    required property AppModel model
    property var owed: null
    property string settingsError: ""
    property string about: ""

    readonly property var chat: dialog.model.conversation
    readonly property string chatId: chat && chat.chatId ? String(chat.chatId) : ""
    readonly property string number: chat && chat.peer ? String(chat.peer) : ""
    readonly property bool deleted: !!(chat && chat.peerDeleted)
    readonly property string title: deleted ? Strings.deletedAccount
        : (chat && chat.title ? String(chat.title) : number)
    readonly property var settings: dialog.model.notifications
    readonly property bool known: !!settings && settings.chat === chatId && chatId !== ""
        && settings.revision !== undefined && settings.revision !== null
    readonly property bool settingsBusy: !!(settings && settings.busy)
    readonly property bool blockedByMe: {
        dialog.model.blocked.total // re-evaluate whenever the blocked list changes size
        return dialog.model.blocked.hasKey(dialog.number)
    }
    readonly property bool modalOpen: dialog.visible || blockQuestion.visible || report.visible

    signal said(string text)

    function apply(update) {
        owed = update
        settingsError = ""
        dialog.model.setMuted(chatId, update.muted, update.revision, update.mutationId)
    }

    function retry() {
        settingsError = ""
        if (owed)
            apply(owed)
        else
            dialog.model.loadNotifications(chatId)
    }

    function _answered() {
        const state = dialog.model.notifications
        if (!dialog.visible || !state || state.busy || state.chat !== chatId
                || state.failure === undefined || state.failure === null)
            return
        const failure = String(state.failure)
        const update = owed
        if (failure === "") {
            if (update === null) {
                settingsError = ""
            } else if (state.muted === update.muted && Number(state.revision) === update.revision + 1) {
                owed = null
                settingsError = ""
            } else {
                settingsError = Strings.muteChangeFailed
            }
        } else if (failure === "conflict") {
            owed = null
            settingsError = Strings.muteChangedElsewhere
            dialog.model.loadNotifications(chatId)
        } else if (update !== null) {
            if (failure !== "unanswered")
                owed = null
            settingsError = Strings.muteChangeFailed
        } else {
            settingsError = Strings.muteLoadFailed
        }
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 20
    width: Math.min(parent ? parent.width - 32 : 360, 380)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onAboutToShow: {
        about = chatId
        owed = null
        settingsError = ""
        if (!deleted)
            dialog.model.loadNotifications(chatId)
    }
    onClosed: dialog.model.closeNotifications()

    background: Rectangle {
        color: Theme.card
        radius: 6
    }

    Connections {
        target: dialog.model
        function onNotificationsChanged() { dialog._answered() }
        function onConversationChanged() {
            if (dialog.about === "" || dialog.chatId === dialog.about)
                return
            dialog.about = ""
            blockQuestion.close()
            report.close()
            dialog.close()
        }
        function onChanged() {
            if (dialog.model.root !== AppModel.Home)
                dialog.close()
        }
    }

    contentItem: Column {
        id: content
        spacing: 10
        width: dialog.availableWidth

        Avatar {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 96
            title: dialog.deleted ? "" : dialog.title
            seed: dialog.number
            imageSource: dialog.deleted || !dialog.chat || !dialog.chat.peerAvatarSource
                ? "" : String(dialog.chat.peerAvatarSource)
        }

        Text {
            width: content.width
            text: dialog.title
            textFormat: Text.PlainText
            color: Theme.ink
            font.pixelSize: 18
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }

        Text {
            width: content.width
            text: Strings.groupedNumber(dialog.number)
            textFormat: Text.PlainText
            color: Theme.secondaryText
            font.pixelSize: 13
            horizontalAlignment: Text.AlignHCenter
        }

        Item {
            visible: !dialog.deleted
            width: 1
            height: 4
        }

        HalvoButton {
            objectName: "peerNotifications"
            visible: !dialog.deleted
            width: content.width
            quiet: true
            textAlignment: Text.AlignLeft
            text: !dialog.known ? Strings.peerNotifications
                : (dialog.settings.muted ? Strings.muteTurnOn : Strings.muteTurnOff)
            busy: dialog.settingsBusy
            enabled: dialog.known && dialog.owed === null && !dialog.settingsBusy
            onClicked: dialog.apply({
                muted: !dialog.settings.muted,
                revision: Number(dialog.settings.revision),
                mutationId: dialog.model.freshId()
            })
        }

        Row {
            visible: !dialog.deleted && dialog.settingsError !== ""
            width: content.width
            spacing: 8

            Text {
                width: content.width - retryButton.width - 8
                anchors.verticalCenter: parent.verticalCenter
                text: dialog.settingsError
                textFormat: Text.PlainText
                color: Theme.danger
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
            HalvoButton {
                id: retryButton
                objectName: "peerRetry"
                quiet: true
                text: Strings.retry
                enabled: !dialog.settingsBusy
                onClicked: dialog.retry()
            }
        }

        HalvoButton {
            objectName: "peerReport"
            visible: !dialog.deleted
            width: content.width
            quiet: true
            danger: true
            textAlignment: Text.AlignLeft
            text: Strings.peerReport
            onClicked: report.ask(dialog.title, dialog.number, [])
        }

        HalvoButton {
            objectName: "peerBlock"
            visible: !dialog.deleted
            width: content.width
            quiet: true
            danger: !dialog.blockedByMe
            textAlignment: Text.AlignLeft
            text: dialog.blockedByMe ? Strings.unblock : Strings.block
            enabled: !dialog.model.peerBusy
            onClicked: {
                if (dialog.blockedByMe)
                    dialog.model.setBlocked(dialog.number, false)
                else
                    blockQuestion.open()
            }
        }
    }

    ConfirmDialog {
        id: blockQuestion
        objectName: "peerBlockQuestion"
        title: Strings.blockTitle
        body: Strings.blockBody.arg(dialog.title)
        confirmText: Strings.block
        cancelText: Strings.cancel
        destructive: true
        onConfirmed: dialog.model.setBlocked(dialog.number, true)
    }

    ReportDialog {
        id: report
        model: dialog.model
        onSent: dialog.said(Strings.reportSent)
    }
}
