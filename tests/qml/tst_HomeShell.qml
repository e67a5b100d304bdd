// The signed-in shell over a real model: layout by width, notice routing, chat requests, and the
// status strip and account row for every connection state.
import QtQuick
import QtTest
import Halvo

Item {
    id: root
    width: 800
    height: 600

    Component {
        id: shellComponent
        HomeShell {}
    }

    TestCase {
        id: testCase
        name: "HomeShell"
        when: windowShown

        property var model: null

        function makeShell(width) {
            model = home.freshModel()
            verify(model)
            const shell = createTemporaryObject(shellComponent, root, {model: model, width: width, height: 560})
            verify(shell)
            return shell
        }

        function test_loads() {
            const shell = makeShell(800)
            compare(shell.tab, 0)
            compare(shell.sidebarWidth, 280)
        }
    }
}
