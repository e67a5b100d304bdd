// ContactsTab: the people side of the sidebar: one scrolling list of the incoming requests (the
// header), the contacts under their section letters, and the blocked people (the footer), with one
// search over all three and the actions on each row.
// Contracts:
// - Everything shown comes from the model; the tab keeps nothing but the number each question is
//   about. Rows show only while the lists are Ready; otherwise the list has no model and only the
//   notice shows.
// - The three lists outlive the tab: it clears their filter when created, and every change of the
//   search text goes to all three, requests first.
// - Every people action is disabled while `model.peerBusy`; the "more" buttons still open their
//   menus and a contact that can be written to still opens its chat.
// - Deleting and blocking are asked first. A question stores the number when it is asked and
//   confirms with that number, whatever the lists did meanwhile; Cancel, Escape or a press outside
//   call nothing. Names reach the questions as text: "%1" is replaced literally, never read as a
//   pattern, and every name is shown as plain text.
// - Whenever the requests header changes height, the view goes back to its beginning once, on the
//   next turn of the event loop, so an arriving or leaving request is never scrolled away.
import QtQuick
import QtQuick.Controls.Basic
import Halvo

Item {
    id: tab

    required property AppModel model

    readonly property bool modalOpen: deleteQuestion.visible || blockQuestion.visible
    readonly property bool ready: tab.model.contactsKind === Peer.ListKind.Ready
    readonly property int shown: tab.model.requests.count + tab.model.contacts.count + tab.model.blocked.count
    readonly property int total: tab.model.requests.total + tab.model.contacts.total + tab.model.blocked.total
    // How many times the view went back to its beginning after header changes.
    property int _returnsToTop: 0

    signal opened(string conversationId, string title, string userNumber)
    signal addRequested()

    function filter(text) {
        tab.model.requests.filter = text
        tab.model.contacts.filter = text
        tab.model.blocked.filter = text
    }

    function focusSearch() {
        search.forceActiveFocus(Qt.ShortcutFocusReason)
        search.selectAll()
    }

    // The template with "%1" replaced by `title` as it stands ("$&" in a name stays as typed).
    function _filled(template, title) {
        return template.replace("%1", () => title)
    }

    function _returnToTop() {
        ++tab._returnsToTop
        list.positionViewAtBeginning()
    }

    Component.onCompleted: tab.filter("")

    HalvoTextField {
        id: search
        objectName: "contactsSearch"
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.right: add.left
        anchors.rightMargin: 8
        anchors.top: parent.top
        anchors.topMargin: 8
        implicitHeight: 32
        search: true
        placeholderText: Strings.contactsSearch
        onTextChanged: tab.filter(text)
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
        font.pixelSize: 22
        hoverEnabled: true
        Accessible.name: Strings.addContact
        ToolTip.visible: add.hovered
        ToolTip.text: Strings.addContact

        contentItem: Text {
            text: add.text
            textFormat: Text.PlainText
            font: add.font
            color: Theme.ink
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        background: Rectangle {
            objectName: "addBackground"
            radius: Theme.controlRadius
            color: add.down || add.hovered ? Theme.selected : Theme.field
            border.color: Theme.focus
            border.width: add.visualFocus ? 1 : 0
        }

        onClicked: tab.addRequested()
    }

    ListNotice {
        id: notice
        objectName: "contactsNotice"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        visible: !tab.ready || tab.shown === 0
        loading: tab.model.contactsKind === Peer.ListKind.Loading
        title: {
            switch (tab.model.contactsKind) {
            case Peer.ListKind.Loading: return Strings.contactsLoading
            case Peer.ListKind.NotCached: return Strings.contactsNotCachedTitle
            case Peer.ListKind.Failed: return Strings.contactsFailedTitle
            }
            return tab.total === 0 ? Strings.contactsEmptyTitle : Strings.nothingFound
        }
        body: {
            switch (tab.model.contactsKind) {
            case Peer.ListKind.NotCached: return Strings.contactsNotCachedBody
            case Peer.ListKind.Failed: return tab.model.contactsMessage
            }
            return tab.ready && tab.total === 0 ? Strings.contactsEmptyBody : ""
        }
        action: tab.model.contactsKind === Peer.ListKind.Failed ? Strings.tryAgain : ""
        onActed: tab.model.refreshPeers()
    }

    ListView {
        id: list
        objectName: "contactsList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: search.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        visible: tab.ready && tab.shown > 0
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        spacing: 0
        model: tab.ready ? tab.model.contacts : null
        ScrollBar.vertical: ScrollBar {}

        section.property: "section"
        section.criteria: ViewSection.FullString
        section.delegate: SectionTitle {
            required property string section
            objectName: "contactSection"
            width: ListView.view.width
            text: section
        }

        header: Column {
            objectName: "requestsHeader"
            width: ListView.view.width

            onHeightChanged: Qt.callLater(tab._returnToTop)

            SectionTitle {
                objectName: "requestsTitle"
                width: parent.width
                shown: tab.model.requests.count > 0
                text: Strings.requestsTitle
            }

            Repeater {
                model: tab.model.requests

                PersonRow {
                    id: request
                    objectName: "requestRow"

                    required property string userNumber
                    required property string title
                    required property bool online
                    required property bool actionable

                    width: list.width
                    personTitle: request.title
                    personNumber: request.userNumber
                    personOnline: request.online
                    clickable: false

                    RoundAction {
                        objectName: "declineRequest"
                        glyph: "✕"
                        hint: Strings.decline
                        enabled: !tab.model.peerBusy && request.actionable
                        onClicked: tab.model.rejectRequest(request.userNumber)
                    }

                    RoundAction {
                        objectName: "acceptRequest"
                        glyph: "✓"
                        hint: Strings.accept
                        filled: true
                        enabled: !tab.model.peerBusy && request.actionable
                        onClicked: tab.model.approveRequest(request.userNumber)
                    }

                    MoreButton {
                        id: requestMore
                        objectName: "requestMore"
                        onClicked: requestActions.openUnder(requestMore)

                        HalvoMenu {
                            id: requestActions
                            objectName: "requestActions"

                            HalvoMenuItem {
                                objectName: "requestBlock"
                                text: Strings.block
                                danger: true
                                enabled: !tab.model.peerBusy
                                onTriggered: blockQuestion.ask(request.userNumber, request.title)
                            }
                        }
                    }
                }
            }
        }

        delegate: PersonRow {
            id: contact
            objectName: "contactRow"

            required property string userNumber
            required property string title
            required property string avatarSource
            required property bool online
            required property int decision
            required property string conversationId
            required property string section

            readonly property bool writable: contact.decision === Peer.Decision.Allowed
                && contact.conversationId.length > 0

            width: ListView.view.width
            personTitle: contact.title
            personNumber: contact.userNumber
            personAvatar: contact.avatarSource
            personOnline: contact.online
            clickable: contact.writable
            onClicked: tab.opened(contact.conversationId, contact.title, contact.userNumber)

            StatusPill {
                objectName: "contactStatus"
                visible: contact.decision !== Peer.Decision.Allowed
                text: contact.decision === Peer.Decision.NotAuthorized ? Strings.statusNeedsAccess
                    : contact.decision === Peer.Decision.RequestPending ? Strings.statusRequestSent
                    : Strings.statusUnavailable
                tint: contact.decision === Peer.Decision.NotAuthorized ? Theme.accent
                    : contact.decision === Peer.Decision.RequestPending ? Theme.secondaryText
                    : Theme.danger
                surface: contact.decision === Peer.Decision.NotAuthorized ? Theme.accentLight
                       : contact.decision === Peer.Decision.RequestPending ? Theme.hover
                       : Theme.dangerLight
            }

            MoreButton {
                id: contactMore
                objectName: "contactMore"
                onClicked: contactActions.openUnder(contactMore)

                HalvoMenu {
                    id: contactActions
                    objectName: "contactActions"

                    HalvoMenuItem {
                        objectName: "contactRequestAccess"
                        text: Strings.requestAuthorization
                        offered: contact.decision === Peer.Decision.NotAuthorized
                        enabled: !tab.model.peerBusy
                        onTriggered: tab.model.addContact(contact.userNumber)
                    }

                    HalvoMenuItem {
                        objectName: "contactDelete"
                        text: Strings.deleteContact
                        danger: true
                        offered: contact.decision !== Peer.Decision.RequestPending
                        enabled: !tab.model.peerBusy
                        onTriggered: deleteQuestion.ask(contact.userNumber, contact.title)
                    }

                    HalvoMenuItem {
                        objectName: "contactBlock"
                        text: Strings.block
                        danger: true
                        enabled: !tab.model.peerBusy
                        onTriggered: blockQuestion.ask(contact.userNumber, contact.title)
                    }
                }
            }
        }

        footer: Column {
            objectName: "blockedFooter"
            width: ListView.view.width

            SectionTitle {
                objectName: "blockedTitle"
                width: parent.width
                shown: tab.model.blocked.count > 0
                text: Strings.blockedSection
            }

            Repeater {
                model: tab.model.blocked

                PersonRow {
                    id: blockedPerson
                    objectName: "blockedRow"

                    required property string userNumber
                    required property string title

                    width: list.width
                    personTitle: blockedPerson.title
                    personNumber: blockedPerson.userNumber
                    clickable: false

                    HalvoButton {
                        objectName: "unblock"
                        anchors.verticalCenter: parent.verticalCenter
                        implicitHeight: 34
                        quiet: true
                        text: Strings.unblock
                        enabled: !tab.model.peerBusy
                        onClicked: tab.model.setBlocked(blockedPerson.userNumber, false)
                    }
                }
            }
        }
    }

    ConfirmDialog {
        id: deleteQuestion
        objectName: "deleteQuestion"

        property string userNumber: ""

        function ask(number, title) {
            deleteQuestion.userNumber = number
            deleteQuestion.body = tab._filled(Strings.deleteContactBody, title)
            deleteQuestion.open()
        }

        title: Strings.deleteContactTitle
        confirmText: Strings.yes
        cancelText: Strings.no
        destructive: true
        onConfirmed: tab.model.deleteContact(deleteQuestion.userNumber)
    }

    ConfirmDialog {
        id: blockQuestion
        objectName: "blockQuestion"

        property string userNumber: ""

        function ask(number, title) {
            blockQuestion.userNumber = number
            blockQuestion.body = tab._filled(Strings.blockBody, title)
            blockQuestion.open()
        }

        title: Strings.blockTitle
        confirmText: Strings.block
        cancelText: Strings.cancel
        destructive: true
        onConfirmed: tab.model.setBlocked(blockQuestion.userNumber, true)
    }
}
