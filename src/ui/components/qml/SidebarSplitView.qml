import QtQuick
import Velka.Components

// Two panes side by side with a draggable divider; the widths follow SidebarSplitLayout.
Item {
    id: root
    property alias sidebar: sidebarHolder.data
    property alias detail: detailHolder.data
    property alias minWidth: layout.minWidth
    property alias idealWidth: layout.idealWidth
    property alias maxWidth: layout.maxWidth
    property alias maxFraction: layout.maxFraction

    SidebarSplitLayout {
        id: layout
        availableWidth: root.width
    }

    Item {
        id: sidebarHolder
        x: 0
        width: layout.sidebarWidth
        height: root.height
    }
    Rectangle {
        id: divider
        x: layout.sidebarWidth
        width: 1
        height: root.height
        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
        MouseArea {
            anchors.fill: parent
            anchors.margins: -6
            cursorShape: Qt.SplitHCursor
            property real pressX: 0
            property bool dragging: false
            onPressed: (mouse) => { pressX = mapToItem(root, mouse.x, mouse.y).x; dragging = false; }
            onPositionChanged: (mouse) => {
                const dx = mapToItem(root, mouse.x, mouse.y).x - pressX;
                if (dragging || Math.abs(dx) >= 2) {
                    dragging = true;
                    layout.dragChanged(dx);
                }
            }
            onReleased: { layout.dragEnded(); dragging = false; }
            onDoubleClicked: layout.restoreIdealWidth()
        }
    }
    Item {
        id: detailHolder
        x: layout.sidebarWidth + 1
        width: Math.max(0, root.width - x)
        height: root.height
    }
}
