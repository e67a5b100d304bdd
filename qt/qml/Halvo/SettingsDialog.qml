// SettingsDialog: the settings popup in its plain first form: a column of parts on the left and
// the chosen part on the right. The profile, account, notification and storage editors come
// later; the account part already offers the reset, the about part the version, the update's
// state and the action that installs a ready update.
// Contracts: `show(part)` opens at that part when it is offered, else at "profile"; the
// notifications part is offered only with a desktop object. `resetRequested()` is raised after
// the popup has closed itself. The popup closes whenever the root leaves Home.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Halvo

Popup {
    id: dialog

    required property AppModel model
    property QtObject desktop: null
    property string part: "profile"

    signal resetRequested()

    readonly property var _parts: dialog.desktop
        ? ["profile", "account", "notifications", "storage", "about"]
        : ["profile", "account", "storage", "about"]

    function show(part) {
        dialog.part = dialog._parts.indexOf(part) >= 0 ? part : "profile"
        dialog.open()
    }

    function _title(part) {
        switch (part) {
        case "profile": return Strings.profileTitle
        case "account": return Strings.settingsAccount
        case "notifications": return Strings.peerNotifications
        case "storage": return Strings.storageTitle
        case "about": return Strings.aboutTitle
        }
        return ""
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(720, parent.width - 32) : 720
    height: parent ? Math.min(540, parent.height - 32) : 540
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 16

    background: Rectangle {
        color: Theme.card
        radius: 6
    }

    Connections {
        target: dialog.model

        function onChanged() {
            if (dialog.model.root !== AppModel.Home)
                dialog.close()
        }
    }

    contentItem: Row {
        spacing: 16

        Column {
            id: parts
            width: 180
            spacing: 2

            Repeater {
                model: dialog._parts

                delegate: ItemDelegate {
                    required property string modelData
                    objectName: "settingsPart_" + modelData
                    width: parts.width
                    height: 32
                    highlighted: dialog.part === modelData
                    text: dialog._title(modelData)
                    onClicked: dialog.part = modelData
                }
            }
        }

        Column {
            width: parent.width - parts.width - 16
            spacing: 12

            Text {
                objectName: "settingsPartTitle"
                width: parent.width
                text: dialog._title(dialog.part)
                textFormat: Text.PlainText
                color: Theme.ink
                font.pixelSize: 18
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }

            HalvoButton {
                objectName: "settingsReset"
                visible: dialog.part === "account" && dialog.model.canReset
                danger: true
                text: Strings.resetAction
                onClicked: {
                    dialog.close()
                    dialog.resetRequested()
                }
            }

            Text {
                width: parent.width
                visible: dialog.part === "about"
                text: Strings.aboutVersion.arg(dialog.model.version).arg(dialog.model.build)
                textFormat: Text.PlainText
                color: Theme.ink
                font.pixelSize: 14
            }

            Text {
                objectName: "settingsUpdateState"
                width: parent.width
                visible: dialog.part === "about" && text.length > 0
                text: {
                    const update = dialog.model.update
                    switch (update.kind) {
                    case "ready": return Strings.updateReady.arg(update.version || "")
                    case "installing": return Strings.updateInstalling
                    }
                    return ""
                }
                textFormat: Text.PlainText
                color: Theme.secondaryText
                font.pixelSize: 14
                wrapMode: Text.WordWrap
            }

            HalvoButton {
                objectName: "settingsInstallUpdate"
                visible: dialog.part === "about" && dialog.model.update.kind === "ready"
                text: Strings.updateInstall
                onClicked: dialog.model.installUpdate()
            }
        }
    }
}
