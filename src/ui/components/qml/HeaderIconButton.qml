import QtQuick
import QtQuick.Controls

// A 28-point symbol button on a faint rounded plate; its help text names it.
AbstractButton {
    id: root
    property string symbol
    property string help
    implicitWidth: 28
    implicitHeight: 28
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: root.help
    ToolTip.visible: hovered && help.length > 0
    ToolTip.text: help
    ToolTip.delay: 600
    background: Rectangle {
        radius: 8
        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, root.down ? 0.12 : 0.05)
    }
    contentItem: Item {
        SymbolIcon {
            anchors.centerIn: parent
            name: root.symbol
            size: 15
        }
    }
}
