// The add-contact dialog over a real model: one lookup per pause in typing, short numbers clear
// the lookup, answers about other digits never show, the relation table picks text and action,
// the field takes up to 19 digits, typed or pasted as the window shows them (in groups), and
// refuses anything else, and closing during the pause asks nothing.
import QtQuick
import QtTest
import Halvo

Item {
    id: root
    width: 480
    height: 640

    Component {
        id: dialogComponent
        AddContactDialog {}
    }

    TestCase {
        name: "AddContactDialog"
        when: windowShown

        property var model: null

        function makeDialog() {
            model = home.freshModel()
            verify(model)
            const dialog = createTemporaryObject(dialogComponent, root, {model: model, pauseInterval: 120})
            verify(dialog)
            dialog.open()
            tryCompare(dialog, "opened", true)
            return dialog
        }

        // The body's parts in the order the column holds them.
        function parts(dialog) {
            const c = dialog.contentItem.children
            return {field: c[1], own: c[2], tooFew: c[3], busy: c[4], notFound: c[5], failure: c[6], found: c[7]}
        }

        function shown(dialog) {
            const p = parts(dialog)
            return Object.keys(p).filter(k => k !== "field" && p[k].visible).join(",")
        }

        function type(text) {
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function buttonsIn(item, out) {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.clicked !== undefined && child.text !== undefined && child.visible)
                    out.push(child)
                buttonsIn(child, out)
            }
            return out
        }

        function found(query, relation, extra) {
            verify(home.sendLookup(Object.assign({kind: Peer.LookupKind.Found, query: query, title: "Dana",
                                                  relation: relation}, extra || {})))
        }

        function lookups() {
            return home.calls("findContact")
        }

        function test_one_lookup_after_the_pause() {
            const dialog = makeDialog()
            compare(shown(dialog), "own")
            type("48291")
            compare(dialog.digits, "48291")
            compare(shown(dialog), "busy", "the indicator shows from the fifth digit on")
            tryVerify(() => lookups() === 1, 5000)
            compare(home.lastArguments("findContact"), ["48291"])
            wait(dialog.pauseInterval * 3)
            compare(lookups(), 1, "one pause, one lookup")
        }

        function test_short_numbers_clear_the_lookup() {
            const dialog = makeDialog()
            type("1234")
            compare(shown(dialog), "tooFew")
            tryVerify(() => lookups() === 1, 5000)
            compare(home.lastArguments("findContact"), [""])
        }

        function test_answers_about_other_digits_stay_hidden() {
            const dialog = makeDialog()
            type("48292")
            found("48291", Peer.Relation.Stranger)
            tryCompare(dialog.model, "lookupQuery", "48291")
            verify(!dialog.answered)
            compare(shown(dialog), "busy")
            found("48292", Peer.Relation.Stranger)
            tryCompare(dialog, "answered", true)
            compare(shown(dialog), "found")
            keyClick(Qt.Key_Backspace)
            compare(shown(dialog), "tooFew", "the answer disappears at once")
        }

        function test_relation_table_data() {
            return [
                {tag: "own", relation: Peer.Relation.Own, text: Strings.addContactOwn, buttons: []},
                {tag: "blocked", relation: Peer.Relation.BlockedByMe, text: Strings.addContactYouBlocked,
                 buttons: [Strings.unblock], call: "setBlocked", args: ["48291", false]},
                {tag: "incoming", relation: Peer.Relation.Incoming, text: Strings.addContactIncoming,
                 buttons: [Strings.accept], call: "approveRequest", args: ["48291"]},
                {tag: "open", relation: Peer.Relation.ContactOpen, text: "", buttons: [Strings.addContactWrite]},
                {tag: "already", relation: Peer.Relation.ContactAlready, text: Strings.addContactAlready, buttons: []},
                {tag: "pending", relation: Peer.Relation.ContactPending, text: Strings.addContactPending, buttons: []},
                {tag: "noAccess", relation: Peer.Relation.ContactNoAccess, text: Strings.addContactNoAccess,
                 buttons: [Strings.addContactSend], call: "addContact", args: ["48291"]},
                {tag: "unavailable", relation: Peer.Relation.ContactUnavailable,
                 text: Strings.addContactUnavailable, buttons: []},
                {tag: "stranger", relation: Peer.Relation.Stranger, text: Strings.addContactStranger,
                 buttons: [Strings.addContactSend], call: "addContact", args: ["48291"]},
                {tag: "unknown", relation: 99, text: "", buttons: []},
            ]
        }

        function test_relation_table(data) {
            const dialog = makeDialog()
            type("48291")
            found("48291", data.relation, {actionable: true, conversationId: "c9"})
            tryVerify(() => dialog.answered && shown(dialog) === "found", 5000)
            const panel = parts(dialog).found
            const relationText = panel.children[1]
            compare(relationText.visible ? relationText.text : "", data.text)
            if (data.relation === Peer.Relation.Stranger)
                compare(relationText.color, Theme.secondaryText)
            const buttons = buttonsIn(panel, [])
            compare(buttons.map(b => b.text), data.buttons)
            if (data.call) {
                const before = home.calls(data.call)
                mouseClick(buttons[0])
                tryVerify(() => home.calls(data.call) === before + 1, 5000)
                compare(home.lastArguments(data.call), data.args)
            }
        }

        function test_write_emits_the_chat_and_closes() {
            const dialog = makeDialog()
            const spy = createTemporaryObject(signalSpyComponent, root, {target: dialog, signalName: "chatChosen"})
            type("48291")
            found("48291", Peer.Relation.ContactOpen, {conversationId: "c9"})
            tryVerify(() => shown(dialog) === "found", 5000)
            mouseClick(buttonsIn(parts(dialog).found, [])[0])
            compare(spy.count, 1)
            compare(Array.from(spy.signalArguments[0]), ["c9", "Dana", "48291"])
            tryCompare(dialog, "visible", false)
            tryVerify(() => home.lastArguments("findContact")[0] === "", 5000, "closing clears the lookup")
        }

        function test_busy_people_action_disables_retry_and_accept() {
            const dialog = makeDialog()
            type("48291")
            verify(home.sendPeerBusy(true))
            verify(home.sendLookup({kind: Peer.LookupKind.LookupFailed, query: "48291", message: 0}))
            tryVerify(() => shown(dialog) === "failure", 5000)
            const retry = buttonsIn(parts(dialog).failure, [])[0]
            verify(!retry.enabled)
            verify(home.sendPeerBusy(false))
            tryCompare(retry, "enabled", true)
            const before = lookups()
            mouseClick(retry)
            tryVerify(() => lookups() === before + 1, 5000)
            compare(home.lastArguments("findContact"), ["48291"])
        }

        function test_field_takes_digits_only_up_to_nineteen() {
            const dialog = makeDialog()
            type("12a 3")
            compare(dialog.digits, "123")
            type("45678901234567890")
            compare(dialog.digits, "1234567890123456789", "a twentieth digit is refused")
        }

        // Puts `text` on the clipboard and pastes it into the focused field.
        function paste(text) {
            clipboardSource.text = text
            clipboardSource.selectAll()
            clipboardSource.copy()
            keySequence(StandardKey.Paste)
        }

        // The number as the window shows it, typed or pasted, is taken as its digits and looked
        // up; the 19-digit bound counts digits, not blanks; anything else is refused whole.
        function test_field_takes_a_number_in_its_shown_groups_data() {
            return [
                {tag: "pasted as shown", paste: "252 426 089 1", digits: "2524260891"},
                {tag: "typed as shown", type: "252 426", digits: "252426"},
                {tag: "19 digits pasted as shown", paste: "123 456 789 012 345 678 9", digits: "1234567890123456789"},
                {tag: "21 digits pasted in groups", paste: "123 456 789 012 345 678 901", digits: "1234567890123456789"},
                {tag: "blanks around and doubled", paste: " 252  426 ", digits: "252426"},
                {tag: "after typed digits", type: "25", paste: "2 426", digits: "252426"},
                {tag: "a letter", type: "25242", paste: "6 08a", digits: "25242"},
                {tag: "a letter alone", type: "25242a", digits: "25242"},
                {tag: "a tab", type: "25242", paste: "6\t089", digits: "25242"},
                {tag: "a no-break space", type: "25242", paste: "6\u00a0089", digits: "25242"},
                {tag: "a dash", type: "25242", paste: "6-089", digits: "25242"},
            ]
        }

        function test_field_takes_a_number_in_its_shown_groups(data) {
            const dialog = makeDialog()
            if (data.type)
                type(data.type)
            const before = dialog.digits
            if (data.paste)
                paste(data.paste)
            compare(dialog.digits, data.digits)
            const field = parts(dialog).field
            compare(field.cursorPosition, data.digits.length, "the cursor stays after the last digit")
            if (data.digits === before && data.paste)
                return
            tryVerify(() => home.lastArguments("findContact")[0] === data.digits, 5000)
            compare(shown(dialog), "busy")
        }

        // A number pasted between digits goes in at the cursor, which stays after its last digit;
        // over a full field's bound the end of the paste is dropped.
        function test_a_number_pasted_inside_the_digits() {
            const dialog = makeDialog()
            type("9999")
            const field = parts(dialog).field
            field.cursorPosition = 2
            paste("12 34")
            compare(dialog.digits, "99123499")
            compare(field.cursorPosition, 6)
            type("5")
            compare(dialog.digits, "991234599")
            field.cursorPosition = 3
            paste("000 000 000 000")
            compare(dialog.digits, "9910000000000234599")
            compare(field.cursorPosition, 13)
            type("7")
            compare(dialog.digits, "9910000000000234599", "a full field takes no digit")
        }

        function test_closing_during_the_pause_asks_nothing() {
            const dialog = makeDialog()
            type("48291")
            const before = lookups()
            dialog.close()
            tryCompare(dialog, "visible", false)
            tryVerify(() => lookups() === before + 1, 5000)
            compare(home.lastArguments("findContact"), [""], "closing clears the lookup")
            wait(dialog.pauseInterval * 3)
            compare(lookups(), before + 1, "the stopped pause asks nothing afterwards")
        }
    }

    Component {
        id: signalSpyComponent
        SignalSpy {}
    }

    // The clipboard's source: what a person copied elsewhere.
    TextInput {
        id: clipboardSource
        visible: false
    }
}
