import QtQuick
import QtQuick.Controls
import Velka.Components
import Velka.Feedback

// The feedback form in a window of its own, for when no main window presents it.
ApplicationWindow {
    id: window
    required property FeedbackSheetPresenter presenter
    title: "Send Feedback"
    visible: false
    width: 520
    height: sheet.implicitHeight
    minimumWidth: 520
    maximumWidth: 520
    minimumHeight: sheet.implicitHeight
    color: Theme.window
    palette.window: Theme.palette.window
    palette.windowText: Theme.palette.windowText
    palette.base: Theme.palette.base
    palette.text: Theme.palette.text
    palette.button: Theme.palette.button
    palette.buttonText: Theme.palette.buttonText
    palette.highlight: Theme.palette.highlight
    palette.highlightedText: Theme.palette.highlightedText
    palette.placeholderText: Theme.palette.placeholderText
    palette.mid: Theme.palette.mid
    palette.dark: Theme.palette.dark
    palette.light: Theme.palette.light
    palette.disabled.buttonText: Theme.disabledPalette.buttonText
    palette.disabled.windowText: Theme.disabledPalette.windowText
    onVisibleChanged: if (visible) presenter.appear()
    Connections {
        target: window.presenter
        function onCloseRequested() { window.close(); }
    }
    FeedbackSheet {
        id: sheet
        anchors.fill: parent
        presenter: window.presenter
    }
}
