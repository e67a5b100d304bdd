// The settings' small controls and the profile pane over a real model: a switch only asks for
// the other value, a row's words and fill by state, which answers fill the profile form, when a
// save is said to have succeeded, and that leaving the pane forgets a running save.
import QtQuick
import QtTest
import Halvo

Item {
    id: root
    width: 600
    height: 700

    Component {
        id: switchComponent
        SettingSwitch { width: 300; text: "Keep running" }
    }

    Component {
        id: rowComponent
        SettingsRow { width: 200; text: "Log out" }
    }

    Component {
        id: paneComponent
        ProfilePane { width: 400 }
    }

    TestCase {
        name: "SettingsRows"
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

        function colour(actual, expected, what) {
            verify(Qt.colorEqual(actual, expected), what + ": " + actual + " is not " + expected)
        }

        function test_switchOnlyAsks_data() {
            return [{tag: "off asks on", checked: false}, {tag: "on asks off", checked: true}]
        }

        function test_switchOnlyAsks(data) {
            const control = createTemporaryObject(switchComponent, root, {checked: data.checked})
            const spy = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: \"toggled\" }", root)
            spy.target = control
            const knob = child(control, "switchKnob")
            const knobX = knob.x
            mouseClick(control)
            control.forceActiveFocus()
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            compare(spy.count, 2, "a click and the space key ask; Return passes on")
            compare(spy.signalArguments[0][0], !data.checked)
            compare(spy.signalArguments[1][0], !data.checked, "an ignored ask is asked again")
            compare(control.checked, data.checked)
            compare(knob.x, knobX)
            colour(child(control, "switchTrack").color, data.checked ? Theme.accent : Theme.field, "track")
            compare(control.height, 28)
        }

        function test_rowLook() {
            const row = createTemporaryObject(rowComponent, root, {danger: true})
            const words = child(row, "rowText")
            compare(row.height, 40)
            compare(words.x, 42, "words start after the icon's place even without an icon")
            colour(words.color, Theme.danger, "danger words")
            row.enabled = false
            colour(words.color, Theme.secondaryText, "disabled words")
            compare(child(row, "rowIcon").opacity, 0.5)
            row.enabled = true
            row.selected = true
            colour(row.background.color, Theme.selected, "selected fill")
            compare(words.font.weight, Font.DemiBold)
            row.compact = true
            verify(!words.visible)
            row.width = 41
            compare(child(row, "rowIcon").x, 9, "a compact icon is centred, halves upwards")
        }

        function openPane() {
            model = harness.freshModel()
            verify(model)
            verify(harness.sendSnapshot({root: AppModel.Home, displayName: "ann"}))
            const pane = createTemporaryObject(paneComponent, root, {model: model})
            verify(pane)
            pane.active = true
            compare(called("profileCommand"), 1)
            verify(pane.busy)
            verify(!child(pane, "profileName").enabled)
            return pane
        }

        function fields(pane) {
            return ["profileName", "profileBio", "profileWebsite", "profileBirth"].map(
                name => child(pane, name).text)
        }

        function test_fillRule_data() {
            const loaded = {fullName: "Ann Lee", displayName: "ann", bio: "hi", website: "https://a.example",
                            birthDate: "1990-01-02"}
            return [
                {tag: "no error fills", answer: {busy: false, ready: true, error: "", fields: loaded},
                 expected: ["Ann Lee", "hi", "https://a.example", "1990-01-02"], placeholder: "ann"},
                {tag: "local fills", answer: {busy: false, ready: true, error: "local", fields: loaded},
                 expected: ["Ann Lee", "hi", "https://a.example", "1990-01-02"], placeholder: "ann"},
                {tag: "absent values empty", answer: {busy: false, ready: true, error: "", fields: {fullName: "A"}},
                 expected: ["A", "", "", ""], placeholder: ""},
                {tag: "invalid keeps typed", answer: {busy: false, ready: true, error: "invalid", fields: loaded},
                 expected: ["typed", "typed", "typed", "typed"], placeholder: ""},
                {tag: "busy keeps typed", answer: {busy: true, fields: loaded},
                 expected: ["typed", "typed", "typed", "typed"], placeholder: ""},
                {tag: "no fields keeps typed", answer: {busy: false, ready: false, error: "network"},
                 expected: ["typed", "typed", "typed", "typed"], placeholder: ""},
            ]
        }

        function test_fillRule(data) {
            const pane = openPane()
            for (const name of ["profileName", "profileBio", "profileWebsite", "profileBirth"])
                child(pane, name).text = "typed"
            verify(harness.sendProfile(data.answer))
            compare(fields(pane), data.expected)
            compare(child(pane, "profileName").placeholderText, data.placeholder)
        }

        function test_saveSaysOnceOnlyWithoutError_data() {
            return [
                {tag: "accepted", error: "", said: 1},
                {tag: "local", error: "local", said: 0},
                {tag: "invalid", error: "invalid", said: 0},
            ]
        }

        function test_saveSaysOnceOnlyWithoutError(data) {
            const pane = openPane()
            const spy = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: \"said\" }", root)
            spy.target = pane
            verify(harness.sendProfile({busy: false, ready: true, error: "", fields: {fullName: "Ann"}}))
            verify(!pane.busy)
            child(pane, "profileName").text = "Ann Lee"
            child(pane, "profileBio").text = " spaced "
            child(pane, "profileSave").clicked()
            verify(pane.saving)
            compare(lastCall("profileCommand"),
                    [lastCall("profileCommand")[0], true,
                     {fullName: "Ann Lee", bio: " spaced ", website: "", birthDate: ""}])
            verify(harness.sendProfile({busy: false, ready: true, error: data.error,
                                        fields: {fullName: "Ann Lee (server)"}}))
            compare(spy.count, data.said)
            if (data.said)
                compare(spy.signalArguments[0][0], Strings.profileSaved)
            verify(!pane.saving)
            compare(child(pane, "profileName").text, data.error === "invalid" ? "Ann Lee" : "Ann Lee (server)")
            // A further answer of nothing new says nothing.
            verify(harness.sendProfile({busy: false}))
            compare(spy.count, data.said)
        }

        function test_leavingClearsSavingAndClosesTheProfile() {
            const pane = openPane()
            verify(harness.sendProfile({busy: false, ready: true, error: "", fields: {fullName: "Ann"}}))
            child(pane, "profileSave").clicked()
            verify(pane.saving)
            pane.active = false
            verify(!pane.saving)
            compare(Object.keys(model.profile).length, 0)
            verify(child(pane, "profileReload").visible)
            verify(!child(pane, "profileError").visible)
        }
    }
}
