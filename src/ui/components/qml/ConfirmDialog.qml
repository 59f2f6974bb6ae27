import QtQuick
import QtQuick.Controls

// A confirmation with a destructive "Delete" and a "Cancel".
Dialog {
    id: root
    property string message
    signal confirmed()
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(380, parent ? parent.width - 40 : 380)
    Label {
        width: parent.width
        text: root.message
        wrapMode: Text.Wrap
    }
    footer: Pane {
        padding: 12
        background: null
        contentItem: Row {
            layoutDirection: Qt.RightToLeft
            spacing: 8
            Button {
                text: qsTr("Delete")
                palette.buttonText: Theme.red
                Accessible.name: text
                onClicked: { root.confirmed(); root.close(); }
            }
            Button {
                text: qsTr("Cancel")
                Accessible.name: text
                onClicked: root.reject()
            }
        }
    }
}
