import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A borderless row that opens another screen: icon, title over a one-line explanation, an
// optional count badge and a chevron.
AbstractButton {
    id: root
    property string title
    property string subtitle
    property string systemImage
    property string badgeText
    property bool hasBadge: false
    Accessible.role: Accessible.Button
    Accessible.name: root.title
    Accessible.description: root.subtitle
    padding: 0
    topPadding: 12
    bottomPadding: 12
    leftPadding: 8
    rightPadding: 8
    background: null
    contentItem: RowLayout {
        spacing: 12
        SymbolIcon {
            Layout.preferredWidth: 24
            size: 16
            name: root.systemImage
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Label {
                text: root.title
                font.pixelSize: 13
                font.weight: Font.Medium
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                text: root.subtitle
                font.pixelSize: 11
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        Label {
            visible: root.hasBadge
            text: root.badgeText
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Theme.dark ? Qt.lighter(Theme.accent, 1.6) : Theme.accent
            leftPadding: 6
            rightPadding: 6
            topPadding: 2
            bottomPadding: 2
            background: Rectangle {
                radius: height / 2
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.2)
            }
        }
        SymbolIcon {
            name: "chevron.right"
            size: 11
            color: Theme.tertiaryText
        }
    }
}
