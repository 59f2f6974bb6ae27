import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// An item of a menu of choices: a check mark before the text of the current one (`marked`), with
// the mark's room kept on every item so that the texts line up. A menu of actions, which never
// marks an item, turns `markRoom` off so its texts start at the edge. A `divider` item draws a
// thin line between groups instead and takes no input.
MenuItem {
    id: item
    property bool marked: false
    property bool markRoom: true
    property bool divider: false
    enabled: !divider
    topPadding: divider ? 3 : 6
    bottomPadding: divider ? 3 : 6
    indicator: null
    Accessible.role: divider ? Accessible.Separator : Accessible.MenuItem
    Accessible.name: text
    Accessible.checkable: marked
    Accessible.checked: marked

    readonly property color textColor: item.highlighted || item.down ? item.palette.highlightedText : item.palette.text

    contentItem: RowLayout {
        spacing: 6
        SymbolIcon {
            visible: !item.divider && item.markRoom
            name: "checkmark"
            size: 12
            color: item.textColor
            opacity: item.marked ? 1 : 0
            Layout.preferredWidth: 14
        }
        Label {
            visible: !item.divider
            text: item.text
            font: item.font
            color: item.textColor
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Rectangle {
            visible: item.divider
            implicitHeight: 1
            Layout.fillWidth: true
            color: Qt.rgba(item.palette.text.r, item.palette.text.g, item.palette.text.b, 0.12)
        }
    }
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: item.divider ? 7 : 20
        visible: !item.divider && (item.down || item.highlighted)
        color: item.palette.highlight
    }
}
