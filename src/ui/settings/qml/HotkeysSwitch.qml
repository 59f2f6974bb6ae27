import QtQuick
import QtQuick.Controls
import Velka.Components

// A switch that shows the presenter's value and reports a flip; the presenter decides whether it
// is applied, and the switch then shows the stored value again either way.
ToggleSwitch {
    id: root
    property bool on: false
    signal flipped(bool on)
    checked: root.on
    Accessible.name: text
    onToggled: {
        root.flipped(checked)
        root.checked = Qt.binding(() => root.on)
    }
}
