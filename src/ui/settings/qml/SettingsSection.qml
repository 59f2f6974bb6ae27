import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components
import Velka.Settings

// A titled group of rows in a settings pane.
ColumnLayout {
    id: root
    property string title
    default property alias content: card.content
    Layout.fillWidth: true
    spacing: 6
    Label {
        text: root.title
        font.weight: Font.DemiBold
        color: Theme.text
        Accessible.role: Accessible.Heading
    }
    Card {
        id: card
        Layout.fillWidth: true
    }
}
