pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components
import Velka.Models

// The two on-device engines as cards side by side.
RowLayout {
    id: root
    required property LocalEngineSelectorPresenter presenter
    Layout.fillWidth: true
    spacing: 10
    Repeater {
        model: root.presenter.cards
        delegate: Rectangle {
            id: card
            required property int index
            required property string title
            required property string detail
            required property string symbol
            required property bool selected
            readonly property bool hovered: area.containsMouse
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            implicitHeight: column.implicitHeight + 24
            radius: 12
            color: selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.dark ? 0.15 : 0.08)
                 : hovered && root.presenter.enabled ? Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, Theme.dark ? 0.04 : 0.02)
                 : Theme.cardFill
            border.width: selected ? 1.5 : 0.5
            border.color: selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5)
                        : Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, hovered ? 0.12 : 0.08)
            Accessible.role: Accessible.RadioButton
            Accessible.name: title
            Accessible.description: detail
            Accessible.checkable: true
            Accessible.checked: selected
            Accessible.onPressAction: root.presenter.select(index)
            ColumnLayout {
                id: column
                anchors.centerIn: parent
                width: parent.width - 16
                spacing: 4
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 36
                    implicitHeight: 36
                    radius: 18
                    gradient: card.selected ? accentGradient : null
                    color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, Theme.dark ? 0.08 : 0.05)
                    Gradient {
                        id: accentGradient
                        GradientStop { position: 0; color: Theme.accent }
                        GradientStop { position: 1; color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.8) }
                    }
                    SymbolIcon {
                        anchors.centerIn: parent
                        name: card.symbol
                        size: 18
                        color: card.selected ? "white" : Theme.secondaryText
                    }
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: card.title
                    font.weight: Font.Medium
                    color: root.presenter.enabled ? Theme.text : Theme.tertiaryText
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: card.detail
                    elide: Text.ElideRight
                    color: Theme.secondaryText
                    font.pixelSize: Theme.captionSize
                }
            }
            MouseArea {
                id: area
                anchors.fill: parent
                hoverEnabled: true
                onClicked: root.presenter.select(card.index)
            }
        }
    }
}
