import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components
import Velka.History
import Velka.Inbox

// A stand-in for the main window's single column: the Now screen's two navigation rows, or the
// compact History or Inbox screen.
ApplicationWindow {
    id: window
    required property HistoryScreenPresenter history
    required property InboxScreenPresenter inbox
    property string screen: "now"
    width: 400
    height: 660
    // The controls follow the application palette (light or dark) as the desktop sets it.
    palette.window: Theme.palette.window
    palette.windowText: Theme.palette.windowText
    palette.base: Theme.palette.base
    palette.alternateBase: Theme.palette.alternateBase
    palette.text: Theme.palette.text
    palette.button: Theme.palette.button
    palette.buttonText: Theme.palette.buttonText
    palette.highlight: Theme.palette.highlight
    palette.highlightedText: Theme.palette.highlightedText
    palette.placeholderText: Theme.palette.placeholderText
    palette.light: Theme.palette.light
    palette.midlight: Theme.palette.midlight
    palette.mid: Theme.palette.mid
    palette.dark: Theme.palette.dark
    palette.shadow: Theme.palette.shadow
    palette.disabled.buttonText: Theme.disabledPalette.buttonText
    palette.disabled.windowText: Theme.disabledPalette.windowText
    palette.disabled.text: Theme.disabledPalette.text
    palette.disabled.button: Theme.disabledPalette.button
    title: "Velka"

    function show(name) {
        screen = name;
        if (name === "history")
            history.appear();
        else if (name === "inbox")
            inbox.appear();
    }

    Connections {
        target: window.history
        function onCloseRequested() { window.show("now"); }
    }
    Connections {
        target: window.inbox
        function onCloseRequested() { window.show("now"); }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        visible: window.screen === "now"
        spacing: 0
        QuietNavigationRow {
            Layout.fillWidth: true
            title: "Inbox"
            subtitle: "3 waiting"
            systemImage: "tray.and.arrow.down"
            hasBadge: true
            badgeText: "3"
            onClicked: window.show("inbox")
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 44
            implicitHeight: 1
            color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.1)
        }
        QuietNavigationRow {
            Layout.fillWidth: true
            title: "History"
            subtitle: "Browse previous recordings"
            systemImage: "clock"
            onClicked: window.show("history")
        }
        Item { Layout.fillHeight: true }
    }
    PortraitHistoryScreen {
        anchors.fill: parent
        visible: window.screen === "history"
        presenter: window.history
    }
    PortraitInboxScreen {
        anchors.fill: parent
        visible: window.screen === "inbox"
        presenter: window.inbox
    }
}
