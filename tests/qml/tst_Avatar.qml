// The avatar: its tint by number, its initials, its sizes, and the picture taking over from the
// initials only once it has loaded.
import QtQuick
import QtTest
import Halvo

Item {
    id: root
    width: 200
    height: 200

    // A 1 × 1 PNG, as the model's round pictures are data URLs.
    readonly property string pixel: "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="

    Component {
        id: avatarComponent
        Avatar {}
    }

    TestCase {
        name: "Avatar"
        when: windowShown

        function make(properties) {
            return createTemporaryObject(avatarComponent, root, properties)
        }

        function test_colourOf_data() {
            return [
                { tag: "empty", text: "", index: 0 },
                { tag: "five digits", text: "12345", index: 2 },
                { tag: "wraps on the seventh digit", text: "123456789", index: 6 },
                { tag: "a long number stays in range", text: "9".repeat(64), index: -1 }
            ]
        }

        function test_colourOf(data) {
            const avatar = make({})
            const pair = avatar.colourOf(data.text)
            const index = avatar.colours.indexOf(pair)
            if (data.index >= 0)
                compare(index, data.index)
            else
                verify(index >= 0 && index < 7, "index " + index)
        }

        function test_theNumberKeepsTheTint() {
            const avatar = make({ seed: "12345", title: "Anna" })
            compare(avatar.colour, avatar.colours[2])
            avatar.title = "Someone else entirely"
            compare(avatar.colour, avatar.colours[2])
            avatar.seed = ""
            compare(avatar.colour, avatar.colourOf("Someone else entirely"))
            compare(findChild(avatar, "avatarInitials").color, Qt.color(avatar.colour.ink))
        }

        function test_initialsOf_data() {
            return [
                { tag: "empty", text: "", initials: "?" },
                { tag: "blank", text: " \t\n ", initials: "?" },
                { tag: "three words", text: "anna maria  lee", initials: "AM" },
                { tag: "one word", text: "  zoë  ", initials: "Z" },
                { tag: "a leading emoji stays whole", text: "😀 smile", initials: "😀S" },
                { tag: "markup is characters", text: "<b>x</b> <img>", initials: "<<" },
                { tag: "non-latin", text: "юлия ким", initials: "ЮК" }
            ]
        }

        function test_initialsOf(data) {
            compare(make({}).initialsOf(data.text), data.initials)
        }

        function test_sizes_data() {
            return [
                { tag: "44", size: 44, initials: 17, dot: 12 },
                { tag: "40", size: 40, initials: 15, dot: 11 },
                { tag: "32", size: 32, initials: 12, dot: 9 },
                { tag: "96", size: 96, initials: 36, dot: 27 }
            ]
        }

        function test_sizes(data) {
            const avatar = make({ size: data.size, title: "Anna Lee", online: true })
            compare(avatar.width, data.size)
            compare(findChild(avatar, "avatarInitials").font.pixelSize, data.initials)
            const dot = findChild(avatar, "avatarPresence")
            verify(dot.visible)
            compare(dot.width, data.dot)
            compare(dot.x + dot.width, data.size)
            compare(dot.y + dot.height, data.size)
        }

        function test_theDefaultIsOffline() {
            const avatar = make({ title: "Anna" })
            compare(avatar.size, 44)
            verify(!findChild(avatar, "avatarPresence").visible)
        }

        function test_thePictureReplacesTheInitialsOnceLoaded() {
            const avatar = make({ title: "Anna Lee" })
            const initials = findChild(avatar, "avatarInitials")
            const picture = findChild(avatar, "avatarPicture")
            verify(initials.visible)
            compare(initials.text, "AL")

            avatar.imageSource = root.pixel
            tryCompare(picture, "status", Image.Ready)
            verify(picture.visible)
            verify(!initials.visible)

            avatar.imageSource = "data:image/png;base64,AAAA"
            tryCompare(picture, "status", Image.Error)
            verify(!picture.visible)
            verify(initials.visible, "a failed picture leaves the initials")

            avatar.imageSource = ""
            verify(initials.visible)
        }
    }
}
