// MessageLayout: the pure sizes of a message row, kept apart from the row so they can be checked
// without a window. Every function reads only its arguments.
//
// Contracts:
// - Widths never depend on the bubble's own width: natural widths come from unwrapped measuring
//   texts, so a bubble cannot grow from its own layout.
// - A timestamp that does not parse as a date never joins a group (gap 10).
.pragma library

// Messages of one side this close in time (ms) are grouped with a small gap.
var groupWindow = 300000
var groupedGap = 3
var separateGap = 10
var maxBubble = 460
var maxBareSide = 320
var maxPhotoHeight = 360
var minAspect = 0.75
var maxAspect = 3

// The widest a bubble gets in a timeline `rowWidth` wide.
function limit(rowWidth) {
    return Math.min(maxBubble, rowWidth - 32, rowWidth * 0.78)
}

function photoSide(rowWidth) {
    return Math.min(maxBareSide, limit(rowWidth))
}

function parsed(timestamp) {
    var time = Date.parse(timestamp === undefined || timestamp === null ? "" : String(timestamp))
    return isNaN(time) ? null : time
}

// The space above a message: small within a group of one side and day, else a full gap.
function gap(newDay, previousOutgoing, outgoing, previousTimestamp, timestamp) {
    if (newDay || previousOutgoing !== outgoing)
        return separateGap
    var a = parsed(previousTimestamp)
    var b = parsed(timestamp)
    if (a === null || b === null || Math.abs(a - b) > groupWindow)
        return separateGap
    return groupedGap
}

// Natural inner width of the content: a file card's title or its size beside the time, or a text
// with the time on its line.
function natural(fileCard, bodyWidth, timeWidth, fileNameWidth, fileMetaWidth) {
    if (fileCard)
        return 46 + Math.max(fileNameWidth, fileMetaWidth + timeWidth + 12)
    return bodyWidth + timeWidth + 12
}

// The bubble's width; `quoteWidth` < 0 when the message quotes nothing.
function bubbleWidth(rowWidth, bare, picture, naturalWidth, quoteWidth) {
    var side = photoSide(rowWidth)
    if (bare)
        return side
    var a = picture ? side - 24 : 0
    var b = quoteWidth >= 0 ? quoteWidth + 14 : 0
    return Math.min(limit(rowWidth), Math.max(a, naturalWidth, b) + 24)
}

// Width to height of a picture: the known aspect, else the loaded size, held to a sane range.
function aspect(photoAspect, sourceWidth, sourceHeight) {
    var value = photoAspect > 0 ? photoAspect : sourceWidth / Math.max(1, sourceHeight)
    if (!(value > 0))
        value = minAspect
    return Math.max(minAspect, Math.min(maxAspect, value))
}

function photoHeight(width, aspectValue) {
    return Math.min(maxPhotoHeight, Math.floor(width / aspectValue + 0.5))
}

// The part of a picture iw×ih that fills a frame w×h, cut equally from both ends.
function crop(w, h, iw, ih) {
    var scale = Math.max(w / iw, h / ih)
    var sw = w / scale
    var sh = h / scale
    return { x: (iw - sw) / 2, y: (ih - sh) / 2, width: sw, height: sh }
}
