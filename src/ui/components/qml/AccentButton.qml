import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components

// The primary button: white semibold title, optional leading symbol (`spacing` apart), on the
// accent colour that fades a little towards the bottom, with a highlight while hovered and a soft
// accent shadow beneath that grows while hovered. It shrinks a little while pressed; a disabled
// one is drawn whole, shadow included, at reduced opacity.
Button {
    id: root
    property string symbol
    property real symbolSize: 14
    // "leading" puts the symbol and title at the start, otherwise they are centred.
    property bool leading: false
    hoverEnabled: true
    Accessible.name: text
    leftPadding: 16
    rightPadding: 16
    topPadding: 10
    bottomPadding: 10
    spacing: 6
    font.pixelSize: 13
    font.weight: Font.DemiBold
    opacity: enabled ? 1 : 0.6
    scale: down ? 0.97 : 1
    Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
    property color tint: Theme.accent
    // A disabled button does not answer the pointer: no highlight, no growing shadow.
    readonly property bool lit: hovered && enabled
    contentItem: RowLayout {
        spacing: root.spacing
        Item { visible: !root.leading; Layout.fillWidth: true }
        SymbolIcon {
            visible: root.symbol.length > 0
            name: root.symbol
            color: "white"
            backdrop: root.tint
            size: root.symbolSize
        }
        Label {
            Layout.fillWidth: root.leading
            text: root.text
            color: "white"
            font: root.font
            elide: Text.ElideRight
        }
        Item { visible: !root.leading; Layout.fillWidth: true }
    }
    background: Item {
        implicitHeight: 28
        SoftShadow {
            anchors.fill: parent
            radius: 8
            color: Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 0.3)
            blur: root.lit ? 12 : 8
            offsetY: 4
            Behavior on blur { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
        }
        Rectangle {
            anchors.fill: parent
            radius: 8
            gradient: Gradient {
                GradientStop { position: 0; color: root.tint }
                GradientStop { position: 1; color: Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 0.85) }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: "white"
            opacity: root.lit ? 0.1 : 0
            Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
        }
    }
}
