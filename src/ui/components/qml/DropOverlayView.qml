import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Velka.Components

// Shown while files are dragged over a window that imports them. It takes no input.
Item {
    id: root
    Accessible.role: Accessible.Notification
    Accessible.name: title.text

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.06)
    }
    SoftShadow {
        x: panel.x
        y: panel.y
        width: panel.width
        height: panel.height
        radius: panel.radius
        color: Qt.rgba(0, 0, 0, 0.25)
        blur: 18
        offsetY: 10
    }
    Rectangle {
        id: panel
        anchors.centerIn: parent
        width: Math.min(460, parent.width - 24)
        height: column.implicitHeight + 56
        radius: 20
        color: Theme.materialUltraThick
        // A dashed border inside the edge: 10 on, 6 off.
        SmoothShape {
            anchors.fill: parent
            RoundedRectPath {
                left: 1
                top: 1
                w: panel.width - 2
                h: panel.height - 2
                radius: panel.radius - 1
                fillColor: "transparent"
                strokeColor: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.55)
                strokeWidth: 2
                strokeStyle: ShapePath.DashLine
                dashPattern: [5, 3]
                capStyle: ShapePath.FlatCap
                joinStyle: ShapePath.MiterJoin
            }
        }
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 28
            spacing: 14
            SymbolIcon {
                Layout.alignment: Qt.AlignHCenter
                name: "square.and.arrow.down.fill"
                color: Theme.accent
                size: 44
            }
            Label {
                id: title
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Drop audio or video files to import")
                font.pixelSize: 17
                font.bold: true
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Velka will extract audio, add it to History, and transcribe with your selected engine.")
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
        }
    }
}
