// The report dialog over a real model: an unedited repeat after a failure keeps the report id,
// the first edit after a Send draws one new id, reopening starts afresh with a cleared report
// state, Escape is ignored while a report runs, and a late "sent" after closing emits nothing.
import QtQuick
import QtTest
import Halvo

Item {
    id: root
    width: 480
    height: 640

    Component {
        id: dialogComponent
        ReportDialog {}
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        name: "ReportDialog"
        when: windowShown

        property var model: null

        function makeDialog() {
            model = home.freshModel()
            verify(model)
            const dialog = createTemporaryObject(dialogComponent, root, {model: model})
            verify(dialog)
            dialog.ask("Eve <b>", "48291", null)
            tryCompare(dialog, "opened", true)
            return dialog
        }

        function part(dialog, name) {
            const found = findChild(dialog.contentItem, name)
            verify(found, name)
            return found
        }

        function choose(dialog, index) {
            mouseClick(part(dialog, "reportReason" + index))
            compare(dialog.reason, index)
        }

        // Presses Send and returns the report id the worker was asked with.
        function send(dialog) {
            const before = home.calls("reportCommand")
            mouseClick(part(dialog, "reportSend"))
            tryVerify(() => home.calls("reportCommand") === before + 1, 5000)
            tryCompare(dialog, "busy", true)
            return home.lastArguments("reportCommand")[1]
        }

        function fail(dialog, code) {
            verify(home.answerReport(code))
            tryCompare(dialog, "busy", false)
            compare(dialog.model.report.error, code)
        }

        function test_person_report_is_sent_as_asked() {
            const dialog = makeDialog()
            const spy = createTemporaryObject(spyComponent, root, {target: dialog, signalName: "sent"})
            // The report state is shared: a closed form of another host must not announce it.
            const other = createTemporaryObject(dialogComponent, root, {model: model})
            const otherSpy = createTemporaryObject(spyComponent, root, {target: other, signalName: "sent"})
            verify(!part(dialog, "reportSend").enabled, "no reason chosen yet")
            choose(dialog, 4)
            part(dialog, "reportComment").text = " they asked for money "
            const id = send(dialog)
            const args = home.lastArguments("reportCommand")
            compare(args.slice(1), [id, "48291", 4, " they asked for money ", []])
            verify(id.length > 0)
            verify(home.answerReport(""))
            tryCompare(spy, "count", 1)
            tryCompare(dialog, "visible", false)
            compare(otherSpy.count, 0)
        }

        function test_repeat_after_lost_answer_keeps_the_id() {
            const dialog = makeDialog()
            choose(dialog, 0)
            const first = send(dialog)
            fail(dialog, "transport")
            verify(dialog.visible)
            compare(send(dialog), first)
        }

        function test_another_reason_after_failure_draws_a_new_id() {
            const dialog = makeDialog()
            choose(dialog, 0)
            const first = send(dialog)
            fail(dialog, "generic")
            choose(dialog, 0)
            compare(dialog.reportId, first, "the reason already chosen is no change")
            choose(dialog, 2)
            verify(dialog.reportId !== first)
            compare(send(dialog), dialog.reportId)
        }

        function test_comment_edits_change_the_id_once() {
            const dialog = makeDialog()
            choose(dialog, 1)
            const first = send(dialog)
            fail(dialog, "rateLimited")
            const comment = part(dialog, "reportComment")
            comment.text = "a"
            const second = dialog.reportId
            verify(second !== first)
            comment.text = "ab"
            compare(dialog.reportId, second)
        }

        function test_reopening_starts_afresh() {
            const dialog = makeDialog()
            choose(dialog, 3)
            part(dialog, "reportComment").text = "x"
            const first = send(dialog)
            fail(dialog, "generic")
            dialog.close()
            tryCompare(dialog, "visible", false)
            dialog.ask("Eve", "48291", ["m1"])
            tryCompare(dialog, "opened", true)
            compare(dialog.reason, -1)
            compare(part(dialog, "reportComment").text, "")
            verify(dialog.reportId !== first && dialog.reportId.length > 0)
            compare(Object.keys(dialog.model.report).length, 0, "the shared report state is cleared")
            verify(!part(dialog, "reportSend").enabled)
        }

        function test_escape_is_ignored_while_busy() {
            const dialog = makeDialog()
            choose(dialog, 0)
            send(dialog)
            keyClick(Qt.Key_Escape)
            wait(0)
            verify(dialog.visible, "Escape while sending does nothing")
            fail(dialog, "transport")
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
        }

        function test_sent_after_closing_emits_nothing() {
            const dialog = makeDialog()
            const spy = createTemporaryObject(spyComponent, root, {target: dialog, signalName: "sent"})
            choose(dialog, 5)
            send(dialog)
            dialog.close()
            tryCompare(dialog, "visible", false)
            verify(home.answerReport(""))
            verify(home.sendPeerBusy(false))  // a later event through the same queue
            tryVerify(() => dialog.model.peerBusy === false, 5000)
            compare(spy.count, 0)
        }

        function test_leaving_home_closes_and_clears() {
            const dialog = makeDialog()
            choose(dialog, 0)
            send(dialog)
            verify(home.sendRoot(AppModel.SignedOut))
            tryCompare(dialog, "visible", false)
            compare(Object.keys(dialog.model.report).length, 0)
        }
    }
}
