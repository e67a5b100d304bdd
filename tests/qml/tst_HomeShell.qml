// The signed-in shell over a real model: layout by width, notice routing, chat requests, settings
// and search routing, and the status strip and account row for every connection state.
import QtQuick
import QtTest
import Halvo

Item {
    id: root
    width: 900
    height: 640

    Component {
        id: shellComponent
        HomeShell {}
    }

    TestCase {
        id: testCase
        name: "HomeShell"
        when: windowShown

        property var model: null

        function makeShell(width) {
            model = home.freshModel()
            verify(model)
            const shell = createTemporaryObject(shellComponent, root,
                                                {model: model, width: width, height: 600})
            verify(shell)
            return shell
        }

        function child(shell, name) {
            const found = findChild(shell, name)
            verify(found, name)
            return found
        }

        function colour(actual, expected, what) {
            verify(Qt.colorEqual(actual, expected), what + ": " + actual + " is not " + expected)
        }

        function chatRow(id, title, number) {
            return {conversationId: id, title: title, userNumber: number, preview: Peer.Preview.Text,
                    previewText: "hi", activity: 0, unread: 0}
        }

        function test_widths_data() {
            return [
                {tag: "480", width: 480, sidebar: 211, pane: 269, shown: true},
                {tag: "636", width: 636, sidebar: 280, pane: 356, shown: true},
                {tag: "800", width: 800, sidebar: 280, pane: 520, shown: true},
                {tag: "286", width: 286, sidebar: 126, pane: 160, shown: false},
                {tag: "287", width: 287, sidebar: 126, pane: 161, shown: true},
            ]
        }

        function test_widths(data) {
            const shell = makeShell(data.width)
            compare(shell.sidebarWidth, data.sidebar)
            const pane = child(shell, "conversationPane")
            compare(pane.x, data.sidebar)
            compare(pane.width, data.pane)
            compare(pane.visible, data.shown)
            const account = child(shell, "accountRow")
            compare(account.width, data.sidebar)
        }

        function test_errorNoticesShareOneDialogAndOthersGoToTheToast() {
            const shell = makeShell(800)
            const failure = child(shell, "noticeDialog")
            const toast = child(shell, "toast")
            const pane = child(shell, "conversationPane")
            verify(pane.uncovered)

            verify(home.sendPeerNotice(true, 6))
            tryCompare(failure, "opened", true)
            compare(failure.title, Strings.noticeTitle)
            compare(failure.body, "Couldn't delete the chat. Try again.")
            verify(!pane.uncovered)

            // A second error replaces the text of the open dialog.
            verify(home.sendConversationNotice("sendFailed", true))
            compare(failure.body, Strings.conversationNotice("sendFailed"))
            verify(failure.opened)

            // A notice without error goes to the toast, even while the dialog is open.
            verify(home.sendPeerNotice(false, 30))
            tryCompare(toast, "opacity", 1)
            compare(child(toast, "toastText").text, "User blocked")
            compare(failure.body, Strings.conversationNotice("sendFailed"))

            // One click on the only button dismisses the dialog.
            const accept = findChild(failure.contentItem, "confirmAccept")
            verify(accept)
            compare(accept.text, Strings.ok)
            verify(!findChild(failure.contentItem, "confirmCancel").visible)
            mouseClick(accept)
            tryCompare(failure, "visible", false)
            verify(pane.uncovered)

            verify(home.sendConversationNotice("pending", false))
            compare(child(toast, "toastText").text, Strings.conversationNotice("pending"))
            verify(!failure.visible)
        }

        function test_chosenAlertClosesSettingsOpensTheChatAndShowsChats() {
            const shell = makeShell(800)
            verify(home.sendChats(Peer.ListKind.Ready, [chatRow("c-1", "Bora", "555123")]))
            shell.tab = 1
            shell.openSettings("about")
            const settings = child(shell, "settingsDialog")
            tryCompare(settings, "opened", true)
            verify(shell.settingsOpen)
            verify(home.sendPeerNotice(true, 6))
            const failure = child(shell, "noticeDialog")
            tryCompare(failure, "opened", true)

            home.requestChat("c-1")
            tryCompare(shell, "settingsOpen", false)
            compare(shell.tab, 0)
            verify(failure.visible, "the notice dialog stays open")
            tryVerify(() => home.calls("openConversation") === 1)
            const call = home.lastArguments("openConversation")
            compare(call[1], "c-1")
            compare(call[2], "Bora")
            compare(call[3], "555123")
            compare(shell.openConversation, "c-1")
            compare(child(shell, "chatsTab").openConversation, "c-1")
        }

        function test_dialogsCoverThePaneAndThePlusButtonAsksForAContact() {
            const shell = makeShell(800)
            const pane = child(shell, "conversationPane")
            const addContact = child(shell, "addContactDialog")
            shell.tab = 1
            mouseClick(child(shell, "addContactButton"))
            tryCompare(addContact, "opened", true)
            verify(!pane.uncovered)
            addContact.close()
            tryCompare(addContact, "visible", false)
            verify(pane.uncovered)
            // Closing the new-contact dialog stops its look-up.
            tryVerify(() => home.calls("findContact") === 1)
            compare(home.lastArguments("findContact")[0], "")

            shell.openSettings()
            tryCompare(shell, "settingsOpen", true)
            verify(!pane.uncovered)
        }

        function test_settingsPartsAndSearchFollowTheTab() {
            const shell = makeShell(800)
            const settings = child(shell, "settingsDialog")
            const parts = [undefined, "", null, "nothing", "about"]
            const expected = ["profile", "profile", "profile", "profile", "about"]
            for (let i = 0; i < parts.length; ++i) {
                if (parts[i] === undefined)
                    shell.openSettings()
                else
                    shell.openSettings(parts[i])
                tryCompare(settings, "opened", true)
                compare(settings.section, expected[i], "part " + parts[i])
                settings.close()
                tryCompare(settings, "visible", false)
            }

            const chatsSearch = child(shell, "chatsSearch")
            const contactsSearch = child(shell, "contactsSearch")
            shell.focusSearch()
            verify(chatsSearch.activeFocus)
            compare(shell.tab, 0)
            shell.tab = 1
            shell.focusSearch()
            verify(contactsSearch.activeFocus)
            compare(shell.tab, 1)
            verify(!child(shell, "chatsTab").visible)
            verify(child(shell, "contactsTab").visible)
        }

        function test_connectionStates_data() {
            const quiet = {shown: false, dot: Theme.secondaryText}
            function strip(text, troubled) {
                return {shown: true, text: text,
                        strip: troubled ? Theme.dangerLight : Theme.sidebar,
                        ink: troubled ? Theme.danger : Theme.secondaryText,
                        dot: troubled ? Theme.danger : Theme.secondaryText}
            }
            const rows = [
                ["Offline", AppModel.Offline, strip(Strings.connectionOffline, false)],
                ["Enrolling", AppModel.Enrolling, quiet],
                ["Waiting", AppModel.Waiting, strip(Strings.connectionWaiting, false)],
                ["Bound", AppModel.Bound, quiet],
                ["SignInAgain", AppModel.SignInAgain, strip(Strings.connectionSignInAgain, true)],
                ["Failed", AppModel.Failed, strip(Strings.connectionFailed, true)],
                ["Connecting", AppModel.Connecting, quiet],
                ["Syncing", AppModel.Syncing, quiet],
                ["Connected", AppModel.Connected, {shown: false, dot: Theme.online}],
                ["UpdateRequired", AppModel.UpdateRequired, strip(Strings.connectionUpdateRequired, true)],
            ]
            return rows.map(row => Object.assign({tag: row[0], connection: row[1]}, row[2]))
        }

        function test_connectionStates(data) {
            const shell = makeShell(480)
            // Start from the opposite kind of state, so that each case is a change.
            verify(home.sendHome(data.shown ? AppModel.Connected : AppModel.Failed, "Anna", "", "123456789"))
            verify(home.sendHome(data.connection, "Anna", "", "123456789"))
            const status = child(shell, "statusStrip")
            const text = child(shell, "statusText")
            const tabs = child(shell, "tabArea")
            compare(status.visible, data.shown)
            compare(status.height, data.shown ? 30 : 0)
            compare(tabs.y, data.shown ? 30 : 0)
            compare(shell.connectionProblem, data.shown ? data.text : "")
            if (data.shown) {
                compare(text.text, data.text)
                colour(status.color, data.strip, "strip")
                colour(text.color, data.ink, "text")
                compare(text.elide, Text.ElideRight)
                verify(text.width === status.width - 24)
                verify(text.lineCount <= 1)
                // The longest text does not fit a sidebar of 211 px: it is cut, the strip stays.
                if (data.connection === AppModel.UpdateRequired)
                    verify(text.truncated)
            }
            colour(child(shell, "accountDot").color, data.dot, "dot")
        }

        function test_accountRow() {
            const shell = makeShell(480)
            verify(home.sendHome(AppModel.Connected, "", "anna.berg@example.org", "123456789"))
            const name = child(shell, "accountName")
            compare(name.text, "anna.berg@example.org")
            compare(child(shell, "accountPicture").title, "anna.berg@example.org")
            compare(child(shell, "accountNumber").text, "123 456 789")

            const update = child(shell, "updateAction")
            const gear = child(shell, "accountSettings")
            const column = child(shell, "accountText")
            verify(!update.visible)
            compare(column.x + column.width, gear.x - 8)
            verify(home.sendUpdate(2, "2.1.0"))
            verify(update.visible)
            compare(column.x + column.width, update.x - 8)

            const settings = child(shell, "settingsDialog")
            mouseClick(update)
            tryCompare(settings, "opened", true)
            compare(settings.section, "about")
            settings.close()
            tryCompare(settings, "visible", false)

            mouseClick(gear)
            tryCompare(settings, "opened", true)
            compare(settings.section, "profile")
            settings.close()
            tryCompare(settings, "visible", false)

            // The row's own empty space, left of the name.
            mouseClick(child(shell, "accountRow"), 6, 26)
            tryCompare(settings, "opened", true)
            compare(settings.section, "profile")
            settings.close()
            tryCompare(settings, "visible", false)

            verify(home.sendUpdate(3, "2.1.0"))
            verify(!update.visible)
            verify(home.sendHome(AppModel.Connected, "Anna Berg", "anna.berg@example.org", "123456789"))
            compare(name.text, "Anna Berg")
        }
    }
}
