// The conversation background: the honeycomb's geometry (columns, rows, strength along the axis)
// and the painted picture probed by pixels: the deep tone at the top-left, the warm one at the
// bottom-right, and the brightness steps at the flat edges between the cells of each column.
import QtQuick
import QtTest
import Halvo
import "../../qt/qml/Halvo/Honeycomb.js" as Honeycomb

Item {
    id: root
    width: 400
    height: 400

    Component {
        id: canvasComponent
        ChatCanvas {}
    }

    TestCase {
        name: "ChatCanvas"
        when: windowShown

        function test_columns_data() {
            return [
                {tag: "160 px", width: 160, columns: [0, 78, 156]},
                {tag: "104 px", width: 104, columns: [0, 78]},
                {tag: "105 px", width: 105, columns: [0, 78, 156]},
                {tag: "1 px", width: 1, columns: [0]},
            ]
        }

        function test_columns(data) {
            compare(Honeycomb.columns(data.width), data.columns)
            const xs = []
            for (const cell of Honeycomb.cells(data.width, 100))
                if (xs.indexOf(cell.x) < 0)
                    xs.push(cell.x)
            compare(xs, data.columns)
        }

        function test_cellsCoverTheCanvas() {
            const step = Math.sqrt(3) * 52
            fuzzyCompare(Honeycomb.rowStep, step, 1e-9)
            const cells = Honeycomb.cells(160, 200)
            const column = x => cells.filter(cell => cell.x === x).map(cell => cell.y)
            // Even columns start on the top edge, odd ones half a row lower; the last cell's flat
            // top lies above the bottom edge.
            compare(column(0).length, 3)
            compare(column(0)[0], 0)
            fuzzyCompare(column(0)[2], 2 * step, 1e-9)
            fuzzyCompare(column(78)[0], step / 2, 1e-9)
            compare(column(78).length, 3)
            compare(column(156)[0], 0)
            for (const cell of cells)
                verify(cell.y - step / 2 < 200, "cell at " + cell.y)
        }

        function test_strengthFadesAlongTheAxis() {
            const length = Honeycomb.axisLength(300, 200)
            fuzzyCompare(length, 0.995 * 300 + 0.10 * 200, 1e-9)
            compare(Honeycomb.strength(0, 0, length), 1)
            fuzzyCompare(Honeycomb.strength(300, 200, length), 0.45, 1e-9)
            fuzzyCompare(Honeycomb.strength(600, 400, length), 0.45, 1e-9)
            fuzzyCompare(Honeycomb.strength(150, 100, length), 0.725, 1e-9)
            compare(Honeycomb.cells(0, 100), [])
            compare(Honeycomb.cells(100, 0), [])
        }

        function test_cornersOfAFlatToppedCell() {
            const corners = Honeycomb.corners(100, 50)
            compare(corners.length, 6)
            fuzzyCompare(corners[0].x, 152, 1e-9)
            fuzzyCompare(corners[0].y, 50, 1e-9)
            // The second corner lies below the first: the outline turns downwards on the screen.
            fuzzyCompare(corners[1].x, 126, 1e-9)
            fuzzyCompare(corners[1].y, 50 + Honeycomb.rowStep / 2, 1e-9)
            fuzzyCompare(corners[3].x, 48, 1e-9)
        }

        function brightness(colour) {
            return colour.r + colour.g + colour.b
        }

        // The window's pixels (a canvas grabbed alone comes out blank), once the top-left corner
        // no longer shows the window's own background `behind`.
        function painted(behind) {
            let image = null
            tryVerify(() => {
                image = grabImage(root)
                return !Qt.colorEqual(image.pixel(2, 2), behind)
            }, 5000, "the canvas painted")
            return image
        }

        function behind() {
            return grabImage(root).pixel(2, 2)
        }

        function test_thePaintedPicture() {
            const background = behind()
            const canvas = createTemporaryObject(canvasComponent, root, {width: 160, height: 300})
            verify(canvas)
            const image = painted(background)
            const deep = Theme.canvasDeep
            const warm = Theme.canvasWarm
            // The tones run from deep at the top-left to warm at the bottom-right.
            const topLeft = image.pixel(2, 150)
            const bottomRight = image.pixel(157, 297)
            verify(topLeft.b - topLeft.r > bottomRight.b - bottomRight.r,
                   topLeft + " is not deeper than " + bottomRight)
            verify(Math.abs(topLeft.r - deep.r) < 0.06, "left " + topLeft + " against " + deep)
            verify(Math.abs(bottomRight.r - warm.r) < 0.06, "right " + bottomRight + " against " + warm)
            // Each column's cells meet at a flat edge: the faint dark bottom of the upper cell
            // against the light top of the lower one.
            const half = Honeycomb.rowStep / 2
            for (const edge of [{x: 10, y: half}, {x: 78, y: 2 * half}, {x: 156, y: half}, {x: 10, y: 3 * half}]) {
                const above = image.pixel(edge.x, Math.floor(edge.y) - 1)
                const below = image.pixel(edge.x, Math.ceil(edge.y) + 1)
                verify(brightness(below) > brightness(above) + 0.012,
                       "edge at " + edge.x + "," + edge.y + ": " + above + " / " + below)
            }
            // Inside a cell the brightness runs smoothly: no step at column 0's centre line.
            const upper = image.pixel(10, Math.floor(2 * half) - 1)
            const lower = image.pixel(10, Math.ceil(2 * half) + 1)
            verify(Math.abs(brightness(lower) - brightness(upper)) < 0.012, upper + " / " + lower)
        }

        function test_aResizeRepaintsTheSamePictureForTheSameSize() {
            const background = behind()
            const canvas = createTemporaryObject(canvasComponent, root, {width: 160, height: 300})
            const first = painted(background).pixel(78, 120)
            canvas.width = 320
            tryVerify(() => !Qt.colorEqual(grabImage(root).pixel(300, 10), background), 5000, "the wider canvas painted")
            canvas.width = 160
            tryVerify(() => Qt.colorEqual(grabImage(root).pixel(300, 10), background), 5000, "the narrow canvas painted")
            verify(Qt.colorEqual(grabImage(root).pixel(78, 120), first))
        }

        function test_anEmptyCanvasPaintsNothing() {
            const background = behind()
            const canvas = createTemporaryObject(canvasComponent, root, {width: 0, height: 300})
            verify(canvas)
            wait(50)
            verify(Qt.colorEqual(grabImage(root).pixel(2, 2), background))
        }
    }
}
