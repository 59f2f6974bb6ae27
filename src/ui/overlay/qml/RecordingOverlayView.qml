pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Velka.Components
import Velka.Overlay

// The recording overlay's content: a capsule with the status glyph, the pulsing recording dot and
// its level bars, or the hold-to-cancel ring; the title and subtitle (or a toast's message); the
// running timer; up to three stacked cards behind it; a turning gradient border and a shadow in
// the colours of what is happening. It takes no input. The texts decide the capsule's width (at
// least the size class's), which the panel follows.
Item {
    id: root
    required property OverlayViewPresenter presenter
    property bool animating: true
    // Drawn without a compositor: the window takes the capsule's shape, with no translucency,
    // cards or shadow.
    property bool opaque: false
    // The room for the shadow around the panel in the window.
    property int margin: 0

    readonly property bool inbox: presenter.isInbox
    readonly property bool recording: presenter.isRecording
    readonly property string kind: presenter.notificationKind
    // The destination's colours: red, orange and pink for insertion, purple, indigo and blue for
    // the Inbox; they change over 0.3 s.
    property color tone: inbox ? Theme.purple : Theme.red
    property color toneB: inbox ? "#5856d6" : "#ff9500"
    property color toneC: inbox ? "#007aff" : "#ff2d55"
    Behavior on tone { ColorAnimation { duration: 300; easing.type: Easing.InOutQuad } }
    Behavior on toneB { ColorAnimation { duration: 300; easing.type: Easing.InOutQuad } }
    Behavior on toneC { ColorAnimation { duration: 300; easing.type: Easing.InOutQuad } }

    function colorNamed(name: string): color {
        switch (name) {
        case "blue": return Theme.blue
        case "orange": return Theme.orange
        case "red": return Theme.red
        case "green": return Theme.green
        default: return Theme.secondaryText
        }
    }
    function withAlpha(c: color, a: real): color {
        return Qt.rgba(c.r, c.g, c.b, a)
    }

    // Hotkey warnings are orange, every other notice blue.
    readonly property color warningColor: Theme.orange
    readonly property color noticeColor: Theme.blue
    readonly property color shadowColor: recording ? withAlpha(tone, 0.4)
                                       : kind === "hotkeyWarning" ? withAlpha(warningColor, 0.35)
                                       : kind.length > 0 ? withAlpha(noticeColor, 0.35)
                                       : Qt.rgba(0, 0, 0, 0.2)
    // The border's colours around the circle, as the state gives them.
    readonly property var borderStops: recording ? [withAlpha(tone, 0.8), withAlpha(toneB, 0.6), withAlpha(tone, 0.8),
                                                    withAlpha(toneC, 0.6), withAlpha(tone, 0.8)]
                                     : kind === "hotkeyWarning" ? [withAlpha(warningColor, 0.7), withAlpha(warningColor, 0.4),
                                                                   withAlpha(warningColor, 0.7)]
                                     : kind.length > 0 ? [withAlpha(noticeColor, 0.7), withAlpha(noticeColor, 0.4),
                                                          withAlpha(noticeColor, 0.7)]
                                     : [withAlpha(Theme.text, 0.3), withAlpha(Theme.text, 0.15), withAlpha(Theme.text, 0.3)]
    readonly property real borderOpacity: recording ? 0.9 : kind.length > 0 ? 0.75 : 0.5

    // What the texts need: the panel widens to it (the presenter holds it for the controller).
    Binding {
        target: root.presenter
        property: "fittedWidth"
        value: Math.ceil(content.implicitWidth + content.anchors.leftMargin + content.anchors.rightMargin)
    }

    // The stacked cards: one per segment waiting behind the current one, furthest first.
    Repeater {
        model: root.opaque ? 0 : root.presenter.cardCount
        delegate: Item {
            id: card
            required property int index
            readonly property int depth: root.presenter.cardCount - index
            x: capsule.x
            y: capsule.y + 8 * depth
            width: capsule.width
            height: capsule.height
            scale: 1 - 0.025 * depth
            rotation: depth % 2 === 1 ? -0.8 : 0.8
            opacity: 0
            Component.onCompleted: opacity = 1
            Behavior on opacity { SpringAnimation { spring: 4; damping: 0.4; epsilon: 0.01 } }
            Behavior on y { SpringAnimation { spring: 4; damping: 0.4 } }
            SoftShadow {
                anchors.fill: parent
                radius: height / 2
                blur: 2 * card.depth + 6
                offsetY: card.depth + 3
                color: Qt.rgba(0, 0, 0, 0.12)
            }
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: root.withAlpha(Theme.elevated, 1 - 0.2 * card.depth)
            }
            // The border: purple to indigo for the Inbox, a sheen of the text colour otherwise,
            // from the top-leading to the bottom-trailing corner.
            SmoothShape {
                anchors.fill: parent
                opacity: 0.6
                RoundedRectPath {
                    w: card.width
                    h: card.height
                    radius: card.height / 2
                    ring: 1
                    strokeColor: "transparent"
                    fillGradient: LinearGradient {
                        x1: 0
                        y1: 0
                        x2: card.width
                        y2: card.height
                        GradientStop { position: 0; color: root.inbox ? root.withAlpha(Theme.purple, 0.5) : root.withAlpha(Theme.text, 0.3) }
                        GradientStop { position: 1; color: root.inbox ? root.withAlpha("#5856d6", 0.3) : root.withAlpha(Theme.text, 0.15) }
                    }
                }
            }
        }
    }

    SoftShadow {
        visible: !root.opaque
        x: capsule.x
        y: capsule.y
        width: capsule.width
        height: capsule.height
        radius: height / 2
        color: root.shadowColor
        blur: root.recording ? 20 : 12
        offsetY: root.recording ? 8 : 5
    }

    Item {
        id: capsule
        x: root.margin
        y: root.margin
        width: Math.max(0, root.width - 2 * root.margin)
        height: root.presenter.contentHeight
        Accessible.role: Accessible.StatusBar
        Accessible.name: root.presenter.accessibleName
        Accessible.description: root.presenter.isNotification ? root.presenter.title : root.presenter.subtitle

        // The material: the elevated surface, a little translucent under a compositor.
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: root.opaque ? Theme.elevated : root.withAlpha(Theme.elevated, 0.94)
        }

        // The border: a ring whose colours turn once every three seconds.
        SmoothShape {
            id: ring
            anchors.fill: parent
            opacity: root.borderOpacity
            property real phase
            NumberAnimation on phase {
                running: root.animating
                from: 0
                to: 360
                duration: 3000
                loops: Animation.Infinite
            }
            readonly property real w: width
            readonly property real h: height
            readonly property real r: h / 2
            readonly property real t: 1.2
            ShapePath {
                strokeWidth: -1
                fillRule: ShapePath.OddEvenFill
                fillGradient: ConicalGradient {
                    centerX: ring.w / 2
                    centerY: ring.h / 2
                    angle: ring.phase
                    GradientStop { position: 0.0; color: root.borderStops[0] }
                    GradientStop { position: 0.25; color: root.borderStops[1] }
                    GradientStop { position: 0.5; color: root.borderStops[2] }
                    GradientStop { position: 0.75; color: root.borderStops.length > 3 ? root.borderStops[3] : root.borderStops[1] }
                    GradientStop { position: 1.0; color: root.borderStops.length > 3 ? root.borderStops[4] : root.borderStops[2] }
                }
                // The outer capsule, then the inner one: the ring between them is filled.
                startX: ring.r; startY: 0
                PathLine { x: ring.w - ring.r; y: 0 }
                PathArc { x: ring.w - ring.r; y: ring.h; radiusX: ring.r; radiusY: ring.r }
                PathLine { x: ring.r; y: ring.h }
                PathArc { x: ring.r; y: 0; radiusX: ring.r; radiusY: ring.r }
                PathMove { x: ring.r; y: ring.t }
                PathLine { x: ring.w - ring.r; y: ring.t }
                PathArc { x: ring.w - ring.r; y: ring.h - ring.t; radiusX: ring.r - ring.t; radiusY: ring.r - ring.t }
                PathLine { x: ring.r; y: ring.h - ring.t }
                PathArc { x: ring.r; y: ring.t; radiusX: ring.r - ring.t; radiusY: ring.r - ring.t }
            }
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: 1
            radius: height / 2
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, Theme.dark ? 0.15 : 0.4)
        }

        RowLayout {
            id: content
            anchors.fill: parent
            anchors.leftMargin: 8 + 6
            anchors.rightMargin: 8 + 8
            anchors.topMargin: 6
            anchors.bottomMargin: 6
            spacing: root.presenter.isNotification ? 8 : 6

            // The leading indicator: the hold-to-cancel ring, the recording dot and level bars, or
            // the status glyph.
            Item {
                id: leading
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: indicatorRow.visible ? indicatorRow.implicitWidth : 24
                implicitHeight: 24

                Item {
                    id: cancelRing
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    visible: root.presenter.isCancelling
                    Accessible.ignored: true
                    SmoothShape {
                        anchors.fill: parent
                        ShapePath {
                            strokeColor: root.withAlpha(Theme.secondaryText, 0.3)
                            strokeWidth: 2
                            fillColor: "transparent"
                            capStyle: ShapePath.FlatCap
                            PathAngleArc { centerX: 12; centerY: 12; radiusX: 11; radiusY: 11; startAngle: 0; sweepAngle: 360 }
                        }
                        ShapePath {
                            strokeColor: Theme.orange
                            strokeWidth: 2
                            fillColor: "transparent"
                            capStyle: ShapePath.RoundCap
                            PathAngleArc {
                                centerX: 12; centerY: 12; radiusX: 11; radiusY: 11
                                startAngle: -90
                                sweepAngle: 360 * Math.max(0, Math.min(1, root.presenter.progress))
                            }
                        }
                    }
                    SymbolIcon {
                        anchors.centerIn: parent
                        name: "xmark"
                        size: 10
                        color: Theme.orange
                    }
                }

                Row {
                    id: indicatorRow
                    objectName: "recordingIndicator"
                    anchors.centerIn: parent
                    spacing: 8
                    visible: root.recording && !root.presenter.isCancelling
                    scale: visible ? 1 : 0.01
                    Behavior on scale { SpringAnimation { spring: 4; damping: 0.45 } }
                    Accessible.ignored: true

                    // The dot breathes while it shows.
                    Item {
                        width: 10
                        height: 20
                        Rectangle {
                            id: dot
                            anchors.centerIn: parent
                            width: 10
                            height: 10
                            radius: 5
                            color: root.tone
                            scale: 0.7
                            opacity: 0.6
                            SequentialAnimation {
                                running: indicatorRow.visible && root.animating
                                loops: Animation.Infinite
                                onStopped: { dot.scale = 0.7; dot.opacity = 0.6 }
                                ParallelAnimation {
                                    NumberAnimation { target: dot; property: "scale"; to: 1; duration: 800; easing.type: Easing.InOutQuad }
                                    NumberAnimation { target: dot; property: "opacity"; to: 1; duration: 800; easing.type: Easing.InOutQuad }
                                }
                                ParallelAnimation {
                                    NumberAnimation { target: dot; property: "scale"; to: 0.7; duration: 800; easing.type: Easing.InOutQuad }
                                    NumberAnimation { target: dot; property: "opacity"; to: 0.6; duration: 800; easing.type: Easing.InOutQuad }
                                }
                            }
                        }
                        Rectangle {
                            // The dot's glow.
                            anchors.centerIn: dot
                            anchors.verticalCenterOffset: 2
                            width: 16
                            height: 16
                            radius: 8
                            z: -1
                            color: root.withAlpha(root.tone, 0.25 * dot.opacity)
                            scale: dot.scale
                        }
                    }

                    // The live level: five bars rising with the voice, red to orange (or purple to
                    // indigo), each a step of a wave ahead of the one before.
                    Item {
                        id: bars
                        width: 28
                        height: 20
                        property real time: 0
                        Timer {
                            interval: 33
                            repeat: true
                            running: indicatorRow.visible && root.animating
                            onTriggered: bars.time = Date.now() / 1000
                        }
                        Row {
                            anchors.centerIn: parent
                            spacing: 2
                            Repeater {
                                model: 5
                                delegate: Rectangle {
                                    required property int index
                                    readonly property real amplitude: 14 * Math.max(0, Math.min(1, root.presenter.audioLevel))
                                    width: 3
                                    height: Math.max(4, amplitude * (0.5 + 0.3 * Math.sin(2 * Math.PI * index / 5 + 4 * bars.time)) + 4)
                                    anchors.verticalCenter: parent.verticalCenter
                                    radius: 1.5
                                    gradient: Gradient {
                                        GradientStop { position: 0; color: root.withAlpha(root.toneB, 0.9) }
                                        GradientStop { position: 1; color: root.withAlpha(root.tone, 0.9) }
                                    }
                                }
                            }
                        }
                    }
                }

                Spinner {
                    anchors.centerIn: parent
                    visible: root.presenter.showsSpinner && !root.recording && !root.presenter.isCancelling
                    running: visible && root.animating
                }
                SymbolIcon {
                    id: glyph
                    anchors.centerIn: parent
                    size: 18
                    visible: !root.presenter.showsSpinner && !root.recording && !root.presenter.isCancelling
                    name: root.presenter.glyphSymbol
                    color: root.colorNamed(root.presenter.glyphColor)
                    backdrop: Theme.elevated
                    // Inserted and copied bounce once as they appear.
                    onNameChanged: if (name === "checkmark.circle.fill" || name === "doc.on.clipboard.fill") bounce.restart()
                    SequentialAnimation {
                        id: bounce
                        NumberAnimation { target: glyph; property: "scale"; to: 1.25; duration: 120; easing.type: Easing.OutQuad }
                        NumberAnimation { target: glyph; property: "scale"; to: 1; duration: 220; easing.type: Easing.OutBack }
                    }
                }
            }

            // The title over the subtitle, or a toast's message.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 2
                FadingLabel {
                    objectName: "overlayTitle"
                    Layout.fillWidth: true
                    text: root.presenter.title
                    fades: root.animating
                    font.pixelSize: root.presenter.isNotification ? 12 : 13
                    font.weight: root.presenter.isNotification ? Font.Medium : Font.DemiBold
                    color: Theme.text
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                FadingLabel {
                    objectName: "overlaySubtitle"
                    Layout.fillWidth: true
                    visible: !root.presenter.isNotification
                    text: root.presenter.subtitle
                    // Live text changes word by word: it does not fade.
                    fades: root.animating && root.presenter.subtitleLines === 1 && !root.recording
                    font.pixelSize: 11
                    color: Theme.secondaryText
                    maximumLineCount: root.presenter.subtitleLines
                    wrapMode: root.presenter.subtitleLines > 1 ? Text.Wrap : Text.NoWrap
                    elide: Text.ElideRight
                }
            }

            // The running timer: slides in from the trailing edge while it fades in.
            Label {
                id: timer
                objectName: "recordingTimer"
                readonly property bool shown: root.presenter.showsTimer
                Layout.alignment: Qt.AlignVCenter
                visible: opacity > 0
                opacity: shown ? 1 : 0
                transform: Translate {
                    x: timer.shown ? 0 : 12
                    Behavior on x { enabled: root.animating; NumberAnimation { duration: 200 } }
                }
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
