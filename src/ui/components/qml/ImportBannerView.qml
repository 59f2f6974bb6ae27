pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components

// A status banner: icon, title, optional subtitle, one or two buttons, in three tones.
Rectangle {
    id: root
    property string title
    property string subtitle
    property string symbolName
    property string bannerStyle: "info"
    property string primaryActionTitle
    property string secondaryActionTitle
    property bool hasSecondaryAction: false
    signal primaryAction()
    signal secondaryAction()

    implicitHeight: layout.implicitHeight + 24
    implicitWidth: 420
    radius: 14
    color: Theme.elevated
    border.width: 1
    border.color: Theme.cardBorder
    Accessible.role: Accessible.AlertMessage
    Accessible.name: root.title

    SoftShadow {
        z: -1
        width: root.width
        height: root.height
        radius: root.radius
        color: Qt.rgba(0, 0, 0, 0.18)
        blur: 10
        offsetY: 6
    }

    // Narrow banners put their buttons under the texts.
    readonly property bool stacked: width < 440

    component Buttons: Row {
        spacing: 10
        SubtleButton {
            visible: root.hasSecondaryAction
            text: root.secondaryActionTitle
            flat: true
            onClicked: root.secondaryAction()
            Accessible.name: text
        }
        AccentButton {
            text: root.primaryActionTitle
            onClicked: root.primaryAction()
        }
    }

    ColumnLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            SymbolIcon {
                Layout.preferredWidth: 26
                Layout.alignment: Qt.AlignTop
                size: 20
                name: root.symbolName
                color: root.bannerStyle === "success" ? Theme.green
                     : root.bannerStyle === "warning" ? Theme.orange : Theme.accent
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: root.title
                    font.bold: true
                    font.pixelSize: Theme.headlineSize
                    wrapMode: Text.Wrap
                }
                Label {
                    Layout.fillWidth: true
                    visible: root.subtitle.length > 0
                    text: root.subtitle
                    color: Theme.secondaryText
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
            Buttons {
                visible: !root.stacked
                Layout.alignment: Qt.AlignVCenter
            }
        }
        Buttons {
            visible: root.stacked
            Layout.alignment: Qt.AlignRight
        }
    }
}
