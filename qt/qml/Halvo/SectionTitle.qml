// SectionTitle: the caption of a run of rows. Hidden it is 0 px high, so it takes no room; the
// caption shows in capitals while `text` keeps its own case. Plain text.
import QtQuick
import Halvo

Item {
    id: title

    property alias text: label.text

    height: title.visible ? 30 : 0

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
