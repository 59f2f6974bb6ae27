pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Velka.Components
import Velka.Overlay

// The recording overlay's content: a capsule with the status glyph or the recording indicator,
// the title and subtitle, and up to three stacked cards behind it. It takes no input.
Item {
    id: root
    required property OverlayViewPresenter presenter
    property bool animating: true
    // Drawn without a compositor: no translucent cards or rounded ends over the opaque window.
    property bool opaque: false

    readonly property color tone: presenter.isInbox ? Theme.purple : Theme.red

    function colorNamed(name: string): color {
        switch (name) {
        case "blue": return Theme.blue
        case "orange": return Theme.orange
        case "red": return Theme.red
        case "green": return Theme.green
        default: return Theme.secondaryText
        }
    }

    Repeater {
        model: root.opaque ? 0 : root.presenter.cardCount
        delegate: Rectangle {
            required property int index
            readonly property int depth: root.presenter.cardCount - index
            x: (root.width - width) / 2
            y: 8 * depth
            width: root.presenter.contentWidth
            height: root.presenter.contentHeight
            radius: height / 2
            scale: 1 - 0.025 * depth
            rotation: depth % 2 === 1 ? -0.8 : 0.8
            color: Qt.rgba(Theme.elevated.r, Theme.elevated.g, Theme.elevated.b, 1 - 0.2 * depth)
            border.width: 1
            border.color: root.presenter.isInbox ? Qt.rgba(0.55, 0.27, 0.67, 0.5) : Qt.rgba(1, 1, 1, 0.3)
        }
    }

    Rectangle {
        id: capsule
        x: (root.width - width) / 2
        width: root.presenter.contentWidth
        height: root.presenter.contentHeight
        radius: root.opaque ? 0 : height / 2
        color: Theme.elevated
        border.width: 1.2
        border.color: root.presenter.isRecording ? root.tone
                    : root.presenter.isNotification ? Theme.blue : Theme.cardBorder
        Accessible.role: Accessible.StatusBar
        Accessible.name: root.presenter.accessibleName
        Accessible.description: root.presenter.subtitle

        Row {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            anchors.topMargin: 6
            anchors.bottomMargin: 6
            spacing: 6

            Item {
                width: 24
                height: parent.height

                Spinner {
                    anchors.centerIn: parent
                    visible: root.presenter.showsSpinner && !root.presenter.isRecording && !root.presenter.isCancelling
                    running: visible && root.animating
                }
                SymbolIcon {
                    anchors.centerIn: parent
                    size: 18
                    visible: !root.presenter.showsSpinner && !root.presenter.isRecording && !root.presenter.isCancelling
                    name: root.presenter.glyphSymbol
                    color: root.colorNamed(root.presenter.glyphColor)
                }
                Row {
                    id: waveform
                    anchors.centerIn: parent
                    spacing: 2
                    visible: root.presenter.isRecording && !root.presenter.isCancelling
                    property real time: 0
                    Timer {
                        interval: 33
                        repeat: true
                        running: waveform.visible && root.animating
                        onTriggered: waveform.time += 0.033
                    }
                    Repeater {
                        model: 5
                        delegate: Rectangle {
                            required property int index
                            width: 3
                            radius: 1.5
                            anchors.verticalCenter: parent.verticalCenter
                            height: Math.max(4, 14 * root.presenter.audioLevel
                                            * (0.5 + 0.3 * Math.sin(2 * Math.PI * index / 5 + 4 * waveform.time)) + 4)
                            color: root.tone
                            opacity: 0.9
                        }
                    }
                }
                Rectangle {
                    anchors.centerIn: parent
                    visible: root.presenter.isCancelling
                    width: 24
                    height: 24
                    radius: 12
                    color: "transparent"
                    border.width: 2
                    border.color: Theme.orange
                    opacity: 0.3 + 0.7 * root.presenter.progress
                }
            }

            Column {
                width: parent.width - 30 - (timer.shown ? timer.implicitWidth + 6 : 0)
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Label {
                    width: parent.width
                    text: root.presenter.title
                    font.pixelSize: root.presenter.isNotification ? 12 : 13
                    font.weight: root.presenter.isNotification ? Font.Medium : Font.DemiBold
                    color: Theme.text
                    elide: Text.ElideRight
                }
                Label {
                    width: parent.width
                    visible: !root.presenter.isNotification
                    text: root.presenter.subtitle
                    font.pixelSize: 11
                    color: Theme.secondaryText
                    maximumLineCount: root.presenter.subtitleLines
                    wrapMode: root.presenter.subtitleLines > 1 ? Text.Wrap : Text.NoWrap
                    // A one-line subtitle a little too long for the capsule shrinks a step or two
                    // before it is cut; wrapped text elides only at the end.
                    fontSizeMode: root.presenter.subtitleLines > 1 ? Text.FixedSize : Text.HorizontalFit
                    minimumPixelSize: 9
                    elide: Text.ElideRight
                }
            }

            // The running timer: slides in from the trailing edge while it fades in.
            Label {
                id: timer
                objectName: "recordingTimer"
                readonly property bool shown: root.presenter.showsTimer
                anchors.verticalCenter: parent.verticalCenter
                visible: opacity > 0
                opacity: shown ? 1 : 0
                transform: Translate { x: timer.shown ? 0 : 12; Behavior on x { enabled: root.animating; NumberAnimation { duration: 200 } } }
                Behavior on opacity { enabled: root.animating; NumberAnimation { duration: 200 } }
                text: root.presenter.timerText
                font.family: "monospace"
                font.pixelSize: 12
                font.weight: Font.Medium
                color: root.colorNamed(root.presenter.timerTint)
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
