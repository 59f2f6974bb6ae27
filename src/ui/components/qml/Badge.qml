import QtQuick
import QtQuick.Controls

// A small capsule label in a tone colour.
Label {
    id: root
    property color tone: Theme.secondaryText
    property real fillOpacity: 0.2
    font.pixelSize: 10
    font.weight: Font.Medium
    color: tone
    leftPadding: 6
    rightPadding: 6
    topPadding: 2
    bottomPadding: 2
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    background: Rectangle {
        radius: height / 2
        color: Qt.rgba(root.tone.r, root.tone.g, root.tone.b, root.fillOpacity)
    }
}
