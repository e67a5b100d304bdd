// The program's one window. Under the system's own frame, a 40 px caption strip carries the four
// navigation buttons of the signed-in program; below it the window shows either the home shell
// or, centred under the program's name, the one page that `model.root` asks for: a busy
// indicator while restoring, the sign-in, recovery-key and registration-key pages, the
// restore-failure page, or the question that confirms erasing the installation.
//
// Invariants:
// - `shell` (the home shell is loaded) holds exactly while the root is Home and no reset question
//   is pending; the question unloads the home shell and a cancelled one brings it back.
// - `resetAsked` is cleared on any model change that leaves resetting not allowed, so a stale
//   question never outlives the offer.
// - A page is created when its root comes and destroyed when the root changes; pages keep no copy
//   of the model's state.
// - The caption holds buttons, the sidebar plane and the divider only while the home shell is
//   loaded; a click on a button does nothing otherwise.
import QtQuick
import QtQuick.Controls.Basic
import Halvo

ApplicationWindow {
    id: window

    required property AppModel model
    property QtObject desktop: null
    property bool resetAsked: false
    readonly property bool shell: model.root === AppModel.Home && !(resetAsked && model.canReset)

    width: 800
    height: 680
    minimumWidth: 480
    minimumHeight: 520
    visible: true
    title: "Halvo"
    color: Theme.surface
    flags: Qt.Window

    Connections {
        target: window.model
        function onChanged() {
            if (!window.model.canReset)
                window.resetAsked = false
        }
    }

    header: Item {
        id: caption

        readonly property Item home: homeLoader.item
        readonly property real sidebarWidth: home ? home.sidebarWidth : 0

        objectName: "windowHeader"
        height: 40
        // Over the content: the divider below runs down the whole window.
        z: 2

        Rectangle {
            objectName: "sidebarPlane"
            x: 0
            width: caption.sidebarWidth
            height: caption.height
            visible: caption.home !== null
            color: Theme.sidebar
        }

        Rectangle {
            objectName: "divider"
            x: caption.sidebarWidth
            width: 1
            height: window.height
            visible: caption.home !== null
            color: Theme.divider
        }

        Row {
            id: navigation

            // The native title keeps 80 px and all four buttons fit before the divider.
            readonly property int buttonWidth: caption.home !== null
                ? Math.min(28, Math.floor((caption.sidebarWidth - 80 - 8 - 3 * spacing) / 4))
                : 28

            objectName: "navigation"
            x: caption.sidebarWidth - width - 8
            y: 8
            spacing: 2
            visible: caption.home !== null

            Repeater {
                model: [Strings.tabChats, Strings.tabContacts, Strings.tabSettings, Strings.search]

                ToolButton {
                    id: button

                    required property int index
                    required property string modelData
                    readonly property var icons: ["icons/chats.svg", "icons/contacts.svg",
                                                  "icons/settings.svg", "icons/search.svg"]
                    readonly property bool chosen: {
                        const home = caption.home
                        if (home === null)
                            return false
                        if (index === 0)
                            return home.tab === 0
                        if (index === 1)
                            return home.tab === 1
                        if (index === 2)
                            return home.settingsOpen
                        return false
                    }

                    objectName: "navigation" + index
                    width: navigation.buttonWidth
                    height: 24
                    text: modelData
                    display: AbstractButton.IconOnly
                    icon.source: icons[index]
                    icon.width: 16
                    icon.height: 16
                    icon.color: chosen ? Theme.accentInk : Theme.secondaryText
                    Accessible.name: modelData
                    ToolTip.visible: hovered
                    ToolTip.delay: 400
                    ToolTip.text: modelData

                    background: Rectangle {
                        radius: Theme.controlRadius
                        color: button.chosen ? Theme.selected : button.hovered ? Theme.hover : "transparent"
                        border.width: button.visualFocus ? 1 : 0
                        border.color: Theme.secondaryText
                    }

                    onClicked: {
                        const home = caption.home
                        if (home === null)
                            return
                        if (index === 0)
                            home.tab = 0
                        else if (index === 1)
                            home.tab = 1
                        else if (index === 2)
                            home.openSettings()
                        else
                            home.focusSearch()
                    }

                    // Contact requests wait, whatever the contact search hides.
                    Rectangle {
                        objectName: "requestsDot"
                        visible: button.index === 1 && window.model.requests.total > 0
                        anchors.top: parent.top
                        anchors.right: parent.right
                        anchors.topMargin: 3
                        anchors.rightMargin: 3
                        width: 6
                        height: 6
                        radius: 3
                        color: Theme.accent
                    }
                }
            }
        }
    }

    Loader {
        id: homeLoader
        objectName: "homeLoader"
        anchors.fill: parent
        active: window.shell
        sourceComponent: HomeShell {
            objectName: "homeShell"
            model: window.model
            desktop: window.desktop
            captionHeight: caption.height
            onResetRequested: window.resetAsked = true
        }
    }

    Column {
        id: pages

        anchors.centerIn: parent
        width: Math.min(window.width - 48, 360)
        spacing: 28
        visible: !window.shell

        Column {
            width: pages.width
            spacing: 6

            Text {
                width: parent.width
                textFormat: Text.PlainText
                text: "Halvo"
                color: Theme.ink
                font.pixelSize: 32
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
            }

            Text {
                width: parent.width
                textFormat: Text.PlainText
                text: Strings.tagline
                color: Theme.secondaryText
                font.pixelSize: 14
                horizontalAlignment: Text.AlignHCenter
            }
        }

        Loader {
            id: pageLoader
            objectName: "pageLoader"
            width: pages.width
            active: !window.shell
            sourceComponent: {
                if (window.resetAsked && window.model.canReset)
                    return resetQuestion
                switch (window.model.root) {
                case AppModel.SignedOut:
                    return signInPage
                case AppModel.RecoveryKey:
                    return recoveryKeyPage
                case AppModel.RegistrationKey:
                    return registrationKeyPage
                case AppModel.RestoreFailed:
                    return restoreFailure
                }
                return busyPage
            }
        }
    }

    Component {
        id: signInPage
        SignInPage {
            objectName: "signInPage"
            model: window.model
        }
    }

    Component {
        id: recoveryKeyPage
        RecoveryKeyPage {
            objectName: "recoveryKeyPage"
            model: window.model
        }
    }

    Component {
        id: registrationKeyPage
        RegistrationKeyPage {
            objectName: "registrationKeyPage"
            model: window.model
        }
    }

    Component {
        id: busyPage
        Item {
            objectName: "busyPage"
            implicitHeight: 48

            BusyIndicator {
                anchors.centerIn: parent
                running: true
            }
        }
    }

    Component {
        id: restoreFailure
        Column {
            objectName: "restoreFailurePage"
            spacing: 12

            Text {
                width: parent.width
                textFormat: Text.PlainText
                text: Strings.message(window.model.message)
                color: Theme.ink
                font.pixelSize: 15
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
            }

            HalvoButton {
                objectName: "retry"
                width: parent.width
                text: Strings.retry
                onClicked: window.model.retry()
            }

            HalvoButton {
                objectName: "reset"
                width: parent.width
                quiet: true
                visible: window.model.canReset
                text: Strings.resetAction
                onClicked: window.resetAsked = true
            }
        }
    }

    Component {
        id: resetQuestion
        Column {
            objectName: "resetQuestion"
            spacing: 12

            Text {
                width: parent.width
                textFormat: Text.PlainText
                text: Strings.resetWarning
                color: Theme.ink
                font.pixelSize: 15
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
            }

            HalvoButton {
                objectName: "resetConfirm"
                width: parent.width
                text: Strings.resetConfirm
                onClicked: {
                    // The request goes out before the flag change unloads this page.
                    window.model.resetInstallation()
                    window.resetAsked = false
                }
            }

            HalvoButton {
                objectName: "resetCancel"
                width: parent.width
                quiet: true
                text: Strings.cancel
                onClicked: window.resetAsked = false
            }
        }
    }
}
