import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The filled accent button of a card or banner, optionally with a leading symbol.
Button {
    id: root
    property string symbol
    Accessible.name: text
    leftPadding: 12
    rightPadding: 12
    contentItem: RowLayout {
        spacing: 6
        SymbolIcon {
            visible: root.symbol.length > 0
            name: root.symbol
            color: "white"
            backdrop: root.down ? Qt.darker(Theme.accent, 1.2) : root.enabled ? Theme.accent : Theme.gray
            size: 14
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: root.text
            color: "white"
            font.weight: Font.Medium
        }
    }
    background: Rectangle {
        implicitHeight: 28
        radius: 6
        color: root.down ? Qt.darker(Theme.accent, 1.2) : root.enabled ? Theme.accent : Theme.gray
    }
}
