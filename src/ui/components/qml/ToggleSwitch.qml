import QtQuick
import QtQuick.Controls
import Velka.Components

// The switch of every window: a rounded track, in the accent colour while on, with a white knob
// that slides across; a disabled one is drawn at half opacity. A screen reader can flip it: its
// Press and Toggle actions flip it and report the change (`toggled`) exactly as a click does, so
// whatever listens to `toggled` hears both.
Switch {
    id: control
    padding: 4
    spacing: 8
    opacity: enabled ? 1 : 0.5
    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onPressAction: control.flipByAction()
    Accessible.onToggleAction: control.flipByAction()

    function flipByAction() {
        if (!control.enabled)
            return
        control.toggle()
        control.toggled()
    }

    indicator: Rectangle {
        implicitWidth: 34
        implicitHeight: 20
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? Theme.accent : Theme.dark ? Qt.rgba(1, 1, 1, 0.2) : Qt.rgba(0, 0, 0, 0.14)
        border.width: control.visualFocus ? 2 : 0
        border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5)
        Behavior on color { ColorAnimation { duration: 150 } }

        Rectangle {
            width: parent.height - 4
            height: width
            radius: width / 2
            x: 2 + control.visualPosition * (parent.width - width - 4)
            y: 2
            color: "white"
            Behavior on x {
                enabled: !control.pressed
                NumberAnimation { duration: 150; easing.type: Easing.OutQuad }
            }
            SoftShadow {
                z: -1
                anchors.fill: parent
                radius: parent.radius
                color: Qt.rgba(0, 0, 0, 0.25)
                blur: 2
                offsetY: 1
            }
        }
    }

    contentItem: Label {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        font: control.font
        color: Theme.text
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
