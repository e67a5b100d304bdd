// ProfilePane: the signed-in account's own profile, edited in place: the picture (change,
// remove) and four fields with Save and Reload.
// Contracts: the pane keeps no copy of the profile; it shows `model.profile` and writes its
// fields into the text fields only when a usable answer arrives (not busy, fields present, error
// "" or "local"), so text typed before a refused save stays. `active` opens the model's profile
// when it becomes true and closes it when false (what was not saved goes). `said` carries the
// saved word, once per save answered without error. `busy` is read by the host to hold the pane.
import QtCore
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import Halvo

Column {
    id: pane
    objectName: "profilePane"

    required property AppModel model
    property bool active: false
    readonly property bool busy: !!pane.model.profile.busy
    property bool saving: false
    readonly property bool _editable: !!pane.model.profile.ready && !pane.busy

    signal said(string text)

    function _fill() {
        const profile = pane.model.profile
        if (profile.busy || profile.fields === undefined)
            return
        if (profile.error !== "" && profile.error !== "local")
            return
        const fields = profile.fields
        name.text = fields.fullName || ""
        name.placeholderText = fields.displayName || ""
        bio.text = fields.bio || ""
        website.text = fields.website || ""
        birth.text = fields.birthDate || ""
    }

    function _save() {
        pane.saving = true
        pane.model.saveProfile({
            "fullName": name.text,
            "bio": bio.text,
            "website": website.text,
            "birthDate": birth.text
        })
    }

    spacing: 10

    onActiveChanged: {
        pane.saving = false
        if (pane.active)
            pane.model.openProfile()
        else
            pane.model.closeProfile()
    }

    Connections {
        target: pane.model

        function onProfileChanged() {
            pane._fill()
            if (pane.saving && !pane.model.profile.busy) {
                pane.saving = false
                if (pane.model.profile.error === "")
                    pane.said(Strings.profileSaved)
            }
        }
    }

    FileDialog {
        id: choosePicture
        objectName: "choosePicture"
        title: Strings.avatarChoose
        nameFilters: [Strings.photoFilter]
        fileMode: FileDialog.OpenFile
        currentFolder: StandardPaths.writableLocation(StandardPaths.HomeLocation)
        onAccepted: pane.model.chooseAvatar(selectedFile)
    }

    Row {
        spacing: 12

        Avatar {
            objectName: "profileAvatar"
            size: 64
            title: pane.model.displayName.length > 0 ? pane.model.displayName : pane.model.email
            seed: pane.model.userNumber
            imageSource: pane.model.avatarSource
            opacity: pane.model.avatarBusy ? 0.5 : 1
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter

            HalvoButton {
                objectName: "avatarChoose"
                quiet: true
                textAlignment: Text.AlignLeft
                text: Strings.avatarChoose
                busy: pane.model.avatarBusy
                onClicked: choosePicture.open()
            }

            HalvoButton {
                objectName: "avatarRemove"
                quiet: true
                danger: true
                textAlignment: Text.AlignLeft
                visible: pane.model.hasAvatar
                enabled: !pane.model.avatarBusy
                text: Strings.avatarRemove
                onClicked: pane.model.removeAvatar()
            }
        }
    }

    Text {
        objectName: "avatarError"
        width: pane.width
        wrapMode: Text.WordWrap
        color: Theme.danger
        textFormat: Text.PlainText
        text: Strings.avatarError(pane.model.avatarError)
        visible: text.length > 0
    }

    Label { text: Strings.profileName; color: Theme.secondaryText; textFormat: Text.PlainText }

    HalvoTextField {
        id: name
        objectName: "profileName"
        width: pane.width
        enabled: pane._editable
    }

    Label { text: Strings.profileBio; color: Theme.secondaryText; textFormat: Text.PlainText }

    HalvoTextField {
        id: bio
        objectName: "profileBio"
        width: pane.width
        enabled: pane._editable
    }

    Label { text: Strings.profileWebsite; color: Theme.secondaryText; textFormat: Text.PlainText }

    HalvoTextField {
        id: website
        objectName: "profileWebsite"
        width: pane.width
        enabled: pane._editable
        placeholderText: "https://example.org"
    }

    Label { text: Strings.profileBirth; color: Theme.secondaryText; textFormat: Text.PlainText }

    HalvoTextField {
        id: birth
        objectName: "profileBirth"
        width: pane.width
        enabled: pane._editable
        placeholderText: "YYYY-MM-DD"
    }

    Text {
        objectName: "profileError"
        width: pane.width
        wrapMode: Text.WordWrap
        color: Theme.danger
        textFormat: Text.PlainText
        text: {
            const code = pane.model.profile.error
            return code ? Strings.profileError(code) : ""
        }
        visible: text.length > 0
    }

    Row {
        spacing: 8

        HalvoButton {
            objectName: "profileSave"
            text: Strings.saveMessage
            enabled: pane._editable
            busy: pane.busy
            onClicked: pane._save()
        }

        HalvoButton {
            objectName: "profileReload"
            quiet: true
            text: Strings.reloadProfile
            visible: !pane.model.profile.ready && !pane.busy
            onClicked: pane.model.openProfile()
        }
    }
}
