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
// - The file dialogs open in the home folder (the save dialog in the folder of the file it
//   proposes), never in the process's working folder; the save dialog's answer reaches the model
//   as a file: URL (ChosenFile.js), and the dialog keeps the file's name, proposed or typed,
//   through every change of folder.
//
// - Message rows hold no state beyond their bindings (and the text's last line width); their sizes
//   come from MessageLayout over unwrapped measuring texts, so no width depends on itself.
// - A row creates its quote, file card, photo frame (with its images) and time tooltip only when
//   it has them: a page of earlier messages rebuilds every visible row twice in one frame.
// - The message menu and the delete question act on `selected`, the row map copied at the click,
//   never on the live row. The menu is parented to the pane and notes its message's item id, so
//   rows arriving (each a reset of the list) leave it open; it closes when its message leaves.
//
// - The place in the timeline is either the end (`followBottom`) or one row, `anchorId`, whose top
//   edge lies `anchorOffset` px from the visible top edge. It is taken before the rows change and
//   put back after, since the list model is reset at every change and the list forgets its place.
// - Read marking sends at most one "read" per tick, for the newest settled incoming row with a
//   message id, only while that row's bubble is on screen and the person can see the pane; the
//   model drops repeats of a read it already has.
//
// Invariants:
// - `mounted` is the chat whose view state (position, menus) the pane holds; a switch of chat
//   closes the message menu, the delete question and the report, which were about the old chat.
// - While `restoring` the position is neither saved nor followed, and nothing is marked read.
import QtCore
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import Halvo
import "ChosenFile.js" as ChosenFile
import "MessageLayout.js" as MessageLayout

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

    // The scroll-down button: back to the end, following from there on.
    function goToEnd() {
        followBottom = true
        forceBottom = true
        restorePosition()
    }

    // An incoming message that arrived whole: one the person may be shown as having read.
    function isSettledIncoming(row) {
        return row.outgoing !== true && row.messageState === Strings.messageStateSettled
    }

    // Whether the person can be looking at the timeline now: nothing covers it, the window has the
    // focus and the list stands still where it was put.
    function readable() {
        const window = pane.Window.window
        return opened && pane.visible && uncovered && window !== null && pane.Window.active
            && !restoring && !menu.visible && !attachmentsMenu.visible && !confirm.visible
            && !chooseFile.visible && !choosePhoto.visible && !saveFile.visible && !filesDrop.containsDrag
            && timeline.height > 0 && !timeline.moving && !historyScrollbar.pressed
    }

    // One pass of read marking: the newest settled incoming row with a message id decides; it is
    // read when its bubble's top lies above the visible bottom and the row's bottom below the top.
    function markVisible() {
        if (!readable())
            return
        const rows = pane.model.messages
        for (let index = rows.count - 1; index >= 0; --index) {
            const candidate = rows.row(index)
            if (!isSettledIncoming(candidate) || pane.text(candidate.messageId) === "")
                continue
            const item = timeline.itemAtIndex(index)
            if (item && item.y + item.messageTop < timeline.contentY + timeline.height
                    && item.y + item.height > timeline.contentY)
                command("read", candidate.itemId)
            return
        }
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
        saveFile.keptName = ChosenFile.nameOf(saveFile.selectedFile)
        saveFile.open()
    }

    // Any click selects the message first; a right click opens the menu at the pointer, a left click
    // on a file that is here saves and opens it, or asks for one that can be downloaded.
    function messageClicked(row, bubble, mouse) {
        pane.selected = pane.model.messages.row(row.index)
        if (mouse.button === Qt.RightButton) {
            // Parented to the pane, not the bubble: every arriving row resets the list and
            // rebuilds the bubbles, which would take a menu parented to one with it.
            const point = bubble.mapToItem(pane, mouse.x, mouse.y)
            menu.itemId = pane.text(pane.selected.itemId)
            menu.popup(pane, point.x, point.y)
        } else if (row.attachment && row.messageState !== Strings.messageStateRemoved) {
            if (row.fileReady)
                pane.saveAttachment(pane.selected, true)
            else if (pane.selected.canRequestFile === true)
                pane.command("requestFile", row.itemId)
        }
    }

    // The open menu stays while rows arrive and change; it goes only with its own message.
    function closeMenuOfAGoneMessage() {
        if (menu.visible && !pane.model.messages.hasKey(menu.itemId))
            menu.close()
    }

    function askDelete(everyone) {
        confirm.everyone = everyone
        confirm.itemId = pane.text(pane.selected.itemId)
        confirm.open()
    }

    function reportSelected() {
        const title = pane.text(pane.chat.title) !== "" ? pane.text(pane.chat.title) : pane.text(pane.chat.peer)
        messageReport.ask(title, pane.text(pane.chat.peer), [pane.text(pane.selected.messageId)])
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
        currentFolder: StandardPaths.writableLocation(StandardPaths.HomeLocation)
        onAccepted: pane.attachmentChosen(chooseFile, "sendFile")
    }

    FileDialog {
        id: choosePhoto
        objectName: "choosePhoto"
        property string token: ""
        title: Strings.attachPhoto
        fileMode: FileDialog.OpenFile
        currentFolder: StandardPaths.writableLocation(StandardPaths.HomeLocation)
        nameFilters: [Strings.photoFilter]
        onAccepted: pane.attachmentChosen(choosePhoto, "sendPhoto")
    }

    FileDialog {
        id: saveFile
        objectName: "saveFile"
        property string token: ""
        property string itemId: ""
        property bool openAfter: false
        // The name proposed for the file, or the one the person typed over it ("#" and all).
        property string keptName: ""
        // The folder shown since the latest change of folder.
        property url shownFolder
        title: openAfter ? Strings.saveAndOpenFile : Strings.saveFile
        acceptLabel: Strings.saveMessage
        fileMode: FileDialog.SaveFile
        // Until saveAttachment proposes a file in the download folder, which moves it there.
        currentFolder: StandardPaths.writableLocation(StandardPaths.HomeLocation)
        onSelectedFileChanged: {
            const typed = ChosenFile.typedName(selectedFile)
            if (typed !== "")
                keptName = typed
        }
        // Qt 6.4's own dialog drops its file at a change of folder (or, going up, chooses the
        // folder it left), and takes no file from `selectedFile` while it is open: it is opened
        // again at once with the kept name in the new folder. GTK's dialog keeps the name itself
        // and never reports either: it is left alone.
        onCurrentFolderChanged: {
            const left = shownFolder.toString()
            shownFolder = currentFolder
            const chosen = selectedFile.toString()
            if (visible && keptName !== "" && (chosen === "" || chosen === left))
                Qt.callLater(saveFile.proposeKeptName)
        }
        onAccepted: pane.model.attachmentCommand(token, openAfter ? "openFile" : "saveFile", itemId,
                                                 ChosenFile.localUrl(selectedFile))

        function proposeKeptName() {
            if (!visible)
                return
            close()
            selectedFile = ChosenFile.inFolder(currentFolder, keptName)
            open()
        }
    }

    Timer {
        id: readTimer
        objectName: "readTimer"
        interval: 250
        repeat: true
        running: pane.opened && pane.visible
        onTriggered: pane.markVisible()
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
            pane.closeMenuOfAGoneMessage()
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

        // One message: a gap, a day label when the day changes, and the bubble on its side, as
        // wide as its content's one-line width within the limits of MessageLayout.
        delegate: Item {
            id: row
            required property int index
            required property string itemId
            required property string body
            required property bool outgoing
            required property int messageState
            required property string timestamp
            required property bool edited
            required property bool retryPending
            required property string fileName
            required property bool attachment
            required property double fileBytes
            required property bool fileReady
            required property bool fileFailed
            required property string thumbnail
            required property string photo
            required property double photoAspect
            required property string replyId
            required property string replyText
            required property bool replyDeleted

            readonly property var previous: index > 0 && index < timeline.count ? pane.model.messages.row(index - 1) : ({})
            readonly property bool removed: messageState === Strings.messageStateRemoved
            readonly property bool picture: !removed && photoFrame.item !== null && photoFrame.item.showing
            readonly property bool bare: picture && replyId === ""
            readonly property bool fileCard: attachment && !removed && !picture
            readonly property bool worded: !attachment || removed
            readonly property string day: Strings.messageDay(timestamp)
            readonly property bool newDay: index === 0 || day !== Strings.messageDay(pane.text(previous.timestamp))
            readonly property int gap: MessageLayout.gap(newDay, previous.outgoing === true, outgoing,
                pane.text(previous.timestamp), timestamp)
            readonly property real messageTop: gap + (newDay ? dayLabel.height + 10 : 0)
            readonly property Image shown: photoFrame.item ? photoFrame.item.shown : null
            readonly property string timeText: Strings.messageTime(timestamp, edited, messageState, outgoing, retryPending)

            width: timeline.width
            height: messageTop + bubble.height

            Text { id: bodySize; visible: false; textFormat: Text.PlainText; font.pixelSize: 14; text: row.worded ? messageBody.text : "" }
            Text { id: timeSize; visible: false; textFormat: Text.PlainText; font.pixelSize: 11; text: metadata.text }

            Rectangle {
                id: dayLabel
                objectName: "dayLabel"
                visible: row.newDay
                anchors.horizontalCenter: parent.horizontalCenter
                y: row.gap
                width: dayText.implicitWidth + 20
                height: 22
                radius: 11
                color: Theme.glass

                Text {
                    id: dayText
                    anchors.centerIn: parent
                    text: row.day
                    textFormat: Text.PlainText
                    color: Theme.secondaryText
                    font.pixelSize: 12
                }
            }

            Rectangle {
                id: bubble
                objectName: "bubble"
                readonly property real limit: MessageLayout.limit(row.width)
                readonly property real photoSide: MessageLayout.photoSide(row.width)
                readonly property real natural: MessageLayout.natural(row.fileCard, bodySize.implicitWidth,
                    timeSize.implicitWidth, fileBox.item ? fileBox.item.titleWidth : 0,
                    fileBox.item ? fileBox.item.metaWidth : 0)
                readonly property real quoted: replyBlock.item ? replyBlock.item.height + 6 : 0
                readonly property real photoHeight: photoFrame.item ? photoFrame.item.height : 0

                width: MessageLayout.bubbleWidth(row.width, row.bare, row.picture, natural,
                    replyBlock.item ? replyBlock.item.quoteWidth : -1)
                x: row.outgoing ? row.width - width - 16 : 16
                y: row.messageTop
                height: row.bare ? photoHeight : contents.height + 16
                radius: Theme.messageRadius
                color: row.bare ? "transparent" : row.messageState === Strings.messageStateFailed ? Theme.dangerLight
                    : row.outgoing ? Theme.messageOutgoing : Theme.messageIncoming

                // Rows without a picture never create the frame or load an image; a row whose
                // picture fails keeps it, hidden, for as long as it has a source.
                Loader {
                    id: photoFrame
                    active: row.photo !== "" || row.thumbnail !== ""
                    sourceComponent: Component {
                        Canvas {
                            id: photoCanvas
                            objectName: "photoFrame"
                            readonly property bool showing: (row.photo !== "" && shot.status !== Image.Error)
                                || (row.thumbnail !== "" && thumb.status !== Image.Error)
                            readonly property Image shown: shot.status === Image.Ready ? shot : thumb
                            readonly property real corner: row.bare ? Theme.messageRadius : 8
                            readonly property real aspect: MessageLayout.aspect(row.photoAspect, shown.sourceSize.width,
                                shown.sourceSize.height)
                            visible: row.picture
                            x: row.bare ? 0 : 12
                            y: row.bare ? 0 : 8 + bubble.quoted
                            width: row.bare ? bubble.width : bubble.width - 24
                            height: row.picture ? MessageLayout.photoHeight(width, aspect) : 0

                            onPaint: {
                                const context = getContext("2d")
                                context.reset()
                                const picture = shown
                                const iw = picture.sourceSize.width
                                const ih = picture.sourceSize.height
                                if (picture.status !== Image.Ready || width <= 0 || height <= 0 || iw <= 0 || ih <= 0)
                                    return
                                context.beginPath()
                                context.roundedRect(0, 0, width, height, corner, corner)
                                context.clip()
                                const part = MessageLayout.crop(width, height, iw, ih)
                                context.drawImage(picture, part.x, part.y, part.width, part.height, 0, 0, width, height)
                            }
                            onWidthChanged: requestPaint()
                            onHeightChanged: requestPaint()
                            onCornerChanged: requestPaint()
                            onImageLoaded: requestPaint()

                            Image {
                                id: thumb
                                objectName: "photoThumbnail"
                                visible: false
                                asynchronous: true
                                source: row.thumbnail
                            }

                            Image {
                                id: shot
                                objectName: "photoFile"
                                visible: false
                                asynchronous: true
                                source: row.photo
                            }

                            Connections {
                                target: shot
                                function onStatusChanged() { photoCanvas.requestPaint() }
                            }
                            Connections {
                                target: thumb
                                function onStatusChanged() { photoCanvas.requestPaint() }
                            }

                            Rectangle {
                                objectName: "photoTimeChip"
                                visible: row.bare
                                anchors.right: parent.right
                                anchors.bottom: parent.bottom
                                anchors.margins: 8
                                width: photoTime.implicitWidth + 10
                                height: photoTime.implicitHeight + 4
                                radius: 7
                                color: "#52000000"

                                Text {
                                    id: photoTime
                                    objectName: "photoTime"
                                    anchors.centerIn: parent
                                    text: row.timeText
                                    textFormat: Text.PlainText
                                    color: "white"
                                    font.pixelSize: 11
                                }
                            }
                        }
                    }
                }

                Item {
                    id: contents
                    objectName: "messageContents"
                    readonly property real contentTop: bubble.quoted + (row.picture ? bubble.photoHeight + 4 : 0)
                    visible: !row.bare
                    x: 12
                    y: 8
                    width: bubble.width - 24
                    height: row.fileCard && fileBox.item ? fileBox.item.y + fileBox.item.height
                        : Math.max(messageBody.y + messageBody.height, metadata.y + metadata.height)

                    // Only a reply creates its quote.
                    Loader {
                        id: replyBlock
                        active: row.replyId !== ""
                        sourceComponent: Component {
                            Rectangle {
                                id: quoteBlock
                                readonly property real quoteWidth: quoteSize.implicitWidth
                                objectName: "replyBlock"
                                y: 0
                                width: contents.width
                                height: quote.implicitHeight + 10
                                radius: 6
                                color: row.outgoing ? Theme.selected : Theme.field

                                Text { id: quoteSize; visible: false; textFormat: Text.PlainText; font.pixelSize: 13; text: quote.text }

                                Rectangle {
                                    width: 2
                                    height: parent.height
                                    radius: 1
                                    color: Theme.secondaryText
                                }

                                Text {
                                    id: quote
                                    objectName: "quote"
                                    x: 8
                                    y: 5
                                    width: quoteBlock.width - 14
                                    text: row.replyDeleted ? Strings.messageDeleted
                                        : row.replyText !== "" ? row.replyText : Strings.replyUnavailable
                                    textFormat: Text.PlainText
                                    color: Theme.secondaryText
                                    font.pixelSize: 13
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                }
                            }
                        }
                    }

                    // Every attachment creates its card, shown only while it has no picture to show.
                    Loader {
                        id: fileBox
                        active: row.attachment
                        sourceComponent: Component {
                            Item {
                                id: card
                                readonly property real titleWidth: fileNameSize.implicitWidth
                                readonly property real metaWidth: fileMetaSize.implicitWidth
                                objectName: "fileCard"
                                visible: row.fileCard
                                y: contents.contentTop
                                width: contents.width
                                height: row.fileCard ? Math.max(36, fileTitle.height + 2 + fileMeta.height) : 0

                                Text { id: fileNameSize; visible: false; textFormat: Text.PlainText; font.pixelSize: 14; font.weight: Font.Medium; text: row.fileCard ? fileTitle.text : "" }
                                Text { id: fileMetaSize; visible: false; textFormat: Text.PlainText; font.pixelSize: 12; text: row.fileCard ? fileMeta.text : "" }

                                Rectangle {
                                    width: 36
                                    height: 36
                                    radius: 8
                                    color: row.outgoing ? "#99FFFFFF" : Theme.field

                                    Image {
                                        anchors.centerIn: parent
                                        width: 20
                                        height: 20
                                        sourceSize.width: 20
                                        sourceSize.height: 20
                                        source: "icons/file.svg"
                                    }
                                }

                                Text {
                                    id: fileTitle
                                    objectName: "fileTitle"
                                    x: 46
                                    width: card.width - 46
                                    text: row.fileName !== "" ? row.fileName : Strings.attachmentLater
                                    textFormat: Text.PlainText
                                    color: Theme.messageText
                                    font.pixelSize: 14
                                    font.weight: Font.Medium
                                    elide: Text.ElideMiddle
                                    maximumLineCount: 1
                                }

                                Text {
                                    id: fileMeta
                                    objectName: "fileMeta"
                                    x: 46
                                    y: fileTitle.height + 2
                                    width: Math.max(0, card.width - 46 - metadata.width - 12)
                                    text: Strings.fileSize(row.fileBytes) + (row.fileFailed ? " · " + Strings.fileProblem : "")
                                    textFormat: Text.PlainText
                                    color: row.fileFailed ? Theme.danger : Theme.secondaryText
                                    font.pixelSize: 12
                                    elide: Text.ElideRight
                                }
                            }
                        }
                    }

                    Text {
                        id: messageBody
                        objectName: "messageText"
                        property real lastLineWidth: 0
                        visible: row.worded
                        y: contents.contentTop
                        width: contents.width
                        height: row.worded ? implicitHeight : 0
                        text: row.removed ? Strings.messageDeleted : row.body
                        textFormat: Text.PlainText
                        color: row.removed ? Theme.secondaryText : Theme.messageText
                        font.pixelSize: 14
                        wrapMode: Text.Wrap
                        onLineLaidOut: line => {
                            if (line.isLast)
                                lastLineWidth = line.implicitWidth
                        }
                    }

                    Text {
                        id: metadata
                        objectName: "metadata"
                        text: row.timeText
                        textFormat: Text.PlainText
                        color: row.messageState === Strings.messageStateFailed ? Theme.danger : Theme.secondaryText
                        font.pixelSize: 11
                        horizontalAlignment: Text.AlignRight
                        wrapMode: Text.WordWrap
                        width: Math.min(implicitWidth, contents.width)
                        x: contents.width - width
                        y: row.fileCard && fileBox.item ? fileBox.item.y + fileBox.item.height - height
                            : !row.worded ? contents.contentTop
                            : messageBody.effectiveHorizontalAlignment !== Text.AlignRight
                                && messageBody.lastLineWidth + width + 10 <= contents.width
                                ? messageBody.y + messageBody.height - height + 1
                                : messageBody.y + messageBody.height + 2
                    }
                }

                MouseArea {
                    id: pointer
                    objectName: "bubblePointer"
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    hoverEnabled: true
                    onClicked: mouse => pane.messageClicked(row, bubble, mouse)
                    onContainsMouseChanged: if (containsMouse) timeTip.active = true

                    // Created on the first hover and kept, so leaving hides it as before.
                    Loader {
                        id: timeTip
                        active: false
                        sourceComponent: Component {
                            ToolTip {
                                objectName: "messageTime"
                                parent: pointer
                                visible: pointer.containsMouse
                                delay: 800
                                text: new Date(row.timestamp).toLocaleString(Qt.locale(), Locale.ShortFormat)
                            }
                        }
                    }
                }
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

    Button {
        id: latestMessages
        objectName: "latestMessages"
        readonly property int unread: Number(pane.chat.unread) > 0 ? Number(pane.chat.unread) : 0
        visible: pane.opened && !timeline.atYEnd && pane.model.messages.count > 0
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.bottom: editor.top
        anchors.bottomMargin: 8
        implicitWidth: Math.max(32, downLabel.implicitWidth + 16)
        implicitHeight: 30
        text: unread > 0 ? Strings.newMessages + " \u00B7 " + unread : "\u2193"
        contentItem: Text {
            id: downLabel
            objectName: "downLabel"
            text: latestMessages.text
            textFormat: Text.PlainText
            color: Theme.ink
            font.pixelSize: 13
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: Theme.card
            radius: 5
            border.width: 1
            border.color: Theme.divider
        }
        onClicked: pane.goToEnd()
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

    // The message menu: everything it offers and allows reads `selected`, the row as it was at the
    // click, so a row that changes while the menu is open does not change what is done.
    HalvoMenu {
        id: menu
        objectName: "messageMenu"
        // The message the menu was opened on.
        property string itemId: ""

        HalvoMenuItem {
            objectName: "menuSaveAndOpen"
            text: Strings.saveAndOpenFile
            offered: pane.selected.attachment === true
            enabled: pane.selected.fileReady === true
            onTriggered: pane.saveAttachment(pane.selected, true)
        }
        HalvoMenuItem {
            objectName: "menuSaveFile"
            text: Strings.saveFile
            offered: pane.selected.attachment === true
            enabled: pane.selected.fileReady === true
            onTriggered: pane.saveAttachment(pane.selected, false)
        }
        HalvoMenuItem {
            objectName: "menuDownload"
            text: Strings.downloadFile
            offered: pane.selected.attachment === true && pane.selected.outgoing !== true
            enabled: pane.selected.canRequestFile === true
            onTriggered: pane.command("requestFile", pane.selected.itemId)
        }
        HalvoMenuItem {
            objectName: "menuCancelTransfer"
            text: Strings.cancelTransfer
            offered: pane.selected.canCancel === true
            onTriggered: pane.command("cancelFile", pane.selected.itemId)
        }
        HalvoMenuItem {
            objectName: "menuReply"
            text: Strings.replyMessage
            enabled: pane.selected.canReply === true
            onTriggered: pane.command("reply", pane.selected.itemId)
        }
        HalvoMenuItem {
            objectName: "menuReport"
            text: Strings.peerReport
            danger: true
            offered: pane.selected.canReport === true
            onTriggered: pane.reportSelected()
        }
        HalvoMenuItem {
            objectName: "menuCopy"
            text: Strings.copyMessage
            enabled: pane.selected.kind === Peer.Preview.Text
            onTriggered: pane.model.copyToClipboard(pane.text(pane.selected.body))
        }
        HalvoMenuItem {
            objectName: "menuRetry"
            text: Strings.retry
            enabled: pane.selected.attachment === true ? pane.selected.fileRetryPending === true
                : pane.selected.outgoing === true && pane.selected.messageState === Strings.messageStatePending
            onTriggered: pane.command(pane.selected.attachment === true ? "requestFile" : "retryDelivery",
                pane.selected.itemId)
        }
        HalvoMenuItem {
            objectName: "menuEdit"
            text: Strings.editMessage
            enabled: pane.selected.canEdit === true && pane.chat.busy !== true
            onTriggered: pane.command("edit", pane.selected.itemId)
        }
        HalvoMenuItem {
            objectName: "menuHide"
            text: Strings.hideMessage
            enabled: pane.selected.canHide === true && pane.chat.busy !== true
            onTriggered: pane.askDelete(false)
        }
        HalvoMenuItem {
            objectName: "menuRevoke"
            text: Strings.revokeMessage
            enabled: pane.selected.canRevoke === true && pane.chat.busy !== true
            onTriggered: pane.askDelete(true)
        }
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

    // The delete question; it keeps the item of the click, so rows that change while it is open
    // cannot turn the deletion onto another message.
    ConfirmDialog {
        id: confirm
        objectName: "messageConfirm"
        property bool everyone: false
        property string itemId: ""
        title: everyone ? Strings.revokeMessage : Strings.hideMessage
        body: everyone ? Strings.revokeConfirm : Strings.hideConfirm
        confirmText: Strings.confirmDeleteMessage
        cancelText: Strings.cancel
        destructive: true
        onConfirmed: pane.command(everyone ? "revoke" : "hide", itemId)
    }
}
