import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components

// One recording in a list: status icon, title (transcript opening or file name) and metadata.
RowLayout {
    id: root
    property string title
    property bool titleIsPreview
    property string filename
    property string dateText
    property string durationText
    property bool hasAITransform
    property string statusIcon
    spacing: 10

    Item {
        Layout.preferredWidth: 22
        Layout.preferredHeight: 22
        Layout.alignment: Qt.AlignTop
        SymbolIcon {
            anchors.centerIn: parent
            visible: root.statusIcon !== "transcribing"
            size: 18
            name: root.statusIcon === "playing" ? "play.circle.fill"
                : root.statusIcon === "audio" ? "waveform" : "doc.text"
            color: root.statusIcon === "playing" ? Theme.accent : Theme.secondaryText
        }
        // Made only for the row being transcribed: a ring per row would cost every row a
        // canvas and an animation.
        Loader {
            anchors.centerIn: parent
            active: root.statusIcon === "transcribing"
            sourceComponent: Spinner {}
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4
        Label {
            Layout.fillWidth: true
            text: root.title
            font.bold: true
            font.pixelSize: Theme.headlineSize
            wrapMode: Text.Wrap
            maximumLineCount: root.titleIsPreview ? 2 : 1
            elide: Text.ElideRight
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Label {
                visible: root.titleIsPreview
                Layout.maximumWidth: 140
                text: root.filename
                color: Theme.tertiaryText
                font.pixelSize: Theme.captionSize
                elide: Text.ElideMiddle
            }
            Label {
                Layout.fillWidth: true
                Layout.minimumWidth: 40
                text: root.dateText
                color: Theme.secondaryText
                font.pixelSize: Theme.captionSize
                elide: Text.ElideRight
            }
            Label {
                text: root.durationText
                color: Theme.secondaryText
                font.pixelSize: Theme.captionSize
                font.family: "monospace"
            }
            Loader {
                active: root.hasAITransform
                visible: active
                sourceComponent: SymbolIcon {
                    name: "sparkles"
                    size: 16
                }
            }
        }
    }
}
