// The person card over a real model: the mute setting shows only what the service confirmed, an
// unanswered change is repeated exactly on Retry, a refused or mismatched answer is not taken as
// done, a conflict reloads at once, a deleted account loads nothing, and a change of the open chat
// closes the card with its block question and report dialog.
import QtQuick
import QtTest
import Halvo

Item {
    id: root
    width: 480
    height: 700

    Component {
        id: dialogComponent
        PeerDialog {}
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        name: "PeerDialog"
        when: windowShown

        property var model: null

        function makeCard(header) {
            model = home.freshModel()
            verify(model)
            model.openConversation("c1", "Bob", "48291")
            tryVerify(() => home.calls("openConversation") === 1, 5000)
            if (header)
                verify(home.sendConversationHeader(header))
            tryCompare(model.conversation, "chatId", "c1")
            const card = createTemporaryObject(dialogComponent, root, {model: model})
            verify(card)
            card.open()
            tryCompare(card, "opened", true)
            return card
        }

        function part(card, name) {
            const found = findChild(card.contentItem, name)
            verify(found, name)
            return found
        }

        function commands() {
            return home.calls("notificationCommand")
        }

        // Arguments of the latest command after the string argument of the dialog token:
        // [chat, mutationId, muted, revision].
        function lastCommand() {
            return home.lastArguments("notificationCommand").slice(1)
        }

        // Sends the worker's answer and waits until the model has merged it (a conflict's reload
        // turns the state busy again within the same turn).
        function answer(card, state) {
            const spy = createTemporaryObject(spyComponent, root, {target: model, signalName: "notificationsChanged"})
            verify(home.answerNotifications(Object.assign({chat: "c1", busy: false}, state)))
            tryVerify(() => spy.count >= 1, 5000)
        }

        // Opens a card whose setting loaded unmuted at revision 5.
        function readyCard() {
            const card = makeCard()
            tryVerify(() => commands() === 1, 5000)
            compare(lastCommand(), ["c1", "", false, 0])
            answer(card, {failure: "", muted: false, revision: 5})
            const button = part(card, "peerNotifications")
            compare(button.text, Strings.muteTurnOff)
            verify(button.enabled)
            return card
        }

        function press(card) {
            const before = commands()
            mouseClick(part(card, "peerNotifications"))
            tryVerify(() => commands() === before + 1, 5000)
            return lastCommand()
        }

        function test_unanswered_change_is_repeated_exactly() {
            const card = readyCard()
            const asked = press(card)
            compare(asked[0], "c1")
            compare(asked[2], true)
            compare(asked[3], 5)
            verify(asked[1].length > 0)
            answer(card, {failure: "unanswered"})
            compare(card.settingsError, Strings.muteChangeFailed)
            verify(!part(card, "peerNotifications").enabled)
            mouseClick(part(card, "peerRetry"))
            tryVerify(() => commands() === 3, 5000)
            compare(lastCommand(), asked, "the same mutation id and revision")
            answer(card, {failure: "", muted: true, revision: 6})
            compare(card.owed, null)
            compare(card.settingsError, "")
            compare(part(card, "peerNotifications").text, Strings.muteTurnOn)
            verify(part(card, "peerNotifications").enabled)
        }

        function test_answer_rows_data() {
            return [
                {tag: "confirmed", state: {failure: "", muted: true, revision: 6}, owed: false, error: ""},
                {tag: "revision advanced by two", state: {failure: "", muted: true, revision: 7}, owed: true,
                 error: Strings.muteChangeFailed},
                {tag: "other value", state: {failure: "", muted: false, revision: 6}, owed: true,
                 error: Strings.muteChangeFailed},
                {tag: "unanswered", state: {failure: "unanswered"}, owed: true, error: Strings.muteChangeFailed},
                {tag: "failed", state: {failure: "failed"}, owed: false, error: Strings.muteChangeFailed},
                {tag: "inProgress", state: {failure: "inProgress"}, owed: false, error: Strings.muteChangeFailed},
                {tag: "conflict", state: {failure: "conflict"}, owed: false, error: Strings.muteChangedElsewhere,
                 reload: true},
            ]
        }

        function test_answer_rows(data) {
            const card = readyCard()
            press(card)
            const before = commands()
            answer(card, data.state)
            compare(card.owed !== null, data.owed)
            compare(card.settingsError, data.error)
            if (data.owed)
                verify(!part(card, "peerNotifications").enabled, "an owed change keeps the button disabled")
            if (data.reload) {
                tryVerify(() => commands() === before + 1, 5000)
                compare(lastCommand(), ["c1", "", false, 0], "a conflict reloads at once")
            } else {
                wait(0)
                compare(commands(), before)
            }
        }

        function test_refused_change_retry_reloads() {
            const card = readyCard()
            press(card)
            answer(card, {failure: "failed"})
            mouseClick(part(card, "peerRetry"))
            tryVerify(() => commands() === 3, 5000)
            compare(lastCommand(), ["c1", "", false, 0])
        }

        function test_failed_load_shows_load_error() {
            const card = makeCard()
            tryVerify(() => commands() === 1, 5000)
            answer(card, {failure: "unanswered"})
            compare(card.settingsError, Strings.muteLoadFailed)
            compare(part(card, "peerNotifications").text, Strings.peerNotifications)
            verify(!part(card, "peerNotifications").enabled)
        }

        function test_deleted_account_loads_nothing() {
            const card = makeCard({chatId: "c1", title: "Bob", peer: "48291", peerDeleted: true})
            compare(card.title, Strings.deletedAccount)
            wait(50)
            compare(commands(), 0)
            verify(!part(card, "peerNotifications").visible)
            verify(!part(card, "peerReport").visible)
            verify(!part(card, "peerBlock").visible)
        }

        function test_block_asks_first_and_unblock_does_not() {
            const card = readyCard()
            mouseClick(part(card, "peerBlock"))
            const question = findChild(card, "peerBlockQuestion")
            verify(question)
            tryCompare(question, "opened", true)
            question.close()
            tryCompare(question, "visible", false)
            compare(home.calls("setBlocked"), 0, "cancelling changes nothing")
            question.confirmed()
            tryVerify(() => home.calls("setBlocked") === 1, 5000)
            compare(home.lastArguments("setBlocked"), ["48291", true])
            verify(home.sendContacts(Peer.ListKind.Ready, [], [], [{userNumber: "48291", title: "Bob"}]))
            tryCompare(card, "blockedByMe", true)
            compare(part(card, "peerBlock").text, Strings.unblock)
            mouseClick(part(card, "peerBlock"))
            tryVerify(() => home.calls("setBlocked") === 2, 5000)
            compare(home.lastArguments("setBlocked"), ["48291", false])
        }

        function test_chat_change_closes_card_question_and_report() {
            const card = readyCard()
            mouseClick(part(card, "peerReport"))
            const report = findChild(card, "reportDialog")
            verify(report)
            tryCompare(report, "opened", true)
            compare(report.personNumber, "48291")
            const question = findChild(card, "peerBlockQuestion")
            question.open()
            tryCompare(question, "opened", true)
            verify(card.modalOpen)
            model.openConversation("c2", "Carol", "55555")
            tryCompare(card, "visible", false)
            tryCompare(report, "visible", false)
            tryCompare(question, "visible", false)
            tryCompare(card, "modalOpen", false)
        }

        function test_leaving_home_closes_the_card() {
            const card = readyCard()
            verify(home.sendRoot(AppModel.SignedOut))
            tryCompare(card, "visible", false)
        }
    }
}
