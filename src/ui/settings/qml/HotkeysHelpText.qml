import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components

// A short explanation under a control (secondary), or a warning (orange). Hidden while empty.
Label {
    property string tone: "secondary"
    Layout.fillWidth: true
    visible: text.length > 0
    wrapMode: Text.WordWrap
    font.pixelSize: Theme.captionSize + 1
    color: tone === "orange" ? Theme.orange : Theme.secondaryText
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
