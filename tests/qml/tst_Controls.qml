// The shared controls: button states and sizes, the row menu, the text field, the list notice,
// the confirmation dialog and the toast, in a real window.
import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Halvo

Item {
    id: root
    width: 400
    height: 300

    Component { id: buttonComponent; HalvoButton {} }
    Component { id: fieldComponent; HalvoTextField {} }
    Component { id: noticeComponent; ListNotice { width: 300 } }
    Component { id: toastComponent; Toast {} }
    Component {
        id: dialogComponent
        ConfirmDialog {
            property bool openWhenConfirmed: false
            onConfirmed: openWhenConfirmed = opened || visible
        }
    }
    Component {
        id: dialogWindowComponent
        Window {
            property alias dialog: dialog
            visible: true
            height: 400
            ConfirmDialog { id: dialog; body: "?"; confirmText: "OK" }
        }
    }
    Component {
        id: menuComponent
        HalvoMenu {
            property alias first: first
            property alias middle: middle
            property alias last: last
            HalvoMenuItem { id: first; text: "Reply" }
            HalvoMenuItem { id: middle; text: "Edit"; offered: false }
            HalvoMenuItem { id: last; text: "Delete for everyone"; danger: true }
        }
    }
    Component {
        id: emptyMenuComponent
        HalvoMenu {
            HalvoMenuItem { text: "Reply"; offered: false }
            HalvoMenuItem { text: "Edit"; offered: false }
        }
    }
    Component {
        id: anchorComponent
        Rectangle { width: 20; height: 20; color: "grey" }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }
    Component {
        id: styledComponent
        Text { textFormat: Text.StyledText }
    }

    TestCase {
        name: "Controls"
        when: windowShown

        function spyOn(target, signalName) {
            return createTemporaryObject(spyComponent, root, { target: target, signalName: signalName })
        }

        // Where a popup's card lies in the test's window.
        function cardOf(popup) {
            return popup.background.mapToItem(root, 0, 0)
        }

        function test_aBusyButtonIgnoresClicksAndKeepsItsWidth() {
            const button = createTemporaryObject(buttonComponent, root, { text: "Send the code again" })
            const clicked = spyOn(button, "clicked")
            const width = button.width
            verify(width > 72)
            button.busy = true
            compare(button.width, width)
            verify(!button.enabled)
            verify(!findChild(button, "buttonLabel").visible)
            verify(findChild(button, "buttonBusy").visible)
            mouseClick(button)
            compare(clicked.count, 0)
            button.busy = false
            verify(findChild(button, "buttonLabel").visible)
            mouseClick(button)
            compare(clicked.count, 1)
        }

        function test_buttonSizes() {
            const empty = createTemporaryObject(buttonComponent, root, { text: "" })
            compare(empty.width, 72)
            compare(empty.height, 36)
            const narrow = createTemporaryObject(buttonComponent, root,
                                                 { text: "A label far wider than its button", width: 100 })
            verify(findChild(narrow, "buttonLabel").truncated, "a long label ends in an ellipsis")
        }

        function test_buttonColours_data() {
            return [
                { tag: "prominent", quiet: false, danger: false, enabled: true, busy: false,
                  fill: Theme.accent, label: "white" },
                { tag: "prominent disabled", quiet: false, danger: false, enabled: false, busy: false,
                  fill: Theme.field, label: Theme.secondaryText },
                { tag: "prominent busy keeps its fill", quiet: false, danger: false, enabled: true, busy: true,
                  fill: Theme.accent, label: "white" },
                { tag: "danger", quiet: false, danger: true, enabled: true, busy: false,
                  fill: Theme.danger, label: "white" },
                { tag: "danger busy", quiet: false, danger: true, enabled: true, busy: true,
                  fill: Theme.danger, label: "white" },
                { tag: "quiet", quiet: true, danger: false, enabled: true, busy: false,
                  fill: "transparent", label: Theme.accent },
                { tag: "quiet danger", quiet: true, danger: true, enabled: true, busy: false,
                  fill: "transparent", label: Theme.danger },
                { tag: "quiet disabled", quiet: true, danger: false, enabled: false, busy: false,
                  fill: "transparent", label: Theme.secondaryText }
            ]
        }

        function test_buttonColours(data) {
            const button = createTemporaryObject(buttonComponent, root,
                { text: "Go", quiet: data.quiet, danger: data.danger, busy: data.busy })
            if (!data.busy)
                button.enabled = data.enabled
            compare(findChild(button, "buttonBackground").color, Qt.color(data.fill))
            compare(findChild(button, "buttonLabel").color, Qt.color(data.label))
        }

        function test_quietButtonsUnderThePointer() {
            const enabled = createTemporaryObject(buttonComponent, root, { text: "Go", quiet: true })
            mouseMove(enabled)
            tryCompare(enabled, "hovered", true)
            compare(findChild(enabled, "buttonBackground").color, Theme.hover)
            enabled.destroy()
            wait(0)

            const disabled = createTemporaryObject(buttonComponent, root, { text: "Go", quiet: true, enabled: false })
            mouseMove(disabled, 5, 5)
            mouseMove(disabled)
            compare(findChild(disabled, "buttonBackground").color, Qt.color("transparent"))
            compare(findChild(disabled, "buttonLabel").color, Theme.secondaryText)
        }

        function test_theFocusBorderFollowsTheKeyboardOnly() {
            const button = createTemporaryObject(buttonComponent, root, { text: "Go" })
            button.forceActiveFocus(Qt.TabFocusReason)
            compare(findChild(button, "buttonBackground").border.width, 1)
            compare(findChild(button, "buttonBackground").border.color, Theme.focus)

            const clicked = createTemporaryObject(buttonComponent, root, { text: "Go", x: 100 })
            mouseClick(clicked)
            verify(clicked.activeFocus)
            compare(findChild(clicked, "buttonBackground").border.width, 0)
        }

        function test_menuItemsNotOfferedLeaveNoGap() {
            const menu = createTemporaryObject(menuComponent, root)
            const anchor = createTemporaryObject(anchorComponent, root, { x: 250, y: 40 })
            menu.openUnder(anchor)
            tryCompare(menu, "opened", true)
            compare(menu.first.height, 32)
            compare(menu.middle.height, 0)
            verify(!menu.middle.visible)
            compare(menu.last.y, menu.first.y + 32)

            const card = cardOf(menu)
            compare(card.x + menu.width, anchor.x + anchor.width, "right edges meet")
            compare(card.y, anchor.y + anchor.height + 4)
            compare(menu.width, 230)
            compare(findChild(menu.last, "menuItemLabel").color, Theme.danger)
            compare(findChild(menu.first, "menuItemLabel").color, Theme.ink)
            menu.close()
        }

        function test_aMenuNearTheRightEdgeStaysInside() {
            const menu = createTemporaryObject(menuComponent, root)
            const anchor = createTemporaryObject(anchorComponent, root, { x: root.width - 20, y: 40 })
            menu.openUnder(anchor)
            tryCompare(menu, "opened", true)
            compare(cardOf(menu).x + menu.width, root.width - 8)
            // A click beside the card closes it and reaches nothing under it.
            const under = createTemporaryObject(buttonComponent, root, { text: "Under", x: 10, y: 200 })
            const clicked = spyOn(under, "clicked")
            mouseClick(under)
            tryCompare(menu, "opened", false)
            compare(clicked.count, 0)
        }

        function test_aMenuWithNothingOfferedIsAnEmptyCard() {
            const menu = createTemporaryObject(emptyMenuComponent, root)
            const anchor = createTemporaryObject(anchorComponent, root, { x: 300, y: 40 })
            menu.openUnder(anchor)
            tryCompare(menu, "opened", true)
            compare(menu.height, menu.topPadding + menu.bottomPadding)
            keyClick(Qt.Key_Escape)
            tryCompare(menu, "opened", false)
        }

        function test_textFieldBorders() {
            const plain = createTemporaryObject(fieldComponent, root)
            const search = createTemporaryObject(fieldComponent, root, { search: true, y: 50 })
            compare(plain.leftPadding, 10)
            compare(search.leftPadding, 32)
            compare(plain.height, 36)
            compare(findChild(plain, "fieldBackground").border.width, 1)
            compare(findChild(plain, "fieldBackground").border.color, Theme.divider)
            compare(findChild(search, "fieldBackground").border.width, 0)
            verify(!findChild(plain, "searchIcon").visible)
            const icon = findChild(search, "searchIcon")
            verify(icon.visible)
            tryCompare(icon, "status", Image.Ready)

            search.forceActiveFocus()
            compare(findChild(search, "fieldBackground").border.width, 1)
            compare(findChild(search, "fieldBackground").border.color, Theme.focus)
            plain.forceActiveFocus()
            compare(findChild(search, "fieldBackground").border.width, 0)
            compare(findChild(plain, "fieldBackground").border.color, Theme.focus)
        }

        function test_listNoticeLayout() {
            const notice = createTemporaryObject(noticeComponent, root)
            compare(notice.height, 0, "nothing to say takes no room")

            notice.loading = true
            tryCompare(notice, "height", 32)
            notice.title = "Loading chats"
            const busy = findChild(notice, "noticeBusy")
            const title = findChild(notice, "noticeTitle")
            tryCompare(title, "y", busy.y + 32 + 8)

            notice.loading = false
            notice.title = ""
            notice.action = "Retry"
            const action = findChild(notice, "noticeAction")
            verify(action.visible)
            tryCompare(notice, "height", action.height)
            const acted = spyOn(notice, "acted")
            mouseClick(action)
            compare(acted.count, 1)
            notice.action = ""
            verify(!action.visible)
            tryCompare(notice, "height", 0)

            notice.body = "A body long enough to wrap within the width of the notice, line by line."
            const body = findChild(notice, "noticeBody")
            verify(body.lineCount > 1)
            compare(body.width, 300)
            compare(body.horizontalAlignment, Text.AlignHCenter)
        }

        function test_confirmationWidth_data() {
            return [
                { tag: "narrow window", window: 300, width: 252 },
                { tag: "wide window", window: 1000, width: 380 }
            ]
        }

        function test_confirmationWidth(data) {
            const window = createTemporaryObject(dialogWindowComponent, null, { width: data.window })
            window.dialog.open()
            tryCompare(window.dialog, "opened", true)
            compare(window.dialog.width, data.width)
            window.dialog.close()
        }

        function test_confirmedFiresOnceAfterClosing() {
            const dialog = createTemporaryObject(dialogComponent, root,
                { title: "Delete contact?", body: "Sure?", confirmText: "Delete", cancelText: "Cancel",
                  destructive: true })
            const confirmed = spyOn(dialog, "confirmed")
            dialog.open()
            tryCompare(dialog, "opened", true)
            const accept = findChild(dialog.contentItem, "confirmAccept")
            compare(findChild(accept, "buttonBackground").color, Theme.danger)
            // A double click: the first click closes the dialog, the second lands on the window.
            mouseDoubleClickSequence(accept)
            compare(confirmed.count, 1)
            verify(!dialog.openWhenConfirmed, "the dialog was closed when confirmed() came")
            verify(!dialog.visible)
        }

        function test_closingWithoutConfirmingSaysNothing() {
            const dialog = createTemporaryObject(dialogComponent, root,
                { body: "Sure?", confirmText: "Delete", cancelText: "Cancel" })
            const confirmed = spyOn(dialog, "confirmed")

            dialog.open()
            tryCompare(dialog, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)

            dialog.open()
            tryCompare(dialog, "opened", true)
            mouseClick(findChild(dialog.contentItem, "confirmCancel"))
            tryCompare(dialog, "visible", false)

            dialog.cancelText = ""
            dialog.open()
            tryCompare(dialog, "opened", true)
            verify(!findChild(dialog.contentItem, "confirmCancel").visible, "a message has one button")
            mouseClick(root, 2, 2)
            tryCompare(dialog, "visible", false)
            compare(confirmed.count, 0)
        }

        function test_theDialogShowsMarkupAsText() {
            const markup = "<b>Anna</b> <img src=\"http://127.0.0.1:9/x.png\">"
            const dialog = createTemporaryObject(dialogComponent, root, { body: markup, confirmText: "OK" })
            dialog.open()
            tryCompare(dialog, "opened", true)
            const body = findChild(dialog.contentItem, "confirmBody")
            compare(body.textFormat, Text.PlainText)
            compare(body.text, markup)
            const styled = createTemporaryObject(styledComponent, root, { text: markup, font: body.font })
            verify(body.implicitWidth > styled.implicitWidth, "the tags are drawn as characters")
            compare(body.y, 0, "with no title the body is the first line")
            dialog.close()
        }

        function test_aToastNeverShownIsHidden() {
            const toast = createTemporaryObject(toastComponent, root)
            verify(!toast.visible)
            compare(toast.opacity, 0)
        }

        function test_aLongToastIsCut() {
            const toast = createTemporaryObject(toastComponent, root)
            toast.show("A passing word much longer than the sidebar could ever hold on a single line")
            tryCompare(toast, "opacity", 1)
            compare(toast.width, root.width - 32)
            verify(findChild(toast, "toastText").truncated)
        }

        function test_aSecondToastRestartsTheStay() {
            const toast = createTemporaryObject(toastComponent, root)
            toast.show("Report sent")
            tryCompare(toast, "opacity", 1)
            wait(2000)
            toast.show("Cache cleared")
            const second = Date.now()
            compare(findChild(toast, "toastText").text, "Cache cleared")
            tryVerify(() => !toast.visible, 10000)
            // The first call's stay ended 600 ms after the second call; the toast outlived it.
            const stayed = Date.now() - second
            verify(stayed >= 2600 * 95 / 100 - 2, "stayed " + stayed + " ms")
        }
    }
}
