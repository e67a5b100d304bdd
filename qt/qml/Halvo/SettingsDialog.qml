// SettingsDialog: the settings of the account and of this computer: the list of parts on the
// left (profile, account, notifications, storage, about), the chosen part on the right.
// Contracts: `show(part)` opens at that part when `sections` offers it, else at "profile" (the
// notifications part is offered only with a desktop object). The storage is measured when the
// dialog opens at "storage" and when "storage" is chosen in the open dialog, never twice for one
// opening. `clearing` is set only by a confirmed clearing and cleared only by a cache change that
// finds the cache idle. The switches show the desktop object's values and only write the asked
// value to it. While the profile pane is busy nothing closes the dialog and the other parts are
// disabled, so a save's answer is always seen. The dialog closes whenever the root leaves Home;
// `resetRequested()` is raised after it has closed itself.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Halvo

Popup {
    id: dialog

    required property AppModel model
    property QtObject desktop: null
    property string section: "profile"
    readonly property var sections: {
        const parts = [
            { key: "profile", title: Strings.profileTitle, icon: "icons/settings/profile.svg" },
            { key: "account", title: Strings.settingsAccount, icon: "icons/settings/password.svg" }
        ]
        if (dialog.desktop)
            parts.push({ key: "notifications", title: Strings.peerNotifications,
                         icon: "icons/settings/notifications.svg" })
        parts.push({ key: "storage", title: Strings.storageTitle, icon: "icons/settings/storage.svg" })
        parts.push({ key: "about", title: Strings.aboutTitle, icon: "icons/settings/about.svg" })
        return parts
    }
    readonly property string sectionTitle: {
        for (const entry of dialog.sections) {
            if (entry.key === dialog.section)
                return entry.title
        }
        return ""
    }
    readonly property bool compact: dialog.width < 560
    property bool clearing: false
    readonly property bool _locked: profilePane.busy
    readonly property string _shown: {
        switch (dialog.section) {
        case "account":
        case "notifications":
        case "storage":
        case "about":
            return dialog.section
        }
        return "profile"
    }

    signal resetRequested()

    function show(part) {
        const offered = dialog.sections.some(entry => entry.key === part)
        dialog.section = offered ? part : "profile"
        dialog.open()
    }

    function _updateStatus(update) {
        if (update.kind === "installing")
            return Strings.updateInstalling
        if (update.kind === "ready")
            return Strings.updateReady.arg(update.version || "")
        if (update.kind === "fetching")
            return Strings.updateFetching.arg(update.version || "")
                .arg(Strings.fileSize(update.received || 0)).arg(Strings.fileSize(update.size || 0))
        if (update.asking)
            return Strings.updateAsking
        if (update.failed)
            return Strings.updateAskFailed
        return Strings.updateNone
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 32, 720) : 720
    height: parent ? Math.min(parent.height - 32, 540) : 540
    modal: true
    focus: true
    padding: 0
    closePolicy: dialog._locked ? Popup.NoAutoClose : Popup.CloseOnEscape

    background: Rectangle {
        color: Theme.card
        radius: 8
    }

    onAboutToShow: {
        if (dialog.section === "storage")
            dialog.model.measureCache()
    }

    onSectionChanged: {
        if (dialog.visible && dialog.section === "storage")
            dialog.model.measureCache()
    }

    on_ShownChanged: area.contentY = 0

    Connections {
        target: dialog.model

        function onChanged() {
            if (dialog.model.root !== AppModel.Home)
                dialog.close()
        }

        function onCacheChanged() {
            if (!dialog.model.cacheBusy)
                dialog.clearing = false
        }

        function onCacheCleared(done) {
            toast.show(done ? Strings.storageCleared : Strings.storageClearFailed)
        }
    }

    contentItem: Item {
        Rectangle {
            id: side
            objectName: "settingsSide"
            width: dialog.compact ? 56 : 210
            height: parent.height
            color: Theme.sidebar
            radius: 8

            Rectangle {
                anchors.right: parent.right
                width: 8
                height: parent.height
                color: Theme.sidebar
            }

            Text {
                objectName: "settingsHeading"
                x: 16
                y: 18
                visible: !dialog.compact
                text: Strings.tabSettings
                textFormat: Text.PlainText
                color: Theme.ink
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }

            Column {
                objectName: "settingsRows"
                x: 8
                y: dialog.compact ? 12 : 54
                width: side.width - 16
                spacing: 2

                Repeater {
                    model: dialog.sections

                    delegate: SettingsRow {
                        required property var modelData
                        objectName: "settingsSection-" + modelData.key
                        width: parent.width
                        text: modelData.title
                        iconSource: modelData.icon
                        selected: dialog.section === modelData.key
                        compact: dialog.compact
                        enabled: selected || !dialog._locked
                        onClicked: dialog.section = modelData.key
                    }
                }
            }
        }

        Rectangle {
            x: side.width
            width: 1
            height: parent.height
            color: Theme.divider
        }

        Item {
            id: right
            x: side.width + 1
            width: parent.width - x
            height: parent.height

            Text {
                id: title
                objectName: "settingsTitle"
                x: 20
                y: 16
                width: right.width - 68
                text: dialog.sectionTitle
                textFormat: Text.PlainText
                color: Theme.ink
                font.pixelSize: 18
                font.bold: true
                elide: Text.ElideRight
            }

            ToolButton {
                id: closeButton
                objectName: "settingsClose"
                width: 28
                height: 28
                anchors.top: parent.top
                anchors.topMargin: 10
                anchors.right: parent.right
                anchors.rightMargin: 10
                enabled: !dialog._locked
                Accessible.name: Strings.close
                contentItem: Text {
                    text: "✕"
                    textFormat: Text.PlainText
                    color: Theme.secondaryText
                    font.pixelSize: 14
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: Theme.controlRadius
                    color: closeButton.hovered ? Theme.hover : "transparent"
                }
                onClicked: dialog.close()
            }

            Flickable {
                id: area
                objectName: "settingsArea"
                x: 20
                y: title.y + title.height + 14
                width: right.width - 40
                height: right.height - y - 16
                clip: true
                contentWidth: width
                contentHeight: {
                    switch (dialog._shown) {
                    case "account": return accountPane.implicitHeight
                    case "notifications": return notificationsPane.implicitHeight
                    case "storage": return storagePane.implicitHeight
                    case "about": return aboutPane.implicitHeight
                    }
                    return profilePane.implicitHeight
                }
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    policy: area.contentHeight > area.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }

                ProfilePane {
                    id: profilePane
                    width: area.width
                    visible: dialog._shown === "profile"
                    model: dialog.model
                    active: dialog.visible && dialog.section === "profile"
                    onSaid: text => toast.show(text)
                }

                Column {
                    id: accountPane
                    objectName: "accountPane"
                    width: area.width
                    visible: dialog._shown === "account"
                    spacing: 6

                    Text {
                        text: Strings.email
                        textFormat: Text.PlainText
                        color: Theme.secondaryText
                        font.pixelSize: 12
                    }

                    Text {
                        objectName: "accountEmail"
                        width: accountPane.width
                        text: dialog.model.email
                        textFormat: Text.PlainText
                        color: Theme.ink
                        font.pixelSize: 14
                        elide: Text.ElideRight
                    }

                    Item { width: 1; height: 2 }

                    Text {
                        text: Strings.numberLabel
                        textFormat: Text.PlainText
                        color: Theme.secondaryText
                        font.pixelSize: 12
                    }

                    Text {
                        objectName: "accountNumber"
                        text: Strings.groupedNumber(dialog.model.userNumber)
                        textFormat: Text.PlainText
                        color: Theme.ink
                        font.pixelSize: 14
                    }

                    Text {
                        objectName: "accountConnection"
                        width: accountPane.width
                        text: Strings.connection(dialog.model.connection)
                        textFormat: Text.PlainText
                        visible: text.length > 0
                        wrapMode: Text.WordWrap
                        font.pixelSize: 13
                        color: {
                            switch (dialog.model.connection) {
                            case AppModel.Connection.Failed:
                            case AppModel.Connection.SignInAgain:
                            case AppModel.Connection.UpdateRequired:
                                return Theme.danger
                            }
                            return Theme.secondaryText
                        }
                    }

                    Text {
                        objectName: "accountMessage"
                        width: accountPane.width
                        text: Strings.message(dialog.model.message)
                        textFormat: Text.PlainText
                        visible: dialog.model.message !== AppModel.Message.None
                        wrapMode: Text.WordWrap
                        color: Theme.danger
                        font.pixelSize: 13
                    }

                    Item { width: 1; height: 6 }

                    SettingsRow {
                        objectName: "openPassword"
                        width: accountPane.width
                        text: Strings.passwordTitle
                        iconSource: "icons/settings/password.svg"
                        enabled: !dialog.model.busy
                        onClicked: passwordDialog.open()
                    }

                    SettingsRow {
                        objectName: "logOut"
                        width: accountPane.width
                        danger: true
                        text: Strings.logOut
                        iconSource: "icons/settings/sign_out.svg"
                        enabled: !dialog.model.busy
                        onClicked: dialog.model.logout()
                    }

                    SettingsRow {
                        objectName: "openDeletion"
                        width: accountPane.width
                        danger: true
                        text: Strings.accountDeleteTitle
                        iconSource: "icons/settings/delete_account.svg"
                        enabled: !dialog.model.busy
                        onClicked: deletionDialog.open()
                    }

                    HalvoButton {
                        objectName: "settingsReset"
                        width: accountPane.width
                        quiet: true
                        textAlignment: Text.AlignLeft
                        text: Strings.resetAction
                        visible: dialog.model.canReset
                        enabled: !dialog.model.busy
                        onClicked: {
                            dialog.close()
                            dialog.resetRequested()
                        }
                    }
                }

                Column {
                    id: notificationsPane
                    objectName: "notificationsPane"
                    width: area.width
                    visible: dialog._shown === "notifications"
                    spacing: 8

                    SettingSwitch {
                        objectName: "showsMessageText"
                        width: notificationsPane.width
                        text: Strings.desktopMessageText
                        checked: dialog.desktop !== null && dialog.desktop.showsMessageText
                        onToggled: on => { if (dialog.desktop) dialog.desktop.showsMessageText = on }
                    }

                    SettingSwitch {
                        objectName: "keepsRunning"
                        width: notificationsPane.width
                        text: Strings.desktopKeepRunning
                        checked: dialog.desktop !== null && dialog.desktop.keepsRunning
                        onToggled: on => { if (dialog.desktop) dialog.desktop.keepsRunning = on }
                    }

                    SettingSwitch {
                        objectName: "startsWithWindows"
                        width: notificationsPane.width
                        text: Strings.desktopStart
                        visible: dialog.desktop !== null && dialog.desktop.startOffered
                        checked: dialog.desktop !== null && dialog.desktop.startsWithWindows
                        onToggled: on => { if (dialog.desktop) dialog.desktop.startsWithWindows = on }
                    }
                }

                Column {
                    id: storagePane
                    objectName: "storagePane"
                    width: area.width
                    visible: dialog._shown === "storage"
                    spacing: 8

                    Item { width: 1; height: 8 }

                    Image {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 88
                        height: 88
                        source: "icons/settings/storage_hero.svg"
                        sourceSize.width: 176
                        sourceSize.height: 176
                    }

                    Text {
                        objectName: "cacheUsed"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: dialog.clearing ? Strings.storageClearing
                            : dialog.model.cacheBytes < 0 ? "—"
                            : Strings.fileSize(dialog.model.cacheBytes)
                        textFormat: Text.PlainText
                        color: Theme.ink
                        font.pixelSize: 22
                        font.weight: Font.DemiBold
                    }

                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: Strings.storageUsed
                        textFormat: Text.PlainText
                        color: Theme.secondaryText
                        font.pixelSize: 13
                    }

                    Item { width: 1; height: 8 }

                    HalvoButton {
                        objectName: "clearCache"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: Strings.storageClear
                        enabled: !dialog.model.cacheBusy
                        onClicked: clearQuestion.open()
                    }
                }

                Column {
                    id: aboutPane
                    objectName: "aboutPane"
                    width: area.width
                    visible: dialog._shown === "about"
                    spacing: 8

                    readonly property var update: dialog.model.update
                    readonly property bool offered: dialog.model.updatesOffered

                    Text {
                        objectName: "aboutVersion"
                        text: Strings.aboutVersion.arg(dialog.model.version).arg(dialog.model.build)
                        textFormat: Text.PlainText
                        color: Theme.ink
                        font.pixelSize: 15
                        font.weight: Font.Medium
                    }

                    Text {
                        objectName: "updateStatus"
                        width: aboutPane.width
                        text: dialog._updateStatus(aboutPane.update)
                        textFormat: Text.PlainText
                        visible: aboutPane.offered && text.length > 0
                        color: Theme.secondaryText
                        font.pixelSize: 13
                        wrapMode: Text.WordWrap
                    }

                    Text {
                        objectName: "updateFailure"
                        width: aboutPane.width
                        text: aboutPane.update.installFailed ? Strings.updateInstallFailed
                                                             : Strings.updateFetchFailed
                        textFormat: Text.PlainText
                        visible: aboutPane.offered && (!!aboutPane.update.installFailed
                                 || (aboutPane.update.kind === "fetching" && !!aboutPane.update.failed))
                        color: Theme.danger
                        font.pixelSize: 13
                        wrapMode: Text.WordWrap
                    }

                    Item { width: 1; height: 4 }

                    HalvoButton {
                        objectName: "installUpdate"
                        text: Strings.updateInstall
                        visible: aboutPane.offered
                                 && (aboutPane.update.kind === "ready" || aboutPane.update.kind === "installing")
                        busy: aboutPane.update.kind === "installing"
                        onClicked: dialog.model.installUpdate()
                    }

                    HalvoButton {
                        objectName: "openLicenses"
                        quiet: true
                        text: Strings.aboutLicenses
                        visible: dialog.model.licensesOffered
                        onClicked: dialog.model.openLicenses()
                    }

                    HalvoButton {
                        objectName: "checkForUpdates"
                        quiet: true
                        text: Strings.updateCheck
                        visible: aboutPane.offered && aboutPane.update.kind !== "ready"
                                 && aboutPane.update.kind !== "installing"
                        enabled: !aboutPane.update.asking
                                 && (aboutPane.update.kind !== "fetching" || !!aboutPane.update.failed)
                        onClicked: dialog.model.checkForUpdates()
                    }
                }
            }

            Toast {
                id: toast
                objectName: "settingsToast"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 16
            }
        }
    }

    PasswordDialog {
        id: passwordDialog
        model: dialog.model
        onChanged: toast.show(Strings.passwordChanged)
    }

    DeleteAccountDialog {
        id: deletionDialog
        model: dialog.model
    }

    ConfirmDialog {
        id: clearQuestion
        objectName: "clearQuestion"
        title: Strings.storageClearConfirm
        body: Strings.storageClearMessage
        confirmText: Strings.storageClear
        cancelText: Strings.cancel
        destructive: true
        onConfirmed: {
            dialog.clearing = true
            dialog.model.clearCache()
        }
    }
}
