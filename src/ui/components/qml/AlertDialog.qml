import QtQuick
import QtQuick.Controls

// The single error alert of a screen: titled "Velka", one "OK" button.
Dialog {
    id: root
    property string message
    title: "Velka"
    modal: true
    padding: 20
    topPadding: 8
    background: Rectangle {
        radius: 12
        color: Theme.elevated
        border.width: 1
        border.color: Theme.cardBorder
    }
    header: Label {
        text: root.title
        font.pixelSize: 15
        font.bold: true
        wrapMode: Text.Wrap
        leftPadding: 20
        rightPadding: 20
        topPadding: 18
    }
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.3)
    }
    anchors.centerIn: Overlay.overlay
    width: Math.min(380, parent ? parent.width - 40 : 380)
    Label {
        width: parent.width
        text: root.message
        wrapMode: Text.Wrap
    }
    footer: DialogButtonBox {
        standardButtons: Dialog.Ok
        alignment: Qt.AlignRight
        background: null
    }
}
