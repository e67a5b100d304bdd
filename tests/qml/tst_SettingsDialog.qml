// The settings dialog over a real model: which parts `show` opens, the rows with and without a
// desktop object, the compact list by width, when the storage is measured, the clearing's words
// and size, the update rows of the about part, the desktop switches, the profile lock and closing
// when the signed-in window is left.
import QtQuick
import QtTest
import Halvo

Item {
    id: root
    width: 900
    height: 640

    Component {
        id: dialogComponent
        SettingsDialog {}
    }

    Component {
        id: hostComponent
        Item {}
    }

    // The desktop shell's four properties; a write to `ignoring` properties is dropped.
    Component {
        id: desktopComponent
        QtObject {
            property bool showsMessageText: true
            property bool keepsRunning: false
            property bool startsWithWindows: false
            property bool startOffered: true
        }
    }

    TestCase {
        name: "SettingsDialog"
        when: windowShown

        property var model: null

        function atHome(offeringUpdates) {
            model = offeringUpdates ? harness.freshModelOfferingUpdates() : harness.freshModel()
            verify(model)
            verify(harness.sendSnapshot({root: AppModel.Home}))
            return model
        }

        function makeDialog(properties) {
            const props = Object.assign({model: model}, properties || {})
            const dialog = createTemporaryObject(dialogComponent, root, props)
            verify(dialog)
            return dialog
        }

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

        function test_showOpensThePart_data() {
            return [
                {tag: "empty", part: "", desktop: true, expected: "profile"},
                {tag: "bogus", part: "bogus", desktop: true, expected: "profile"},
                {tag: "notifications without desktop", part: "notifications", desktop: false, expected: "profile"},
                {tag: "notifications with desktop", part: "notifications", desktop: true, expected: "notifications"},
                {tag: "account", part: "account", desktop: false, expected: "account"},
                {tag: "storage", part: "storage", desktop: false, expected: "storage"},
                {tag: "about", part: "about", desktop: true, expected: "about"},
            ]
        }

        function test_showOpensThePart(data) {
            atHome()
            const desktop = data.desktop ? createTemporaryObject(desktopComponent, root) : null
            const dialog = makeDialog({desktop: desktop})
            dialog.section = "storage"
            dialog.show(data.part)
            tryCompare(dialog, "opened", true)
            compare(dialog.section, data.expected)
            const paneName = data.expected === "profile" ? "profilePane" : data.expected + "Pane"
            verify(child(dialog.contentItem, paneName).visible, paneName)
            verify(child(dialog.contentItem, "settingsSection-" + data.expected).selected)
        }

        function test_rowsFollowTheDesktopObject() {
            atHome()
            const dialog = makeDialog()
            dialog.show("profile")
            tryCompare(dialog, "opened", true)
            compare(dialog.sections.map(entry => entry.key), ["profile", "account", "storage", "about"])
            verify(!findChild(dialog.contentItem, "settingsSection-notifications"))
            dialog.desktop = createTemporaryObject(desktopComponent, root)
            compare(dialog.sections.map(entry => entry.key),
                    ["profile", "account", "notifications", "storage", "about"])
            verify(child(dialog.contentItem, "settingsSection-notifications"))
            dialog.section = "about"
            compare(dialog.sectionTitle, Strings.aboutTitle)
            compare(child(dialog.contentItem, "settingsTitle").text, Strings.aboutTitle)
        }

        function test_compactByOverlayWidth_data() {
            return [
                {tag: "591", width: 591, dialog: 559, compact: true, side: 56},
                {tag: "592", width: 592, dialog: 560, compact: false, side: 210},
                {tag: "large", width: 800, dialog: 720, compact: false, side: 210},
            ]
        }

        function test_compactByOverlayWidth(data) {
            atHome()
            const host = createTemporaryObject(hostComponent, root, {width: data.width, height: 600})
            const dialog = makeDialog({parent: host})
            dialog.show("account")
            tryCompare(dialog, "opened", true)
            compare(dialog.width, data.dialog)
            compare(dialog.compact, data.compact)
            compare(child(dialog.contentItem, "settingsSide").width, data.side)
            compare(child(dialog.contentItem, "settingsHeading").visible, !data.compact)
            compare(child(dialog.contentItem, "settingsSection-account").compact, data.compact)
        }

        function test_storageIsMeasuredOncePerOpening() {
            atHome()
            const dialog = makeDialog()
            dialog.section = "storage"
            compare(called("cacheCommand"), 0, "a closed dialog does not measure")
            dialog.show("storage")
            tryCompare(dialog, "opened", true)
            verify(harness.sendCacheMeasured(2048))
            compare(called("cacheCommand"), 1)
            dialog.show("storage")
            compare(called("cacheCommand"), 1, "the open part measures nothing more")
            child(dialog.contentItem, "settingsSection-about").clicked()
            compare(called("cacheCommand"), 1)
            child(dialog.contentItem, "settingsSection-storage").clicked()
            compare(called("cacheCommand"), 2, "choosing the part measures")
            compare(lastCall("cacheCommand"), [false])
        }

        function test_clearingSaysTheOutcomeBeforeTheNewSize() {
            atHome()
            const dialog = makeDialog()
            dialog.show("storage")
            tryCompare(dialog, "opened", true)
            const used = child(dialog.contentItem, "cacheUsed")
            compare(used.text, "—", "nothing measured yet")
            verify(harness.sendCacheMeasured(0))
            compare(used.text, Strings.fileSize(0))
            verify(child(dialog.contentItem, "clearCache").enabled, "a size of 0 can still be cleared")

            const question = child(dialog, "clearQuestion")
            child(dialog.contentItem, "clearCache").clicked()
            tryCompare(question, "opened", true)
            question.confirmed()
            compare(dialog.clearing, true)
            compare(used.text, Strings.storageClearing)
            compare(lastCall("cacheCommand"), [true])
            verify(!child(dialog.contentItem, "clearCache").enabled)

            const toast = child(dialog.contentItem, "toastText")
            verify(harness.sendCacheCleared(true))
            compare(toast.text, Strings.storageCleared)
            compare(used.text, Strings.storageClearing, "the size waits for its measurement")
            verify(harness.sendCacheMeasured(1536))
            compare(dialog.clearing, false)
            compare(used.text, Strings.fileSize(1536))
        }

        function test_clearingWithoutASessionShowsNoWordAndADash() {
            atHome()
            const dialog = makeDialog()
            dialog.show("storage")
            tryCompare(dialog, "opened", true)
            verify(harness.sendCacheMeasured(4096))
            child(dialog.contentItem, "clearCache").clicked()
            child(dialog, "clearQuestion").confirmed()
            const toast = child(dialog.contentItem, "toastText")
            // The worker has no session: no clearing result, only the measurement of nothing.
            verify(harness.sendCacheMeasured(-1))
            compare(toast.text, "")
            compare(dialog.clearing, false)
            compare(child(dialog.contentItem, "cacheUsed").text, "—")
        }

        function test_updateStatus_data() {
            return [
                {tag: "none idle", update: {kind: "none"}, status: Strings.updateNone,
                 failure: false, install: false, check: true, checkEnabled: true},
                {tag: "none asking", update: {kind: "none", asking: true}, status: Strings.updateAsking,
                 failure: false, install: false, check: true, checkEnabled: false},
                {tag: "none failed", update: {kind: "none", failed: true}, status: Strings.updateAskFailed,
                 failure: false, install: false, check: true, checkEnabled: true},
                {tag: "fetching", update: {kind: "fetching", version: "0.2.0", received: 1024, size: 4096},
                 status: Strings.updateFetching.arg("0.2.0").arg(Strings.fileSize(1024)).arg(Strings.fileSize(4096)),
                 failure: Strings.updateFetchFailed, failureShown: false, install: false, check: true,
                 checkEnabled: false},
                {tag: "fetching failed", update: {kind: "fetching", version: "0.2.0", received: 1024, size: 4096,
                 failed: true},
                 status: Strings.updateFetching.arg("0.2.0").arg(Strings.fileSize(1024)).arg(Strings.fileSize(4096)),
                 failure: Strings.updateFetchFailed, failureShown: true, install: false, check: true,
                 checkEnabled: true},
                {tag: "ready install failed", update: {kind: "ready", version: "0.2.0", installFailed: true},
                 status: Strings.updateReady.arg("0.2.0"), failure: Strings.updateInstallFailed,
                 failureShown: true, install: true, installBusy: false, check: false},
                {tag: "installing", update: {kind: "installing", version: "0.2.0"},
                 status: Strings.updateInstalling, failure: false, install: true, installBusy: true, check: false},
            ]
        }

        function test_updateStatus(data) {
            atHome(true)
            const dialog = makeDialog()
            dialog.show("about")
            tryCompare(dialog, "opened", true)
            verify(harness.sendUpdate(data.update))
            const status = child(dialog.contentItem, "updateStatus")
            compare(status.text, data.status)
            verify(status.visible)
            const failure = child(dialog.contentItem, "updateFailure")
            if (data.failure === false) {
                verify(!failure.visible)
            } else {
                compare(failure.visible, data.failureShown)
                if (data.failureShown)
                    compare(failure.text, data.failure)
            }
            const install = child(dialog.contentItem, "installUpdate")
            compare(install.visible, data.install)
            if (data.install)
                compare(install.busy, data.installBusy)
            const check = child(dialog.contentItem, "checkForUpdates")
            compare(check.visible, data.check)
            if (data.check)
                compare(check.enabled, data.checkEnabled)
        }

        function test_withoutUpdatesOnlyTheVersionShows() {
            atHome(false)
            const dialog = makeDialog()
            dialog.show("about")
            tryCompare(dialog, "opened", true)
            compare(child(dialog.contentItem, "aboutVersion").text,
                    Strings.aboutVersion.arg(model.version).arg(model.build))
            verify(!child(dialog.contentItem, "updateStatus").visible)
            verify(!child(dialog.contentItem, "checkForUpdates").visible)
            verify(!child(dialog.contentItem, "installUpdate").visible)
        }

        function test_switchesWriteTheDesktopObjectAndFollowIt() {
            atHome()
            const desktop = createTemporaryObject(desktopComponent, root)
            const dialog = makeDialog({desktop: desktop})
            dialog.show("notifications")
            tryCompare(dialog, "opened", true)
            const text = child(dialog.contentItem, "showsMessageText")
            const running = child(dialog.contentItem, "keepsRunning")
            const start = child(dialog.contentItem, "startsWithWindows")
            compare(text.checked, true)
            compare(running.checked, false)
            compare(start.text, Strings.desktopStart)
            running.toggled(true)
            compare(desktop.keepsRunning, true)
            compare(running.checked, true)
            text.toggled(false)
            compare(desktop.showsMessageText, false)
            compare(text.checked, false)
            desktop.startsWithWindows = true
            compare(start.checked, true, "a change made elsewhere shows")
            desktop.startOffered = false
            verify(!start.visible)
        }

        function test_busyProfileHoldsTheDialog() {
            atHome()
            const dialog = makeDialog()
            dialog.show("profile")
            tryCompare(dialog, "opened", true)
            // Opening the profile leaves it busy until the worker answers.
            compare(called("profileCommand"), 1)
            const pane = child(dialog.contentItem, "profilePane")
            verify(pane.busy)
            verify(child(dialog.contentItem, "settingsSection-profile").enabled)
            verify(!child(dialog.contentItem, "settingsSection-account").enabled)
            verify(!child(dialog.contentItem, "settingsClose").enabled)
            keyClick(Qt.Key_Escape)
            verify(dialog.opened, "Escape is ignored while the profile is busy")

            verify(harness.sendProfile({busy: false, ready: true, error: "",
                                        fields: {fullName: "Ann", displayName: "ann"}}))
            verify(!pane.busy)
            verify(child(dialog.contentItem, "settingsSection-account").enabled)
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
            compare(model.profile.busy, undefined, "closing closes the profile")
        }

        function test_leavingHomeClosesTheDialog() {
            atHome()
            const dialog = makeDialog()
            dialog.show("account")
            tryCompare(dialog, "opened", true)
            verify(harness.sendSnapshot({root: AppModel.Home, busy: true}))
            verify(dialog.visible, "a change at Home keeps it open")
            verify(!child(dialog.contentItem, "openPassword").enabled, "account actions wait while busy")
            verify(harness.sendSnapshot({root: AppModel.SignedOut}))
            tryCompare(dialog, "visible", false)
        }

        function test_resetClosesFirstThenAsks() {
            atHome()
            const dialog = makeDialog()
            const spy = createTemporaryQmlObject("import QtTest; SignalSpy {}", root)
            spy.target = dialog
            spy.signalName = "resetRequested"
            verify(harness.sendSnapshot({root: AppModel.Home, resetOffered: true}))
            dialog.show("account")
            tryCompare(dialog, "opened", true)
            const reset = child(dialog.contentItem, "settingsReset")
            verify(reset.visible)
            let visibleWhenAsked = null
            dialog.resetRequested.connect(() => visibleWhenAsked = dialog.visible)
            reset.clicked()
            compare(spy.count, 1)
            compare(visibleWhenAsked, false)
        }
    }
}
