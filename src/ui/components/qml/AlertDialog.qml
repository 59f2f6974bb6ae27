import QtQuick
import QtQuick.Controls

// The single error alert of a screen: titled "Velka", one "OK" button.
Dialog {
    id: root
    property string message
    title: "Velka"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(380, parent ? parent.width - 40 : 380)
    Label {
        width: parent.width
        text: root.message
        wrapMode: Text.Wrap
    }
    footer: DialogButtonBox {
        standardButtons: Dialog.Ok
    }
}
