// ReportDialog: the abuse-report form. For now only its surface: the model, who and what is
// reported (filled by `ask`, which opens it) and the signal of a report the service took.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Halvo

Popup {
    id: dialog
    objectName: "reportDialog"

    required property AppModel model
    property string personTitle: ""
    property string personNumber: ""
    property var messageIds: []

    signal sent()

    function ask(title, number, messages) {
        personTitle = title
        personNumber = number
        messageIds = messages ? messages : []
        open()
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.CloseOnEscape

    Connections {
        target: dialog.model
        function onChanged() {
            if (dialog.visible && dialog.model.root !== AppModel.Home)
                dialog.close()
        }
    }
}
