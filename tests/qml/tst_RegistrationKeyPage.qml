// The registration-key page over a real model and the real clipboard: the key is copied as a
// secret (also while the model is busy), the label changes for good, and Continue confirms.
import QtQuick
import QtTest
import Halvo

PageStage {
    id: stage

    TestCase {
        id: testCase
        name: "RegistrationKeyPage"
        when: windowShown

        readonly property string key: "K7QF-2MXD-9RTA-LW4C"

        Component {
            id: pageComponent
            RegistrationKeyPage {}
        }

        property var page: null

        function init() {
            harness.setClipboardText("")
            const model = harness.freshModelClearingAfter(50)
            verify(harness.sendSnapshot({root: AppModel.RegistrationKey, registrationKey: key}))
            page = createTemporaryObject(pageComponent, stage, {model: model, width: 360})
            verify(page)
        }

        function field(name) {
            return findChild(page, name)
        }

        function test_copyWorksWhileBusyAndMarksTheKeySecret() {
            const copy = field("copy")
            compare(copy.text, Strings.registrationKeyCopy)
            verify(harness.sendSnapshot({root: AppModel.RegistrationKey, registrationKey: key, busy: true}))
            verify(!field("continue").enabled)
            verify(copy.enabled)
            stage.click(testCase, copy)
            compare(harness.clipboardText(), key)
            compare(harness.clipboardData("x-kde-passwordManagerHint"), "secret")
            compare(copy.text, Strings.registrationKeyCopied)
            // The (shortened) timer takes it off again; the label stays.
            tryVerify(() => harness.clipboardText() === "", 5000)
            compare(copy.text, Strings.registrationKeyCopied)
        }

        function test_theKeyIsSelectableButNotEditable() {
            const shown = field("key")
            compare(shown.text, key)
            verify(shown.readOnly)
            verify(shown.selectByMouse)
            compare(shown.textFormat, TextEdit.PlainText)
        }

        function test_continueConfirmsAndARefusalIsShown() {
            stage.click(testCase, field("continue"))
            tryVerify(() => harness.calls("confirmRegistrationKeySaved") === 1, 5000)
            verify(harness.sendSnapshot({root: AppModel.RegistrationKey, registrationKey: key,
                                         message: AppModel.KeyNotEnrolled}))
            verify(field("error").visible)
            compare(field("error").text, Strings.message(AppModel.KeyNotEnrolled))
            compare(field("key").text, key)
            stage.click(testCase, field("continue"))
            tryVerify(() => harness.calls("confirmRegistrationKeySaved") === 2, 5000)
        }
    }
}
