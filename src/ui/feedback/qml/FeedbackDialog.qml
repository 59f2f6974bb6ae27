import QtQuick
import QtQuick.Controls
import Velka.Components
import Velka.Feedback

// The feedback form as a modal dialog of the main window: open it with a presenter made for
// this presentation; it closes when the presenter asks.
Dialog {
    id: dialog
    required property FeedbackSheetPresenter presenter
    modal: true
    padding: 0
    anchors.centerIn: parent
    closePolicy: Popup.CloseOnEscape
    onOpened: presenter.appear()
    onRejected: presenter.cancel()
    Connections {
        target: dialog.presenter
        function onCloseRequested() { dialog.close(); }
    }
    contentItem: FeedbackSheet {
        presenter: dialog.presenter
    }
}
