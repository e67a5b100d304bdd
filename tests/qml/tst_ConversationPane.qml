// The conversation pane over a real model and the scripted worker: what is offered in each chat
// state, the composer's keys and drafts (including answers that arrive late), mounting a chat and
// its remembered place, attachments by drop, dialog and paste, and the heading with its notices.
import QtQuick
import QtTest
import Halvo

Item {
    id: root
    width: 700
    height: 520

    Component {
        id: paneComponent
        ConversationPane {}
    }

    TestCase {
        id: testCase
        name: "ConversationPane"
        when: windowShown

        property var model: null

        function makePane() {
            model = harness.freshModel()
            verify(model)
            const pane = createTemporaryObject(paneComponent, root, {model: model, width: 700, height: 520})
            verify(pane)
            return pane
        }

        function child(item, name) {
            const found = findChild(item, name)
            verify(found, name)
            return found
        }

        // An open, ready chat "c1" whose header is `fields` over a writable, idle default.
        function openReady(pane, fields, rows) {
            verify(harness.openChat("c1", "Ann", "100200300"))
            verify(harness.sendConversation(header("c1", fields), rows ? rows : [], 0))
            return pane
        }

        function header(chatId, fields) {
            const map = {chatId: chatId, title: "Ann", peer: "100200300", ready: true, allowed: true,
                         decision: 1, busy: false, editing: false, context: "", draft: ""}
            for (const key in fields)
                map[key] = fields[key]
            return map
        }

        function rows(count) {
            const list = []
            for (let i = 0; i < count; ++i)
                list.push({itemId: "r" + i, messageId: "m" + i, body: "message " + i, outgoing: i % 2 === 0,
                           messageState: 2})
            return list
        }

        function commandNames() {
            return harness.commands().map(call => call[0])
        }

        function colour(actual, expected, what) {
            verify(Qt.colorEqual(actual, expected), what + ": " + actual + " is not " + expected)
        }

        function test_noChatShowsOnlyTheInvitation() {
            const pane = makePane()
            verify(!pane.opened)
            verify(child(pane, "conversationEmpty").visible)
            for (const name of ["conversationHeading", "timeline", "editor", "chatCanvas"])
                verify(!child(pane, name).visible, name)
            verify(!child(pane, "conversationFilesDrop").enabled)
        }

        function test_enablement_data() {
            return [
                {tag: "writable", fields: {draft: "hi"}, composer: true, attach: true, send: true, drop: true},
                {tag: "not ready", fields: {ready: false, draft: "hi"}, composer: false, attach: false, send: false, drop: false},
                {tag: "not allowed", fields: {allowed: false, decision: 3, draft: "hi"}, composer: false, attach: false, send: false, drop: false},
                {tag: "busy", fields: {busy: true, draft: "hi"}, composer: true, attach: false, send: false, drop: true},
                {tag: "editing", fields: {editing: true, context: "r1", draft: "hi"}, composer: true, attach: false, send: true, drop: false},
                {tag: "blank text", fields: {draft: "  \n \n "}, composer: true, attach: true, send: false, drop: true},
            ]
        }

        function test_enablement(data) {
            const pane = openReady(makePane(), data.fields)
            compare(child(pane, "composer").enabled, data.composer, "composer")
            compare(child(pane, "attachFile").enabled, data.attach, "attach")
            compare(child(pane, "sendMessage").enabled, data.send, "send")
            compare(child(pane, "conversationFilesDrop").enabled, data.drop, "drop")
            const send = child(pane, "sendMessage")
            const editing = data.fields.editing === true
            compare(send.text, editing ? Strings.saveMessage : Strings.sendMessage)
            verify(String(send.icon.source).endsWith(editing ? "icons/save.svg" : "icons/send.svg"), send.icon.source)
        }

        function test_keys_data() {
            return [
                {tag: "Return", key: Qt.Key_Return, modifiers: Qt.NoModifier, submits: 1, text: "hi"},
                {tag: "Shift+Return", key: Qt.Key_Return, modifiers: Qt.ShiftModifier, submits: 0, text: "hi\n"},
                {tag: "Ctrl+Return", key: Qt.Key_Return, modifiers: Qt.ControlModifier, submits: 1, text: "hi"},
                {tag: "Alt+Return", key: Qt.Key_Return, modifiers: Qt.AltModifier, submits: 1, text: "hi"},
                {tag: "keypad Enter", key: Qt.Key_Enter, modifiers: Qt.KeypadModifier, submits: 0, text: "hi\n"},
            ]
        }

        function test_keys(data) {
            const pane = openReady(makePane(), {draft: "hi"})
            const composer = child(pane, "composer")
            composer.forceActiveFocus()
            composer.cursorPosition = composer.length
            keyClick(data.key, data.modifiers)
            compare(composer.text, data.text)
            verify(harness.settle())
            compare(commandNames().filter(name => name === "submit").length, data.submits)
            compare(harness.drafts(), data.submits ? [] : [data.text])
        }

        function test_returnSubmitsEvenWhenSendIsDisabled() {
            const pane = openReady(makePane(), {busy: true, draft: "hi"})
            verify(!child(pane, "sendMessage").enabled)
            child(pane, "composer").forceActiveFocus()
            keyClick(Qt.Key_Return)
            verify(harness.settle())
            compare(harness.commands(), [["submit", "", ""]])
        }

        function test_sendButtonSubmitsTheModelsDraft() {
            const pane = openReady(makePane(), {draft: "hi"})
            mouseClick(child(pane, "sendMessage"))
            verify(harness.settle())
            compare(harness.commands(), [["submit", "", ""]])
            compare(harness.drafts(), [])
        }

        function test_typingSendsOneDraftPerChangeAndMountingSendsNone() {
            const pane = openReady(makePane(), {draft: "saved"})
            const composer = child(pane, "composer")
            compare(composer.text, "saved")
            // The same view again, and a view whose draft equals the field: nothing goes back.
            verify(harness.sendConversation(header("c1", {draft: "saved"}), [], 0))
            verify(harness.settle())
            compare(harness.drafts(), [])

            composer.forceActiveFocus()
            composer.cursorPosition = composer.length
            keyClick("a")
            keyClick("b")
            keyClick(Qt.Key_Backspace)
            verify(harness.settle())
            compare(harness.drafts(), ["saveda", "savedab", "saveda"])
        }

        // "Hellox", Backspace, then the answer to "Hellox" arrives: "Hello" stays, because the
        // Backspace was sent and the model keeps the newer draft.
        function test_aLateAnswerDoesNotUndoAQuickEdit() {
            const pane = openReady(makePane(), {})
            const composer = child(pane, "composer")
            composer.forceActiveFocus()
            for (const letter of "Hello")
                keyClick(letter)
            // The model announces "Hello" before the next key.
            verify(harness.settle())
            verify(harness.sendConversation(header("c1", {draft: "Hello"}), [], harness.lastSequence()))
            keyClick("x")
            verify(harness.settle())
            const hellox = harness.lastSequence()
            keyClick(Qt.Key_Backspace)
            verify(harness.sendConversation(header("c1", {draft: "Hellox"}), [], hellox))
            compare(composer.text, "Hello")
            verify(harness.settle())
            compare(harness.drafts(), ["H", "He", "Hel", "Hell", "Hello", "Hellox", "Hello"])
            compare(model.conversation.draft, "Hello")
        }

        // "ab", then back to "a" before any answer: "a" is sent and stays when "ab" is answered.
        function test_deletingBeforeTheAnswerKeepsTheShorterText() {
            const pane = openReady(makePane(), {})
            const composer = child(pane, "composer")
            composer.forceActiveFocus()
            keyClick("a")
            keyClick("b")
            verify(harness.settle())
            const ab = harness.lastSequence()
            keyClick(Qt.Key_Backspace)
            verify(harness.sendConversation(header("c1", {draft: "ab"}), [], ab))
            compare(composer.text, "a")
            verify(harness.settle())
            compare(harness.drafts(), ["a", "ab", "a"])
            // Its own answer changes nothing either.
            verify(harness.sendConversation(header("c1", {draft: "a"}), [], harness.lastSequence()))
            compare(composer.text, "a")
            verify(harness.settle())
            compare(harness.drafts(), ["a", "ab", "a"])
        }

        function test_aNewViewPutsTheModelsDraftIntoTheField() {
            const pane = openReady(makePane(), {})
            const composer = child(pane, "composer")
            verify(harness.sendConversation(header("c1", {draft: "message text", editing: true, context: "r1"}), [],
                                            harness.lastSequence()))
            compare(composer.text, "message text")
            verify(harness.settle())
            compare(harness.drafts(), [])
        }

        function test_aRememberedPlaceIsRestoredOnTheAnchorRow() {
            const pane = makePane()
            const timeline = child(pane, "timeline")
            verify(harness.openChat("c1", "Ann", "100200300"))
            verify(harness.sendConversation(header("c1", {}), rows(60), 0))
            tryCompare(pane, "restoring", false)
            verify(timeline.atYEnd)
            // The person scrolls so that r7 is at the top, then opens another chat.
            timeline.positionViewAtIndex(7, ListView.Beginning)
            pane.savePosition()
            verify(!pane.followBottom)
            compare(pane.anchorId, "r7")
            verify(harness.openChat("c2", "Bob", "400500600"))
            compare(pane.mounted, "c2")
            verify(pane.followBottom)
            verify(harness.sendConversation(header("c2", {title: "Bob"}), rows(3), 0))
            tryCompare(pane, "restoring", false)

            verify(harness.openChat("c1", "Ann", "100200300"))
            compare(model.conversation.viewport.bottom, false)
            compare(pane.anchorId, "r7")
            verify(!pane.followBottom)
            verify(!pane.forceBottom)
            verify(pane.restoring)
            verify(harness.sendConversation(header("c1", {}), rows(60), 0))
            tryCompare(pane, "restoring", false)
            compare(timeline.indexAt(1, timeline.contentY + 1), 7)
            verify(!timeline.atYEnd)
        }

        function test_aViewOfTheMountedChatLeavesThePlaceAlone() {
            const pane = makePane()
            verify(harness.openChat("c1", "Ann", "100200300"))
            // Not ready yet: the restore waits.
            verify(harness.sendConversation(header("c1", {ready: false}), [], 0))
            verify(pane.restoring)
            verify(harness.sendConversation(header("c1", {}), rows(40), 0))
            tryCompare(pane, "restoring", false)
            pane.anchorId = "r3"
            pane.followBottom = false
            verify(harness.sendConversation(header("c1", {unread: 2}), rows(40), 0))
            verify(!pane.restoring)
            compare(pane.anchorId, "r3")
            verify(!pane.followBottom)
        }

        function test_aScrollRequestSendsTheNextRestoreToTheEnd() {
            const pane = makePane()
            const timeline = child(pane, "timeline")
            verify(harness.openChat("c1", "Ann", "100200300"))
            verify(harness.sendConversation(header("c1", {}), rows(60), 0))
            tryCompare(pane, "restoring", false)
            timeline.positionViewAtBeginning()
            pane.savePosition()
            verify(!pane.followBottom)
            verify(harness.sendScroll())
            verify(pane.forceBottom)
            verify(harness.sendConversation(header("c1", {}), rows(61), 0))
            tryCompare(pane, "restoring", false)
            tryVerify(() => timeline.atYEnd)
        }

        function test_switchingChatsClosesWhatWasAboutTheOldOne() {
            const pane = openReady(makePane(), {}, rows(3))
            const menu = child(pane, "messageMenu")
            const confirm = child(pane, "messageConfirm")
            const report = child(pane, "messageReport")
            menu.popup()
            confirm.open()
            report.ask("Ann", "100200300", ["m1"])
            tryCompare(report, "opened", true)
            verify(pane.modalOpen)
            verify(harness.openChat("c2", "Bob", "400500600"))
            tryCompare(menu, "visible", false)
            tryCompare(confirm, "visible", false)
            tryCompare(report, "visible", false)
            verify(!pane.modalOpen)
        }

        function test_droppedFilesGoInOrderWithTheTokenOfTheirEntry() {
            const pane = openReady(makePane(), {})
            const urls = [harness.localFile("one.txt"), harness.localFile("two.png"), harness.localFile("three.pdf")]
            const drag = {hasUrls: true, supportedActions: Qt.CopyAction | Qt.MoveAction, accepted: true}
            pane.dragEntered(drag)
            verify(drag.accepted)
            compare(child(pane, "conversationFilesDrop").token, model.conversationToken())
            const drop = {hasUrls: true, urls: urls, supportedActions: Qt.CopyAction | Qt.MoveAction,
                          accepted: false, action: Qt.IgnoreAction,
                          accept: function (action) { this.accepted = true; this.action = action }}
            pane.filesDropped(drop)
            verify(drop.accepted)
            compare(drop.action, Qt.CopyAction)
            verify(harness.settle())
            const sent = harness.commands()
            compare(sent.length, 3)
            for (let i = 0; i < 3; ++i) {
                compare(sent[i][0], "sendFile")
                compare(sent[i][1], "")
                verify(sent[i][2].endsWith(["one.txt", "two.png", "three.pdf"][i]), sent[i][2])
            }
        }

        function test_refusedDragsAndDrops_data() {
            return [
                {tag: "text only", hasUrls: false, actions: Qt.CopyAction},
                {tag: "move only", hasUrls: true, actions: Qt.MoveAction},
            ]
        }

        function test_refusedDragsAndDrops(data) {
            const pane = openReady(makePane(), {})
            const drag = {hasUrls: data.hasUrls, supportedActions: data.actions, accepted: true}
            pane.dragEntered(drag)
            verify(!drag.accepted)
            compare(child(pane, "conversationFilesDrop").token, "")
            const drop = {hasUrls: data.hasUrls, urls: data.hasUrls ? [harness.localFile("a.txt")] : [],
                          supportedActions: data.actions, accepted: true, accept: function () { fail("accepted") }}
            pane.filesDropped(drop)
            verify(!drop.accepted)
            verify(harness.settle())
            compare(harness.commands(), [])
        }

        function test_aDropOrDialogFromAnotherChatSendsNothing() {
            const pane = openReady(makePane(), {})
            const drag = {hasUrls: true, supportedActions: Qt.CopyAction, accepted: true}
            pane.dragEntered(drag)
            const dialog = {token: model.conversationToken(), selectedFile: harness.localFile("late.txt")}
            verify(harness.openChat("c2", "Bob", "400500600"))
            verify(harness.sendConversation(header("c2", {}), [], 0))
            pane.filesDropped({hasUrls: true, urls: [harness.localFile("dropped.txt")], supportedActions: Qt.CopyAction,
                               accept: function () {}})
            pane.attachmentChosen(dialog, "sendPhoto")
            verify(harness.settle())
            compare(harness.commands(), [])
            // The same dialog with the token of this chat does send.
            dialog.token = model.conversationToken()
            pane.attachmentChosen(dialog, "sendPhoto")
            verify(harness.settle())
            compare(harness.commands().length, 1)
            compare(harness.commands()[0][0], "sendPhoto")
        }

        function test_theAttachmentsMenuTakesAFreshTokenBeforeOpeningItsDialog_data() {
            return [
                {tag: "file", item: "attachAnyFile", dialog: "chooseFile", title: "attachFile"},
                {tag: "photo", item: "attachPhoto", dialog: "choosePhoto", title: "attachPhoto"},
            ]
        }

        function test_theAttachmentsMenuTakesAFreshTokenBeforeOpeningItsDialog(data) {
            const pane = openReady(makePane(), {})
            const dialog = child(pane, data.dialog)
            verify(harness.openChat("c2", "Bob", "400500600"))
            verify(harness.sendConversation(header("c2", {}), [], 0))
            const attach = child(pane, "attachFile")
            const menu = child(pane, "attachmentsMenu")
            mouseClick(attach)
            tryCompare(menu, "opened", true)
            // The menu stands above the button, its left edge on the button's.
            const corner = menu.parent.mapToItem(pane, menu.x, menu.y)
            const button = attach.mapToItem(pane, 0, 0)
            compare(corner.x, button.x)
            verify(corner.y + menu.height <= button.y + 1, corner.y + " + " + menu.height + " > " + button.y)
            child(pane, data.item).triggered()
            compare(dialog.token, model.conversationToken())
            compare(dialog.title, Strings[data.title])
            tryCompare(dialog, "visible", true)
            dialog.reject()
            tryCompare(dialog, "visible", false)
            verify(harness.settle())
            compare(harness.commands(), [])
        }

        function test_paste_data() {
            return [
                {tag: "image", fields: {}, image: true, photos: 1, text: "hi "},
                {tag: "image while editing", fields: {editing: true, context: "r1"}, image: true, photos: 0, text: "hi pasted"},
                {tag: "text", fields: {}, image: false, photos: 0, text: "hi pasted"},
            ]
        }

        function test_paste(data) {
            const pane = openReady(makePane(), Object.assign({draft: "hi "}, data.fields))
            if (data.image)
                harness.setClipboardImage(4, 3, "pasted")
            else
                harness.setClipboardText("pasted")
            const composer = child(pane, "composer")
            composer.forceActiveFocus()
            composer.cursorPosition = composer.length
            keySequence(StandardKey.Paste)
            compare(composer.text, data.text)
            verify(harness.settle())
            compare(harness.calls("conversationPhoto"), data.photos)
        }

        function test_theContextRow_data() {
            return [
                {tag: "reply", editing: false, prefix: "replyMessage"},
                {tag: "edit", editing: true, prefix: "editMessage"},
            ]
        }

        function test_theContextRow(data) {
            const pane = openReady(makePane(), {context: "r1", editing: data.editing, contextPreview: "<b>quoted</b>"})
            const row = child(pane, "composerContext")
            verify(row.visible)
            const label = child(pane, "composerContextText")
            compare(label.text, Strings[data.prefix] + ": <b>quoted</b>")
            compare(label.textFormat, Text.PlainText)
            mouseClick(child(pane, "discardContext"))
            verify(harness.settle())
            compare(harness.commands(), [["discard", "", ""]])
        }

        function test_heading_data() {
            return [
                {tag: "named, presence unknown", fields: {}, name: "Ann", status: "100 200 300", statusShown: true},
                {tag: "empty title", fields: {title: ""}, name: "100200300", status: "100 200 300", statusShown: true},
                {tag: "online", fields: {peerPresenceKnown: true, peerOnline: true}, name: "Ann", status: "online", statusShown: true},
                {tag: "offline", fields: {peerPresenceKnown: true, peerOnline: false}, name: "Ann", status: "offline", statusShown: true},
                {tag: "deleted", fields: {peerDeleted: true}, name: "deleted", status: "", statusShown: false},
                {tag: "markup", fields: {title: "<i>Ann</i>"}, name: "<i>Ann</i>", status: "100 200 300", statusShown: true},
            ]
        }

        function test_heading(data) {
            const pane = openReady(makePane(), data.fields)
            const name = child(pane, "conversationPeerName")
            const status = child(pane, "conversationPeerStatus")
            const avatar = child(pane, "conversationPeerAvatar")
            compare(name.text, data.name === "deleted" ? Strings.deletedAccount : data.name)
            compare(name.textFormat, Text.PlainText)
            compare(status.visible, data.statusShown)
            if (data.statusShown) {
                const expected = data.status === "online" ? Strings.peerOnline
                    : data.status === "offline" ? Strings.peerOffline : data.status
                compare(status.text, expected)
                colour(status.color, data.status === "online" ? Theme.accent : Theme.secondaryText, "status")
            }
            compare(avatar.title, data.fields.peerDeleted ? "" : name.text)
            compare(avatar.seed, "100200300")
            const card = child(pane, "conversationPeerHeader")
            verify(card.width <= 280)
        }

        function test_aLongNameKeepsTheCardWithinItsLimits() {
            const pane = openReady(makePane(), {title: "A very long name ".repeat(10)})
            const card = child(pane, "conversationPeerHeader")
            compare(card.width, 280)
            verify(child(pane, "conversationPeerName").truncated)
            pane.width = 200
            compare(card.width, 200 - 32)
        }

        function test_sendingNotice_data() {
            const cases = [{tag: "allowed", allowed: true, decision: 1, shown: false},
                           {tag: "waiting", allowed: undefined, decision: undefined, shown: true}]
            for (let decision = 2; decision <= 5; ++decision)
                cases.push({tag: "decision " + decision, allowed: false, decision: decision, shown: true})
            return cases
        }

        function test_sendingNotice(data) {
            const pane = makePane()
            verify(harness.openChat("c1", "Ann", "100200300"))
            const fields = header("c1", {})
            delete fields.allowed
            delete fields.decision
            if (data.allowed !== undefined)
                fields.allowed = data.allowed
            if (data.decision !== undefined)
                fields.decision = data.decision
            verify(harness.sendConversation(fields, [], 0))
            const notice = child(pane, "conversationDecision")
            compare(notice.visible, data.shown)
            if (data.shown) {
                compare(notice.text, Strings.conversationDecision(data.decision === undefined ? 0 : data.decision))
                verify(notice.text !== "")
            }
        }

        function test_keyNoticeAndLoadFailureAct() {
            const pane = openReady(makePane(), {keyNotice: true, failed: true})
            const key = child(pane, "conversationKeyNotice")
            const failure = child(pane, "conversationLoadFailure")
            verify(key.visible)
            verify(failure.visible)
            // In that order under the card, and the timeline begins below both.
            const timeline = child(pane, "timeline")
            tryVerify(() => key.mapToItem(pane, 0, 0).y < failure.mapToItem(pane, 0, 0).y)
            tryVerify(() => timeline.y >= failure.mapToItem(pane, 0, 0).y + failure.height)
            mouseClick(child(pane, "dismissKey"))
            mouseClick(child(pane, "retryConversation"))
            verify(harness.settle())
            compare(harness.commands(), [["dismissKey", "", ""], ["refresh", "", ""]])
        }

        function test_theCardOpensThePeerDialog() {
            const pane = openReady(makePane(), {})
            verify(!pane.modalOpen)
            mouseClick(child(pane, "conversationPeerAvatar"))
            tryCompare(pane, "modalOpen", true)
        }

        // A short conversation lies on the composer, and stays in view when the reply bar opens.
        function test_aShortConversationLiesAtTheBottomThroughTheReplyBar() {
            const pane = openReady(makePane(), {}, rows(3))
            const timeline = child(pane, "timeline")
            tryCompare(pane, "restoring", false)
            tryVerify(() => timeline.topMargin > 0 && timeline.atYEnd)
            const last = timeline.itemAtIndex(2)
            verify(last)
            const bottom = () => last.mapToItem(pane, 0, last.height).y
            tryVerify(() => Math.abs(bottom() + 10 - (timeline.y + timeline.height)) <= 1, 5000, "on the composer")
            verify(harness.sendConversation(header("c1", {context: "r1", contextPreview: "message 1"}), rows(3), 0))
            verify(child(pane, "composerContext").visible)
            tryVerify(() => timeline.atYEnd && Math.abs(bottom() + 10 - (timeline.y + timeline.height)) <= 1,
                      5000, "still on the composer")
        }

        function test_earlierMessagesButton() {
            const pane = openReady(makePane(), {hasEarlier: true}, rows(2))
            const button = child(pane, "loadEarlier")
            verify(button.visible)
            mouseClick(button)
            verify(harness.settle())
            compare(harness.commands(), [["earlier", "", ""]])
        }
    }
}
