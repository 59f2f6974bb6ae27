import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components

// "Recording deleted" with its file name and an Undo button, while the deletion can be undone.
Rectangle {
    id: root
    property string title
    property string subtitle
    property bool compact: false
    signal undo()
    implicitHeight: row.implicitHeight + 24
    radius: compact ? 12 : 14
    color: Theme.elevated
    border.width: 1
    border.color: Theme.cardBorder
    Accessible.role: Accessible.AlertMessage
    Accessible.name: root.title

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        SymbolIcon {
            Layout.preferredWidth: root.compact ? implicitWidth : 22
            name: "trash"
            size: 18
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: root.title
                font.bold: true
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                text: root.subtitle
                color: Theme.secondaryText
                font.pixelSize: root.compact ? 11 : 12
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
        }
        AccentButton {
            text: qsTr("Undo")
            Accessible.name: text
            onClicked: root.undo()
        }
    }
}
