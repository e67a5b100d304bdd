// ChatsTab: the chat list of the sidebar: a search field over the chats the model publishes, one
// row per chat with picture, name, last-message preview, time and unread count.
// Contracts:
// - Everything shown comes from the model; the tab keeps no state beyond its controls. The search
//   field writes its whole text into `model.chats.filter`, and the tab clears that filter when it
//   is created, because the list outlives the tab and an earlier search would hide rows.
// - Rows show only while the list is Ready; otherwise the list view has no model at all, so rows
//   still held from before never show while loading, uncached or failed.
// - A left click only raises `opened`; the row is marked as open when the model names the chat.
//   A right click offers deletion, which is asked of the model at once with no question.
// - A row being removed is faded and takes no pointer input; a deleted account is shown under
//   the deleted-account title, without picture or presence.
// - Names and previews are plain text.
import QtQuick
import QtQuick.Controls.Basic
import Halvo

Item {
    id: tab

    required property AppModel model
    property string openConversation: ""

    signal opened(string conversationId, string title, string userNumber)

    function focusSearch() {
        search.forceActiveFocus(Qt.ShortcutFocusReason)
        search.selectAll()
    }

    readonly property bool _ready: tab.model.chatsKind === Peer.ListKind.Ready

    Component.onCompleted: tab.model.chats.filter = ""

    HalvoTextField {
        id: search
        objectName: "chatsSearch"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8
        implicitHeight: 32
        search: true
        placeholderText: Strings.chatsSearch
        onTextChanged: tab.model.chats.filter = text
    }

    ListNotice {
        id: notice
        objectName: "chatsNotice"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        visible: list.count === 0
        loading: tab.model.chatsKind === Peer.ListKind.Loading
        title: {
            switch (tab.model.chatsKind) {
            case Peer.ListKind.Loading: return Strings.chatsLoading
            case Peer.ListKind.NotCached: return Strings.chatsNotCachedTitle
            case Peer.ListKind.Failed: return Strings.chatsFailedTitle
            }
            return tab.model.chats.total === 0 ? Strings.chatsEmptyTitle : Strings.nothingFound
        }
        body: {
            switch (tab.model.chatsKind) {
            case Peer.ListKind.Loading: return ""
            case Peer.ListKind.NotCached: return Strings.chatsNotCachedBody
            case Peer.ListKind.Failed: return tab.model.chatsMessage
            }
            return tab.model.chats.total === 0 ? Strings.chatsEmptyBody : ""
        }
        action: tab.model.chatsKind === Peer.ListKind.Failed ? Strings.tryAgain : ""
        onActed: tab.model.refreshPeers()
    }

    ListView {
        id: list
        objectName: "chatsList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: search.bottom
        anchors.topMargin: 4
        anchors.bottom: parent.bottom
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // An empty list lies over the notice: it must let presses through to the notice's action.
        interactive: count > 0
        spacing: 2
        model: tab._ready ? tab.model.chats : null
        ScrollBar.vertical: ScrollBar {}

        delegate: Item {
            id: row
            objectName: "chatRow"

            required property string conversationId
            required property string userNumber
            required property string title
            required property string avatarSource
            required property bool online
            required property bool deleted
            required property int preview
            required property string previewText
            required property double activity
            required property double unread
            required property bool removing

            readonly property string shownTitle: row.deleted ? Strings.deletedAccount : row.title
            readonly property bool open: row.conversationId === tab.openConversation

            function _showMenu(x, y) {
                menu.active = true
                menu.item.popup(row, x, y)
            }

            width: ListView.view.width
            height: 60
            opacity: row.removing ? 0.4 : 1

            Rectangle {
                objectName: "rowBackground"
                anchors.fill: parent
                anchors.leftMargin: 6
                anchors.rightMargin: 6
                radius: Theme.rowRadius
                color: row.open ? Theme.selected : pointer.containsMouse ? Theme.hover : "transparent"
            }

            Avatar {
                id: picture
                objectName: "rowPicture"
                size: 40
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                title: row.shownTitle
                seed: row.userNumber
                imageSource: row.deleted ? "" : row.avatarSource
                online: row.online && !row.deleted
            }

            Column {
                anchors.left: picture.right
                anchors.leftMargin: 8
                anchors.right: aside.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4

                Text {
                    objectName: "rowName"
                    width: parent.width
                    text: row.shownTitle
                    textFormat: Text.PlainText
                    color: Theme.ink
                    font.pixelSize: 14
                    font.weight: row.unread > 0 ? Font.DemiBold : Font.Medium
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }

                Text {
                    objectName: "rowPreview"
                    width: parent.width
                    visible: text.length > 0
                    text: {
                        switch (row.preview) {
                        case Peer.Preview.Text: return row.previewText.replace(/\s+/g, " ")
                        case Peer.Preview.Photo: return Strings.previewPhoto
                        case Peer.Preview.File: return Strings.previewFile
                        }
                        return ""
                    }
                    textFormat: Text.PlainText
                    color: Theme.secondaryText
                    font.pixelSize: 13
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }

            Column {
                id: aside
                objectName: "rowAside"
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 5

                Text {
                    objectName: "rowTime"
                    anchors.right: parent.right
                    text: Strings.chatTime(row.activity)
                    textFormat: Text.PlainText
                    color: Theme.secondaryText
                    font.pixelSize: 11
                }

                Rectangle {
                    objectName: "unreadBadge"
                    anchors.right: parent.right
                    visible: row.unread > 0
                    height: 20
                    width: Math.max(20, count.implicitWidth + 12)
                    radius: 10
                    color: Theme.accent

                    Text {
                        id: count
                        objectName: "unreadCount"
                        anchors.centerIn: parent
                        text: row.unread > 999 ? "999+" : String(row.unread)
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                }
            }

            MouseArea {
                id: pointer
                objectName: "rowPointer"
                anchors.fill: parent
                hoverEnabled: true
                enabled: !row.removing
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onClicked: mouse => {
                    if (mouse.button === Qt.RightButton)
                        row._showMenu(mouse.x, mouse.y)
                    else
                        tab.opened(row.conversationId, row.shownTitle, row.userNumber)
                }
            }

            // The menu is made on the first right click only: a popup per row would cost every
            // row's creation while the list scrolls.
            Loader {
                id: menu
                active: false
                sourceComponent: HalvoMenu {
                    id: actions
                    objectName: "chatActions"

                    HalvoMenuItem {
                        objectName: "chatDelete"
                        text: Strings.chatDelete
                        danger: true
                        enabled: !tab.model.peerBusy
                        onTriggered: tab.model.deleteChat(row.conversationId)
                    }
                }
            }
        }
    }
}
