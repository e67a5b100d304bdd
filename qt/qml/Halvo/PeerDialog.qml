// PeerDialog: the person card of the open chat. For now only its surface: the model, whether it
// covers the conversation, and the texts it hands to its host; it closes itself when another chat
// is opened or the person leaves the signed-in window, so it never speaks about the wrong chat.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Halvo

Popup {
    id: dialog
    objectName: "peerDialog"

    required property AppModel model
    property string about: ""
    readonly property var chat: dialog.model ? dialog.model.conversation : ({})
    readonly property string chatId: chat && chat.chatId ? String(chat.chatId) : ""
    readonly property bool modalOpen: dialog.visible

    signal said(string text)

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onAboutToShow: about = chatId

    Connections {
        target: dialog.model
        function onConversationChanged() {
            if (dialog.visible && dialog.chatId !== dialog.about)
                dialog.close()
        }
        function onChanged() {
            if (dialog.visible && dialog.model.root !== AppModel.Home)
                dialog.close()
        }
    }
}
