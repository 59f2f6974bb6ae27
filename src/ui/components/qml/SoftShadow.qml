pragma ComponentBehavior: Bound
import QtQuick

// A soft shadow behind a rounded shape, without a blur effect: rings that widen and fade faster
// towards the edge, moved down by `offsetY`. Place it behind the shape, filling the shape's
// bounds.
Item {
    id: root
    property color color: Qt.rgba(0, 0, 0, 0.2)
    // The corner radius of the shape it shades.
    property real radius: 8
    property real blur: 8
    property real offsetY: 4
    // More rings draw a wide shadow without visible steps.
    property int rings: 8
    // Each ring's share falls with the square of its distance; the shares add up to the colour's
    // alpha where all of them overlap.
    readonly property real weightSum: rings * (rings + 1) * (2 * rings + 1) / 6
    Accessible.ignored: true

    Repeater {
        model: root.rings
        delegate: Rectangle {
            required property int index
            readonly property real spread: root.blur * (index + 1) / root.rings
            x: -spread
            y: -spread + root.offsetY
            width: root.width + 2 * spread
            height: root.height + 2 * spread
            radius: root.radius + spread
            color: Qt.rgba(root.color.r, root.color.g, root.color.b,
                           root.color.a * Math.pow(root.rings - index, 2) / root.weightSum)
        }
    }
}
