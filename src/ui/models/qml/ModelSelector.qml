pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components
import Velka.Models

// The model cards of one list: a column of option cards, the chosen one marked. A tap calls
// `chosen(index)`; the presenter applies it (or ignores it while the list is disabled).
ColumnLayout {
    id: root
    property ModelOptionListModel options
    property bool selectable: true
    signal chosen(int index)
    spacing: 8

    Repeater {
        model: root.options
        delegate: Rectangle {
            id: card
            required property int index
            required property string title
            required property string detail
            required property string badge
            required property string badgeSymbol
            required property string badgeTone
            required property string symbol
            required property bool selected
            readonly property bool hovered: area.containsMouse
            Layout.fillWidth: true
            implicitHeight: content.implicitHeight + 20
            radius: 10
            color: selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.dark ? 0.15 : 0.08)
                 : hovered && root.selectable ? Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, Theme.dark ? 0.08 : 0.04)
                 : Theme.cardFill
            border.width: selected ? 1.5 : 0.5
            border.color: selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5)
                        : Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, hovered ? 0.12 : 0.08)
            Behavior on color { ColorAnimation { duration: 150 } }
            Accessible.role: Accessible.RadioButton
            Accessible.name: title
            Accessible.description: detail
            Accessible.checkable: true
            Accessible.checked: selected
            Accessible.onPressAction: root.chosen(index)

            RowLayout {
                id: content
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 10
                Rectangle {
                    implicitWidth: 18
                    implicitHeight: 18
                    radius: 9
                    color: card.selected ? Theme.accent : "transparent"
                    border.width: card.selected ? 0 : 1.5
                    border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.2)
                    Rectangle {
                        visible: card.selected
                        anchors.centerIn: parent
                        width: 7
                        height: 7
                        radius: 3.5
                        color: "white"
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        SymbolIcon {
                            visible: card.symbol.length > 0
                            name: card.symbol
                            size: 14
                            color: card.selected ? Theme.accent : Theme.secondaryText
                        }
                        Label {
                            text: card.title
                            elide: Text.ElideRight
                            Layout.maximumWidth: content.width - 120
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: root.selectable ? Theme.text : Theme.tertiaryText
                        }
                        BadgeView {
                            visible: card.badge.length > 0
                            label: card.badge
                            symbol: card.badgeSymbol
                            tone: card.badgeTone
                        }
                        Item { Layout.fillWidth: true }
                    }
                    Label {
                        Layout.fillWidth: true
                        text: card.detail
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: Theme.secondaryText
                        font.pixelSize: Theme.captionSize
                    }
                }
                SymbolIcon {
                    name: "checkmark.circle.fill"
                    color: Theme.accent
                    size: 18
                    opacity: card.selected ? 1 : 0
                    scale: card.selected ? 1 : 0.01
                    Behavior on opacity { NumberAnimation { duration: 180 } }
                    Behavior on scale { NumberAnimation { duration: 220; easing.type: Easing.OutBack } }
                }
            }
            MouseArea {
                id: area
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: root.selectable ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: root.chosen(card.index)
            }
        }
    }
}
