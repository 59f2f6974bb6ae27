import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Velka.Components
import Velka.History

// The dialogs every History screen attaches: delete confirmation, error alert, file picker and
// the import-failure sheet. They open and close with the presenter's state.
Item {
    id: root
    required property HistoryScreenPresenter presenter
    property bool compact: false

    function show(popup, shown) {
        if (shown && !popup.visible)
            popup.open();
        else if (!shown && popup.visible)
            popup.close();
    }

    Connections {
        target: root.presenter
        function onDeletionCandidateChanged() { root.show(confirm, root.presenter.hasDeletionCandidate); }
        function onErrorChanged() { root.show(alert, root.presenter.hasError); }
        function onImporterChanged() { root.show(picker, root.presenter.isShowingImporter); }
        function onImportFailuresShownChanged() { root.show(failures, root.presenter.isShowingImportFailures); }
    }

    ConfirmDialog {
        id: confirm
        parent: Overlay.overlay
        title: root.presenter.deletionTitle
        message: root.presenter.deletionMessage
        onConfirmed: root.presenter.confirmDelete()
        onClosed: if (root.presenter.hasDeletionCandidate) root.presenter.cancelDelete()
    }
    AlertDialog {
        id: alert
        parent: Overlay.overlay
        message: root.presenter.errorMessage
        onClosed: if (root.presenter.hasError) root.presenter.dismissError()
    }
    FileDialog {
        id: picker
        title: qsTr("Import Audio or Video")
        fileMode: FileDialog.OpenFiles
        nameFilters: [qsTr("Audio and video files (*.wav *.mp3 *.m4a *.aac *.flac *.ogg *.oga *.opus *.caf *.aif *.aiff *.wma *.mp4 *.mov *.m4v *.mkv *.webm *.avi *.mpg *.mpeg)"),
                      qsTr("Audio files (*.wav *.mp3 *.m4a *.aac *.flac *.ogg *.oga *.opus *.caf *.aif *.aiff *.wma)"),
                      qsTr("Video files (*.mp4 *.mov *.m4v *.mkv *.webm *.avi *.mpg *.mpeg)")]
        onAccepted: root.presenter.importerAccepted(selectedFiles)
        onRejected: root.presenter.importerCancelled()
    }
    ImportFailuresSheet {
        id: failures
        parent: Overlay.overlay
        compact: root.compact
        failures: root.presenter.importFailures
        onCopyDetails: root.presenter.copyImportFailures()
        onClosed: if (root.presenter.isShowingImportFailures) root.presenter.closeImportFailures()
    }
    Component.onCompleted: {
        show(confirm, presenter.hasDeletionCandidate);
        show(alert, presenter.hasError);
        show(failures, presenter.isShowingImportFailures);
    }
}
