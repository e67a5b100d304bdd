// The chat list over a real model: notices by list state, rows (badge, preview, presence, deleted
// account, removal, open chat), the row menu and the search filter.
import QtQuick
import QtTest
import Halvo

Item {
    id: root
    width: 360
    height: 640

    Component {
        id: tabComponent
        ChatsTab {}
    }

    TestCase {
        id: testCase
        name: "ChatsTab"
        when: windowShown

        property var model: null

        function makeTab(properties) {
            model = home.freshModel()
            verify(model)
            const tab = createTemporaryObject(tabComponent, root,
                                              Object.assign({model: model, width: 300, height: 600}, properties || {}))
            verify(tab)
            return tab
        }

        function chat(id, fields) {
            return Object.assign({conversationId: id, title: "Person " + id, userNumber: "555" + id,
                                  preview: Peer.Preview.Text, previewText: "hello", activity: 0, unread: 0},
                                 fields || {})
        }

        function list(tab) {
            const found = findChild(tab, "chatsList")
            verify(found)
            return found
        }

        // The delegate of the shown row at `index`, once the view has made it.
        function rowAt(tab, index) {
            let row = null
            tryVerify(() => (row = list(tab).itemAtIndex(index)) !== null, 5000, "row " + index)
            return row
        }

        function part(row, name) {
            const found = findChild(row, name)
            verify(found, name)
            return found
        }

        function test_noticeByKindAndTotal_data() {
            const rows = [chat("1"), chat("2")]
            return [
                {tag: "loading with rows held", kind: Peer.ListKind.Loading, rows: rows, filter: "",
                 loading: true, title: Strings.chatsLoading, body: "", action: ""},
                {tag: "not cached", kind: Peer.ListKind.NotCached, rows: rows, filter: "",
                 loading: false, title: Strings.chatsNotCachedTitle, body: Strings.chatsNotCachedBody, action: ""},
                {tag: "failed", kind: Peer.ListKind.Failed, rows: rows, filter: "", message: 1,
                 loading: false, title: Strings.chatsFailedTitle, body: "Couldn't load the chat list.",
                 action: Strings.tryAgain},
                {tag: "ready, none", kind: Peer.ListKind.Ready, rows: [], filter: "",
                 loading: false, title: Strings.chatsEmptyTitle, body: Strings.chatsEmptyBody, action: ""},
                {tag: "ready, all filtered", kind: Peer.ListKind.Ready, rows: rows, filter: "zzz",
                 loading: false, title: Strings.nothingFound, body: "", action: ""},
            ]
        }

        function test_noticeByKindAndTotal(data) {
            const tab = makeTab()
            // Rows sent with every kind: the list must not show them unless it is Ready.
            verify(home.sendChats(data.kind, data.rows, data.message || 0))
            compare(model.chats.total, data.rows.length)
            if (data.filter.length > 0)
                findChild(tab, "chatsSearch").text = data.filter
            compare(list(tab).count, 0)
            const notice = findChild(tab, "chatsNotice")
            verify(notice.visible)
            compare(notice.loading, data.loading)
            compare(findChild(notice, "noticeBusy").visible, data.loading)
            compare(notice.title, data.title)
            compare(notice.body, data.body)
            compare(notice.action, data.action)
            const action = findChild(notice, "noticeAction")
            compare(action.visible, data.action.length > 0)
            if (action.visible) {
                const before = home.calls("refreshPeers")
                mouseClick(action)
                tryVerify(() => home.calls("refreshPeers") === before + 1)
            }
        }

        function test_heldRowsStayHiddenUntilReady() {
            const tab = makeTab()
            verify(home.sendChats(Peer.ListKind.Ready, [chat("1"), chat("2")]))
            compare(list(tab).count, 2)
            verify(!findChild(tab, "chatsNotice").visible)
            verify(home.sendChats(Peer.ListKind.Loading, []))
            compare(list(tab).count, 0)
            verify(findChild(tab, "chatsNotice").visible)
        }

        function test_unreadBadge_data() {
            return [
                {tag: "0", unread: 0, badge: false, text: "", weight: Font.Medium},
                {tag: "1", unread: 1, badge: true, text: "1", weight: Font.DemiBold},
                {tag: "999", unread: 999, badge: true, text: "999", weight: Font.DemiBold},
                {tag: "1000", unread: 1000, badge: true, text: "999+", weight: Font.DemiBold},
            ]
        }

        function test_unreadBadge(data) {
            const tab = makeTab()
            verify(home.sendChats(Peer.ListKind.Ready, [chat("1", {unread: data.unread})]))
            const row = rowAt(tab, 0)
            const badge = part(row, "unreadBadge")
            compare(badge.visible, data.badge)
            compare(part(row, "rowName").font.weight, data.weight)
            if (data.badge) {
                compare(part(row, "unreadCount").text, data.text)
                compare(badge.height, 20)
                const expected = Math.max(20, part(row, "unreadCount").implicitWidth + 12)
                compare(badge.width, expected)
            }
        }

        function test_previewLine() {
            const tab = makeTab()
            verify(home.sendChats(Peer.ListKind.Ready, [
                chat("1", {previewText: "two\n\nwords  \t here", activity: Date.now()}),
                chat("2", {preview: Peer.Preview.Photo, previewText: "ignored"}),
                chat("3", {preview: Peer.Preview.File}),
                chat("4", {preview: Peer.Preview.NoPreview, previewText: "ignored"}),
            ]))
            compare(part(rowAt(tab, 0), "rowPreview").text, "two words here")
            verify(part(rowAt(tab, 0), "rowTime").text.length > 0)
            compare(part(rowAt(tab, 1), "rowPreview").text, Strings.previewPhoto)
            compare(part(rowAt(tab, 2), "rowPreview").text, Strings.previewFile)
            compare(part(rowAt(tab, 2), "rowTime").text, "", "no activity, no time")
            const none = rowAt(tab, 3)
            verify(!part(none, "rowPreview").visible)
            const name = part(none, "rowName")
            fuzzyCompare(name.mapToItem(none, 0, 0).y + name.height / 2, none.height / 2, 1, "the name alone is centred")
        }

        // The same rows in place (no reset): each view's online flag moves the dot.
        function test_presenceDotFollowsEachView() {
            const tab = makeTab()
            for (const online of [false, true, false]) {
                verify(home.sendChats(Peer.ListKind.Ready, [chat("1", {online: online})]))
                tryCompare(part(rowAt(tab, 0), "avatarPresence"), "visible", online, 5000, "online " + online)
            }
        }

        function test_deletedAccount() {
            const tab = makeTab()
            const picture = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="
            verify(home.sendChats(Peer.ListKind.Ready, [
                chat("1", {title: "", deleted: true, online: true, avatarSource: picture})]))
            const row = rowAt(tab, 0)
            compare(part(row, "rowName").text, Strings.deletedAccount)
            const avatar = part(row, "rowPicture")
            compare(avatar.title, Strings.deletedAccount)
            compare(avatar.seed, "5551")
            compare(avatar.imageSource, "")
            verify(!part(avatar, "avatarPresence").visible)
            verify(part(avatar, "avatarInitials").visible)

            let opened = null
            tab.opened.connect((id, title, number) => { opened = [id, title, number] })
            mouseClick(row)
            compare(opened, ["1", Strings.deletedAccount, "5551"])
        }

        function test_removingRowIsFadedAndIgnoresClicks() {
            const tab = makeTab()
            verify(home.sendChats(Peer.ListKind.Ready, [chat("1", {removing: true}), chat("2")]))
            const removing = rowAt(tab, 0)
            compare(removing.opacity, 0.4)
            compare(rowAt(tab, 1).opacity, 1)
            verify(!part(removing, "rowPointer").enabled)
            let opened = 0
            tab.opened.connect(() => { ++opened })
            mouseClick(removing)
            mouseClick(removing, 20, 20, Qt.RightButton)
            compare(opened, 0)
            // No menu was made for the row.
            compare(findChild(removing, "chatActions"), null)
            mouseMove(removing, 30, 30)
            verify(Qt.colorEqual(part(removing, "rowBackground").color, "transparent"))
        }

        function test_deleteAsksTheModelAtOnceUnlessBusy() {
            const tab = makeTab()
            verify(home.sendChats(Peer.ListKind.Ready, [chat("1"), chat("2")]))

            function openMenu(row) {
                mouseClick(row, 40, 30, Qt.RightButton)
                let menu = null
                tryVerify(() => (menu = findChild(row, "chatActions")) !== null && menu.opened)
                compare(menu.x, 40)
                return menu
            }

            // While busy the item is dimmed and a click on it does nothing.
            verify(home.sendPeerBusy(true))
            const first = openMenu(rowAt(tab, 0))
            const dimmed = first.itemAt(0)
            compare(dimmed.text, Strings.chatDelete)
            verify(dimmed.danger)
            verify(!dimmed.enabled)
            mouseClick(dimmed)
            first.close()
            tryCompare(first, "visible", false)

            verify(home.sendPeerBusy(false))
            const second = openMenu(rowAt(tab, 1))
            verify(second.itemAt(0).enabled)
            mouseClick(second.itemAt(0))
            // Calls arrive in order: a call from the dimmed item would come first.
            tryVerify(() => home.calls("deleteChat") >= 1)
            compare(home.calls("deleteChat"), 1)
            compare(home.lastArguments("deleteChat")[0], "2")
        }

        function test_openChatIsMarkedAndClicksRaiseOpened() {
            const tab = makeTab({openConversation: "2"})
            verify(home.sendChats(Peer.ListKind.Ready, [chat("1"), chat("2", {title: "Bora"})]))
            const plain = rowAt(tab, 0)
            const open = rowAt(tab, 1)
            verify(Qt.colorEqual(part(open, "rowBackground").color, Theme.selected))
            verify(Qt.colorEqual(part(plain, "rowBackground").color, "transparent"))
            mouseMove(open, 30, 30)
            verify(Qt.colorEqual(part(open, "rowBackground").color, Theme.selected))
            mouseMove(plain, 30, 30)
            tryVerify(() => Qt.colorEqual(part(plain, "rowBackground").color, Theme.hover))

            let opened = null
            tab.opened.connect((id, title, number) => { opened = [id, title, number] })
            mouseClick(open)
            compare(opened, ["2", "Bora", "5552"])
            compare(home.calls("openConversation"), 0, "the tab only raises its signal")
            tab.openConversation = ""
            verify(Qt.colorEqual(part(open, "rowBackground").color, Theme.hover), "under the pointer")
        }

        function test_searchFiltersAndANewTabClearsTheFilter() {
            let tab = makeTab()
            verify(home.sendChats(Peer.ListKind.Ready, [
                chat("1", {title: "Carla", userNumber: "111222333"}),
                chat("2", {title: "Bora", userNumber: "444555666"}),
                chat("3", {title: "", deleted: true, userNumber: "777888999"})]))
            const search = findChild(tab, "chatsSearch")
            search.text = "car"
            compare(model.chats.filter, "car")
            compare(list(tab).count, 1)
            search.text = "444 555"
            compare(list(tab).count, 1)
            compare(rowAt(tab, 0).conversationId, "2")
            search.text = Strings.deletedAccount
            compare(list(tab).count, 0, "the shown title is not searched")
            verify(findChild(tab, "chatsNotice").visible)
            search.text = ""
            compare(list(tab).count, 3)
            verify(!findChild(tab, "chatsNotice").visible)

            // A tab made while the list still holds a search shows every chat.
            search.text = "car"
            tab.destroy()
            compare(model.chats.filter, "car")
            const second = createTemporaryObject(tabComponent, root, {model: model, width: 300, height: 600})
            compare(model.chats.filter, "")
            compare(findChild(second, "chatsSearch").text, "")
            compare(findChild(second, "chatsList").count, 3)
        }

        function test_focusSearchSelectsTheWholeText() {
            const tab = makeTab()
            const search = findChild(tab, "chatsSearch")
            search.text = "abc"
            tab.focusSearch()
            verify(search.activeFocus)
            compare(search.selectedText, "abc")
        }
    }
}
