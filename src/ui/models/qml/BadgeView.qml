import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components

// A model badge: its symbol and label in the badge's tone on a tinted capsule.
Rectangle {
    id: root
    property string label
    property string symbol
    property string tone
    readonly property color toneColor: tones.color(tone)
    Tones { id: tones }
    implicitWidth: row.implicitWidth + 12
    implicitHeight: row.implicitHeight + 4
    radius: height / 2
    color: Qt.rgba(toneColor.r, toneColor.g, toneColor.b, Theme.dark ? 0.2 : 0.12)
    border.width: 0.5
    border.color: Qt.rgba(toneColor.r, toneColor.g, toneColor.b, 0.3)
    Accessible.role: Accessible.StaticText
    Accessible.name: label
    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 3
        SymbolIcon {
            visible: root.symbol.length > 0
            name: root.symbol
            color: root.toneColor
            size: 9
        }
        Label {
            Accessible.ignored: true
            text: root.label
            color: root.toneColor
            font.pixelSize: 10
            font.weight: Font.DemiBold
        }
    }
}
