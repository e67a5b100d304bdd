// The visible stage of the page tests (a TestCase's own item is not shown), with a click that
// lets one frame pass before it returns: a press that comes before the frame following the last
// change of the page can miss its target, and no person clicks twice within one frame.
import QtQuick

Item {
    id: stage

    width: 400
    height: 600

    function click(testCase, item) {
        testCase.mouseClick(item)
        frameMark.flip = !frameMark.flip
        testCase.waitForRendering(frameMark)
    }

    Rectangle {
        id: frameMark

        property bool flip: false

        width: 1
        height: 1
        color: flip ? "#01000000" : "#00000000"
    }
}
