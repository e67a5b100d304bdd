// The module's registration and its window over a real model: which page each root shows, the
// reset question, and the caption's navigation.
import QtQuick
import QtTest
import Halvo

TestCase {
    id: testCase
    name: "Main"
    when: windowShown

    property var window: null

    function makeWindow() {
        const model = harness.freshModel()
        const component = Qt.createComponent("qrc:/qt/qml/Halvo/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = component.createObject(null, {model: model})
        verify(window)
        return window
    }

    function cleanup() {
        if (window) {
            window.destroy()
            window = null
            wait(0)
        }
    }

    function pageName() {
        const loader = findChild(window.contentItem, "pageLoader")
        return loader && loader.visible && loader.item ? loader.item.objectName : ""
    }

    function home() {
        return findChild(window.contentItem, "homeShell")
    }

    function clickButton(name) {
        const button = findChild(window.contentItem, name)
        verify(button, name)
        verify(button.visible && button.enabled, name)
        mouseClick(button)
    }

    function test_enumerationsReachTheInterface() {
        compare(AppModel.Home, 5)
        compare(AppModel.Root.Home, 5)
        compare(AppModel.AlreadyRunning, 19)
        compare(AppModel.Connection.UpdateRequired, 9)
        compare(Peer.Preview.Text, 1)
        compare(Peer.Relation.Stranger, 8)
        compare(Peer.ListKind.Failed, 3)
    }

    function test_theModelCannotBeMadeInQml() {
        let reason = ""
        try {
            Qt.createQmlObject("import Halvo; AppModel {}", testCase)
        } catch (error) {
            reason = error.qmlErrors[0].message
        }
        verify(reason.indexOf("The program creates its model itself.") >= 0, reason)
    }

    function test_theRootChoosesThePage_data() {
        return [
            {tag: "Restoring", root: AppModel.Restoring, page: "busyPage"},
            {tag: "SignedOut", root: AppModel.SignedOut, page: "signInPage"},
            {tag: "RecoveryKey", root: AppModel.RecoveryKey, page: "recoveryKeyPage"},
            {tag: "RegistrationKey", root: AppModel.RegistrationKey, page: "registrationKeyPage"},
            {tag: "RestoreFailed", root: AppModel.RestoreFailed, page: "restoreFailurePage"},
            {tag: "Home", root: AppModel.Home, page: ""},
        ]
    }

    function test_theRootChoosesThePage(data) {
        makeWindow()
        // A root other than the one under test first, so every case is a change of root.
        verify(harness.sendRoot(data.root === AppModel.SignedOut ? AppModel.Home : AppModel.SignedOut))
        verify(harness.sendRoot(data.root))
        compare(pageName(), data.page)
        compare(window.shell, data.root === AppModel.Home)
        compare(home() !== null, data.root === AppModel.Home)
        const header = window.header
        compare(header.objectName, "windowHeader")
        compare(header.height, 40)
        // The caption holds buttons, plane and divider only over the home shell.
        compare(findChild(header, "navigation").visible, data.root === AppModel.Home)
        compare(findChild(header, "sidebarPlane").visible, data.root === AppModel.Home)
        compare(findChild(header, "divider").visible, data.root === AppModel.Home)
    }

    function test_aPageIsMadeAnewWhenItsRootComesBack() {
        makeWindow()
        verify(harness.sendRoot(AppModel.SignedOut))
        const first = findChild(window.contentItem, "signInPage")
        first.registering = true
        // A snapshot with the same root keeps the page and its mode.
        verify(harness.sendSnapshot({root: AppModel.SignedOut, busy: true}))
        verify(findChild(window.contentItem, "signInPage").registering)
        verify(harness.sendRoot(AppModel.Restoring))
        verify(harness.sendRoot(AppModel.SignedOut))
        verify(!findChild(window.contentItem, "signInPage").registering)
    }

    function test_theResetQuestionFollowsTheOffer() {
        makeWindow()
        // Offered on the restore-failure page.
        verify(harness.sendSnapshot({root: AppModel.RestoreFailed, message: AppModel.RestoreFailed}))
        verify(window.model.canReset)
        clickButton("reset")
        verify(window.resetAsked)
        compare(pageName(), "resetQuestion")
        // A change of root that still allows resetting keeps the question.
        verify(harness.sendSnapshot({root: AppModel.Restoring, resetOffered: true}))
        compare(pageName(), "resetQuestion")
        // Resetting no longer allowed: the question goes with the next change.
        verify(harness.sendSnapshot({root: AppModel.RestoreFailed, message: AppModel.AlreadyRunning}))
        verify(!window.model.canReset)
        verify(!window.resetAsked)
        compare(pageName(), "restoreFailurePage")
        verify(!findChild(window.contentItem, "reset").visible)

        // Asked from the settings over a signed-in program: the home shell goes while it is asked.
        verify(harness.sendSnapshot({root: AppModel.Home, resetOffered: true}))
        verify(home())
        home().resetRequested()
        verify(!window.shell)
        compare(home(), null)
        compare(pageName(), "resetQuestion")
        clickButton("resetCancel")
        verify(!window.resetAsked)
        verify(home())

        // Confirming sends the request and clears the question.
        home().resetRequested()
        clickButton("resetConfirm")
        tryVerify(() => harness.calls("resetInstallation") === 1, 5000)
        verify(!window.resetAsked)
    }

    function test_theNavigationButtonsFitTheSidebar_data() {
        return [
            {tag: "wide", windowWidth: 800, sidebar: 280, button: 28},
            {tag: "narrowest window", windowWidth: 480, sidebar: 211, button: 28},
            {tag: "narrower sidebar", windowWidth: 455, sidebar: 200, button: 26},
        ]
    }

    function test_theNavigationButtonsFitTheSidebar(data) {
        makeWindow()
        window.minimumWidth = 0
        window.width = data.windowWidth
        verify(harness.sendRoot(AppModel.Home))
        tryCompare(home(), "sidebarWidth", data.sidebar)
        const navigation = findChild(window.header, "navigation")
        compare(navigation.buttonWidth, data.button)
        for (let i = 0; i < 4; ++i)
            compare(findChild(window.header, "navigation" + i).width, data.button)
        // All four buttons end 8 px before the divider.
        compare(navigation.x + navigation.width, data.sidebar - 8)
        compare(findChild(window.header, "divider").x, data.sidebar)
    }

    // The shell's dialogs belong to the shell: the root leaving Home takes open ones with it.
    function test_leavingHomeTakesTheShellsOpenDialogs() {
        makeWindow()
        verify(harness.sendRoot(AppModel.Home))
        const settings = findChild(home(), "settingsDialog")
        const failure = findChild(home(), "noticeDialog")
        verify(settings && failure)
        home().openSettings()
        failure.open()
        tryVerify(() => settings.opened && failure.opened)
        // The dialogs lie on the window's overlay, which outlives the shell.
        const overlay = failure.parent
        verify(overlay)
        const showing = () => {
            let visible = 0
            for (let i = 0; i < overlay.children.length; ++i)
                visible += overlay.children[i].visible ? 1 : 0
            return visible
        }
        verify(showing() > 0)

        verify(harness.sendRoot(AppModel.SignedOut))
        compare(home(), null)
        tryCompare(overlay.children, "length", 0)
        compare(pageName(), "signInPage")

        // A new shell starts with every dialog closed.
        verify(harness.sendRoot(AppModel.Home))
        verify(!findChild(home(), "settingsDialog").visible)
        verify(!findChild(home(), "noticeDialog").visible)
        compare(home().tab, 0)
        compare(showing(), 0)
    }

    function test_theNavigationActsOnTheHomeShell() {
        makeWindow()
        verify(harness.sendRoot(AppModel.Home))
        const contacts = findChild(window.header, "navigation1")
        const chats = findChild(window.header, "navigation0")
        mouseClick(contacts)
        compare(home().tab, 1)
        verify(contacts.chosen && !chats.chosen)
        mouseClick(chats)
        compare(home().tab, 0)
        verify(chats.chosen)
        verify(!findChild(window.header, "navigation3").chosen)
    }

    function test_theRequestsDotFollowsTheRequestsWhateverTheFilter() {
        makeWindow()
        verify(harness.sendRoot(AppModel.Home))
        const dot = findChild(findChild(window.header, "navigation1"), "requestsDot")
        verify(!dot.visible)
        verify(harness.sendRequests(["111222333"]))
        verify(dot.visible)
        // A search that hides every request leaves the dot.
        window.model.requests.filter = "no such person"
        compare(window.model.requests.count, 0)
        verify(dot.visible)
        window.model.requests.filter = ""
        verify(harness.sendRequests([]))
        verify(!dot.visible)
    }
}
