// The contacts tab over a real model: the notice by list state, the rows' presence dots, pills and
// menus by decision, the requests' answers, the delete and block questions, the busy claim, the
// search over all three lists, and keeping the requests in view.
import QtQuick
import QtTest
import Halvo

Item {
    id: root
    width: 360
    height: 640

    Component {
        id: tabComponent
        ContactsTab {}
    }

    TestCase {
        id: testCase
        name: "ContactsTab"
        when: windowShown

        property var model: null
        property var current: null

        function makeTab() {
            model = home.freshModel()
            verify(model)
            const tab = createTemporaryObject(tabComponent, root, {model: model, width: 320, height: 600})
            verify(tab)
            current = tab
            return tab
        }

        function request(number, fields) {
            return Object.assign({userNumber: number, title: "Asker " + number, actionable: true}, fields || {})
        }

        function contact(number, fields) {
            return Object.assign({userNumber: number, title: "Friend " + number, decision: Peer.Decision.Allowed,
                                  conversationId: "c" + number, section: "F"}, fields || {})
        }

        function blocked(number) {
            return {userNumber: number, title: "Blocked " + number}
        }

        // Sends ready lists and lets the view settle: a changed header sends the view back to its
        // beginning on the next turn, which would move the rows under a click aimed before it.
        function send(requests, contacts, blockedPeople) {
            verify(home.sendContacts(Peer.ListKind.Ready, requests || [], contacts || [], blockedPeople || []))
            waitForItemPolished(list(current))
            wait(0)
            // On a loaded machine the move back may wait for the next frame.
            waitForRendering(current)
        }

        function list(tab) {
            return part(tab, "contactsList")
        }

        function part(item, name) {
            const found = findChild(item, name)
            verify(found, name)
            return found
        }

        function contactAt(tab, index) {
            let row = null
            tryVerify(() => (row = list(tab).itemAtIndex(index)) !== null, 5000, "contact " + index)
            return row
        }

        // The rows a header or footer repeater made, in order.
        function rowsIn(container, name) {
            const rows = []
            for (let i = 0; i < container.children.length; ++i) {
                const child = container.children[i]
                if (child.objectName === name)
                    rows.push(child)
            }
            return rows
        }

        function requestRows(tab) {
            return rowsIn(list(tab).headerItem, "requestRow")
        }

        function blockedRows(tab) {
            return rowsIn(list(tab).footerItem, "blockedRow")
        }

        function openMenu(button, menuName) {
            mouseClick(button)
            const menu = findChild(button, menuName)
            verify(menu, menuName)
            tryVerify(() => menu.opened)
            return menu
        }

        // The texts of the items a menu offers, in order.
        function offered(menu) {
            const texts = []
            for (let i = 0; i < menu.count; ++i) {
                const item = menu.itemAt(i)
                if (item.offered)
                    texts.push(item.text)
            }
            return texts
        }

        function closeMenu(menu) {
            menu.close()
            tryCompare(menu, "visible", false)
        }

        function test_noticeByState_data() {
            const rows = [contact("11111")]
            return [
                {tag: "loading with rows held", kind: Peer.ListKind.Loading, contacts: rows, filter: "",
                 loading: true, title: Strings.contactsLoading, body: "", action: ""},
                {tag: "not cached", kind: Peer.ListKind.NotCached, contacts: rows, filter: "",
                 loading: false, title: Strings.contactsNotCachedTitle, body: Strings.contactsNotCachedBody, action: ""},
                {tag: "failed", kind: Peer.ListKind.Failed, contacts: rows, filter: "", message: 7,
                 loading: false, title: Strings.contactsFailedTitle, body: "Couldn't update contacts.",
                 action: Strings.tryAgain},
                {tag: "ready, none", kind: Peer.ListKind.Ready, contacts: [], filter: "",
                 loading: false, title: Strings.contactsEmptyTitle, body: Strings.contactsEmptyBody, action: ""},
                {tag: "ready, all filtered", kind: Peer.ListKind.Ready, contacts: rows, filter: "zzz",
                 loading: false, title: Strings.nothingFound, body: "", action: ""},
            ]
        }

        function test_noticeByState(data) {
            const tab = makeTab()
            // Rows sent with every kind but the empty one: the list must not show them unless Ready.
            const none = data.contacts.length === 0
            verify(home.sendContacts(data.kind, none ? [] : [request("22222")], data.contacts,
                                     none ? [] : [blocked("33333")], data.message || 0))
            if (data.filter.length > 0)
                part(tab, "contactsSearch").text = data.filter
            verify(!list(tab).visible)
            const notice = part(tab, "contactsNotice")
            verify(notice.visible)
            compare(notice.loading, data.loading)
            compare(notice.title, data.title)
            compare(notice.body, data.body)
            compare(notice.action, data.action)
            const action = part(notice, "noticeAction")
            compare(action.visible, data.action.length > 0)
            if (action.visible) {
                mouseClick(action)
                tryVerify(() => home.calls("refreshPeers") === 1)
            }
        }

        function test_requestsAloneShowTheListWithItsCaption() {
            const tab = makeTab()
            send([request("22222"), request("22223")])
            verify(list(tab).visible)
            verify(!part(tab, "contactsNotice").visible)
            verify(part(list(tab).headerItem, "requestsTitle").visible)
            verify(!part(list(tab).footerItem, "blockedTitle").visible)
            compare(requestRows(tab).length, 2)
            compare(findChild(list(tab).contentItem, "contactSection"), null, "no section caption without contacts")
        }

        // The same rows in place (no reset): each view's online flags move the request's and the
        // contact's dots.
        function test_presenceDotsFollowEachView() {
            const tab = makeTab()
            for (const online of [false, true, false]) {
                send([request("22221", {online: online})], [contact("33331", {online: online})])
                tryCompare(part(requestRows(tab)[0], "avatarPresence"), "visible", online, 5000, "request " + online)
                tryCompare(part(contactAt(tab, 0), "avatarPresence"), "visible", online, 5000, "contact " + online)
            }
        }

        function test_pillAndMenuByDecision_data() {
            return [
                {tag: "Allowed", decision: Peer.Decision.Allowed, pill: "", tint: "", surface: "",
                 items: [Strings.deleteContact, Strings.block]},
                {tag: "RequestPending", decision: Peer.Decision.RequestPending, pill: Strings.statusRequestSent,
                 tint: Theme.secondaryText, surface: Theme.hover, items: [Strings.block]},
                {tag: "NotAuthorized", decision: Peer.Decision.NotAuthorized, pill: Strings.statusNeedsAccess,
                 tint: Theme.accent, surface: Theme.accentLight,
                 items: [Strings.requestAuthorization, Strings.deleteContact, Strings.block]},
                {tag: "Blocked", decision: Peer.Decision.Blocked, pill: Strings.statusUnavailable,
                 tint: Theme.danger, surface: Theme.dangerLight, items: [Strings.deleteContact, Strings.block]},
                {tag: "unknown 7", decision: 7, pill: Strings.statusUnavailable,
                 tint: Theme.danger, surface: Theme.dangerLight, items: [Strings.deleteContact, Strings.block]},
            ]
        }

        function test_pillAndMenuByDecision(data) {
            const tab = makeTab()
            send([], [contact("44444", {decision: data.decision, title: "<b>Bo</b> & co"})])
            const row = contactAt(tab, 0)
            compare(part(row, "personName").text, "<b>Bo</b> & co")
            compare(part(row, "personName").textFormat, Text.PlainText)
            const pill = part(row, "contactStatus")
            compare(pill.visible, data.pill.length > 0)
            if (pill.visible) {
                compare(pill.text, data.pill)
                verify(Qt.colorEqual(pill.tint, data.tint))
                verify(Qt.colorEqual(pill.surface, data.surface))
            }
            compare(row.clickable, data.decision === Peer.Decision.Allowed)
            const menu = openMenu(part(row, "contactMore"), "contactActions")
            compare(offered(menu), data.items)
            closeMenu(menu)
        }

        function test_onlyAWritableContactOpensItsChat() {
            const tab = makeTab()
            send([], [contact("44441", {title: "Ada"}), contact("44442", {conversationId: ""}),
                      contact("44443", {decision: Peer.Decision.NotAuthorized})])
            let opened = []
            tab.opened.connect((id, title, number) => opened.push([id, title, number]))
            for (let i = 0; i < 3; ++i) {
                const row = contactAt(tab, i)
                mouseMove(row, 30, 30)
                compare(Qt.colorEqual(row.color, Theme.hover), i === 0)
                mouseClick(row, 30, 30)
            }
            compare(opened, [["c44441", "Ada", "44441"]])
            // The "more" button of a writable contact opens its menu, not the chat.
            closeMenu(openMenu(part(contactAt(tab, 0), "contactMore"), "contactActions"))
            compare(opened.length, 1)
        }

        function test_requestAccessAsksTheModelAtOnce() {
            const tab = makeTab()
            send([], [contact("44444", {decision: Peer.Decision.NotAuthorized})])
            const menu = openMenu(part(contactAt(tab, 0), "contactMore"), "contactActions")
            mouseClick(part(menu, "contactRequestAccess"))
            tryVerify(() => home.calls("addContact") === 1)
            compare(home.lastArguments("addContact")[0], "44444")
            verify(!tab.modalOpen)
        }

        function test_answeringRequests() {
            const tab = makeTab()
            send([request("22221"), request("22222", {actionable: false})])
            const rows = requestRows(tab)
            compare(rows.length, 2)
            const clicks = createTemporaryObject(spy, root, {target: rows[0], signalName: "clicked"})

            verify(part(rows[0], "acceptRequest").enabled)
            verify(part(rows[0], "declineRequest").enabled)
            verify(!part(rows[1], "acceptRequest").enabled, "no relation revision: no answer")
            verify(!part(rows[1], "declineRequest").enabled)
            mouseClick(part(rows[1], "acceptRequest"))
            mouseClick(part(rows[1], "declineRequest"))

            mouseClick(part(rows[0], "declineRequest"))
            tryVerify(() => home.calls("rejectRequest") === 1)
            mouseClick(part(rows[0], "acceptRequest"))
            tryVerify(() => home.calls("approveRequest") === 1)
            compare(home.calls("rejectRequest"), 1)
            compare(home.lastArguments("rejectRequest")[0], "22221")
            compare(home.lastArguments("approveRequest")[0], "22221")
            compare(clicks.count, 0)

            // The menu still offers blocking for the request that cannot be answered yet.
            const menu = openMenu(part(rows[1], "requestMore"), "requestActions")
            compare(offered(menu), [Strings.block])
            mouseClick(part(menu, "requestBlock"))
            const question = part(tab, "blockQuestion")
            tryCompare(question, "opened", true)
            compare(question.body, Strings.blockBody.replace("%1", "Asker 22222"))
            verify(tab.modalOpen)
            mouseClick(findChild(question.contentItem, "confirmAccept"))
            tryVerify(() => home.calls("setBlocked") === 1)
            compare(home.lastArguments("setBlocked"), ["22222", true])
            verify(!tab.modalOpen)
        }

        function test_questions_data() {
            return [
                {tag: "delete, confirmed", item: "contactDelete", question: "deleteQuestion",
                 button: "confirmAccept", slot: "deleteContact", args: ["44444"]},
                {tag: "delete, no", item: "contactDelete", question: "deleteQuestion",
                 button: "confirmCancel", slot: "deleteContact", args: null},
                {tag: "delete, escape", item: "contactDelete", question: "deleteQuestion",
                 key: Qt.Key_Escape, slot: "deleteContact", args: null},
                {tag: "block, confirmed", item: "contactBlock", question: "blockQuestion",
                 button: "confirmAccept", slot: "setBlocked", args: ["44444", true]},
                {tag: "block, cancel", item: "contactBlock", question: "blockQuestion",
                 button: "confirmCancel", slot: "setBlocked", args: null},
                {tag: "block, press outside", item: "contactBlock", question: "blockQuestion",
                 outside: true, slot: "setBlocked", args: null},
            ]
        }

        // The question names the person as typed, and answers for the number it was asked about
        // even after the lists changed under it.
        function test_questions(data) {
            const tab = makeTab()
            const title = "Bo $& <i>x</i> %2"
            send([], [contact("44444", {title: title}), contact("55555")])
            const menu = openMenu(part(contactAt(tab, 0), "contactMore"), "contactActions")
            mouseClick(part(menu, data.item))
            const question = part(tab, data.question)
            tryCompare(question, "opened", true)
            verify(tab.modalOpen)
            const template = data.question === "deleteQuestion" ? Strings.deleteContactBody : Strings.blockBody
            const at = template.indexOf("%1")
            compare(question.body, template.slice(0, at) + title + template.slice(at + 2))
            compare(findChild(question.contentItem, "confirmBody").textFormat, Text.PlainText)

            // The lists change while the question is open: the first contact is gone.
            send([], [contact("55555")])
            if (data.button)
                mouseClick(findChild(question.contentItem, data.button))
            else if (data.key)
                keyClick(data.key)
            else
                mouseClick(root, 2, 2)
            tryCompare(question, "visible", false)
            verify(!tab.modalOpen)
            if (data.args) {
                tryVerify(() => home.calls(data.slot) === 1)
                compare(home.lastArguments(data.slot), data.args)
            } else {
                // A later call shows that nothing was queued before it.
                part(tab, "contactsSearch").text = "x"
                tab.model.refreshPeers()
                tryVerify(() => home.calls("refreshPeers") === 1)
                compare(home.calls(data.slot), 0)
            }
        }

        function test_unblockAsksNoQuestion() {
            const tab = makeTab()
            send([], [], [blocked("66661"), blocked("66662")])
            verify(part(list(tab).footerItem, "blockedTitle").visible)
            const rows = blockedRows(tab)
            compare(rows.length, 2)
            mouseClick(part(rows[1], "unblock"))
            tryVerify(() => home.calls("setBlocked") === 1)
            compare(home.lastArguments("setBlocked"), ["66662", false])
            verify(!tab.modalOpen)
        }

        function test_busyDisablesActionsButNotMoreNorOpening() {
            const tab = makeTab()
            send([request("22221")], [contact("44441", {decision: Peer.Decision.NotAuthorized}), contact("44442")],
                 [blocked("66661")])
            verify(home.sendPeerBusy(true))
            const asker = requestRows(tab)[0]
            verify(!part(asker, "acceptRequest").enabled)
            verify(!part(asker, "declineRequest").enabled)
            verify(!part(blockedRows(tab)[0], "unblock").enabled)
            mouseClick(part(blockedRows(tab)[0], "unblock"))

            const requestMenu = openMenu(part(asker, "requestMore"), "requestActions")
            verify(!part(requestMenu, "requestBlock").enabled)
            closeMenu(requestMenu)
            const contactMenu = openMenu(part(contactAt(tab, 0), "contactMore"), "contactActions")
            for (let i = 0; i < contactMenu.count; ++i)
                verify(!contactMenu.itemAt(i).enabled, "item " + i)
            mouseClick(part(contactMenu, "contactRequestAccess"))
            closeMenu(contactMenu)

            let opened = 0
            tab.opened.connect(() => ++opened)
            mouseClick(contactAt(tab, 1), 30, 30)
            compare(opened, 1)

            // Calls arrive in order: any refused click above would have come before this one.
            tab.model.refreshPeers()
            tryVerify(() => home.calls("refreshPeers") === 1)
            compare(home.calls("setBlocked"), 0)
            compare(home.calls("addContact"), 0)
            verify(!tab.modalOpen)

            verify(home.sendPeerBusy(false))
            verify(part(asker, "acceptRequest").enabled)
            verify(part(blockedRows(tab)[0], "unblock").enabled)
        }

        function test_oneSearchFiltersAllThreeLists() {
            const tab = makeTab()
            send([request("22221", {title: "Carla"}), request("22222", {title: "Dora"})],
                 [contact("123456789", {title: "Bora", section: "B"}), contact("44442", {title: "Carl", section: "C"})],
                 [blocked("66661")])
            compare(tab.total, 5)
            const search = part(tab, "contactsSearch")
            search.text = "car"
            compare(model.requests.filter, "car")
            compare(model.contacts.filter, "car")
            compare(model.blocked.filter, "car")
            compare(tab.shown, 2)
            compare(requestRows(tab).length, 1)
            compare(list(tab).count, 1)
            verify(!part(list(tab).footerItem, "blockedTitle").visible, "the blocked caption hides with its rows")
            search.text = "123 456"
            compare(tab.shown, 1)
            verify(!part(list(tab).headerItem, "requestsTitle").visible)
            compare(contactAt(tab, 0).userNumber, "123456789")
            search.text = "   "
            compare(tab.shown, 5)
        }

        function test_aNewTabClearsAnEarlierSearch() {
            const tab = makeTab()
            send([request("22221")], [contact("44441")], [blocked("66661")])
            part(tab, "contactsSearch").text = "zzz"
            compare(tab.shown, 0)
            tab.destroy()
            tryVerify(() => model.contacts.filter === "zzz")
            const second = createTemporaryObject(tabComponent, root, {model: model, width: 320, height: 600})
            compare(model.requests.filter, "")
            compare(model.contacts.filter, "")
            compare(model.blocked.filter, "")
            compare(part(second, "contactsSearch").text, "")
            compare(second.shown, 3)
        }

        function test_sectionsHaveOneCaptionEach() {
            const tab = makeTab()
            send([], [contact("1", {section: "A"}), contact("2", {section: "A"}), contact("3", {section: "B"})])
            tryVerify(() => list(tab).itemAtIndex(2) !== null)
            const captions = []
            const items = list(tab).contentItem.children
            for (let i = 0; i < items.length; ++i)
                if (items[i].objectName === "contactSection" && items[i].visible)
                    captions.push(items[i].text)
            captions.sort()
            compare(captions, ["A", "B"])
        }

        // Each section caption with the first row of its run, as rectangles in the list's frame.
        function captionsAndFirstRows(view) {
            const pairs = []
            const items = view.contentItem.children
            for (let i = 0; i < view.count; ++i) {
                const row = view.itemAtIndex(i)
                if (row === null || (i > 0 && view.itemAtIndex(i - 1).section === row.section))
                    continue
                let caption = null
                for (let j = 0; j < items.length; ++j)
                    if (items[j].objectName === "contactSection" && items[j].visible && items[j].text === row.section)
                        caption = items[j]
                verify(caption, "the caption of " + row.section)
                pairs.push({section: row.section, caption: caption.mapToItem(view, 0, 0, caption.width, caption.height),
                            row: row.mapToItem(view, 0, 0, row.width, row.height)})
            }
            return pairs
        }

        // The contacts filled while the tab is hidden (a start, with the chats tab showing), added
        // while it shows, made ready after loading, and shown again after a search: each caption
        // has its own row between the requests above and the first person of its run.
        function test_sectionCaptionsKeepTheirOwnRow_data() {
            return [{tag: "filled while hidden", how: "hidden"}, {tag: "added while shown", how: "live"},
                    {tag: "ready after loading", how: "loading"}, {tag: "a search cleared", how: "search"}]
        }

        function test_sectionCaptionsKeepTheirOwnRow(data) {
            const tab = makeTab()
            const rows = [contact("1", {title: "Bora", section: "B"}), contact("2", {title: "Carl", section: "C"}),
                          contact("3", {title: "Cleo", section: "C"})]
            const asking = [request("22222")]
            if (data.how === "hidden") {
                tab.visible = false
                send(asking, rows)
                tab.visible = true
            } else if (data.how === "live") {
                send(asking, rows.slice(0, 1))
                send(asking, rows)
            } else if (data.how === "loading") {
                verify(home.sendContacts(Peer.ListKind.Loading, asking, rows, []))
                send(asking, rows)
            } else {
                send(asking, rows)
                part(tab, "contactsSearch").text = "Cleo"
                tryCompare(list(tab), "count", 1)
                part(tab, "contactsSearch").text = ""
            }
            const view = list(tab)
            waitForItemPolished(view)
            tryVerify(() => view.itemAtIndex(2) !== null)
            const pairs = captionsAndFirstRows(view)
            compare(pairs.map(p => p.section), ["B", "C"])
            tryCompare(view.headerItem, "height", 30 + requestRows(tab)[0].height, 5000, "the requests' caption and row")
            const header = view.headerItem.mapToItem(view, 0, 0, view.headerItem.width, view.headerItem.height)
            compare(header.y + header.height, pairs[0].caption.y, "the first caption begins under the requests")
            for (const p of pairs) {
                compare(p.caption.height, 30, p.section)
                compare(p.caption.y + p.caption.height, p.row.y, p.section + ": the caption ends where its first row begins")
            }
        }

        function test_requestChangesBringTheViewBackToItsBeginning() {
            const tab = makeTab()
            const many = []
            for (let i = 0; i < 40; ++i)
                many.push(contact(String(70000 + i)))
            send([], many)
            const view = list(tab)
            view.positionViewAtEnd()
            verify(!view.atYBeginning)
            send([request("22221")], many)
            tryVerify(() => view.atYBeginning, 5000, "an arriving request")
            view.positionViewAtEnd()
            verify(!view.atYBeginning)
            send([], many)
            tryVerify(() => view.atYBeginning, 5000, "the last request going away")

            // Several height changes in one turn return once.
            view.positionViewAtEnd()
            const before = tab._returnsToTop
            const header = view.headerItem
            header.height = 40
            header.height = 80
            header.height = 10
            compare(tab._returnsToTop, before, "not before the event loop runs")
            tryCompare(tab, "_returnsToTop", before + 1)
            wait(0)
            compare(tab._returnsToTop, before + 1)
            verify(view.atYBeginning)
        }

        function test_theAddButtonAsksForANewContact() {
            const tab = makeTab()
            const add = part(tab, "addContactButton")
            const search = part(tab, "contactsSearch")
            compare(add.width, 32)
            compare(add.x + add.width, tab.width - 8)
            compare(search.x, 8)
            compare(search.x + search.width, add.x - 8)
            const background = part(add, "addBackground")
            verify(Qt.colorEqual(background.color, Theme.field))
            mouseMove(add, 16, 16)
            tryVerify(() => Qt.colorEqual(background.color, Theme.selected))
            let asked = 0
            tab.addRequested.connect(() => ++asked)
            mouseClick(add)
            compare(asked, 1)
            compare(home.calls("findContact"), 0, "the tab only raises its signal")
        }

        function test_focusSearchSelectsTheWholeText() {
            const tab = makeTab()
            const search = part(tab, "contactsSearch")
            search.text = "abc"
            tab.focusSearch()
            verify(search.activeFocus)
            compare(search.selectedText, "abc")
        }
    }

    Component {
        id: spy
        SignalSpy {}
    }
}
