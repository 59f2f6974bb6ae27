import QtQuick
import QtQuick.Controls
import Velka.Components
import Velka.Feedback

// The feedback form in a window of its own, for when no main window presents it.
ApplicationWindow {
    id: feedbackWindow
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
    palette.active.windowText: Theme.palette.windowText
    palette.inactive.windowText: Theme.palette.windowText
    palette.base: Theme.palette.base
    palette.active.text: Theme.palette.text
    palette.inactive.text: Theme.palette.text
    palette.button: Theme.palette.button
    palette.active.buttonText: Theme.palette.buttonText
    palette.inactive.buttonText: Theme.palette.buttonText
    palette.highlight: Theme.palette.highlight
    palette.highlightedText: Theme.palette.highlightedText
    palette.placeholderText: Theme.palette.placeholderText
    palette.mid: Theme.palette.mid
    palette.dark: Theme.palette.dark
    palette.light: Theme.palette.light
    // The text colours are set per group: an ungrouped one would also overwrite the disabled
    // colours below, and disabled controls would look enabled.
    palette.disabled.buttonText: Theme.disabledPalette.buttonText
    palette.disabled.windowText: Theme.disabledPalette.windowText
    palette.disabled.text: Theme.disabledPalette.text
    onVisibleChanged: if (visible) presenter.appear()
    Connections {
        target: feedbackWindow.presenter
        function onCloseRequested() { feedbackWindow.close(); }
    }
    FeedbackSheet {
        id: sheet
        anchors.fill: parent
        presenter: feedbackWindow.presenter
    }
}
