// SectionTitle: the caption of a run of rows; the caption shows in capitals while `text` keeps its
// own case. Plain text.
// Contract: its height follows `shown` alone (30 px, or 0 px when not shown, taking no room), never
// the effective visibility: a list view places its rows under a section caption by the caption's
// height when it makes it, also while the view is hidden, and does not move them when that height
// changes later.
import QtQuick
import Halvo

Item {
    id: title

    property alias text: label.text
    property bool shown: true

    visible: title.shown
    height: title.shown ? 30 : 0

    Text {
        id: label
        objectName: "sectionLabel"
        x: 16
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 4
        textFormat: Text.PlainText
        color: Theme.secondaryText
        font.pixelSize: 12
        font.weight: Font.DemiBold
        font.capitalization: Font.AllUppercase
    }
}
