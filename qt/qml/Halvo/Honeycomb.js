// Honeycomb: the geometry of the conversation background, kept apart from the canvas so it can be
// checked without painting. Every function reads only its arguments.
//
// Contracts:
// - Tones and cell strength change along one axis, (0.995, 0.10): to the right and slightly down,
//   so the far corner (width, height) falls at the axis's end.
// - Cells are flat-topped hexagons of circumradius `radius`; columns stand `columnStep` apart and
//   odd columns sit half a row lower, so neighbouring cells share their edges exactly.
// - Cells cover the whole canvas: a column is laid out while its cells still reach into it, and
//   within a column while a cell's flat top lies above the bottom edge.
.pragma library

var axisX = 0.995
var axisY = 0.10
var radius = 52
var columnStep = 1.5 * radius
var rowStep = Math.sqrt(3) * radius
var fullStrength = 1
var farStrength = 0.45

// The length of the axis across a canvas of `width` x `height`.
function axisLength(width, height) {
    return axisX * width + axisY * height
}

// How strongly the cell centred at (x, y) shows: 1 at the deep corner, 0.45 at or beyond the far one.
function strength(x, y, length) {
    var place = length > 0 ? (axisX * x + axisY * y) / length : 0
    place = Math.max(0, Math.min(1, place))
    return farStrength + (fullStrength - farStrength) * (1 - place)
}

// The x of every column's centre, left to right.
function columns(width) {
    var list = []
    for (var x = 0; x - radius < width; x += columnStep)
        list.push(x)
    return list
}

// Every cell, column by column from the left, each column from the top: {x, y, strength}.
function cells(width, height) {
    var list = []
    if (width <= 0 || height <= 0)
        return list
    var length = axisLength(width, height)
    var xs = columns(width)
    for (var c = 0; c < xs.length; ++c) {
        for (var y = c % 2 === 1 ? rowStep / 2 : 0; y - rowStep / 2 < height; y += rowStep)
            list.push({x: xs[c], y: y, strength: strength(xs[c], y, length)})
    }
    return list
}

// The six corners of the cell centred at (x, y), from the one straight to the right, turning
// downwards on the screen first.
function corners(x, y) {
    var list = []
    for (var k = 0; k < 6; ++k) {
        var angle = k * Math.PI / 3
        list.push({x: x + radius * Math.cos(angle), y: y + radius * Math.sin(angle)})
    }
    return list
}
