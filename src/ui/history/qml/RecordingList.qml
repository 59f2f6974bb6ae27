pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Velka.Components
import Velka.History

// The recordings of a History screen with swipe-to-delete and the row menu.
ListView {
    id: root
    required property HistoryScreenPresenter presenter
    property bool highlightSelection: true
    clip: true
    spacing: 2
    model: presenter.recordings
    currentIndex: presenter.selectedRow
    boundsBehavior: Flickable.StopAtBounds
    // Rows scrolled out are kept and filled with the next recording instead of being made anew.
    reuseItems: true
    Accessible.role: Accessible.List
    Accessible.name: qsTr("Recordings")
    ScrollBar.vertical: ScrollBar {}

    // The menus are made when first opened, not with the list. (They load from their files: a
    // component declared here is bound to this file and cannot be made by a Loader.)
    function openContextMenu(recordingId) {
        if (!contextMenu.item)
            contextMenu.setSource(Qt.resolvedUrl("RecordingContextMenu.qml"), { presenter: root.presenter });
        (contextMenu.item as RecordingContextMenu).openFor(recordingId);
    }
    Loader { id: contextMenu }
    Connections {
        target: contextMenu.item
        ignoreUnknownSignals: true
        function onTranscribeWithRequested(id) {
            if (!transcribeWith.item)
                transcribeWith.setSource(Qt.resolvedUrl("TranscribeWithMenu.qml"),
                                         { entries: root.presenter.rowTranscribeWithMenu(id),
                                           title: qsTr("Transcribe with\u2026") });
            const menu = transcribeWith.item as TranscribeWithMenu;
            menu.entries = root.presenter.rowTranscribeWithMenu(id);
            menu.popup();
        }
    }
    Loader { id: transcribeWith }

    delegate: SwipeDelegate {
        id: row
        required property int index
        required property string recordingId
        required property string title
        required property bool titleIsPreview
        required property string filename
        required property string dateText
        required property string durationText
        required property bool hasAITransform
        required property string statusIcon
        width: ListView.view.width
        padding: 6
        leftPadding: 8
        rightPadding: 8
        highlighted: root.highlightSelection && root.presenter.selectedRecordingId === recordingId
        Accessible.role: Accessible.ListItem
        Accessible.name: title
        contentItem: RecordingRow {
            title: row.title
            titleIsPreview: row.titleIsPreview
            filename: row.filename
            dateText: row.dateText
            durationText: row.durationText
            hasAITransform: row.hasAITransform
            statusIcon: row.statusIcon
        }
        background: Rectangle {
            radius: 8
            color: row.highlighted ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.22)
                 : row.hovered ? Theme.plate : "transparent"
        }
        swipe.right: Button {
            height: row.height
            anchors.right: parent.right
            text: qsTr("Delete")
            palette.button: Theme.red
            palette.buttonText: "white"
            Accessible.name: text
            onClicked: { row.swipe.close(); root.presenter.requestDelete(row.recordingId); }
        }
        // A row waiting in the pool is hidden, so it is not read out as part of the list.
        ListView.onPooled: row.visible = false
        ListView.onReused: {
            row.swipe.close();
            row.visible = true;
        }
        onClicked: root.presenter.select(recordingId)
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            onClicked: root.openContextMenu(row.recordingId)
        }
    }
}
