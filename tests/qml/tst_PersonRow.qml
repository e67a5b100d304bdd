// The person row and its controls: the row's layout and click rules, the status pill's size and
// colours, the round answer's fill and disabled state, the "more" button, and the section caption.
import QtQuick
import QtTest
import Halvo

Item {
    id: root
    width: 400
    height: 300

    Component {
        id: plainRow
        PersonRow { width: 300 }
    }
    Component {
        id: rowWithButtons
        PersonRow {
            id: host
            property alias answer: answer
            property int answered: 0
            width: 300
            RoundAction { id: answer; objectName: "answer"; glyph: "✓"; onClicked: ++host.answered }
            RoundAction { glyph: "✕" }
        }
    }
    Component { id: pillComponent; StatusPill {} }
    Component { id: actionComponent; RoundAction {} }
    Component { id: moreComponent; MoreButton {} }
    Component { id: titleComponent; SectionTitle { width: 200 } }
    Component { id: spyComponent; SignalSpy {} }

    TestCase {
        name: "PersonRow"
        when: windowShown

        function part(item, name) {
            const found = findChild(item, name)
            verify(found, name)
            return found
        }

        function spyOn(target, signalName) {
            return createTemporaryObject(spyComponent, root, {target: target, signalName: signalName})
        }

        function test_theTextsStopShortOfTheControls() {
            const bare = createTemporaryObject(plainRow, root, {personTitle: "Ada", personNumber: "123456789"})
            const texts = part(bare, "personTexts")
            compare(texts.x, 58)
            compare(texts.x + texts.width, 300 - 16, "no controls: the texts reach 16 px from the edge")
            compare(part(bare, "personNumber").text, "123 456 789")
            const picture = part(bare, "personPicture")
            compare(picture.x, 10)
            compare(picture.y, 8)

            const longName = "A very long name that certainly will not fit in the little room left here"
            const busy = createTemporaryObject(rowWithButtons, root, {personTitle: longName, personNumber: "123"})
            const actions = part(busy, "actions")
            compare(actions.width, 28 + 6 + 28)
            compare(actions.x + actions.width, 300 - 8)
            const column = part(busy, "personTexts")
            compare(column.x + column.width, actions.x - 8)
            const name = part(busy, "personName")
            verify(name.truncated, "a name wider than the column ends in an ellipsis")
            compare(name.width, column.width)
            compare(part(busy, "personNumber").text, "123")

            // A hidden control gives back its room and its gap.
            busy.answer.visible = false
            tryCompare(actions, "width", 28)
        }

        function test_clickRules_data() {
            return [
                {tag: "clickable, on the row", clickable: true, onButton: false, rowClicks: 1, answers: 0},
                {tag: "clickable, on a button", clickable: true, onButton: true, rowClicks: 0, answers: 1},
                {tag: "not clickable, on the row", clickable: false, onButton: false, rowClicks: 0, answers: 0},
                {tag: "not clickable, on a button", clickable: false, onButton: true, rowClicks: 0, answers: 1},
            ]
        }

        function test_clickRules(data) {
            const row = createTemporaryObject(rowWithButtons, root,
                                              {personTitle: "Ada", personNumber: "48291", clickable: data.clickable})
            const clicks = spyOn(row, "clicked")
            if (data.onButton) {
                mouseClick(row.answer)
            } else {
                mouseMove(row, 20, 20)
                compare(Qt.colorEqual(row.color, Theme.hover), data.clickable)
                mouseClick(row, 20, 20)           // on the picture
                mouseClick(row, 120, 28, Qt.RightButton)
            }
            compare(clicks.count, data.rowClicks)
            compare(row.answered, data.answers)
        }

        function test_turningClickableOffDropsTheHoverAtOnce() {
            const row = createTemporaryObject(plainRow, root, {clickable: true})
            mouseMove(row, 100, 20)
            tryVerify(() => Qt.colorEqual(row.color, Theme.hover))
            row.clickable = false
            verify(Qt.colorEqual(row.color, "transparent"))
            row.clickable = true
            mouseMove(row, 110, 22)
            tryVerify(() => Qt.colorEqual(row.color, Theme.hover))
        }

        function test_statusPill() {
            const pill = createTemporaryObject(pillComponent, root)
            compare(pill.width, 16)
            compare(pill.height, 24)
            verify(Qt.colorEqual(pill.color, Theme.hover))
            verify(Qt.colorEqual(part(pill, "pillLabel").color, Theme.secondaryText))
            pill.text = "<b>Needs access</b>"
            const label = part(pill, "pillLabel")
            compare(pill.width, label.implicitWidth + 16)
            verify(!label.truncated)
            compare(label.text, "<b>Needs access</b>")
        }

        function test_roundActionFill_data() {
            return [
                {tag: "filled, resting", filled: true, press: false, hover: false, fill: Theme.accent, border: 0},
                {tag: "filled, hovered", filled: true, press: false, hover: true, fill: Theme.accent, border: 0},
                {tag: "filled, pressed", filled: true, press: true, hover: true, fill: Theme.accentPressed, border: 0},
                {tag: "plain, resting", filled: false, press: false, hover: false, fill: Theme.card, border: 1},
                {tag: "plain, hovered", filled: false, press: false, hover: true, fill: Theme.hover, border: 1},
                {tag: "plain, pressed", filled: false, press: true, hover: true, fill: Theme.hover, border: 1},
            ]
        }

        function test_roundActionFill(data) {
            const action = createTemporaryObject(actionComponent, root, {filled: data.filled, glyph: "✓", x: 50, y: 50})
            compare(action.width, 28)
            compare(action.height, 28)
            const background = part(action, "actionBackground")
            if (data.hover)
                mouseMove(action, 14, 14)
            if (data.press)
                mousePress(action, 14, 14)
            tryVerify(() => Qt.colorEqual(background.color, data.fill), 2000, "fill")
            compare(background.border.width, data.border)
            verify(Qt.colorEqual(part(action, "actionGlyph").color, data.filled ? "white" : Theme.ink))
            if (data.press)
                mouseRelease(action, 14, 14)
            mouseMove(root, 390, 290)
        }

        function test_aDisabledRoundActionIsFadedAndSilent() {
            const action = createTemporaryObject(actionComponent, root, {glyph: "✕", hint: "Decline", enabled: false})
            const clicks = spyOn(action, "clicked")
            compare(action.opacity, 0.5)
            mouseClick(action)
            compare(clicks.count, 0)
            action.enabled = true
            compare(action.opacity, 1)
            mouseClick(action)
            compare(clicks.count, 1)
        }

        function test_moreButton() {
            const more = createTemporaryObject(moreComponent, root, {x: 100, y: 100})
            compare(more.width, 28)
            compare(more.height, 28)
            compare(part(more, "moreGlyph").text, "⋯")
            const background = part(more, "moreBackground")
            verify(Qt.colorEqual(background.color, Theme.card))
            mouseMove(more, 14, 14)
            tryVerify(() => Qt.colorEqual(background.color, Theme.hover))
            compare(background.border.width, 1)
            compare(background.radius, 5)
            mouseMove(root, 390, 290)
        }

        function test_sectionTitle() {
            const title = createTemporaryObject(titleComponent, root, {text: "Contact requests"})
            compare(title.height, 30)
            const label = part(title, "sectionLabel")
            compare(label.font.capitalization, Font.AllUppercase)
            compare(title.text, "Contact requests")
            compare(label.x, 16)
            compare(label.y + label.height, 30 - 4)
            title.shown = false
            compare(title.height, 0)
            verify(!title.visible)
            title.shown = true
            compare(title.height, 30)
            // A caption made or kept under a hidden parent keeps its room: a list view places its
            // rows by the height a caption has when it is made.
            const hidden = createTemporaryQmlObject("import QtQuick; Item { visible: false }", root)
            compare(createTemporaryObject(titleComponent, hidden, {text: "B"}).height, 30)
            title.parent = hidden
            compare(title.height, 30)
        }

        function test_controlsWithoutAParentAreMadeQuietly() {
            failOnWarning(/./)
            for (const component of [pillComponent, actionComponent, moreComponent]) {
                const made = createTemporaryObject(component, null)
                verify(made)
                compare(made.parent, null)
            }
        }
    }
}
