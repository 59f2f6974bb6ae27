import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components
import Velka.Models

// The Models pane: the on-device model section.
ColumnLayout {
    id: root
    required property LocalModelSectionPresenter localModels
    spacing: 18
    Card {
        Layout.fillWidth: true
        LocalModelSection {
            Layout.fillWidth: true
            presenter: root.localModels
        }
        Label {
            Layout.fillWidth: true
            text: "No data leaves this computer."
            color: Theme.secondaryText
            font.pixelSize: Theme.captionSize + 1
        }
    }
}
