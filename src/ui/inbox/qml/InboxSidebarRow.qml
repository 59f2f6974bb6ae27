import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components

// One Inbox item in the list: status icon, headline, metadata line and status badge.
RowLayout {
    id: root
    property string primaryText
    property bool hasPreview
    property string sourceApp
    property string metadataStatus
    property string dateText
    property string iconKind
    property string badgeText
    property string badgeColor
    spacing: 10

    function tone(name) {
        return name === "orange" ? Theme.orange : name === "blue" ? Theme.blue
             : name === "red" ? Theme.red : Theme.secondaryText;
    }

    Item {
        Layout.preferredWidth: 22
        Layout.preferredHeight: 22
        Layout.alignment: Qt.AlignTop
        SymbolIcon {
            anchors.centerIn: parent
            visible: root.iconKind !== "transcribing"
            size: 18
            name: root.iconKind === "pending" ? "clock"
                : root.iconKind === "playing" ? "play.circle.fill"
                : root.iconKind === "failed" ? "exclamationmark.triangle.fill" : "tray.and.arrow.down.fill"
            color: root.iconKind === "pending" ? Theme.orange
                 : root.iconKind === "playing" ? Theme.accent
                 : root.iconKind === "failed" ? Theme.red : Theme.secondaryText
        }
        Spinner {
            anchors.centerIn: parent
            visible: root.iconKind === "transcribing"
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4
        Label {
            Layout.fillWidth: true
            text: root.primaryText
            font.bold: true
            font.pixelSize: Theme.headlineSize
            wrapMode: Text.Wrap
            maximumLineCount: root.hasPreview ? 2 : 1
            elide: Text.ElideRight
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Label {
                visible: root.sourceApp.length > 0
                text: root.sourceApp
                color: Theme.tertiaryText
                font.pixelSize: Theme.captionSize
                elide: Text.ElideRight
                Layout.maximumWidth: 110
            }
            Label {
                visible: root.metadataStatus.length > 0
                text: root.metadataStatus
                color: Theme.secondaryText
                font.pixelSize: Theme.captionSize
            }
            Label {
                Layout.fillWidth: true
                Layout.minimumWidth: 40
                text: root.dateText
                color: Theme.secondaryText
                font.pixelSize: Theme.captionSize
                elide: Text.ElideRight
            }
        }
    }
    Badge {
        Layout.alignment: Qt.AlignTop
        visible: root.badgeText.length > 0
        text: root.badgeText
        tone: root.tone(root.badgeColor)
    }
}
