// The timeline's place and read marking over a real model and the scripted worker: following the
// end, an anchor row that keeps its offset to the pixel across new views, a scroll request and a
// person who moves first, a chat left and opened again, an anchor that went away; which row one
// pass of read marking reports and when it reports none; the scroll-down button.
import QtQuick
import QtQuick.Window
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

    Component {
        id: windowComponent
        Window {
            width: 100
            height: 100
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        id: testCase
        name: "Timeline"
        when: windowShown

        property var model: null

        function child(item, name) {
            const found = findChild(item, name)
            verify(found, name)
            return found
        }

        function header(chatId, fields) {
            const map = {chatId: chatId, title: "Ann", peer: "100200300", ready: true, allowed: true,
                         decision: 1, busy: false, editing: false, context: "", draft: "", unread: 0}
            for (const key in fields)
                map[key] = fields[key]
            return map
        }

        // `count` settled rows "r0".."r<count-1>", oldest first, every third one outgoing; `fields`
        // maps an index to the roles it changes.
        function rows(count, fields) {
            const list = []
            for (let i = 0; i < count; ++i) {
                const row = {itemId: "r" + i, messageId: "m" + i, kind: 1, body: "message " + i,
                             outgoing: i % 3 === 0, messageState: Strings.messageStateSettled,
                             timestamp: "2026-12-18T10:00:00Z"}
                const changed = fields ? fields[i] : undefined
                for (const key in changed)
                    row[key] = changed[key]
                list.push(row)
            }
            return list
        }

        function makePane() {
            model = harness.freshModel()
            verify(model)
            const pane = createTemporaryObject(paneComponent, root, {model: model, width: 700, height: 520})
            verify(pane)
            return pane
        }

        // A pane on chat `chatId` showing `list`, with its first restore done.
        function openChat(pane, chatId, list, fields) {
            verify(harness.openChat(chatId, "Ann", "100200300"))
            verify(harness.sendConversation(header(chatId, fields), list, 0))
            tryCompare(child(pane, "timeline"), "count", list.length)
            tryCompare(pane, "restoring", false)
            return pane
        }

        // A new view of the open chat, and its restore done.
        function sendView(pane, chatId, list, fields) {
            verify(harness.sendConversation(header(chatId, fields), list, 0))
            tryCompare(child(pane, "timeline"), "count", list.length)
            tryCompare(pane, "restoring", false)
        }

        // The person drags the list down by `distance` px, as with the mouse, and lets it come to rest.
        function dragDown(pane, distance) {
            const timeline = child(pane, "timeline")
            const x = timeline.width / 2
            const y = timeline.height / 4
            mousePress(timeline, x, y)
            for (let step = 1; step <= 10; ++step)
                mouseMove(timeline, x, y + distance * step / 10, 20)
            // Held still before the release, so that the list stops where it was let go.
            mouseMove(timeline, x, y + distance, 300)
            mouseRelease(timeline, x, y + distance, Qt.LeftButton, Qt.NoModifier, 300)
            tryCompare(timeline, "moving", false)
        }

        // The anchor row's top edge in the timeline's own coordinates.
        function anchorTop(pane) {
            const timeline = child(pane, "timeline")
            const index = model.messages.indexOfKey(pane.anchorId)
            verify(index >= 0, "anchor " + pane.anchorId)
            const row = timeline.itemAtIndex(index)
            verify(row, "row of " + pane.anchorId)
            return row.y - timeline.contentY
        }

        function reads() {
            verify(harness.settle())
            return harness.commands().filter(call => call[0] === "read")
        }

        function activate() {
            root.Window.window.requestActivate()
            tryVerify(() => root.Window.active, 5000, "the test window active")
        }

        // ---- The place ----

        function test_atTheEndNewRowsStayInView() {
            const pane = openChat(makePane(), "c1", rows(60))
            const timeline = child(pane, "timeline")
            tryVerify(() => timeline.atYEnd)
            verify(pane.followBottom)
            sendView(pane, "c1", rows(64))
            tryVerify(() => timeline.atYEnd)
            const newest = timeline.itemAtIndex(63)
            verify(newest)
            verify(newest.y + newest.height <= timeline.contentY + timeline.height + 1)
            verify(!child(pane, "latestMessages").visible)
        }

        function test_anAnchorKeepsItsOffsetAcrossNewRows_data() {
            return [
                {tag: "newer rows below", distance: 900, count: 63, earlier: 0},
                {tag: "older rows above", distance: 300, count: 70, earlier: 10},
            ]
        }

        function test_anAnchorKeepsItsOffsetAcrossNewRows(data) {
            const pane = openChat(makePane(), "c1", rows(60))
            dragDown(pane, data.distance)
            verify(!pane.followBottom)
            verify(pane.anchorId !== "")
            const anchor = pane.anchorId
            const top = anchorTop(pane)
            compare(pane.anchorOffset, top)
            verify(top <= 1, "offset " + top)
            // Older rows arrive above the present ones (their ids come first), or newer below.
            const list = rows(data.count).map((row, i) => {
                if (i < data.earlier)
                    row.itemId = "e" + i
                else
                    row.itemId = "r" + (i - data.earlier)
                return row
            })
            sendView(pane, "c1", list, {unread: 3})
            compare(pane.anchorId, anchor)
            compare(anchorTop(pane), top)
            const button = child(pane, "latestMessages")
            verify(button.visible)
            compare(button.text, Strings.newMessages + " · 3")
        }

        function test_aScrollRequestGoesToTheEndUnlessThePersonMovesFirst_data() {
            return [
                {tag: "left alone", moves: false, end: true},
                {tag: "moved after the request", moves: true, end: false},
            ]
        }

        function test_aScrollRequestGoesToTheEndUnlessThePersonMovesFirst(data) {
            const pane = openChat(makePane(), "c1", rows(60))
            const timeline = child(pane, "timeline")
            dragDown(pane, 900)
            verify(harness.sendScroll())
            verify(pane.forceBottom)
            if (data.moves) {
                dragDown(pane, 100)
                verify(!pane.forceBottom)
            }
            const anchor = pane.anchorId
            const top = anchorTop(pane)
            sendView(pane, "c1", rows(61))
            verify(!pane.forceBottom)
            if (data.end) {
                tryVerify(() => timeline.atYEnd)
            } else {
                verify(!timeline.atYEnd)
                compare(pane.anchorId, anchor)
                compare(anchorTop(pane), top)
            }
        }

        function test_anotherChatAndBackRestoresTheSameOffset() {
            const pane = openChat(makePane(), "c1", rows(60))
            dragDown(pane, 700)
            const anchor = pane.anchorId
            const top = anchorTop(pane)
            verify(anchor !== "")
            openChat(pane, "c2", rows(5))
            compare(pane.mounted, "c2")
            verify(child(pane, "timeline").atYEnd)
            openChat(pane, "c1", rows(60))
            compare(pane.anchorId, anchor)
            compare(anchorTop(pane), top)
            verify(!pane.followBottom)
        }

        function test_aRemovedAnchorRestoresToTheBeginning() {
            const pane = openChat(makePane(), "c1", rows(60))
            const timeline = child(pane, "timeline")
            dragDown(pane, 900)
            const anchor = pane.anchorId
            verify(anchor !== "")
            const list = rows(60).filter(row => row.itemId !== anchor)
            sendView(pane, "c1", list)
            tryVerify(() => timeline.atYBeginning)
            compare(timeline.indexAt(1, timeline.contentY + timeline.headerItem.height + 1), 0)
        }

        function test_anEmptyConversationSavesFollowingTheEnd() {
            const pane = openChat(makePane(), "c1", [])
            pane.forceBottom = false
            pane.followBottom = false
            pane.savePosition()
            verify(pane.followBottom)
            compare(model.conversation.viewport.bottom, true)
        }

        function test_aRestoreForAChatThatWentAwayDoesNothing() {
            const pane = openChat(makePane(), "c1", rows(60))
            dragDown(pane, 700)
            pane.restorePosition()
            // Before the deferred run, another chat is mounted: the old run leaves it restoring.
            verify(harness.openChat("c2", "Bob", "400500600"))
            verify(pane.restoring)
            wait(50)
            verify(pane.restoring)
            verify(harness.sendConversation(header("c2", {}), rows(5), 0))
            tryCompare(pane, "restoring", false)
        }

        // ---- Read marking ----

        // One pass over a chat at its end: the walk passes over what is not a settled incoming
        // message with an id and stops at the first that is.
        function test_onePassReadsTheNewestSeenIncomingRow_data() {
            return [
                {tag: "newest incoming", fields: {}, expected: ["r59"]},
                {tag: "newest outgoing passed over", fields: {59: {outgoing: true}, 58: {outgoing: true}}, expected: ["r56"]},
                {tag: "pending passed over", fields: {59: {messageState: 1}}, expected: ["r58"]},
                {tag: "failed passed over", fields: {59: {messageState: Strings.messageStateFailed}}, expected: ["r58"]},
                {tag: "removed passed over", fields: {59: {messageState: 4}}, expected: ["r58"]},
                {tag: "no message id skipped", fields: {59: {messageId: ""}}, expected: ["r58"]},
                {tag: "none incoming", fields: null, expected: []},
            ]
        }

        function test_onePassReadsTheNewestSeenIncomingRow(data) {
            let list = rows(60, data.fields)
            if (data.fields === null)
                list = list.map(row => Object.assign(row, {outgoing: true}))
            const pane = openChat(makePane(), "c1", list)
            const timer = child(pane, "readTimer")
            timer.stop()
            activate()
            tryVerify(() => child(pane, "timeline").atYEnd)
            verify(reads().length === 0)
            pane.markVisible()
            compare(reads().map(call => call[1]), data.expected)
        }

        function test_nothingIsReadWhileThePersonCannotSeeIt_data() {
            return [
                {tag: "seen", cover: "none", read: true},
                {tag: "covered by the host", cover: "host", read: false},
                {tag: "message menu", cover: "menu", read: false},
                {tag: "delete question", cover: "confirm", read: false},
                {tag: "attachments menu", cover: "attachments", read: false},
                {tag: "restoring", cover: "restoring", read: false},
                {tag: "moving", cover: "moving", read: false},
                {tag: "another window active", cover: "window", read: false},
                {tag: "hidden", cover: "hidden", read: false},
            ]
        }

        function test_nothingIsReadWhileThePersonCannotSeeIt(data) {
            const pane = openChat(makePane(), "c1", rows(60))
            const timeline = child(pane, "timeline")
            child(pane, "readTimer").stop()
            activate()
            tryVerify(() => timeline.atYEnd)
            if (data.cover === "host") {
                pane.uncovered = false
            } else if (data.cover === "menu") {
                child(pane, "messageMenu").popup()
                tryCompare(child(pane, "messageMenu"), "visible", true)
            } else if (data.cover === "confirm") {
                child(pane, "messageConfirm").open()
                tryCompare(child(pane, "messageConfirm"), "visible", true)
            } else if (data.cover === "attachments") {
                child(pane, "attachmentsMenu").popup()
                tryCompare(child(pane, "attachmentsMenu"), "visible", true)
            } else if (data.cover === "restoring") {
                pane.restoring = true
            } else if (data.cover === "moving") {
                timeline.flick(0, 3000)
                verify(timeline.moving)
            } else if (data.cover === "window") {
                const other = windowComponent.createObject(null)
                other.show()
                other.requestActivate()
                tryVerify(() => !root.Window.active, 5000, "the test window inactive")
                pane.markVisible()
                other.destroy()
                compare(reads().length, 0)
                return
            } else if (data.cover === "hidden") {
                pane.visible = false
            }
            pane.markVisible()
            compare(reads().length, data.read ? 1 : 0)
        }

        // The newest incoming row scrolled just below the visible bottom: its bubble's top on the
        // bottom edge is not seen, one pixel higher it is.
        function test_aBubbleTopOnTheVisibleBottomIsNotSeen() {
            const pane = openChat(makePane(), "c1", rows(60))
            const timeline = child(pane, "timeline")
            child(pane, "readTimer").stop()
            activate()
            tryVerify(() => timeline.atYEnd)
            const row = timeline.itemAtIndex(59)
            verify(row, "row r59")
            verify(row.messageTop > 0)
            // Placed by hand, as after the person's own scrolling: the end is not followed.
            pane.followBottom = false
            timeline.contentY = row.y + row.messageTop - timeline.height
            pane.markVisible()
            compare(reads().length, 0)
            timeline.contentY += 1
            pane.markVisible()
            compare(reads().map(call => call[1]), ["r59"])
        }

        function test_theTimerReadsOncePerTickWhileTheRowIsInView() {
            const pane = openChat(makePane(), "c1", rows(60))
            const timer = child(pane, "readTimer")
            compare(timer.interval, 250)
            verify(timer.repeat)
            verify(timer.running)
            const ticks = createTemporaryObject(spyComponent, testCase, {target: timer, signalName: "triggered"})
            activate()
            tryVerify(() => reads().length >= 3, 5000, "three reads")
            timer.stop()
            const sent = reads()
            compare(sent.length, ticks.count)
            for (const call of sent)
                compare(call, ["read", "r59", ""])
        }

        function test_theTimerStopsWithoutAnOpenChat() {
            const pane = makePane()
            verify(!child(pane, "readTimer").running)
            openChat(pane, "c1", rows(3))
            verify(child(pane, "readTimer").running)
            pane.visible = false
            verify(!child(pane, "readTimer").running)
        }

        // ---- The scroll-down button ----

        function test_theScrollDownButton_data() {
            return [
                {tag: "nothing new", unread: 0, text: "↓"},
                {tag: "new messages", unread: 4, text: "New messages · 4"},
            ]
        }

        function test_theScrollDownButton(data) {
            const pane = openChat(makePane(), "c1", rows(60), {unread: data.unread})
            const timeline = child(pane, "timeline")
            const button = child(pane, "latestMessages")
            tryVerify(() => timeline.atYEnd)
            verify(!button.visible)
            dragDown(pane, 900)
            verify(button.visible)
            compare(button.text, data.text)
            const label = child(pane, "downLabel")
            compare(label.text, data.text)
            compare(label.textFormat, Text.PlainText)
            compare(label.font.pixelSize, 13)
            verify(Qt.colorEqual(label.color, Theme.ink))
            compare(button.implicitHeight, 30)
            compare(button.implicitWidth, Math.max(32, label.implicitWidth + 16))
            // 12 px inside the pane's right edge, 8 px above the composer.
            const corner = button.mapToItem(pane, button.width, button.height)
            const editor = child(pane, "editor")
            compare(corner.x, pane.width - 12)
            compare(corner.y, editor.y - 8)
            mouseClick(button)
            tryVerify(() => timeline.atYEnd)
            verify(pane.followBottom)
            verify(!pane.forceBottom)
            tryCompare(button, "visible", false)
        }

        function test_theScrollDownButtonNeedsRows() {
            const pane = openChat(makePane(), "c1", [])
            verify(!child(pane, "latestMessages").visible)
        }
    }
}
