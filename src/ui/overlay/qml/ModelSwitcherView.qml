pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Velka.Components
import Velka.Overlay

// The quick model switcher's card: ready on-device engines under "Local", usable providers under
// "Cloud"; a click on a row switches, Escape closes without choosing.
Item {
    id: root
    required property ModelSwitcherController controller
    // Drawn without a compositor: square corners, as the window behind cannot be translucent.
    property bool opaque: false

    focus: true
    Keys.onEscapePressed: root.controller.dismiss()

    component SectionHeader: Label {
        leftPadding: 8
        rightPadding: 8
        bottomPadding: 4
        font.pixelSize: Theme.captionSize
        font.weight: Font.DemiBold
        color: Theme.secondaryText
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    component SwitcherRow: AbstractButton {
        id: row
        required property var modelData
        width: parent ? parent.width : 0
        padding: 0
        Accessible.role: Accessible.Button
        Accessible.name: row.modelData.title
        Accessible.description: row.modelData.subtitle
        Accessible.checkable: true
        Accessible.checked: row.modelData.isCurrent
        onClicked: root.controller.choose(row.modelData.id)
        background: Rectangle {
            radius: 6
            color: row.modelData.isCurrent ? Qt.rgba(Theme.blue.r, Theme.blue.g, Theme.blue.b, 0.15)
                 : row.hovered ? Theme.plate : "transparent"
        }
        contentItem: Row {
            leftPadding: 8
            rightPadding: 8
            topPadding: 6
            bottomPadding: 6
            spacing: 10
            // A checked circle on the current row, an empty one on the others.
            Item {
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                SymbolIcon {
                    visible: row.modelData.isCurrent
                    anchors.fill: parent
                    name: "checkmark.circle.fill"
                    size: 14
                    color: Theme.blue
                    backdrop: Qt.tint(Theme.elevated, Qt.rgba(Theme.blue.r, Theme.blue.g, Theme.blue.b, 0.15))
                }
                Rectangle {
                    visible: !row.modelData.isCurrent
                    anchors.fill: parent
                    anchors.margins: 1
                    radius: width / 2
                    color: "transparent"
                    border.width: 1.2
                    border.color: Theme.secondaryText
                }
            }
            Column {
                spacing: 1
                Label {
                    text: row.modelData.title
                    font.pixelSize: 13
                    font.weight: row.modelData.isCurrent ? Font.DemiBold : Font.Normal
                    color: Theme.text
                }
                Label {
                    text: row.modelData.subtitle
                    font.pixelSize: 10
                    color: Theme.secondaryText
                }
            }
        }
    }

    // The card's shadow, in the transparent rest of the panel.
    SoftShadow {
        visible: !root.opaque
        x: card.x
        y: card.y
        width: card.width
        height: card.height
        radius: card.radius
        color: Qt.rgba(0, 0, 0, 0.3)
        blur: 20
        offsetY: 10
    }

    Rectangle {
        id: card
        x: 10
        width: 220
        height: Math.min(root.height - 20, content.implicitHeight + 24)
        radius: root.opaque ? 0 : 12
        color: Theme.elevated
        border.width: 1
        border.color: Theme.cardBorder
        Accessible.role: Accessible.List
        Accessible.name: "Switch Model"

        ScrollView {
            anchors.fill: parent
            anchors.margins: 12
            contentWidth: availableWidth
            clip: true

            Column {
                id: content
                width: parent.width

                SectionHeader {
                    visible: root.controller.localRows.length > 0
                    text: "Local"
                }
                Repeater {
                    model: root.controller.localRows
                    delegate: SwitcherRow {}
                }
                Item {
                    visible: root.controller.localRows.length > 0 && root.controller.cloudRows.length > 0
                    width: parent.width
                    height: 17
                    Rectangle {
                        anchors.centerIn: parent
                        width: parent.width
                        height: 1
                        color: Theme.cardBorder
                    }
                }
                SectionHeader {
                    visible: root.controller.cloudRows.length > 0
                    text: "Cloud"
                }
                Repeater {
                    model: root.controller.cloudRows
                    delegate: SwitcherRow {}
                }
                Label {
                    visible: root.controller.isEmpty
                    width: parent.width
                    padding: 8
                    horizontalAlignment: Text.AlignHCenter
                    text: "No engines available"
                    color: Theme.secondaryText
                }
            }
        }
    }
}
