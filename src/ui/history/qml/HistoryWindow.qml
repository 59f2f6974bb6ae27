pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components
import Velka.History

// The History window: the searchable list beside the selected recording's detail, with the
// banners over the top, the undo toast at the bottom and the drop overlay while files hover.
ApplicationWindow {
    id: window
    required property HistoryScreenPresenter presenter
    objectName: "history"
    title: qsTr("History")
    width: 720
    height: 520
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

    Component.onCompleted: presenter.appear()

    Shortcut {
        sequence: "Space"
        enabled: window.presenter.detail.hasAudio
        onActivated: {
            const focus = window.activeFocusItem;
            window.presenter.handleSpace(focus instanceof TextInput || focus instanceof TextEdit);
        }
    }

    SidebarSplitView {
        id: split
        anchors.fill: parent
        minWidth: 220
        idealWidth: 320
        maxWidth: 360
        maxFraction: 0.45

        sidebar: ColumnLayout {
                anchors.fill: parent
                spacing: 0
                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 8
                    spacing: 4
                    TextField {
                        id: search
                        Layout.fillWidth: true
                        placeholderText: qsTr("Search")
                        text: window.presenter.searchText
                        onTextEdited: window.presenter.searchText = text
                        Accessible.role: Accessible.EditableText
                        Accessible.name: qsTr("Search")
                    }
                    HeaderIconButton {
                        symbol: "arrow.clockwise"
                        help: qsTr("Refresh")
                        onClicked: window.presenter.refresh()
                    }
                    HeaderIconButton {
                        symbol: "square.and.arrow.down"
                        help: qsTr("Import Audio or Video\u2026")
                        onClicked: window.presenter.openImporter()
                    }
                    HeaderIconButton {
                        symbol: "folder"
                        help: qsTr("Show in File Manager")
                        enabled: window.presenter.hasSelectedRecording
                        opacity: enabled ? 1 : 0.4
                        onClicked: window.presenter.revealSelected()
                    }
                    HeaderIconButton {
                        symbol: "trash"
                        help: qsTr("Delete")
                        enabled: window.presenter.hasSelectedRecording
                        opacity: enabled ? 1 : 0.4
                        onClicked: window.presenter.requestDeleteSelected()
                    }
                }
                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    BusyIndicator {
                        anchors.centerIn: parent
                        visible: window.presenter.listState === HistoryScreenPresenter.Loading
                        running: visible
                        Accessible.name: qsTr("Loading")
                    }
                    EmptyState {
                        anchors.fill: parent
                        visible: window.presenter.listState !== HistoryScreenPresenter.Loading
                                 && window.presenter.listState !== HistoryScreenPresenter.List
                        symbol: window.presenter.listStateSymbol
                        title: window.presenter.listStateTitle
                        description: window.presenter.listStateDescription
                        buttonTitle: window.presenter.listState === HistoryScreenPresenter.Empty
                                     ? qsTr("Import Audio or Video\u2026") : ""
                        onButtonClicked: window.presenter.openImporter()
                        Shortcut {
                            sequence: "Ctrl+O"
                            enabled: window.presenter.listState === HistoryScreenPresenter.Empty
                            onActivated: window.presenter.openImporter()
                        }
                    }
                    RecordingList {
                        anchors.fill: parent
                        anchors.leftMargin: 6
                        anchors.rightMargin: 6
                        visible: window.presenter.listState === HistoryScreenPresenter.List
                        presenter: window.presenter
                    }
                }
        }
        detail: Rectangle {
                anchors.fill: parent
                color: Theme.cardFill
                EmptyState {
                    anchors.fill: parent
                    visible: !window.presenter.hasSelectedRecording
                    symbol: "waveform"
                    title: qsTr("Select a Recording")
                    description: qsTr("Choose a recording on the left to play it and view details.")
                }
                RecordingDetailView {
                    anchors.fill: parent
                    visible: window.presenter.hasSelectedRecording
                    detail: window.presenter.detail
                }
        }
    }

    DropOverlayView {
        anchors.fill: parent
        visible: opacity > 0
        opacity: window.presenter.isDropTargeted ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }

    DropArea {
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: (drag) => { drag.accept(Qt.CopyAction); window.presenter.setDropTargeted(true); }
        onExited: window.presenter.setDropTargeted(false)
        onDropped: (drop) => {
            drop.accept(Qt.CopyAction);
            window.presenter.drop(drop.urls);
        }
    }

    HistoryBannerStack {
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.margins: 12
        width: Math.min(parent.width - 24, 560)
        presenter: window.presenter
    }

    HistoryUndoToast {
        id: toast
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 24, 520)
        y: window.presenter.showsToast ? parent.height - height - 12 : parent.height + 8
        opacity: window.presenter.showsToast ? 1 : 0
        visible: opacity > 0
        Behavior on y { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        title: window.presenter.toastTitle
        subtitle: window.presenter.toastSubtitle
        onUndo: window.presenter.undoDeletion()
    }

    HistoryDialogs {
        presenter: window.presenter
    }
}
