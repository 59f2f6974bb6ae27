import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components

// A pop-up picker over a HotkeysPickerModel (label, key, divider rows). It shows the presenter's
// index and reports a choice; the presenter decides whether it is applied, and the picker then
// shows the stored value again either way.
ComboBox {
    id: root
    property int selectedIndex: -1
    property string accessibleLabel
    signal chosen(int index)
    width: parent ? parent.width : 220
    textRole: "label"
    // The style's palette does not dim a disabled picker enough to tell; this does.
    opacity: enabled ? 1 : 0.5
    currentIndex: root.selectedIndex
    Accessible.name: root.accessibleLabel
    onActivated: (index) => {
        root.chosen(index)
        root.currentIndex = Qt.binding(() => root.selectedIndex)
    }
    delegate: ItemDelegate {
        id: item
        required property int index
        required property string label
        required property bool separator
        width: ListView.view ? ListView.view.width : root.width
        enabled: !separator
        implicitHeight: separator ? 9 : Math.max(28, implicitContentHeight + topPadding + bottomPadding)
        highlighted: root.highlightedIndex === index
        text: label
        Accessible.role: separator ? Accessible.Separator : Accessible.ListItem
        Accessible.name: label
        contentItem: Item {
            implicitHeight: separator ? 1 : name.implicitHeight
            implicitWidth: name.implicitWidth
            Rectangle {
                visible: item.separator
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                height: 1
                color: Theme.cardBorder
            }
            Label {
                id: name
                visible: !item.separator
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                text: item.label
                elide: Text.ElideRight
                color: item.highlighted ? Theme.palette.highlightedText : Theme.text
            }
        }
    }
}
