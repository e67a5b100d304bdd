// Message rows of the conversation pane over a real model and the scripted worker: the pure layout
// sizes, gaps and day labels, photo frames (probed by pixels), file cards, quotes and the time line,
// clicks on a bubble, and the message menu with its delete question.
import QtQuick
import QtTest
import Halvo
import "../../qt/qml/Halvo/MessageLayout.js" as MessageLayout

Item {
    id: root
    width: 800
    height: 1000

    Component {
        id: paneComponent
        ConversationPane {}
    }

    TestCase {
        id: testCase
        name: "MessageRows"
        when: windowShown

        property var model: null
        readonly property string t0: "2026-12-18T10:00:00Z"

        function child(item, name) {
            const found = findChild(item, name)
            verify(found, name)
            return found
        }

        function at(time, ms) {
            return new Date(Date.parse(time) + ms).toISOString()
        }

        // A full row with every role at a neutral value, changed by `fields`.
        function message(id, fields) {
            const map = {itemId: id, messageId: "m-" + id, kind: Peer.Preview.Text, body: "hello", outgoing: false,
                         messageState: 5, timestamp: t0, edited: false, retryPending: false, fileName: "",
                         attachment: false, fileBytes: 0, fileReady: false, fileFailed: false,
                         fileRetryPending: false, canRequestFile: false, canCancel: false, thumbnail: "",
                         photo: "", photoAspect: 0, replyId: "", replyText: "", replyDeleted: false,
                         canReply: true, canEdit: false, canHide: true, canRevoke: false, canReport: false}
            for (const key in fields)
                map[key] = fields[key]
            return map
        }

        function openPane(rows, fields) {
            model = harness.freshModel()
            verify(model)
            const pane = createTemporaryObject(paneComponent, root, {model: model, width: 800, height: 1000})
            verify(pane)
            verify(harness.openChat("c1", "Ann", "100200300"))
            const head = {chatId: "c1", title: "Ann", peer: "100200300", ready: true, allowed: true,
                          decision: 1, busy: false, editing: false, context: "", draft: ""}
            for (const key in fields)
                head[key] = fields[key]
            verify(harness.sendConversation(head, rows, 0))
            const timeline = child(pane, "timeline")
            tryCompare(timeline, "count", rows.length)
            tryCompare(pane, "restoring", false)
            timeline.forceLayout()
            return pane
        }

        function rowAt(pane, index) {
            const timeline = child(pane, "timeline")
            timeline.positionViewAtIndex(index, ListView.Contain)
            const row = timeline.itemAtIndex(index)
            verify(row, "row " + index)
            return row
        }

        function commands() {
            return harness.commands()
        }

        function test_layoutHelpers_data() {
            return [
                {tag: "limit 800", value: MessageLayout.limit(800), expected: 460},
                {tag: "limit 400", value: MessageLayout.limit(400), expected: 312},
                {tag: "limit 300", value: MessageLayout.limit(300), expected: 234},
                {tag: "bare photo side 800", value: MessageLayout.bubbleWidth(800, true, true, 0, -1), expected: 320},
                {tag: "text 50 + time 30",
                 value: MessageLayout.bubbleWidth(800, false, false, MessageLayout.natural(false, 50, 30, 0, 0), -1), expected: 116},
                {tag: "file card 150/40/30",
                 value: MessageLayout.bubbleWidth(800, false, false, MessageLayout.natural(true, 0, 30, 150, 40), -1), expected: 220},
                {tag: "quoted picture keeps the photo side",
                 value: MessageLayout.bubbleWidth(800, false, true, 40, 20), expected: 320},
                {tag: "long quote widens to the limit",
                 value: MessageLayout.bubbleWidth(800, false, false, 40, 900), expected: 460},
                {tag: "grouped at 300000 ms", value: MessageLayout.gap(false, true, true, t0, at(t0, 300000)), expected: 3},
                {tag: "grouped in either order", value: MessageLayout.gap(false, true, true, at(t0, 300000), t0), expected: 3},
                {tag: "apart at 300001 ms", value: MessageLayout.gap(false, true, true, t0, at(t0, 300001)), expected: 10},
                {tag: "other side", value: MessageLayout.gap(false, false, true, t0, t0), expected: 10},
                {tag: "new day", value: MessageLayout.gap(true, true, true, t0, t0), expected: 10},
                {tag: "unreadable time", value: MessageLayout.gap(false, true, true, "soon", t0), expected: 10},
                {tag: "aspect 0.5 held to 0.75", value: MessageLayout.photoHeight(320, MessageLayout.aspect(0.5, 0, 0)), expected: 360},
                {tag: "aspect 4 held to 3", value: MessageLayout.photoHeight(320, MessageLayout.aspect(4, 0, 0)), expected: 107},
                {tag: "aspect from the loaded size", value: MessageLayout.aspect(0, 1000, 500), expected: 2},
                {tag: "no size yet", value: MessageLayout.aspect(0, 0, 0), expected: 0.75},
                {tag: "tall picture cropped from row 196", value: Math.round(MessageLayout.crop(296, 360, 500, 1000).y), expected: 196},
                {tag: "wide picture drawn whole", value: MessageLayout.crop(296, 148, 1000, 500).width, expected: 1000},
            ]
        }

        function test_layoutHelpers(data) {
            compare(data.value, data.expected)
        }

        function test_gapsAndDayLabels() {
            const nextDay = "2026-12-19T10:00:00Z"
            const pane = openPane([
                message("a", {}),
                message("b", {timestamp: at(t0, 300000)}),
                message("c", {timestamp: at(t0, 600001)}),
                message("d", {timestamp: at(t0, 600001), outgoing: true}),
                message("e", {timestamp: nextDay, outgoing: true}),
            ])
            const expected = [{top: 42, label: true}, {top: 3, label: false}, {top: 10, label: false},
                              {top: 10, label: false}, {top: 42, label: true}]
            for (let i = 0; i < expected.length; ++i) {
                const row = rowAt(pane, i)
                compare(row.messageTop, expected[i].top, "messageTop of row " + i)
                compare(child(row, "dayLabel").visible, expected[i].label, "day label of row " + i)
                compare(row.height, row.messageTop + child(row, "bubble").height)
            }
            compare(rowAt(pane, 4).day, Strings.messageDay(nextDay))
        }

        function test_textBubbles() {
            const pane = openPane([
                message("a", {body: "Hi"}),
                message("b", {body: "Hi", outgoing: true}),
                message("c", {body: "word ".repeat(200)}),
                message("d", {body: "שלום עולם", outgoing: true}),
                message("e", {body: "Hi", outgoing: true, messageState: Strings.messageStateFailed}),
            ])
            // One line: the time shares it, 1 px lower, and adds no height.
            const single = rowAt(pane, 0)
            const text = child(single, "messageText")
            const time = child(single, "metadata")
            const bubble = child(single, "bubble")
            compare(bubble.height, text.height + 17)
            compare(time.y + time.height, text.y + text.height + 1)
            compare(bubble.x, 16)
            verify(Qt.colorEqual(bubble.color, Theme.messageIncoming))
            const mine = child(rowAt(pane, 1), "bubble")
            compare(mine.x + mine.width, 800 - 16)
            verify(Qt.colorEqual(mine.color, Theme.messageOutgoing))
            // A long text wraps at the limit.
            const wrapped = rowAt(pane, 2)
            compare(child(wrapped, "bubble").width, 460)
            verify(child(wrapped, "messageText").lineCount > 1)
            // Right to left: the time stands below the text.
            const rtl = rowAt(pane, 3)
            const rtlText = child(rtl, "messageText")
            compare(child(rtl, "metadata").y, rtlText.y + rtlText.height + 2)
            // Failed: danger colours and the not-sent mark.
            const failed = rowAt(pane, 4)
            verify(Qt.colorEqual(child(failed, "bubble").color, Theme.dangerLight))
            verify(Qt.colorEqual(child(failed, "metadata").color, Theme.danger))
            compare(child(failed, "metadata").text, Strings.messageTime(t0, false, Strings.messageStateFailed, true, false))
        }

        function test_quotes_data() {
            return [
                {tag: "text", fields: {replyText: "earlier words"}, quote: "earlier words"},
                {tag: "deleted", fields: {replyText: "earlier words", replyDeleted: true}, quote: Strings.messageDeleted},
                {tag: "outside the view", fields: {}, quote: Strings.replyUnavailable},
            ]
        }

        function test_quotes(data) {
            const fields = {replyId: "q"}
            for (const key in data.fields)
                fields[key] = data.fields[key]
            const row = rowAt(openPane([message("a", fields)]), 0)
            const quote = child(row, "quote")
            compare(quote.text, data.quote)
            const block = child(row, "replyBlock")
            verify(block.visible)
            compare(child(row, "messageText").y, block.height + 6)
        }

        function test_fileCards() {
            const pane = openPane([
                message("a", {attachment: true, kind: Peer.Preview.File, fileName: "report.pdf", fileBytes: 2048}),
                message("b", {attachment: true, kind: Peer.Preview.File, fileName: "", fileBytes: 10, fileFailed: true}),
                message("c", {attachment: true, kind: Peer.Preview.File, fileName: "gone.pdf", messageState: Strings.messageStateRemoved,
                              photo: "image://chat/bands/40/40"}),
            ])
            const card = rowAt(pane, 0)
            verify(child(card, "fileCard").visible)
            verify(!child(card, "messageText").visible)
            compare(child(card, "fileTitle").text, "report.pdf")
            compare(child(card, "fileMeta").text, Strings.fileSize(2048))
            const meta = child(card, "metadata")
            const box = child(card, "fileCard")
            compare(meta.y + meta.height, box.y + box.height)
            const failed = rowAt(pane, 1)
            compare(child(failed, "fileTitle").text, Strings.attachmentLater)
            compare(child(failed, "fileMeta").text, Strings.fileSize(10) + " · " + Strings.fileProblem)
            verify(Qt.colorEqual(child(failed, "fileMeta").color, Theme.danger))
            // A removed message shows only the deleted text, neither card nor picture.
            const removed = rowAt(pane, 2)
            verify(!removed.picture)
            verify(!child(removed, "fileCard").visible)
            verify(!child(removed, "photoFrame").visible)
            compare(child(removed, "messageText").text, Strings.messageDeleted)
        }

        function test_photoFailures() {
            const pane = openPane([
                message("a", {attachment: true, kind: Peer.Preview.Photo, fileName: "a.png", photo: "image://chat/missing",
                              thumbnail: "image://chat/gone"}),
                message("b", {attachment: true, kind: Peer.Preview.Photo, fileName: "b.png", photo: "image://chat/missing",
                              thumbnail: "image://chat/bands/50/100"}),
            ])
            const lost = rowAt(pane, 0)
            tryVerify(() => child(lost, "fileCard").visible, 5000, "a photo with no picture becomes a card")
            verify(!child(lost, "photoFrame").visible)
            const kept = rowAt(pane, 1)
            tryCompare(child(kept, "photoThumbnail"), "status", Image.Ready)
            tryCompare(child(kept, "photoFile"), "status", Image.Error)
            verify(kept.picture)
            compare(kept.shown, child(kept, "photoThumbnail"))
            verify(!child(kept, "fileCard").visible)
        }

        // A 500×1000 picture quoted in a 296 px frame is 360 high and shows rows 196..804: a thin
        // red edge at the top, green through the middle and a thin blue edge at the bottom.
        function test_tallPhotoIsCroppedToItsMiddle() {
            const pane = openPane([message("a", {attachment: true, kind: Peer.Preview.Photo, replyId: "q", replyText: "x",
                                                 photo: "image://chat/bands/500/1000"})])
            const row = rowAt(pane, 0)
            const frame = child(row, "photoFrame")
            compare(frame.width, 296)
            compare(frame.height, 360)
            tryCompare(child(row, "photoFile"), "status", Image.Ready)
            // The window's pixels: a canvas grabbed alone comes out blank.
            function probe(y) {
                const corner = frame.mapToItem(root, 0, 0)
                return grabImage(root).pixel(Math.round(corner.x) + 148, Math.round(corner.y) + y)
            }
            tryVerify(() => Qt.colorEqual(probe(180), "#00ff00"), 5000, "the frame is painted")
            verify(probe(1).r > 0.8 && probe(1).g < 0.3, "top edge " + probe(1))
            verify(probe(8).g > 0.8 && probe(8).r < 0.3, "below the top edge " + probe(8))
            verify(probe(352).g > 0.8, "above the bottom edge " + probe(352))
            verify(probe(358).b > 0.8 && probe(358).g < 0.3, "bottom edge " + probe(358))
        }

        function test_barePhoto() {
            const pane = openPane([message("a", {attachment: true, kind: Peer.Preview.Photo, outgoing: true, photoAspect: 0.5,
                                                 photo: "image://chat/bands/100/200", messageState: Strings.messageStateFailed})])
            const row = rowAt(pane, 0)
            const bubble = child(row, "bubble")
            verify(row.bare)
            compare(bubble.width, 320)
            compare(bubble.x, 800 - 320 - 16)
            compare(bubble.height, 360)
            compare(bubble.color, Qt.rgba(0, 0, 0, 0))
            verify(child(row, "photoTimeChip").visible)
            compare(child(row, "photoTime").text, Strings.messageTime(t0, false, Strings.messageStateFailed, true, false))
            verify(!child(row, "messageContents").visible)
        }

        function test_leftClicks_data() {
            return [
                {tag: "text", fields: {}, dialog: false, sent: []},
                {tag: "ready file", fields: {attachment: true, kind: Peer.Preview.File, fileName: "f", fileReady: true}, dialog: true, sent: []},
                {tag: "file to download", fields: {attachment: true, kind: Peer.Preview.File, fileName: "f", canRequestFile: true},
                 dialog: false, sent: [["requestFile", "a", ""]]},
                {tag: "file not here", fields: {attachment: true, kind: Peer.Preview.File, fileName: "f"}, dialog: false, sent: []},
                {tag: "removed file", fields: {attachment: true, kind: Peer.Preview.File, fileName: "f", fileReady: true,
                                               canRequestFile: true, messageState: Strings.messageStateRemoved}, dialog: false, sent: []},
            ]
        }

        function test_leftClicks(data) {
            const pane = openPane([message("a", data.fields)])
            const bubble = child(rowAt(pane, 0), "bubble")
            const dialog = child(pane, "saveFile")
            mouseClick(bubble, 10, 10, Qt.LeftButton)
            compare(pane.selected.itemId, "a")
            compare(pane.selected.messageId, "m-a")
            verify(harness.settle())
            compare(commands(), data.sent)
            compare(dialog.visible, data.dialog)
            if (data.dialog) {
                verify(dialog.openAfter)
                compare(dialog.itemId, "a")
                compare(dialog.title, Strings.saveAndOpenFile)
                compare(dialog.token, model.conversationToken())
                dialog.reject()
                tryCompare(dialog, "visible", false)
            }
        }

        function test_rightClickOpensTheMenuAtThePointer() {
            const pane = openPane([message("a", {})])
            const bubble = child(rowAt(pane, 0), "bubble")
            const menu = child(pane, "messageMenu")
            mouseClick(bubble, 20, 12, Qt.RightButton)
            tryCompare(menu, "opened", true)
            compare(pane.selected.itemId, "a")
            const corner = menu.parent.mapToItem(bubble, menu.x, menu.y)
            compare(Math.round(corner.x), 20)
            // Moved up only as far as the window needs.
            verify(Math.round(corner.y) <= 12, corner.y)
            menu.close()
        }

        function test_tooltipAfterAHover() {
            const pane = openPane([message("a", {})])
            const pointer = child(rowAt(pane, 0), "bubblePointer")
            mouseMove(pointer, 10, 10)
            tryVerify(() => findChild(pointer, "messageTime"), 5000, "the hover creates the tooltip")
            const tip = findChild(pointer, "messageTime")
            compare(tip.parent, pointer)
            compare(tip.delay, 800)
            // A generous wait: on a loaded two-core machine the 800 ms timer and the frame after it
            // were seen to take over 5 s.
            tryCompare(tip, "opened", true, 20000)
            compare(tip.text, new Date(t0).toLocaleString(Qt.locale(), Locale.ShortFormat))
            mouseMove(root, 400, 5)
            tryCompare(tip, "visible", false)
        }

        // Offered (o) and enabled (e) items for the row clicked; "-" is hidden.
        function test_menu_data() {
            return [
                {tag: "outgoing text waiting", fields: {outgoing: true, messageState: Strings.messageStatePending},
                 items: {menuRetry: "e", menuEdit: "o", menuRevoke: "o", menuReport: "-", menuCopy: "e",
                         menuSaveFile: "-", menuDownload: "-", menuCancelTransfer: "-"}, retry: "retryDelivery"},
                {tag: "outgoing text failed", fields: {outgoing: true, messageState: Strings.messageStateFailed},
                 items: {menuRetry: "o"}},
                {tag: "incoming file not here", fields: {attachment: true, kind: Peer.Preview.File, canRequestFile: true, canReport: true},
                 items: {menuSaveAndOpen: "o", menuSaveFile: "o", menuDownload: "e", menuCopy: "o", menuReport: "e"}},
                {tag: "outgoing file", fields: {attachment: true, kind: Peer.Preview.File, outgoing: true, fileReady: true, canCancel: true},
                 items: {menuSaveAndOpen: "e", menuSaveFile: "e", menuDownload: "-", menuCancelTransfer: "e"}},
                {tag: "failed file to retry", fields: {attachment: true, kind: Peer.Preview.File, fileRetryPending: true},
                 items: {menuRetry: "e"}, retry: "requestFile"},
                {tag: "busy chat", fields: {canEdit: true, canHide: true, canRevoke: true}, chat: {busy: true},
                 items: {menuEdit: "o", menuHide: "o", menuRevoke: "o", menuReply: "e", menuCopy: "e"}},
                {tag: "nothing allowed", fields: {canReply: false, canEdit: false, canRevoke: false, canReport: false},
                 items: {menuReply: "o", menuEdit: "o", menuRevoke: "o", menuReport: "-"}},
            ]
        }

        function test_menu(data) {
            const pane = openPane([message("a", data.fields)], data.chat ? data.chat : {})
            mouseClick(child(rowAt(pane, 0), "bubble"), 10, 10, Qt.RightButton)
            tryCompare(child(pane, "messageMenu"), "opened", true)
            for (const name in data.items) {
                const item = child(pane, name)
                const state = data.items[name]
                compare(item.visible, state !== "-", name + " shown")
                if (state !== "-")
                    compare(item.enabled, state === "e", name + " enabled")
            }
            if (data.retry) {
                child(pane, "menuRetry").triggered()
                verify(harness.settle())
                compare(commands(), [[data.retry, "a", ""]])
            }
            child(pane, "messageMenu").close()
        }

        function test_copyAndReport() {
            const pane = openPane([message("a", {body: "copy me", canReport: true})])
            mouseClick(child(rowAt(pane, 0), "bubble"), 10, 10, Qt.RightButton)
            child(pane, "menuCopy").triggered()
            compare(harness.clipboardText(), "copy me")
            child(pane, "menuReport").triggered()
            const report = child(pane, "messageReport")
            tryCompare(report, "opened", true)
            report.close()
        }

        function test_deleteAsksAndKeepsTheClickedItem_data() {
            return [
                {tag: "hide", item: "menuHide", verb: "hide", title: Strings.hideMessage, body: Strings.hideConfirm},
                {tag: "revoke", item: "menuRevoke", verb: "revoke", title: Strings.revokeMessage, body: Strings.revokeConfirm},
            ]
        }

        function test_deleteAsksAndKeepsTheClickedItem(data) {
            const pane = openPane([message("a", {canRevoke: true}), message("b", {canRevoke: true})])
            const confirm = child(pane, "messageConfirm")
            mouseClick(child(rowAt(pane, 1), "bubble"), 10, 10, Qt.RightButton)
            child(pane, data.item).triggered()
            tryCompare(confirm, "opened", true)
            compare(confirm.title, data.title)
            compare(confirm.body, data.body)
            verify(harness.settle())
            compare(commands(), [])
            // The rows change under the question; the answer still names the clicked message.
            verify(harness.sendConversation({chatId: "c1", title: "Ann", peer: "100200300", ready: true,
                                             allowed: true, decision: 1}, [message("c", {})], 0))
            confirm.confirmed()
            verify(harness.settle())
            compare(commands(), [[data.verb, "b", ""]])
        }

        function test_escapeAnswersTheQuestionWithNothing() {
            const pane = openPane([message("a", {})])
            const confirm = child(pane, "messageConfirm")
            mouseClick(child(rowAt(pane, 0), "bubble"), 10, 10, Qt.RightButton)
            child(pane, "menuHide").triggered()
            tryCompare(confirm, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(confirm, "visible", false)
            verify(harness.settle())
            compare(commands(), [])
        }

        // The row fails and loses its reply while the menu is open: the menu stays, offering what
        // the click saw, and its choice names the clicked message.
        function test_theMenuKeepsTheConditionsOfTheClick() {
            const pane = openPane([message("a", {}), message("b", {})])
            const menu = child(pane, "messageMenu")
            mouseClick(child(rowAt(pane, 0), "bubble"), 10, 10, Qt.RightButton)
            tryCompare(menu, "opened", true)
            verify(harness.sendConversation({chatId: "c1", title: "Ann", peer: "100200300", ready: true,
                                             allowed: true, decision: 1},
                                            [message("a", {canReply: false, messageState: Strings.messageStateFailed}),
                                             message("b", {})], 0))
            compare(rowAt(pane, 0).messageState, Strings.messageStateFailed)
            verify(menu.opened)
            verify(child(pane, "menuReply").enabled)
            child(pane, "menuReply").triggered()
            verify(harness.settle())
            compare(commands(), [["reply", "a", ""]])
        }

        // Each arriving row resets the list and rebuilds every bubble: the menu, opened on "a", stays
        // open there through two arrivals and the loss of another row, and closes once "a" goes.
        function test_theMenuStaysWhileRowsArriveAndGoesWithItsMessage() {
            const head = {chatId: "c1", title: "Ann", peer: "100200300", ready: true, allowed: true, decision: 1}
            const pane = openPane([message("a", {}), message("b", {})])
            const menu = child(pane, "messageMenu")
            mouseClick(child(rowAt(pane, 0), "bubble"), 20, 12, Qt.RightButton)
            tryCompare(menu, "opened", true)
            const where = menu.parent.mapToItem(pane, menu.x, menu.y)
            const arrivals = [[message("a", {}), message("b", {}), message("c", {})],
                              [message("a", {}), message("b", {}), message("c", {}), message("d", {})],
                              [message("a", {}), message("c", {}), message("d", {})]]
            for (const rows of arrivals) {
                verify(harness.sendConversation(head, rows, 0))
                tryCompare(child(pane, "timeline"), "count", rows.length)
                wait(0)
                verify(menu.opened, "open after " + rows.length + " rows")
                const now = menu.parent.mapToItem(pane, menu.x, menu.y)
                compare(Math.round(now.x), Math.round(where.x))
                compare(Math.round(now.y), Math.round(where.y))
            }
            compare(pane.selected.itemId, "a")
            verify(harness.sendConversation(head, [message("c", {}), message("d", {})], 0))
            tryCompare(menu, "visible", false)
            verify(harness.settle())
            compare(commands(), [])
        }
    }
}
