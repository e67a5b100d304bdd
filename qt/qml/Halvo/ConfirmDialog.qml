// ConfirmDialog: the one small modal question before something that cannot be taken back, or a
// message to dismiss when `cancelText` is empty. Contracts: `confirmed()` is emitted only by the
// confirming button, once per click, after the dialog has closed; Escape, a press outside and the
// cancelling button close it without a signal. The texts stay as set, so an owner may read its own
// extra properties in its `confirmed` handler. Title and body are shown as plain text.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Halvo

Popup {
    id: dialog

    property string title: ""
    property string body: ""
    property string confirmText: ""
    property string cancelText: ""
    property bool destructive: false

    signal confirmed()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 48, 380) : 360
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 16

    T.Overlay.modal: Rectangle {
        color: "#663D405B"
    }

    background: Rectangle {
        color: Theme.card
        radius: 6
    }

    contentItem: ColumnLayout {
        spacing: 12

        Text {
            objectName: "confirmTitle"
            Layout.fillWidth: true
            visible: dialog.title.length > 0
            text: dialog.title
            textFormat: Text.PlainText
            color: Theme.ink
            font.pixelSize: 18
            font.weight: Font.DemiBold
            wrapMode: Text.WordWrap
        }

        Text {
            objectName: "confirmBody"
            Layout.fillWidth: true
            visible: dialog.body.length > 0
            text: dialog.body
            textFormat: Text.PlainText
            color: Theme.ink
            font.pixelSize: 14
            wrapMode: Text.WordWrap
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 8
            spacing: 8

            HalvoButton {
                objectName: "confirmCancel"
                visible: dialog.cancelText.length > 0
                quiet: true
                text: dialog.cancelText
                onClicked: dialog.close()
            }

            HalvoButton {
                objectName: "confirmAccept"
                danger: dialog.destructive
                text: dialog.confirmText
                onClicked: {
                    dialog.close()
                    dialog.confirmed()
                }
            }
        }
    }
}
