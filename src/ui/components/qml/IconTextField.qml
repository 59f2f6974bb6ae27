import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The one-line field with a leading symbol on a translucent plate (the compact screens' search).
Rectangle {
    id: root
    property alias text: field.text
    property string placeholder
    property string icon: "magnifyingglass"
    property alias field: field
    implicitHeight: row.implicitHeight + 16
    radius: 8
    color: Theme.plate
    border.width: 0.5
    border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.1)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 8
        SymbolIcon {
            name: root.icon
            size: 15
        }
        TextField {
            id: field
            Layout.fillWidth: true
            placeholderText: root.placeholder
            font.pixelSize: 15
            background: null
            leftPadding: 0
            rightPadding: 0
            Accessible.role: Accessible.EditableText
            Accessible.name: root.placeholder
        }
    }
}
