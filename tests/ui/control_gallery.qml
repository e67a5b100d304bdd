// The shared controls of the module in their states, for the window test that saves their
// pictures: buttons, text fields, avatars, list notices and a toast; a menu and a confirmation
// dialog open on request. The program gives it "model" and "desktop" as it gives the main window.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvo

ApplicationWindow {
    id: gallery

    property QtObject model: null
    property QtObject desktop: null
    // A round picture as the model hands it out (set by the test).
    property string pictureSource: ""

    function focusButton() { focusedButton.forceActiveFocus(Qt.TabFocusReason) }
    function focusSearch() { searchField.forceActiveFocus(Qt.TabFocusReason) }
    function showToast() { toast.show(Strings.reportSent) }
    function openMenu() { menu.openUnder(menuButton) }
    function openDialog() { dialog.open() }
    function closePopups() {
        menu.close()
        dialog.close()
    }

    width: 960
    height: 640
    visible: true
    color: Theme.surface
    title: "Halvo controls"

    component Caption: Text {
        color: Theme.secondaryText
        font.pixelSize: 11
        textFormat: Text.PlainText
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 32

        GridLayout {
            Layout.alignment: Qt.AlignTop
            columns: 2
            rowSpacing: 10
            columnSpacing: 12

            Caption { text: "prominent" }
            HalvoButton { text: Strings.signIn }
            Caption { text: "quiet, keyboard focus" }
            HalvoButton { id: focusedButton; text: Strings.createAccount; quiet: true }
            Caption { text: "disabled" }
            HalvoButton { text: Strings.entryContinue; enabled: false }
            Caption { text: "busy" }
            HalvoButton { text: Strings.signIn; busy: true }
            Caption { text: "danger" }
            HalvoButton { text: Strings.accountDeleteConfirm; danger: true }
            Caption { text: "danger, busy" }
            HalvoButton { text: Strings.accountDeleteConfirm; danger: true; busy: true }
            Caption { text: "quiet" }
            HalvoButton { text: Strings.cancel; quiet: true }
            Caption { text: "quiet, pointer over it" }
            HalvoButton { objectName: "hoveredButton"; text: Strings.tryAgain; quiet: true }
            Caption { text: "quiet danger" }
            HalvoButton { text: Strings.deleteContact; quiet: true; danger: true }
            Caption { text: "quiet, disabled" }
            HalvoButton { text: Strings.retry; quiet: true; enabled: false }
            Caption { text: "left-aligned, elided" }
            HalvoButton {
                Layout.preferredWidth: 160
                text: Strings.resetAction
                textAlignment: Text.AlignLeft
            }
            Caption { text: "empty" }
            HalvoButton { text: "" }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 260
            spacing: 10

            Caption { text: "plain field" }
            HalvoTextField { Layout.fillWidth: true; placeholderText: Strings.login }
            HalvoTextField { Layout.fillWidth: true; text: "anna@example.org" }
            Caption { text: "password" }
            HalvoTextField { Layout.fillWidth: true; text: "secret words"; echoMode: TextInput.Password }
            Caption { text: "search field" }
            HalvoTextField { id: searchField; objectName: "searchField"; Layout.fillWidth: true; search: true; placeholderText: Strings.chatsSearch }
            HalvoTextField { Layout.fillWidth: true; search: true; text: "Anna" }

            Caption { text: "menu" }
            HalvoButton { id: menuButton; Layout.alignment: Qt.AlignRight; text: "⋯"; quiet: true }

            Caption { text: "toast" }
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 44
                Toast { id: toast; objectName: "galleryToast"; anchors.centerIn: parent }
            }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            spacing: 12

            Caption { text: "avatars: 96, 44 online, 40, 32, picture, emoji, blank, markup" }
            Flow {
                Layout.fillWidth: true
                spacing: 10
                Avatar { size: 96; title: "Anna Lee"; seed: "48291"; online: true }
                Avatar { title: "Boris Ivanov"; seed: "123456789"; online: true }
                Avatar { size: 40; title: "clara"; seed: "12345" }
                Avatar { size: 32; title: "Dmitri K"; seed: "55501" }
                Avatar { title: "Picture"; seed: "1"; imageSource: gallery.pictureSource; online: true }
                Avatar { title: "😀 Smile"; seed: "77" }
                Avatar { title: "   "; seed: "" }
                Avatar { title: "<b>x</b> <img src=x>"; seed: "9" }
            }

            Caption { text: "list notices" }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 300
                color: Theme.sidebar
                radius: Theme.rowRadius
                Column {
                    anchors.fill: parent
                    anchors.margins: 24
                    spacing: 28
                    ListNotice { width: parent.width; loading: true; title: Strings.chatsLoading }
                    ListNotice {
                        width: parent.width
                        title: Strings.chatsFailedTitle
                        body: Strings.chatsNotCachedBody
                        action: Strings.retry
                    }
                    ListNotice { width: parent.width; title: Strings.contactsEmptyTitle; body: Strings.contactsEmptyBody }
                }
            }
        }
    }

    HalvoMenu {
        id: menu
        objectName: "galleryMenu"
        HalvoMenuItem { text: Strings.replyMessage }
        HalvoMenuItem { text: Strings.editMessage; offered: false }
        HalvoMenuItem { text: Strings.copyMessage }
        HalvoMenuItem { text: Strings.saveFile; enabled: false }
        HalvoMenuItem { text: Strings.revokeMessage; danger: true }
    }

    ConfirmDialog {
        id: dialog
        objectName: "galleryDialog"
        title: Strings.deleteContactTitle
        body: Strings.deleteContactBody.arg("<b>Anna</b> Lee")
        confirmText: Strings.deleteContact
        cancelText: Strings.cancel
        destructive: true
    }
}
