pragma Singleton
import QtQuick

// Colours and sizes shared by every window. Dark or light follows the application palette.
QtObject {
    readonly property bool dark: palette.window.hslLightness < 0.5
    readonly property SystemPalette palette: SystemPalette { colorGroup: SystemPalette.Active }
    readonly property SystemPalette disabledPalette: SystemPalette { colorGroup: SystemPalette.Disabled }
    readonly property color window: palette.window
    readonly property color text: palette.windowText
    readonly property color secondaryText: Qt.rgba(text.r, text.g, text.b, 0.62)
    readonly property color tertiaryText: Qt.rgba(text.r, text.g, text.b, 0.42)
    readonly property color accent: palette.highlight
    readonly property color red: dark ? "#ff6961" : "#d70015"
    readonly property color orange: dark ? "#ffb340" : "#c93400"
    readonly property color green: dark ? "#30d158" : "#248a3d"
    readonly property color blue: dark ? "#409cff" : "#0040dd"
    readonly property color purple: dark ? "#bf5af2" : "#8944ab"
    readonly property color gray: dark ? "#98989d" : "#6e6e73"
    readonly property color cardFill: dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.035)
    readonly property color cardBorder: dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.08)
    readonly property color plate: dark ? Qt.rgba(1, 1, 1, 0.05) : Qt.rgba(0, 0, 0, 0.05)
    readonly property color elevated: dark ? "#2c2c2e" : "#ffffff"
    // The platform's translucent materials, thickest to thinnest: the raised surface at falling
    // opacity over what lies behind (no blur is drawn, so even the thinnest keeps text readable).
    readonly property color materialUltraThick: Qt.rgba(elevated.r, elevated.g, elevated.b, 0.97)
    readonly property color materialRegular: Qt.rgba(elevated.r, elevated.g, elevated.b, 0.72)
    readonly property color materialUltraThin: Qt.rgba(elevated.r, elevated.g, elevated.b, 0.5)
    readonly property int bodySize: 13
    readonly property int captionSize: 11
    readonly property int headlineSize: 13
}
