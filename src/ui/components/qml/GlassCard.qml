import QtQuick
import QtQuick.Layouts

// A card: its children stack in a column inside `padding`, on a CardBackground of `style` and
// `cornerRadius`. It is as large as its padded content.
Item {
    id: root
    default property alias content: column.data
    property int style: CardBackground.System
    property real cornerRadius: 16
    property real padding: 16
    property alias spacing: column.spacing
    implicitWidth: column.implicitWidth + 2 * padding
    implicitHeight: column.implicitHeight + 2 * padding

    CardBackground {
        anchors.fill: parent
        style: root.style
        cornerRadius: root.cornerRadius
    }
    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: root.padding
        spacing: 0
    }
}
