// Avatar: a person as a round picture, or as initials on a round tint while there is no picture.
// Contracts: the tint depends only on `seed` (the person's number) when it is set, else on
// `title`, so one person keeps one colour everywhere and across runs. The picture is shown only
// once it has loaded; with no source, while loading and after a failed load the initials stay.
// The avatar takes pictures the model has already made round (data URLs) and never checks, clips
// or caches them. It takes no input.
import QtQuick
import Halvo

Item {
    id: avatar

    property string title: ""
    property string imageSource: ""
    property string seed: ""
    property bool online: false
    property int size: 44

    readonly property var colours: [
        { background: "#F5C4B3", ink: "#712B13" },
        { background: "#9FE1CB", ink: "#085041" },
        { background: "#CECBF6", ink: "#3C3489" },
        { background: "#B5D4F4", ink: "#0C447C" },
        { background: "#F4C0D1", ink: "#72243E" },
        { background: "#C0DD97", ink: "#27500A" },
        { background: "#FAD9A0", ink: "#633806" }
    ]
    readonly property var colour: colourOf(seed.length > 0 ? seed : title)

    // hash = (hash * 31 + unit) mod 2^31 over the UTF-16 code units; the product stays below 2^36,
    // so the arithmetic is exact in a double.
    function colourOf(text) {
        const units = text === undefined || text === null ? "" : String(text)
        let hash = 0
        for (let i = 0; i < units.length; ++i)
            hash = (hash * 31 + units.charCodeAt(i)) % 2147483648
        return colours[hash % 7]
    }

    // The first code point (a surrogate pair counts as one) of the first two words, upper-cased;
    // "?" for a blank name.
    function initialsOf(text) {
        const words = (text === undefined || text === null ? "" : String(text)).trim().split(/\s+/)
            .filter(word => word.length > 0)
        if (words.length === 0)
            return "?"
        let initials = ""
        for (let i = 0; i < Math.min(2, words.length); ++i) {
            const word = words[i]
            const first = word.charCodeAt(0)
            const pair = first >= 0xD800 && first <= 0xDBFF && word.length > 1
                && word.charCodeAt(1) >= 0xDC00 && word.charCodeAt(1) <= 0xDFFF
            initials += word.substring(0, pair ? 2 : 1)
        }
        return initials.toUpperCase()
    }

    // size × percent / 100 rounded to the nearest whole pixel, a half up, in whole numbers.
    function _share(percent) {
        return Math.floor((size * percent * 2 + 100) / 200)
    }

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: avatar.colour.background
    }

    Text {
        objectName: "avatarInitials"
        anchors.centerIn: parent
        visible: picture.status !== Image.Ready
        text: avatar.initialsOf(avatar.title)
        textFormat: Text.PlainText
        color: avatar.colour.ink
        font.pixelSize: avatar._share(38)
        font.weight: Font.DemiBold
    }

    Image {
        id: picture
        objectName: "avatarPicture"
        anchors.fill: parent
        source: avatar.imageSource
        fillMode: Image.PreserveAspectFit
        cache: false
        asynchronous: true
        visible: status === Image.Ready
    }

    Rectangle {
        objectName: "avatarPresence"
        visible: avatar.online
        width: avatar._share(28)
        height: width
        radius: width / 2
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: Theme.online
        border.width: 2
        border.color: Theme.card
    }
}
