// The recovery-key page over a real model: the key goes out exactly as typed, a blank key never,
// and the field keeps at most 64 characters of a paste.
import QtQuick
import QtTest
import Halvo

PageStage {
    id: stage

    TestCase {
        id: testCase
        name: "RecoveryKeyPage"
        when: windowShown

        Component {
            id: pageComponent
            RecoveryKeyPage {}
        }

        property var page: null

        function init() {
            const model = harness.freshModel()
            verify(harness.sendSnapshot({root: AppModel.RecoveryKey, displayName: "Alice", userNumber: "123456789"}))
            page = createTemporaryObject(pageComponent, stage, {model: model, width: 360})
            verify(page)
        }

        function field(name) {
            return findChild(page, name)
        }

        function test_aBlankKeyIsNeverSent() {
            const key = field("key")
            key.text = "    "
            verify(!field("continue").enabled)
            key.forceActiveFocus()
            keyClick(Qt.Key_Return)
            // The next key does go, and it is the first call the worker sees.
            key.text = "abcd"
            verify(field("continue").enabled)
            keyClick(Qt.Key_Return)
            tryVerify(() => harness.calls("enterRecoveryKey") === 1, 5000)
            compare(harness.lastCall("enterRecoveryKey"), ["abcd"])
        }

        function test_theKeyIsSentAsTypedAndShownInCapitals() {
            const key = field("key")
            key.text = " k7qf-2mxd 9rta-lw4c "
            compare(key.font.capitalization, Font.AllUppercase)
            stage.click(testCase, field("continue"))
            tryVerify(() => harness.calls("enterRecoveryKey") === 1, 5000)
            compare(harness.lastCall("enterRecoveryKey"), [" k7qf-2mxd 9rta-lw4c "])
        }

        function test_aLongPasteKeepsItsFirst64Characters() {
            let pasted = ""
            for (let i = 0; i < 80; ++i)
                pasted += String.fromCharCode(65 + i % 26)
            harness.setClipboardText(pasted)
            const key = field("key")
            key.forceActiveFocus()
            key.paste()
            compare(key.text, pasted.slice(0, 64))
            keyClick(Qt.Key_X)
            compare(key.text.length, 64)
        }

        function test_theAccountLineAndTheMessage() {
            const line = field("account")
            compare(line.text, "Alice \u00B7 123456789")
            compare(line.textFormat, Text.PlainText)
            compare(line.elide, Text.ElideRight)
            verify(!field("error").visible)
            verify(harness.sendSnapshot({root: AppModel.RecoveryKey, userNumber: "123456789",
                                         message: AppModel.WrongKey}))
            compare(line.text, "123456789")
            verify(field("error").visible)
            compare(field("error").text, Strings.message(AppModel.WrongKey))
        }

        function test_busyDisablesTheFieldAndBothButtons() {
            field("key").text = "abcd"
            verify(harness.sendSnapshot({root: AppModel.RecoveryKey, busy: true}))
            verify(!field("key").enabled)
            verify(!field("continue").enabled)
            verify(field("continue").busy)
            verify(!field("otherAccount").enabled)
            verify(harness.sendSnapshot({root: AppModel.RecoveryKey}))
            compare(field("key").text, "abcd")
            stage.click(testCase, field("otherAccount"))
            tryVerify(() => harness.calls("cancelEntry") === 1, 5000)
        }
    }
}
