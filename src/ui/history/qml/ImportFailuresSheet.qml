pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components

// The files an import could not bring in. The compact variant has no "Copy Details".
Dialog {
    id: root
    property var failures: []
    property bool compact: false
    signal copyDetails()
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(root.compact ? 520 : 560, parent ? parent.width - 24 : 560)
    height: Math.min(root.compact ? 360 : 420, parent ? parent.height - 24 : 420)
    padding: 20
    background: Rectangle {
        radius: 12
        color: Theme.elevated
        border.width: 1
        border.color: Theme.cardBorder
    }
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.3)
    }

    contentItem: ColumnLayout {
        spacing: root.compact ? 16 : 14
        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Label {
                    text: qsTr("Import Failures")
                    font.pixelSize: root.compact ? 22 : 20
                    font.weight: Font.DemiBold
                }
                Label {
                    Layout.fillWidth: true
                    text: qsTr("Some files could not be imported or transcribed.")
                    color: Theme.secondaryText
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }
            AccentButton {
                text: qsTr("Done")
                Accessible.name: text
                onClicked: root.close()
            }
        }
        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 120
            clip: true
            model: root.failures
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Failures")
            delegate: TextEdit {
                required property string modelData
                width: ListView.view.width
                text: modelData
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: Theme.text
                font.pixelSize: Theme.bodySize
                bottomPadding: 6
                topPadding: 6
                Accessible.role: Accessible.ListItem
                Accessible.name: text
            }
        }
        RowLayout {
            visible: !root.compact
            SubtleButton {
                text: qsTr("Copy Details")
                Accessible.name: text
                onClicked: root.copyDetails()
            }
            Item { Layout.fillWidth: true }
        }
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: root.visible
        onActivated: root.close()
    }
}
