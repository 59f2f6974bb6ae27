import QtQuick
import QtQuick.Controls

// One segment of a segmented picker (a TabBar): the chosen one stands out on an accent plate.
TabButton {
    id: root
    Accessible.role: Accessible.PageTab
    Accessible.name: text
    implicitHeight: 26
    contentItem: Label {
        text: root.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 12
        font.weight: root.checked ? Font.DemiBold : Font.Normal
        color: root.checked ? Theme.text : Theme.secondaryText
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 6
        color: root.checked ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.dark ? 0.45 : 0.22)
             : root.hovered ? Theme.plate : "transparent"
    }
}
