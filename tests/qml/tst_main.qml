// The module's registration and its window over a real model.
import QtQuick
import QtTest
import Halvo

TestCase {
    id: testCase
    name: "Main"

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

    function test_theWindowFollowsTheModelsRoot() {
        const model = harness.freshModel()
        const component = Qt.createComponent("qrc:/qt/qml/Halvo/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        const window = component.createObject(null, {model: model, visible: false})
        verify(window)
        const label = findChild(window.contentItem, "rootLabel")
        verify(label)
        compare(label.text, "Restoring")
        verify(harness.sendRoot(AppModel.SignedOut))
        compare(label.text, "SignedOut")
        verify(harness.sendRoot(AppModel.Home))
        compare(label.text, "Home")
        window.destroy()
    }
}
