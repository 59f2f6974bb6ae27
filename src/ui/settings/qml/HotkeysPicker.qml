import QtQuick
import QtQuick.Controls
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
    function showStored() {
        root.currentIndex = Qt.binding(() => root.selectedIndex)
    }
    onActivated: (index) => {
        root.chosen(index)
        root.showStored()
    }
    // A new or reset item list moves the picker to its first item; it shows the stored one.
    onModelChanged: root.showStored()
    onCountChanged: root.showStored()
    delegate: ItemDelegate {
        id: item
        required property int index
        required property string label
        required property bool separator
        width: ListView.view ? ListView.view.width : implicitWidth
        enabled: !separator
        implicitHeight: separator ? 9 : Math.max(28, implicitContentHeight + topPadding + bottomPadding)
        highlighted: ListView.isCurrentItem
        text: label
        Accessible.role: separator ? Accessible.Separator : Accessible.ListItem
        Accessible.name: label
        contentItem: Label {
            text: item.separator ? "" : item.label
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            color: item.highlighted ? Theme.palette.highlightedText : Theme.text
            Rectangle {
                visible: item.separator
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                height: 1
                color: Theme.cardBorder
            }
        }
    }
}
