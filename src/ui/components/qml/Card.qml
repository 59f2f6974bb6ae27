import QtQuick
import QtQuick.Layouts

// The rounded card of the detail pages; children stack in a column.
Rectangle {
    id: root
    default property alias content: column.data
    property alias spacing: column.spacing
    implicitHeight: column.implicitHeight + 28
    implicitWidth: 120
    Layout.fillWidth: true
    Layout.minimumWidth: 0
    radius: 14
    color: Theme.cardFill
    border.width: 1
    border.color: Theme.cardBorder
    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10
    }
}
