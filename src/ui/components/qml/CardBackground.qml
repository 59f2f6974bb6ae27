import QtQuick
import QtQuick.Shapes

// The background of a card, back to front: a translucent fill, for the feature and accented
// styles a tint from the top-leading to the bottom-trailing corner, and a hairline border inside
// the edge. Dark or light follows the theme.
Item {
    id: root
    enum Style { System, Feature, Accented }
    property int style: CardBackground.System
    property real cornerRadius: 16
    Accessible.ignored: true

    readonly property bool tinted: style !== CardBackground.System
    readonly property color tintStart: style === CardBackground.Accented
        ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.dark ? 0.2 : 0.12)
        : Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.dark ? 0.12 : 0.06)
    readonly property color tintEnd: style === CardBackground.Accented
        ? Qt.rgba(Theme.purple.r, Theme.purple.g, Theme.purple.b, Theme.dark ? 0.12 : 0.06)
        : Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, Theme.dark ? 0.04 : 0.02)
    // A neutral card's border is stronger in the dark; a tinted card's is a white sheen, stronger
    // in the light.
    readonly property color strokeColor: tinted ? Qt.rgba(1, 1, 1, Theme.dark ? 0.08 : 0.15)
                                                : Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, Theme.dark ? 0.16 : 0.08)

    Rectangle {
        anchors.fill: parent
        radius: root.cornerRadius
        color: root.tinted ? Theme.materialUltraThin : Theme.materialRegular
    }
    SmoothShape {
        anchors.fill: parent
        visible: root.tinted
        RoundedRectPath {
            w: root.width
            h: root.height
            radius: root.cornerRadius
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0
                y1: 0
                x2: root.width
                y2: root.height
                GradientStop { position: 0; color: root.tintStart }
                GradientStop { position: 1; color: root.tintEnd }
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: root.cornerRadius
        color: "transparent"
        border.width: 0.5
        border.color: root.strokeColor
    }
}
