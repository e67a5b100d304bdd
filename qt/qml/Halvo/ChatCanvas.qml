// ChatCanvas: what an open conversation stands on: the three canvas tones from the deep top-left
// corner to the warm bottom-right one, under a honeycomb of cells (Honeycomb.js) that is strongest
// at the deep corner. No properties, signals or input of its own; its user sets its size.
//
// Invariants: the picture depends only on the size; it is painted whole when first shown with a
// size and again at every change of width or height, and nothing else repaints it.
import QtQuick
import Halvo
import "Honeycomb.js" as Honeycomb

Canvas {
    id: canvas

    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const context = getContext("2d")
        context.reset()
        context.clearRect(0, 0, width, height)
        if (width <= 0 || height <= 0)
            return
        const length = Honeycomb.axisLength(width, height)
        const base = context.createLinearGradient(0, 0, Honeycomb.axisX * length, Honeycomb.axisY * length)
        base.addColorStop(0, Theme.canvasDeep)
        base.addColorStop(0.5, Theme.canvasMuted)
        base.addColorStop(1, Theme.canvasWarm)
        context.fillStyle = base
        context.fillRect(0, 0, width, height)

        const cells = Honeycomb.cells(width, height)
        for (let i = 0; i < cells.length; ++i) {
            const cell = cells[i]
            const shade = context.createLinearGradient(0, cell.y - Honeycomb.rowStep / 2, 0, cell.y + Honeycomb.rowStep / 2)
            shade.addColorStop(0, Qt.rgba(1, 1, 1, 0.09))
            shade.addColorStop(1, Qt.rgba(0, 0, 0, 0.018))
            context.globalAlpha = cell.strength
            const corners = Honeycomb.corners(cell.x, cell.y)
            context.beginPath()
            context.moveTo(corners[0].x, corners[0].y)
            for (let k = 1; k < corners.length; ++k)
                context.lineTo(corners[k].x, corners[k].y)
            context.closePath()
            context.fillStyle = shade
            context.fill()
        }
        context.globalAlpha = 1
    }
}
