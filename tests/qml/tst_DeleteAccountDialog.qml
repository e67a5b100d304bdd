// The delete-account dialog over a real model: the outcome it takes is only the end of its own
// attempt's busy phase; without a busy phase the guard ends the wait with no outcome; leaving the
// signed-in window closes it.
import QtQuick
import QtTest
import Halvo

Item {
    id: root
    width: 800
    height: 640

    Component {
        id: dialogComponent
        DeleteAccountDialog {}
    }

    TestCase {
        name: "DeleteAccountDialog"
        when: windowShown

        property var model: null

        // The worker's view of the calls, once it has received everything queued so far.
        function called(slot) {
            verify(harness.settle())
            return harness.calls(slot)
        }

        function lastCall(slot) {
            verify(harness.settle())
            return harness.lastCall(slot)
        }

        function child(item, name) {
            const found = findChild(item, name)
            verify(found, name)
            return found
        }

        function openDialog(guardMs) {
            model = harness.freshModel()
            verify(model)
            verify(harness.sendSnapshot({root: AppModel.Home}))
            const dialog = createTemporaryObject(dialogComponent, root, {model: model, guardMs: guardMs || 2000})
            verify(dialog)
            dialog.open()
            tryCompare(dialog, "opened", true)
            return dialog
        }

        function attempt(dialog) {
            child(dialog.contentItem, "deletionPassword").text = "secret pass"
            dialog.confirm()
            verify(dialog.waiting)
            compare(called("deleteAccount"), 1)
            compare(lastCall("deleteAccount"), ["secret pass"])
        }

        function test_outcomeIsTheEndOfTheBusyPhase() {
            const dialog = openDialog()
            attempt(dialog)
            verify(harness.sendSnapshot({root: AppModel.Home, busy: false}))
            verify(dialog.waiting, "news without busy before the busy phase is ignored")
            verify(harness.sendSnapshot({root: AppModel.Home, busy: false,
                                         message: AppModel.AccountDeleteWrongPassword}))
            verify(dialog.waiting, "a stale message before the busy phase is not taken")
            compare(dialog.outcome, AppModel.Message.None)
            verify(harness.sendSnapshot({root: AppModel.Home, busy: true}))
            verify(dialog.started)
            verify(!child(dialog.contentItem, "deletionPassword").enabled)
            keyClick(Qt.Key_Escape)
            verify(dialog.opened, "Escape waits while busy")
            verify(harness.sendSnapshot({root: AppModel.Home, busy: false,
                                         message: AppModel.AccountDeleteWrongPassword}))
            verify(!dialog.waiting)
            compare(dialog.outcome, AppModel.AccountDeleteWrongPassword)
            compare(child(dialog.contentItem, "deletionOutcome").text,
                    Strings.message(AppModel.AccountDeleteWrongPassword))
            // A new attempt first takes the old outcome away.
            dialog.confirm()
            compare(dialog.outcome, AppModel.Message.None)
        }

        function test_noBusyPhaseEndsTheWaitWithoutAnOutcome() {
            const dialog = openDialog(50)
            verify(harness.sendSnapshot({root: AppModel.Home, message: AppModel.AccountDeleteFailed}))
            attempt(dialog)
            tryCompare(dialog, "waiting", false, 5000)
            compare(dialog.outcome, AppModel.Message.None)
            verify(!child(dialog.contentItem, "deletionOutcome").visible)
            // A later unrelated end of busy is not taken for that attempt.
            verify(harness.sendSnapshot({root: AppModel.Home, busy: true}))
            verify(harness.sendSnapshot({root: AppModel.Home, busy: false, message: AppModel.RateLimited}))
            compare(dialog.outcome, AppModel.Message.None)
        }

        function test_emptyPasswordDoesNothing() {
            const dialog = openDialog()
            verify(!child(dialog.contentItem, "deletionConfirm").enabled)
            child(dialog.contentItem, "deletionPassword").forceActiveFocus()
            keyClick(Qt.Key_Return)
            verify(!dialog.waiting)
            compare(called("deleteAccount"), 0)
        }

        function test_leavingHomeClosesAndReopeningStartsClean() {
            const dialog = openDialog()
            attempt(dialog)
            verify(harness.sendSnapshot({root: AppModel.Home, busy: true}))
            verify(harness.sendSnapshot({root: AppModel.SignedOut, message: AppModel.AccountDeleted}))
            tryCompare(dialog, "visible", false)
            compare(child(dialog.contentItem, "deletionPassword").text, "")
            verify(harness.sendSnapshot({root: AppModel.Home}))
            dialog.open()
            tryCompare(dialog, "opened", true)
            verify(!dialog.waiting)
            compare(dialog.outcome, AppModel.Message.None)
        }
    }
}
