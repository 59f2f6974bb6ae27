pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components
import Velka.Models

// The transcription engines as one grouped list of rows; the chosen row is filled and checked.
Rectangle {
    id: root
    required property EngineSelectorPresenter presenter
    Layout.fillWidth: true
    implicitHeight: rows.implicitHeight
    radius: 10
    color: Theme.plate
    border.width: 0.5
    border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)
    clip: true

    ColumnLayout {
        id: rows
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0
        Repeater {
            model: root.presenter.rows
            delegate: Item {
                id: row
                required property int index
                required property string title
                required property string detail
                required property string symbol
                required property bool selected
                readonly property bool last: index === root.presenter.rows.count - 1
                Layout.fillWidth: true
                implicitHeight: 52
                Accessible.role: Accessible.RadioButton
                Accessible.name: title
                Accessible.description: detail
                Accessible.checkable: true
                Accessible.checked: selected
                Accessible.onPressAction: root.presenter.select(index)

                Rectangle {
                    anchors.fill: parent
                    color: row.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.dark ? 0.08 : 0.05)
                         : area.containsMouse && root.presenter.enabled
                           ? Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, Theme.dark ? 0.04 : 0.02) : "transparent"
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 14
                    spacing: 12
                    Rectangle {
                        implicitWidth: 32
                        implicitHeight: 32
                        radius: 16
                        gradient: row.selected ? accentGradient : null
                        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, Theme.dark ? 0.08 : 0.05)
                        Gradient {
                            id: accentGradient
                            orientation: Gradient.Vertical
                            GradientStop { position: 0; color: Theme.accent }
                            GradientStop { position: 1; color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.8) }
                        }
                        SymbolIcon {
                            anchors.centerIn: parent
                            name: row.symbol
                            size: 16
                            color: row.selected ? "white" : Theme.secondaryText
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 1
                        Label {
                            text: row.title
                            font.weight: Font.Medium
                            color: root.presenter.enabled ? Theme.text : Theme.tertiaryText
                        }
                        Label {
                            Layout.fillWidth: true
                            text: row.detail
                            elide: Text.ElideRight
                            color: Theme.secondaryText
                            font.pixelSize: Theme.captionSize
                        }
                    }
                    SymbolIcon {
                        visible: row.selected
                        name: "checkmark"
                        size: 14
                        color: Theme.accent
                    }
                }
                Rectangle {
                    visible: !row.last
                    anchors.bottom: parent.bottom
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 56
                    height: 1
                    color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
                }
                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: root.presenter.select(row.index)
                }
            }
        }
    }
}
