// ConversationPane: the open chat, right of the sidebar: the heading with the other person and the
// chat's notices, the timeline, the composer with its attachments, and the drop target, menus and
// dialogs over them; with no chat open, an invitation to choose one.
//
// Contracts:
// - Everything shown comes from `chat`, a copy of `model.conversation` taken at each
//   `conversationChanged` (the model writes the draft and the position into its own map without
//   announcing them), and from `model.messages`; every action is one `model` call.
// - The composer's text reaches the model only as "draft" commands: one whenever the text differs
//   from `lastSentDraft`, the text last sent or last put into the field from the model. Comparing
//   with `chat.draft` would lose a quick edit that returns to the announced draft while a newer
//   draft is still on its way, and the late answer would put the newer text back.
// - Actions that end later than they begin (a file dialog, a drag, a paste) carry the token taken
//   when they began; the model drops them once another chat is open or another session signed in.
//
// Invariants:
// - `mounted` is the chat whose view state (position, menus) the pane holds; a switch of chat
//   closes the message menu, the delete question and the report, which were about the old chat.
// - While `restoring` the position is neither saved nor followed.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import Halvo

Item {
    id: pane

    required property AppModel model
    property bool uncovered: true
    readonly property bool modalOpen: peer.modalOpen || messageReport.visible
    readonly property var chat: held.chat
    readonly property bool opened: pane.text(chat.chatId) !== ""

    property string anchorId: ""
    property real anchorOffset: 0
    property bool followBottom: true
    property bool forceBottom: false
    property string mounted: ""
    property var selected: ({})
    property bool restoring: true
    property real topInset: 0
    property string lastSentDraft: ""

    signal said(string text)

    // A missing or null key reads as the empty text.
    function text(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    function command(name, item) {
        pane.model.conversationCommand(name, pane.text(item), "")
    }

    function syncConversation() {
        const chatId = pane.text(chat.chatId)
        const draft = pane.text(chat.draft)
        if (mounted !== chatId) {
            mounted = chatId
            const viewport = chat.viewport ? chat.viewport : ({})
            anchorId = pane.text(viewport.item)
            anchorOffset = viewport.offset ? Number(viewport.offset) : 0
            followBottom = viewport.bottom !== false
            forceBottom = followBottom
            restoring = true
            lastSentDraft = draft
            menu.close()
            confirm.close()
            messageReport.close()
        }
        if (composer.text !== draft) {
            // Set first, so the field's change is recognised as the model's own text.
            lastSentDraft = draft
            composer.text = draft
        }
        if (restoring && chat.ready === true)
            restorePosition()
    }

    function composerEdited() {
        if (composer.text === lastSentDraft)
            return
        lastSentDraft = composer.text
        pane.model.conversationCommand("draft", "", composer.text)
    }

    function savePosition() {
        if (restoring)
            return
        const rows = pane.model.messages
        followBottom = timeline.atYEnd || rows.count === 0 || forceBottom
        const index = timeline.indexAt(1, timeline.contentY + 1)
        anchorId = index >= 0 ? pane.text(rows.row(index).itemId) : ""
        const item = index >= 0 ? timeline.itemAtIndex(index) : null
        anchorOffset = item ? item.y - timeline.contentY : 0
        pane.model.saveConversationPosition(mounted, anchorId, anchorOffset, followBottom)
    }

    function restorePosition() {
        const noted = pane.text(chat.chatId)
        // A fresh function each time: every call runs once, in order.
        Qt.callLater(function () {
            if (pane.text(chat.chatId) !== noted || chat.ready !== true)
                return
            timeline.forceLayout()
            if (followBottom || forceBottom) {
                timeline.positionViewAtEnd()
                forceBottom = false
            } else {
                const index = pane.model.messages.indexOfKey(anchorId)
                if (index >= 0) {
                    timeline.positionViewAtIndex(index, ListView.Beginning)
                    const item = timeline.itemAtIndex(index)
                    if (item)
                        timeline.contentY = item.y - anchorOffset
                } else {
                    timeline.positionViewAtBeginning()
                }
            }
            restoring = false
        })
    }

    function followEnd() {
        if (followBottom && !restoring && !timeline.moving)
            timeline.positionViewAtEnd()
    }

    // Opens a file dialog with the token of this moment.
    function chooseAttachment(dialog) {
        dialog.token = pane.model.conversationToken()
        dialog.open()
    }

    // A file dialog was accepted: its file goes out under the token it was opened with.
    function attachmentChosen(dialog, verb) {
        pane.model.attachmentCommand(dialog.token, verb, "", dialog.selectedFile)
    }

    function saveAttachment(item, openAfter) {
        const itemId = pane.text(item ? item.itemId : "")
        saveFile.token = pane.model.conversationToken()
        saveFile.itemId = itemId
        saveFile.openAfter = openAfter
        saveFile.selectedFile = pane.model.attachmentSaveSuggestion(itemId)
        saveFile.open()
    }

    // Files only, and only by copying: a text drag or a move is refused and shows no overlay.
    function dragEntered(drag) {
        const taken = drag.hasUrls && (drag.supportedActions & Qt.CopyAction) !== 0
        drag.accepted = taken
        if (taken)
            filesDrop.token = pane.model.conversationToken()
    }

    function filesDropped(drop) {
        if (!drop.hasUrls || (drop.supportedActions & Qt.CopyAction) === 0) {
            drop.accepted = false
            return
        }
        for (let i = 0; i < drop.urls.length; ++i)
            pane.model.attachmentCommand(filesDrop.token, "sendFile", "", drop.urls[i])
        drop.accept(Qt.CopyAction)
    }

    // Return without Shift sends (Ctrl and Alt do not stop it); the keypad's Enter breaks the line.
    // Paste takes the clipboard's picture when the model does, and the text otherwise.
    function composerKey(event) {
        if (event.key === Qt.Key_Return && (event.modifiers & Qt.ShiftModifier) === 0) {
            pane.command("submit")
            event.accepted = true
        } else if (event.matches(StandardKey.Paste)) {
            if (pane.model.pasteConversationImage(pane.model.conversationToken()))
                event.accepted = true
        }
    }

    Component.onCompleted: {
        held.chat = pane.model.conversation
        syncConversation()
        restorePosition()
    }
    Component.onDestruction: savePosition()

    QtObject {
        id: held
        property var chat: ({})
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.surface
    }

    ChatCanvas {
        objectName: "chatCanvas"
        visible: pane.opened
        y: -pane.topInset
        width: pane.width
        height: pane.height + pane.topInset
    }

    FileDialog {
        id: chooseFile
        objectName: "chooseFile"
        property string token: ""
        title: Strings.attachFile
        fileMode: FileDialog.OpenFile
        onAccepted: pane.attachmentChosen(chooseFile, "sendFile")
    }

    FileDialog {
        id: choosePhoto
        objectName: "choosePhoto"
        property string token: ""
        title: Strings.attachPhoto
        fileMode: FileDialog.OpenFile
        nameFilters: [Strings.photoFilter]
        onAccepted: pane.attachmentChosen(choosePhoto, "sendPhoto")
    }

    FileDialog {
        id: saveFile
        objectName: "saveFile"
        property string token: ""
        property string itemId: ""
        property bool openAfter: false
        title: openAfter ? Strings.saveAndOpenFile : Strings.saveFile
        fileMode: FileDialog.SaveFile
        onAccepted: pane.model.attachmentCommand(token, openAfter ? "openFile" : "saveFile", itemId, selectedFile)
    }

    Connections {
        target: pane.model
        function onConversationChanged() {
            held.chat = pane.model.conversation
            pane.syncConversation()
        }
        function onConversationRowsChanging() {
            pane.savePosition()
            pane.restoring = true
        }
        function onConversationRowsChanged() {
            pane.restorePosition()
        }
        function onConversationScroll() {
            pane.forceBottom = true
        }
    }

    Column {
        objectName: "conversationEmpty"
        visible: !pane.opened
        anchors.centerIn: parent
        width: pane.width - 32
        spacing: 8

        Text {
            width: parent.width
            text: "Halvo"
            color: Theme.ink
            font.pixelSize: 24
            font.weight: Font.Medium
            horizontalAlignment: Text.AlignHCenter
        }

        Text {
            width: parent.width
            text: Strings.chooseChat
            color: Theme.secondaryText
            font.pixelSize: 13
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
    }

    Column {
        id: heading
        objectName: "conversationHeading"
        visible: pane.opened
        anchors.top: parent.top
        width: pane.width
        padding: 16
        spacing: 6

        Item {
            id: peerRow
            width: pane.width - 32
            height: 44

            Rectangle {
                id: peerHeader
                objectName: "conversationPeerHeader"
                anchors.right: parent.right
                height: 44
                width: Math.min(peerRow.width, 280, Math.max(peerName.implicitWidth, peerStatus.implicitWidth) + 62)
                radius: 22
                color: Theme.glass
                border.width: 1
                border.color: Theme.divider

                Column {
                    anchors.left: parent.left
                    anchors.leftMargin: 14
                    anchors.right: peerAvatar.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter

                    Text {
                        id: peerName
                        objectName: "conversationPeerName"
                        width: parent.width
                        text: pane.chat.peerDeleted ? Strings.deletedAccount
                            : pane.text(pane.chat.title) !== "" ? pane.text(pane.chat.title) : pane.text(pane.chat.peer)
                        textFormat: Text.PlainText
                        color: Theme.ink
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                    }

                    Text {
                        id: peerStatus
                        objectName: "conversationPeerStatus"
                        readonly property bool online: pane.chat.peerPresenceKnown === true && pane.chat.peerOnline === true
                        width: parent.width
                        visible: !pane.chat.peerDeleted
                        text: pane.chat.peerPresenceKnown ? (pane.chat.peerOnline ? Strings.peerOnline : Strings.peerOffline)
                            : Strings.groupedNumber(pane.text(pane.chat.peer))
                        textFormat: Text.PlainText
                        color: online ? Theme.accent : Theme.secondaryText
                        font.pixelSize: 12
                        elide: Text.ElideRight
                    }
                }

                Avatar {
                    id: peerAvatar
                    objectName: "conversationPeerAvatar"
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    size: 36
                    imageSource: pane.text(pane.chat.peerAvatarSource)
                    title: pane.chat.peerDeleted ? "" : peerName.text
                    seed: pane.text(pane.chat.peer)
                }

                MouseArea {
                    objectName: "conversationPeerOpen"
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: peer.open()
                }
            }
        }

        Text {
            objectName: "conversationDecision"
            width: pane.width - 32
            visible: pane.chat.allowed !== true
            text: Strings.conversationDecision(pane.chat.decision ? pane.chat.decision : 0)
            textFormat: Text.PlainText
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
        }

        Row {
            objectName: "conversationKeyNotice"
            visible: !!pane.chat.keyNotice
            spacing: 12

            Text {
                width: Math.max(80, pane.width - 130)
                anchors.verticalCenter: parent.verticalCenter
                text: Strings.keyChanged
                color: Theme.secondaryText
                wrapMode: Text.WordWrap
            }

            HalvoButton {
                objectName: "dismissKey"
                quiet: true
                text: Strings.ok
                onClicked: pane.command("dismissKey")
            }
        }

        Row {
            objectName: "conversationLoadFailure"
            visible: !!pane.chat.failed
            spacing: 12

            Text {
                width: Math.max(0, pane.width - 44 - retryConversation.implicitWidth)
                anchors.verticalCenter: parent.verticalCenter
                text: Strings.conversationLoadFailed
                color: Theme.danger
                font.pixelSize: 13
                wrapMode: Text.WordWrap
            }

            HalvoButton {
                id: retryConversation
                objectName: "retryConversation"
                quiet: true
                text: Strings.retry
                onClicked: pane.command("refresh")
            }
        }
    }

    ListView {
        id: timeline
        objectName: "timeline"
        visible: pane.opened
        anchors.top: heading.bottom
        anchors.bottom: editor.top
        anchors.left: parent.left
        anchors.right: parent.right
        clip: true
        model: pane.model.messages
        spacing: 0
        reuseItems: false

        ScrollBar.vertical: ScrollBar {
            id: historyScrollbar
            onPressedChanged: {
                if (pressed) {
                    pane.followBottom = false
                    pane.forceBottom = false
                } else {
                    pane.savePosition()
                }
            }
        }

        header: Item {
            width: timeline.width
            height: pane.chat.hasEarlier ? 40 : 8

            HalvoButton {
                objectName: "loadEarlier"
                anchors.centerIn: parent
                visible: !!pane.chat.hasEarlier
                quiet: true
                text: Strings.loadEarlier
                onClicked: pane.command("earlier")
            }
        }

        footer: Item {
            width: timeline.width
            height: 10
        }

        // The plain row until the message bubble takes its place: the text on its side.
        delegate: Item {
            id: row
            required property int index
            required property string itemId
            required property string body
            required property bool outgoing
            readonly property real messageTop: 4

            width: timeline.width
            height: rowText.implicitHeight + 8

            Text {
                id: rowText
                objectName: "messageText"
                x: row.outgoing ? row.width - width - 16 : 16
                y: row.messageTop
                width: Math.min(implicitWidth, row.width - 32)
                text: row.body
                textFormat: Text.PlainText
                color: Theme.messageText
                wrapMode: Text.Wrap
            }
        }

        onMovementStarted: {
            pane.followBottom = false
            pane.forceBottom = false
        }
        onMovementEnded: pane.savePosition()
        onContentHeightChanged: Qt.callLater(pane.followEnd)
    }

    // Applied after the layout in progress, which resizing the window can redo while it changes.
    Binding {
        target: timeline
        property: "topMargin"
        value: Math.max(0, timeline.height - timeline.contentHeight)
        delayed: true
    }

    Rectangle {
        objectName: "editorFrame"
        visible: editor.visible
        x: editor.x
        y: editor.y
        width: editor.width
        height: editor.height
        color: Theme.glass
        radius: 12
        border.width: 1
        border.color: composer.activeFocus ? Theme.focus : Theme.divider
    }

    Column {
        id: editor
        objectName: "editor"
        visible: pane.opened
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        anchors.horizontalCenter: parent.horizontalCenter
        width: pane.width - 24
        padding: 6
        spacing: 6

        Row {
            objectName: "composerContext"
            visible: pane.text(pane.chat.context) !== ""
            spacing: 8

            Text {
                objectName: "composerContextText"
                width: Math.max(80, pane.width - 80)
                anchors.verticalCenter: parent.verticalCenter
                text: (pane.chat.editing ? Strings.editMessage : Strings.replyMessage) + ": "
                    + pane.text(pane.chat.contextPreview)
                textFormat: Text.PlainText
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }

            ToolButton {
                id: discard
                objectName: "discardContext"
                width: 24
                height: 28
                hoverEnabled: true
                Accessible.name: Strings.cancel
                contentItem: Text {
                    text: "×"
                    font.pixelSize: 18
                    color: Theme.secondaryText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: Theme.controlRadius
                    color: discard.hovered ? Theme.hover : "transparent"
                }
                onClicked: pane.command("discard")
            }
        }

        Row {
            id: inputRow
            width: editor.width - 12
            spacing: 4

            ToolButton {
                id: attach
                objectName: "attachFile"
                anchors.bottom: parent.bottom
                width: 32
                height: 36
                enabled: pane.chat.ready === true && pane.chat.allowed === true
                    && pane.chat.busy !== true && pane.chat.editing !== true
                hoverEnabled: true
                text: Strings.attachFile
                display: AbstractButton.IconOnly
                icon.source: "icons/attach.svg"
                icon.width: 19
                icon.height: 19
                icon.color: Theme.secondaryText
                ToolTip.visible: hovered
                ToolTip.text: text
                background: Rectangle {
                    radius: 5
                    color: attach.hovered && attach.enabled ? Theme.hover : "transparent"
                }
                onClicked: attachmentsMenu.popup(attach, 0, -attachmentsMenu.implicitHeight)
            }

            ScrollView {
                id: inputScroll
                width: Math.max(80, inputRow.width - send.width - attach.width - 2 * inputRow.spacing)
                height: Math.min(140, Math.max(36, composer.implicitHeight))
                contentWidth: availableWidth
                clip: true
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                background: null

                TextArea {
                    id: composer
                    objectName: "composer"
                    width: inputScroll.availableWidth
                    enabled: pane.chat.ready === true && pane.chat.allowed === true
                    color: Theme.messageText
                    placeholderText: Strings.writeMessage
                    placeholderTextColor: Theme.secondaryText
                    selectionColor: Theme.accent
                    selectedTextColor: "white"
                    font.pixelSize: 14
                    leftPadding: 4
                    rightPadding: 4
                    topPadding: 8
                    bottomPadding: 8
                    background: null
                    wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                    selectByMouse: true
                    Keys.onPressed: event => pane.composerKey(event)
                    onTextChanged: pane.composerEdited()
                }
            }

            ToolButton {
                id: send
                objectName: "sendMessage"
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 2
                width: 32
                height: 32
                enabled: pane.chat.ready === true && pane.chat.allowed === true && pane.chat.busy !== true
                    && composer.text.trim() !== ""
                hoverEnabled: true
                text: pane.chat.editing ? Strings.saveMessage : Strings.sendMessage
                display: AbstractButton.IconOnly
                icon.source: pane.chat.editing ? "icons/save.svg" : "icons/send.svg"
                icon.width: 18
                icon.height: 18
                icon.color: enabled ? Theme.card : Theme.secondaryText
                ToolTip.visible: hovered
                ToolTip.delay: 400
                ToolTip.text: text
                background: Rectangle {
                    radius: Theme.controlRadius
                    color: !send.enabled ? Theme.field : send.pressed || send.hovered ? Theme.accentPressed : Theme.accent
                    border.width: send.visualFocus ? 1 : 0
                    border.color: Theme.focus
                }
                onClicked: pane.command("submit")
            }
        }
    }

    HalvoMenu {
        id: attachmentsMenu
        objectName: "attachmentsMenu"

        HalvoMenuItem {
            objectName: "attachPhoto"
            text: Strings.attachPhoto
            onTriggered: pane.chooseAttachment(choosePhoto)
        }
        HalvoMenuItem {
            objectName: "attachAnyFile"
            text: Strings.attachFile
            onTriggered: pane.chooseAttachment(chooseFile)
        }
    }

    DropArea {
        id: filesDrop
        objectName: "conversationFilesDrop"
        property string token: ""
        anchors.fill: parent
        enabled: pane.opened && pane.chat.ready === true && pane.chat.allowed === true && pane.chat.editing !== true
        onEntered: drag => pane.dragEntered(drag)
        onDropped: drop => pane.filesDropped(drop)

        Rectangle {
            objectName: "dropOverlay"
            anchors.fill: parent
            visible: filesDrop.containsDrag
            color: Theme.card
            opacity: 0.92
            border.width: 2
            border.color: Theme.accent

            Text {
                anchors.centerIn: parent
                text: Strings.dropFiles
                color: Theme.ink
            }
        }
    }

    // The message menu; its choices come with the message's own actions.
    HalvoMenu {
        id: menu
        objectName: "messageMenu"
    }

    PeerDialog {
        id: peer
        model: pane.model
        onSaid: text => pane.said(text)
    }

    ReportDialog {
        id: messageReport
        objectName: "messageReport"
        model: pane.model
        onSent: pane.said(Strings.reportSent)
    }

    ConfirmDialog {
        id: confirm
        objectName: "messageConfirm"
    }
}
