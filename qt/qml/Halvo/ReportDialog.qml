// ReportDialog: the abuse-report form. It names the reported person, offers six reasons, takes an
// optional comment, says what moderators will see, sends through the model and shows the outcome.
// Contracts: `ask` fills who and what is reported and opens the form reset. Whether a report runs,
// was sent or failed is read from the model's one shared report state; opening and closing clear it
// (`closeReport`), so a late answer for an earlier report never shows here.
// Report id: every opening draws a fresh id; Send marks it attempted; the first change of the reason
// or the comment after an attempt draws a new id, so an unedited repeat after a failure or a lost
// answer carries the same id and the service files the report once.
// `sent()` is emitted only while the form is visible, right before it closes. While a report runs no
// key or pointer action closes the form; a press outside never does.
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
    property string reportId: ""
    property int reason: -1
    property bool attempted: false

    readonly property var state: dialog.model.report
    readonly property bool busy: !!(dialog.state && dialog.state.busy)

    signal sent()

    function ask(title, number, messages) {
        personTitle = title
        personNumber = number
        messageIds = messages ? messages : []
        open()
    }

    function edited() {
        if (!attempted)
            return
        attempted = false
        reportId = dialog.model.freshId()
    }

    function _send() {
        attempted = true
        dialog.model.sendReport(reportId, personNumber, reason, comment.text, messageIds)
    }

    onReasonChanged: edited()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 16
    width: Math.min(parent ? parent.width - 32 : 380, 420)
    height: Math.min(parent ? parent.height - 32 : 520, form.implicitHeight + 32)
    closePolicy: dialog.busy ? Popup.NoAutoClose : Popup.CloseOnEscape

    onAboutToShow: {
        reason = -1
        comment.text = ""
        attempted = false
        reportId = dialog.model.freshId()
        dialog.model.closeReport()
    }
    onClosed: dialog.model.closeReport()

    background: Rectangle {
        color: Theme.card
        radius: 6
    }

    Connections {
        target: dialog.model
        function onReportChanged() {
            const state = dialog.model.report
            if (dialog.visible && state && state.sent === true) {
                dialog.sent()
                dialog.close()
            }
        }
        function onChanged() {
            if (dialog.model.root !== AppModel.Home)
                dialog.close()
        }
    }

    contentItem: ScrollView {
        id: scroller
        clip: true
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        Column {
            id: form
            width: scroller.availableWidth
            spacing: 8

            Text {
                width: form.width
                text: Strings.reportTitle.arg(dialog.personTitle)
                textFormat: Text.PlainText
                color: Theme.ink
                font.pixelSize: 18
                font.bold: true
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            Text {
                text: Strings.reportReason
                textFormat: Text.PlainText
                color: Theme.secondaryText
            }

            Repeater {
                model: Strings.reportReasons

                Rectangle {
                    id: row
                    required property int index
                    required property string modelData
                    readonly property bool chosen: dialog.reason === index

                    objectName: "reportReason" + index
                    width: form.width
                    height: 34
                    radius: Theme.controlRadius
                    color: chosen ? Theme.selected : (pointer.containsMouse ? Theme.hover : "transparent")

                    Text {
                        anchors.left: parent.left
                        anchors.leftMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.modelData
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        color: row.chosen ? Theme.accentInk : Theme.ink
                    }

                    MouseArea {
                        id: pointer
                        anchors.fill: parent
                        hoverEnabled: true
                        enabled: !dialog.busy
                        onClicked: dialog.reason = row.index
                    }
                }
            }

            Text {
                text: Strings.reportComment
                textFormat: Text.PlainText
                color: Theme.secondaryText
            }

            HalvoTextField {
                id: comment
                objectName: "reportComment"
                width: form.width
                maximumLength: 1000
                placeholderText: Strings.reportCommentPlaceholder
                enabled: !dialog.busy
                onTextChanged: dialog.edited()
            }

            Text {
                width: form.width
                text: dialog.messageIds.length > 0 ? Strings.reportDisclosesMessage
                                                   : Strings.reportDisclosesPerson
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.secondaryText
                font.pixelSize: 12
            }

            Text {
                width: form.width
                readonly property string code: dialog.state && dialog.state.error ? String(dialog.state.error) : ""
                text: Strings.reportError(code)
                visible: text.length > 0
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.danger
            }

            Row {
                spacing: 8

                HalvoButton {
                    objectName: "reportSend"
                    danger: true
                    text: Strings.reportSend
                    busy: dialog.busy
                    enabled: !dialog.busy && dialog.reason >= 0
                    onClicked: dialog._send()
                }
                HalvoButton {
                    quiet: true
                    text: Strings.cancel
                    enabled: !dialog.busy
                    onClicked: dialog.close()
                }
            }
        }
    }
}
