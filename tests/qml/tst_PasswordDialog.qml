// The password dialog over a real model: the local checks and their order, the error text that
// follows the new password after a refusal, the code field's rules, the resend countdown, and a
// successful change.
import QtQuick
import QtTest
import Halvo

Item {
    id: root
    width: 800
    height: 640

    Component {
        id: dialogComponent
        PasswordDialog {}
    }

    TestCase {
        name: "PasswordDialog"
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

        function openDialog() {
            model = harness.freshModel()
            verify(model)
            verify(harness.sendSnapshot({root: AppModel.Home}))
            const dialog = createTemporaryObject(dialogComponent, root, {model: model})
            verify(dialog)
            dialog.open()
            tryCompare(dialog, "opened", true)
            return dialog
        }

        function fill(dialog, current, fresh, repeated) {
            child(dialog.contentItem, "passwordCurrent").text = current
            child(dialog.contentItem, "passwordNew").text = fresh
            child(dialog.contentItem, "passwordRepeat").text = repeated
        }

        // Sends a first request that passes and answers it with a code sent.
        function toCodePhase(dialog) {
            fill(dialog, "old password", "new password", "new password")
            dialog.request()
            verify(harness.sendPassword({busy: false, challenge: "c-1", sent: true, error: ""}))
            verify(dialog.coded)
        }

        function test_localChecks_data() {
            const twoByte = "ж"
            return [
                {tag: "7 bytes", fresh: twoByte.repeat(3) + "a", repeated: twoByte.repeat(3) + "a",
                 error: Strings.passwordNewTooShort},
                {tag: "8 bytes of two-byte letters", fresh: twoByte.repeat(4), repeated: twoByte.repeat(4), error: ""},
                {tag: "72 bytes", fresh: twoByte.repeat(36), repeated: twoByte.repeat(36), error: ""},
                {tag: "73 bytes", fresh: twoByte.repeat(36) + "a", repeated: twoByte.repeat(36) + "a",
                 error: Strings.passwordNewTooLong},
                {tag: "mismatch", fresh: "long enough", repeated: "long enougH", error: Strings.passwordMismatch},
                {tag: "short before mismatch", fresh: "short", repeated: "other", error: Strings.passwordNewTooShort},
            ]
        }

        function test_localChecks(data) {
            const dialog = openDialog()
            fill(dialog, "", data.fresh, data.repeated)
            // Return in the repeated field asks whatever the button's state.
            child(dialog.contentItem, "passwordRepeat").forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(dialog.localError, data.error)
            compare(called("requestPasswordChange"), data.error === "" ? 1 : 0)
            if (data.error !== "") {
                compare(child(dialog.contentItem, "passwordError").text, data.error)
            } else {
                compare(lastCall("requestPasswordChange")[2], data.fresh)
            }
        }

        function test_invalidNewFollowsTheTypedLength() {
            const dialog = openDialog()
            fill(dialog, "old password", "0123456789", "0123456789")
            dialog.request()
            compare(called("requestPasswordChange"), 1)
            verify(harness.sendPassword({busy: false, challenge: "", error: "invalidNew"}))
            const error = child(dialog.contentItem, "passwordError")
            const fresh = child(dialog.contentItem, "passwordNew")
            fresh.text = "x".repeat(73)
            compare(error.text, Strings.passwordError("invalidNew", 73))
            const tooLong = error.text
            fresh.text = "x".repeat(5)
            compare(error.text, Strings.passwordError("invalidNew", 5))
            verify(error.text !== tooLong, "the text switches between too long and too short")
            compare(called("requestPasswordChange"), 1)
        }

        function test_codeFieldTakesSixDigitsOnly() {
            const dialog = openDialog()
            toCodePhase(dialog)
            const code = child(dialog.contentItem, "passwordCode")
            const confirm = child(dialog.contentItem, "passwordConfirm")
            verify(code.activeFocus)
            keyClick(Qt.Key_A)
            for (const digit of [Qt.Key_1, Qt.Key_2, Qt.Key_3, Qt.Key_4, Qt.Key_5])
                keyClick(digit)
            compare(code.text, "12345", "letters are refused")
            verify(!confirm.enabled)
            keyClick(Qt.Key_Return)
            compare(called("confirmPasswordChange"), 0, "Return with five digits does nothing")
            keyClick(Qt.Key_6)
            keyClick(Qt.Key_7)
            compare(code.text, "123456", "a seventh digit is refused")
            verify(confirm.enabled)
            keyClick(Qt.Key_Return)
            compare(called("confirmPasswordChange"), 1)
            compare(lastCall("confirmPasswordChange").slice(1), ["c-1", "123456"])
        }

        function test_countdownEnablesResend() {
            const dialog = openDialog()
            toCodePhase(dialog)
            const resend = child(dialog.contentItem, "passwordResend")
            compare(dialog.resendIn, 60)
            verify(!resend.enabled)
            compare(resend.text, Strings.passwordResendIn.arg(60))
            dialog.resendIn = 1
            tryCompare(dialog, "resendIn", 0, 10000)
            verify(resend.enabled)
            compare(resend.text, Strings.passwordResend)
            dialog.localError = "stale"
            resend.clicked()
            compare(dialog.localError, "")
            compare(called("requestPasswordChange"), 2)
            compare(lastCall("requestPasswordChange").slice(1, 3), ["old password", "new password"])
        }

        function test_changedOnceThenClosedAndEmptied() {
            const dialog = openDialog()
            const spy = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: \"changed\" }", root)
            spy.target = dialog
            toCodePhase(dialog)
            child(dialog.contentItem, "passwordCode").text = "654321"
            child(dialog.contentItem, "passwordConfirm").clicked()
            verify(dialog.busy)
            keyClick(Qt.Key_Escape)
            verify(dialog.opened, "Escape waits for the answer")
            verify(harness.sendPassword({busy: false, challenge: "", changed: true, error: ""}))
            compare(spy.count, 1)
            tryCompare(dialog, "visible", false)
            compare(Object.keys(model.password).length, 0, "closing forgets the model's state")
            for (const name of ["passwordCurrent", "passwordNew", "passwordRepeat", "passwordCode"])
                compare(child(dialog.contentItem, name).text, "", name)
            // Reopening starts over in the passwords phase.
            dialog.open()
            tryCompare(dialog, "opened", true)
            verify(!dialog.coded)
            compare(dialog.resendIn, 0)
        }

        function test_leavingHomeClosesEvenWhileBusy() {
            const dialog = openDialog()
            fill(dialog, "old password", "new password", "new password")
            dialog.request()
            verify(dialog.busy)
            verify(harness.sendSnapshot({root: AppModel.SignedOut}))
            tryCompare(dialog, "visible", false)
            compare(child(dialog.contentItem, "passwordNew").text, "")
        }
    }
}
