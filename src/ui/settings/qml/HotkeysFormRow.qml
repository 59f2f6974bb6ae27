import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components

// One labelled setting of the Hotkeys pane: the label at the leading edge, the control (220 wide
// unless it says otherwise) at the trailing edge.
RowLayout {
    id: root
    property string label
    default property alias control: slot.data
    property int controlWidth: 220
    Layout.fillWidth: true
    spacing: 12
    Label {
        Layout.fillWidth: true
        text: root.label
        color: Theme.text
        elide: Text.ElideRight
        Accessible.ignored: true
    }
    Item {
        id: slot
        Layout.preferredWidth: root.controlWidth
        Layout.preferredHeight: childrenRect.height
        Layout.alignment: Qt.AlignVCenter
    }
}
