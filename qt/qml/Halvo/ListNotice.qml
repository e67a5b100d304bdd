// ListNotice: what a list says while it has no rows: loading, empty or failed, with at most one
// action. The owner chooses the texts, sets the width and the visibility; the notice only lays them
// out. Hidden elements take no room, so with nothing to say it has no height.
import QtQuick
import QtQuick.Controls.Basic
import Halvo

Column {
    id: notice

    property string title: ""
    property string body: ""
    property bool loading: false
    property string action: ""

    signal acted()

    spacing: 8

    BusyIndicator {
        objectName: "noticeBusy"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 32
        height: 32
        visible: notice.loading
        running: notice.loading
    }

    Text {
        objectName: "noticeTitle"
        width: notice.width
        visible: notice.title.length > 0
        text: notice.title
        textFormat: Text.PlainText
        color: Theme.ink
        font.pixelSize: 16
        font.weight: Font.DemiBold
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }

    Text {
        objectName: "noticeBody"
        width: notice.width
        visible: notice.body.length > 0
        text: notice.body
        textFormat: Text.PlainText
        color: Theme.secondaryText
        font.pixelSize: 14
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }

    HalvoButton {
        objectName: "noticeAction"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: notice.action.length > 0
        quiet: true
        text: notice.action
        onClicked: notice.acted()
    }
}
