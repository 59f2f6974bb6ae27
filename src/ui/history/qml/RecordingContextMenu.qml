pragma ComponentBehavior: Bound
import QtQuick
import QtQml.Models
import QtQuick.Controls
import Velka.Components
import Velka.History

// The context menu of a recording row, as the screen's presenter lists it.
WindowMenu {
    id: root
    required property HistoryScreenPresenter presenter
    property string recordingId
    property var entries: []
    signal transcribeWithRequested(string recordingId)

    function openFor(id) {
        recordingId = id;
        entries = presenter.rowMenu(id);
        popup();
    }

    Instantiator {
        model: root.entries
        delegate: MenuItem {
            required property var modelData
            text: modelData.label
            enabled: modelData.enabled
            implicitHeight: modelData.action === "divider" ? 9 : undefined
            palette.windowText: modelData.destructive ? "#d70015" : undefined
            Accessible.name: modelData.label
            onTriggered: {
                if (modelData.action === "transcribeWith")
                    root.transcribeWithRequested(root.recordingId);
                else
                    root.presenter.rowMenuAction(root.recordingId, modelData.action);
            }
        }
        onObjectAdded: (index, object) => root.insertItem(index, object)
        onObjectRemoved: (index, object) => root.removeItem(object)
    }
}
