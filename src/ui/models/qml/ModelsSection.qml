import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components

// A titled section of the Models pane: symbol and heading over a card.
ColumnLayout {
    id: root
    property string title
    property string symbol
    default property alias content: card.content
    property alias cardSpacing: card.spacing
    Layout.fillWidth: true
    spacing: 8
    RowLayout {
        spacing: 6
        SymbolIcon {
            name: root.symbol
            size: 15
            color: Theme.accent
        }
        Label {
            text: root.title
            font.weight: Font.DemiBold
            color: Theme.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }
    Card {
        id: card
        Layout.fillWidth: true
        spacing: 12
    }
}
