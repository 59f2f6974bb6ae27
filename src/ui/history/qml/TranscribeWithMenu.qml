pragma ComponentBehavior: Bound
import QtQuick
import QtQml.Models
import QtQuick.Controls
import Velka.Components
import Velka.History

// The engines and models a stored recording can be transcribed again with.
WindowMenu {
    id: root
    required property TranscribeWithMenuModel entries

    Instantiator {
        model: root.entries
        delegate: MenuItem {
            id: item
            required property int index
            required property string kind
            required property string label
            required property bool isEnabled
            text: label
            enabled: kind === "model" && isEnabled
            font.bold: kind === "header"
            font.italic: kind === "note"
            implicitHeight: kind === "divider" ? 9 : undefined
            Accessible.name: label
            onTriggered: root.entries.choose(index)
        }
        onObjectAdded: (index, object) => root.insertItem(index, object)
        onObjectRemoved: (index, object) => root.removeItem(object)
    }
}
