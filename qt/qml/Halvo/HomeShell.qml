// HomeShell: the signed-in window's content. On the left the sidebar (status strip, the chat and
// contact tabs, the passing toast, the account row), on the right the conversation area; over both
// the new-contact, settings and notice dialogs.
// Contracts:
// - Every way into a chat goes through `open`, which asks the model and shows the chat tab.
// - The model's notices reach the person here: with the error flag in the notice dialog (a second
//   one replaces the text of the first; there is only ever one), otherwise in the toast.
// - A chosen desktop alert closes the settings (and nothing else) before opening its chat.
// - The only state of its own is `tab`; the window creates the shell when the root becomes Home
//   and destroys it, with every dialog, when the root leaves Home, so nothing outlives a sign-out.
// - Both tabs live as long as the shell; switching only changes which one shows, so each keeps
//   its search text and scroll position.
import QtQuick
import QtQuick.Controls.Basic
import Halvo

Item {
    id: shell

    required property AppModel model
    property QtObject desktop: null
    property int tab: 0
    readonly property real sidebarWidth: sidebar.width
    property real captionHeight: 0
    readonly property bool settingsOpen: settings.visible
    readonly property string openConversation: {
        const conversation = shell.model.conversation
        const chat = conversation ? conversation.chatId : undefined
        return chat === undefined || chat === null ? "" : String(chat)
    }
    readonly property string connectionProblem: Strings.connection(shell.model.connection)
    readonly property bool troubled: shell.model.connection === AppModel.Failed
        || shell.model.connection === AppModel.SignInAgain
        || shell.model.connection === AppModel.UpdateRequired

    signal resetRequested()

    function open(conversationId, title, userNumber) {
        shell.model.openConversation(conversationId, title, userNumber)
        shell.tab = 0
    }

    function focusSearch() {
        if (shell.tab === 1)
            contactsTab.focusSearch()
        else
            chatsTab.focusSearch()
    }

    function openSettings(part) {
        settings.show(part || "profile")
    }

    // Routes one notice text: an error to the notice dialog, anything else to the toast.
    function _notify(error, text) {
        if (error) {
            failure.body = text
            failure.open()
        } else {
            toast.show(text)
        }
    }

    Rectangle {
        id: sidebar
        objectName: "sidebar"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        // 0.44 of the shell, to the nearest whole pixel with halves going up, at most 280.
        width: Math.min(280, Math.floor((shell.width * 44 + 50) / 100))
        color: Theme.sidebar

        Rectangle {
            id: status
            objectName: "statusStrip"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            visible: shell.connectionProblem !== ""
            height: visible ? 30 : 0
            color: shell.troubled ? Theme.dangerLight : Theme.sidebar

            Text {
                objectName: "statusText"
                anchors.centerIn: parent
                width: parent.width - 24
                text: shell.connectionProblem
                textFormat: Text.PlainText
                color: shell.troubled ? Theme.danger : Theme.secondaryText
                font.pixelSize: 13
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        Item {
            objectName: "tabArea"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: status.bottom
            anchors.bottom: account.top

            ChatsTab {
                id: chatsTab
                objectName: "chatsTab"
                anchors.fill: parent
                visible: shell.tab === 0
                model: shell.model
                openConversation: shell.openConversation
                onOpened: (conversationId, title, userNumber) => shell.open(conversationId, title, userNumber)
            }

            ContactsTab {
                id: contactsTab
                objectName: "contactsTab"
                anchors.fill: parent
                visible: shell.tab === 1
                model: shell.model
                onOpened: (conversationId, title, userNumber) => shell.open(conversationId, title, userNumber)
                onAddRequested: addContact.open()
            }
        }

        Item {
            id: account
            objectName: "accountRow"

            readonly property string name: shell.model.displayName.length > 0
                ? shell.model.displayName : shell.model.email

            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 52

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: 1
                color: Theme.divider
            }

            Rectangle {
                objectName: "accountHover"
                anchors.fill: parent
                anchors.topMargin: 5
                anchors.bottomMargin: 4
                anchors.leftMargin: 6
                anchors.rightMargin: 6
                radius: Theme.rowRadius
                color: accountPointer.containsMouse ? Theme.hover : "transparent"
            }

            Avatar {
                id: accountPicture
                objectName: "accountPicture"
                size: 32
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                title: account.name
                seed: shell.model.userNumber
                imageSource: shell.model.avatarSource
            }

            Column {
                objectName: "accountText"
                anchors.left: accountPicture.right
                anchors.leftMargin: 8
                anchors.right: updating.visible ? updating.left : accountSettings.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                Text {
                    objectName: "accountName"
                    width: parent.width
                    text: account.name
                    textFormat: Text.PlainText
                    color: Theme.ink
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }

                Row {
                    spacing: 5

                    Rectangle {
                        objectName: "accountDot"
                        width: 6
                        height: 6
                        radius: 3
                        anchors.verticalCenter: parent.verticalCenter
                        color: shell.troubled ? Theme.danger
                            : shell.model.connection === AppModel.Connected ? Theme.online
                            : Theme.secondaryText
                    }

                    Text {
                        objectName: "accountNumber"
                        text: Strings.groupedNumber(shell.model.userNumber)
                        textFormat: Text.PlainText
                        color: Theme.secondaryText
                        font.pixelSize: 12
                    }
                }
            }

            MouseArea {
                id: accountPointer
                objectName: "accountPointer"
                anchors.fill: parent
                hoverEnabled: true
                onClicked: shell.openSettings()
            }

            HalvoButton {
                id: updating
                objectName: "updateAction"
                anchors.right: accountSettings.left
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                visible: shell.model.update.kind === "ready"
                implicitHeight: 28
                text: Strings.updateAction
                ToolTip.visible: hovered
                ToolTip.delay: 400
                ToolTip.text: Strings.updateReady.arg(shell.model.update.version || "")
                onClicked: shell.openSettings("about")
            }

            ToolButton {
                id: accountSettings
                objectName: "accountSettings"
                width: 28
                height: 28
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                display: AbstractButton.IconOnly
                icon.source: "icons/settings.svg"
                icon.width: 16
                icon.height: 16
                icon.color: Theme.secondaryText
                Accessible.name: Strings.tabSettings
                background: Rectangle {
                    radius: Theme.controlRadius
                    color: accountSettings.hovered ? Theme.hover : "transparent"
                }
                onClicked: shell.openSettings()
            }
        }

        // Declared last, so it paints over the lists.
        Toast {
            id: toast
            objectName: "toast"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: account.top
            anchors.bottomMargin: 16
        }
    }

    // The conversation area: the open chat's pane, which shows its own invitation while none is open.
    ConversationPane {
        id: conversationPane
        objectName: "conversationPane"
        model: shell.model
        uncovered: !addContact.visible && !failure.visible && !contactsTab.modalOpen
            && !settings.visible && !conversationPane.modalOpen
        topInset: shell.captionHeight
        anchors.left: sidebar.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        visible: width > 160
        onSaid: text => toast.show(text)
    }

    AddContactDialog {
        id: addContact
        objectName: "addContactDialog"
        model: shell.model
        onChatChosen: (conversationId, title, userNumber) => shell.open(conversationId, title, userNumber)
    }

    SettingsDialog {
        id: settings
        objectName: "settingsDialog"
        model: shell.model
        desktop: shell.desktop
        onResetRequested: shell.resetRequested()
    }

    ConfirmDialog {
        id: failure
        objectName: "noticeDialog"
        title: Strings.noticeTitle
        confirmText: Strings.ok
    }

    Connections {
        target: shell.model

        function onChatRequested(conversationId, title, userNumber) {
            settings.close()
            shell.open(conversationId, title, userNumber)
        }

        function onConversationNotice(code, error) {
            shell._notify(error, Strings.conversationNotice(code))
        }

        function onNoticeRaised(error, text) {
            shell._notify(error, text)
        }
    }
}
