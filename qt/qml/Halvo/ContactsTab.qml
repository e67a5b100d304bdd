// ContactsTab: the contacts list of the sidebar, in its plain first form: the search field, the
// "+" button that asks for a new contact, and one line per contact; a contact that may be written
// to opens its chat. The requests and blocked lists, the row menus and their confirmations come
// later; until then `modalOpen` stays false.
// Contracts: when created it clears the filters of the requests, contacts and blocked lists
// (they outlive the tab); the search field writes the contacts filter. Names are plain text.
import QtQuick
import QtQuick.Controls.Basic
import Halvo

Item {
    id: tab

    required property AppModel model
    readonly property bool modalOpen: false

    signal opened(string conversationId, string title, string userNumber)
    signal addRequested()

    function focusSearch() {
        search.forceActiveFocus(Qt.ShortcutFocusReason)
        search.selectAll()
    }

    Component.onCompleted: {
        tab.model.requests.filter = ""
        tab.model.contacts.filter = ""
        tab.model.blocked.filter = ""
    }

    HalvoTextField {
        id: search
        objectName: "contactsSearch"
        anchors.left: parent.left
        anchors.right: add.left
        anchors.top: parent.top
        anchors.margins: 8
        implicitHeight: 32
        search: true
        placeholderText: Strings.search
        onTextChanged: tab.model.contacts.filter = text
    }

    RoundButton {
        id: add
        objectName: "addContactButton"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: search.verticalCenter
        width: 32
        height: 32
        text: "+"
        Accessible.name: Strings.addContact
        onClicked: tab.addRequested()
    }

    ListView {
        id: list
        objectName: "contactsList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: search.bottom
        anchors.topMargin: 4
        anchors.bottom: parent.bottom
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: tab.model.contactsKind === Peer.ListKind.Ready ? tab.model.contacts : null

        delegate: ItemDelegate {
            id: row

            required property string userNumber
            required property string title
            required property int decision
            required property string conversationId

            readonly property bool writable: row.decision === Peer.Decision.Allowed
                && row.conversationId.length > 0

            width: ListView.view.width
            height: 40
            enabled: row.writable
            contentItem: Text {
                text: row.title
                textFormat: Text.PlainText
                color: Theme.ink
                font.pixelSize: 14
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: tab.opened(row.conversationId, row.title, row.userNumber)
        }
    }
}
