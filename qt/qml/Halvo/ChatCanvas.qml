// ChatCanvas: what an open conversation stands on. For now a plain surface in the canvas's light
// tone; the honeycomb drawing replaces it. No properties, signals or input of its own.
import QtQuick
import Halvo

Rectangle {
    color: Theme.canvasWarm
}
