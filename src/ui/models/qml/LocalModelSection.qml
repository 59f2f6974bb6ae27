pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components
import Velka.Models

// The on-device model picker and the picked model's state with its one action.
ColumnLayout {
    id: root
    required property LocalModelSectionPresenter presenter
    // Off where the surrounding section already names the model list.
    property bool showsHeading: true
    spacing: 12

    function toneColor(t) {
        return t === "green" ? Theme.green : t === "gray" ? Theme.gray : Theme.orange;
    }

    RowLayout {
        visible: root.showsHeading
        spacing: 8
        SymbolIcon {
            name: root.presenter.symbol
            size: 16
        }
        Label {
            text: root.presenter.title
            font.weight: Font.DemiBold
            color: Theme.text
            Accessible.role: Accessible.Heading
        }
    }

    ModelSelector {
        Layout.fillWidth: true
        options: root.presenter.options
        selectable: root.presenter.selectorEnabled
        onChosen: (index) => root.presenter.selectOption(index)
    }

    Rectangle {
        id: promptBox
        visible: root.presenter.hasPrompt
        readonly property color tint: root.toneColor(root.presenter.tone)
        Layout.fillWidth: true
        implicitHeight: prompt.implicitHeight + 24
        radius: 12
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.1)
        border.width: 0.5
        border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.3)
        RowLayout {
            id: prompt
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12
            SymbolIcon {
                name: root.presenter.stateSymbol
                color: promptBox.tint
                size: 16
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    text: root.presenter.stateTitle
                    font.pixelSize: 15
                    font.weight: Font.Medium
                    color: Theme.text
                }
                Label {
                    Layout.fillWidth: true
                    text: root.presenter.subtitle
                    wrapMode: Text.WordWrap
                    color: Theme.secondaryText
                    font.pixelSize: Theme.captionSize
                }
                ProgressBar {
                    visible: root.presenter.showsProgress
                    Layout.topMargin: 4
                    Layout.preferredWidth: 180
                    indeterminate: root.presenter.progress < 0
                    value: Math.max(0, root.presenter.progress)
                    Accessible.name: root.presenter.stateTitle
                }
                Label {
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: root.presenter.actionHint
                    wrapMode: Text.WordWrap
                    color: Theme.secondaryText
                    font.pixelSize: Theme.captionSize
                }
            }
            AccentButton {
                text: root.presenter.actionTitle
                symbol: root.presenter.actionSymbol
                enabled: root.presenter.actionEnabled
                onClicked: root.presenter.runAction()
            }
        }
    }
}
