// The signed-in program's home: a stand-in that keeps the home shell's contract with the main
// window (its properties, operations and `resetRequested`) and draws its sidebar plane, until the
// home shell with its lists, status strip, account row and conversation pane takes its place.
import QtQuick
import Halvo

Item {
    id: shell

    required property AppModel model
    property QtObject desktop: null
    property int tab: 0
    readonly property real sidebarWidth: sidebar.width
    property real captionHeight: 0
    readonly property bool settingsOpen: false
    readonly property string openConversation: {
        const chat = model.conversation.chatId
        return chat ? chat : ""
    }
    readonly property string connectionProblem: ""
    readonly property bool troubled: false

    signal resetRequested()

    function open(conversationId, title, userNumber) {
        shell.model.openConversation(conversationId, title, userNumber)
        shell.tab = 0
    }

    function focusSearch() {
    }

    function openSettings(part) {
    }

    Rectangle {
        id: sidebar
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        // The nearer whole number, halves up.
        width: Math.min(280, Math.floor(0.44 * shell.width + 0.5))
        color: Theme.sidebar
    }
}
